// The book index as the program loads it: the code of book_run.h and of
// index/book/ (the concordance, the sort, the formats) stands in a module
// of its own, BOOK_MODULE_NAME, found as every module of the program is
// (sys/module_loader.h) and loaded only when a run makes a book index or
// writes its index in csv or json, so that every other run starts without
// it. The module holds its own copy of the index run, which its look-ups
// run; the program creates the index file and puts it in place with its
// own (book_run.h leaves that to the caller). The collation the module
// calls stands in a module of its own again (book/collate_module.h).
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "index/book/book_format.h"
#include "index/book/concordance_pass.h"
#include "index/index_run.h"

namespace locatrix {

inline constexpr std::string_view BOOK_MODULE_NAME = "locatrix-book.so";

// The module's entry, as it exports it.
inline constexpr const char* BOOK_MODULE_ENTRY = "locatrix_book_functions";

// What the module does, as book/heading_collation.h, book/concordance_pass.h,
// book_run.h and book/book_format.h say.
struct BookFunctions {
  std::string (*collation_locale)(const char* lc_all, const char* lc_collate,
                                  const char* lang) = nullptr;
  // read_concordance with the module's collation (collate_functions()).
  ConcordanceRead (*read_concordance)(
      TextInput& words, std::string_view words_name, const RunSwitches& switches,
      const std::string& locale, std::size_t threads, Concordance& concordance,
      const std::function<void(const std::string&)>& bad_line) = nullptr;
  RunOutcome (*run_book_index)(TextInput& document, TextInput& words, Concordance& concordance,
                               IndexWriter& index, const char* document_name,
                               const RunSwitches& switches, const IndexLimits& limits,
                               std::span<const std::string> page_labels, BookFormat& format,
                               const std::function<void(std::string_view)>& not_found) = nullptr;
  RunOutcome (*run_word_list)(TextInput& document, TextInput& words, IndexWriter& index,
                              const char* document_name, const RunSwitches& switches,
                              const IndexLimits& limits, std::span<const std::string> page_labels,
                              BookFormat& format) = nullptr;
  std::unique_ptr<BookFormat> (*make_book_format)(BookFormatKind kind,
                                                  BookFormatOptions options) = nullptr;
};

// The module's functions, the module loaded at the first call and kept
// until the program ends; null when it cannot be found or loaded.
const BookFunctions* book_functions();

}  // namespace locatrix
