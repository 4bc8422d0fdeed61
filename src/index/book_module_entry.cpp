// The entry of the book module (book_module.h): the functions of the book
// index that the program calls.
#include "index/book/book_format.h"
#include "index/book/collate_module.h"
#include "index/book/concordance_pass.h"
#include "index/book/heading_collation.h"
#include "index/book_module.h"
#include "index/book_run.h"

namespace {

using namespace locatrix;

// Supplies collate_functions() itself, so the signature matches the table's read_concordance
// member and callers pass no collation.
ConcordanceRead read_with_collation(TextInput& words, std::string_view words_name,
                                    const RunSwitches& switches, const std::string& locale,
                                    std::size_t threads, Concordance& concordance,
                                    const std::function<void(const std::string&)>& bad_line) {
  return read_concordance(words, words_name, switches, collate_functions(), locale, threads,
                          concordance, bad_line);
}

// Filled by position: the order must follow the members of BookFunctions, and a member added at
// its end but not here stays null.
const BookFunctions FUNCTIONS{
    &collation_locale, &read_with_collation, &run_book_index, &run_word_list, &make_book_format,
};

}  // namespace

// C linkage keeps the symbol unmangled, so it must equal the string BOOK_MODULE_ENTRY.
extern "C" __attribute__((visibility("default"))) const locatrix::BookFunctions*
locatrix_book_functions() {
  // The table has static storage, so callers never free it.
  return &FUNCTIONS;
}
