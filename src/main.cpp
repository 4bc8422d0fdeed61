// The entry: checks the command line and the input files, wires the
// readers, the index run and the index file together, and maps the outcome
// to the exit status (0 after an index or the help, 1 after any message).
//
//   locatrix DOCUMENT WORDSFILE INDEXFILE [/c] [/w] [/l] [/p] [/r] [/u] [/j]
//                    [/n:N] [/x:PAGES] [/b] [/f:FORMAT]
//   locatrix '/?'
//   locatrix --help | -h | --version
//
// With /p or /b, a PDF document is read as the text of its pages
// (index/pdf/pdf_input.h). With /b the words file is read first as a
// concordance (index/book/concordance_pass.h): a bad line is told on
// standard error and ends the run with nothing on standard output, before
// the index file is touched; the book is then written in the format /f:
// names, or that the index file's name chooses (index/book_run.h). The
// index of a run without /b is the listing, or in csv or json when /f:
// names them.
//
// No failure ends in a signal or an abort: a closed pipe or the file size
// limit makes a write fail; an interrupt, a failed allocation, any other
// exception, std::terminate and an abort (poppler's, when its allocation
// fails) end the run with the message of a failed write, and the earlier
// index stays. An
// interrupt at the help pages ends them with status 1 and the terminal's
// colours reset.

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "console.h"
#include "help.h"
#include "index/book/book_format.h"
#include "index/book/book_format_kind.h"
#include "index/book/concordance_pass.h"
#include "index/book_module.h"
#include "index/index_run.h"
#include "index/output/entry_format.h"
#include "index/output/index_writer.h"
#include "index/pdf/pdf_input.h"
#include "index/pdf/pdf_module.h"
#include "index/run_plan.h"
#include "index/text_input.h"
#include "messages.h"
#include "shown_name.h"
#include "switches.h"
#include "sys/index_file.h"
#include "sys/io.h"
#include "sys/memory_limit.h"

namespace {

using namespace locatrix;

constexpr int EXIT_OK = 0;
constexpr int EXIT_REFUSED = 1;

constexpr std::string_view HELP_SWITCH = "/?";
constexpr std::string_view LONG_HELP_SWITCH = "--help";
constexpr std::string_view SHORT_HELP_SWITCH = "-h";
constexpr std::string_view VERSION_SWITCH = "--version";

// Writes `message` whole to standard output and gives the refusal status;
// a standard output that is closed or full changes neither.
int refuse(std::string_view message) {
  // Nothing is left to tell the user when the message itself fails.
  static_cast<void>(write_all(STDOUT_FILENO, message));
  return EXIT_REFUSED;
}

// `message` with its first %s put in as the name `name` in the form a
// terminal shows safely, and its second, if any, as `reason`.
std::string told(std::string_view message, std::string_view name, std::string_view reason = {}) {
  const std::size_t slot = message.find("%s");
  std::string line(message.substr(0, slot));
  line += shown_name(name);
  std::string_view rest = message.substr(slot + 2);
  if (const std::size_t second = rest.find("%s"); second != std::string_view::npos) {
    line += rest.substr(0, second);
    line += reason;
    rest = rest.substr(second + 2);
  }
  line += rest;
  return line;
}

// Writes `message` to standard error as told() makes it.
void tell(std::string_view message, std::string_view name, std::string_view reason = {}) {
  // Standard output still gets the message when standard error is gone.
  static_cast<void>(write_all(STDERR_FILENO, told(message, name, reason)));
}

// Lines for standard error gathered and written a block at a time, so
// that a book with many headings not found, or a words file with many bad
// lines, does not make a write of each.
struct ErrorLines {
  static constexpr std::size_t BLOCK = std::size_t{64} * 1024;
  std::string held;

  void add(std::string_view line) {
    held += line;
    if (held.size() >= BLOCK) flush();
  }
  void flush() {
    // The run goes on, or ends with its status, when standard error is gone.
    static_cast<void>(write_all(STDERR_FILENO, held));
    held.clear();
  }
};

// Names the file whose read failed with `error` on standard error, and
// gives the refusal of a failed run.
int refuse_unread(std::string_view name, int error) {
  tell(READ_FAILED, name, std::strerror(error));
  return refuse(INDEX_NOT_WRITTEN);
}

// SIGINT, SIGTERM, SIGHUP: the run fails as a write fails. Only
// async-signal-safe calls.
void on_interrupt(int /*signal*/) {
  remove_index_temporary();
  ::_exit(refuse(INDEX_NOT_WRITTEN));
}

// std::terminate, whatever called it (an exception that cannot be
// allocated under a tight address-space limit, one nobody catches, a
// thread that cannot start): the run fails as a write fails, with no
// abort. Only async-signal-safe calls, for it runs wherever the failure
// was.
[[noreturn]] void on_terminate() {
  remove_index_temporary();
  ::_exit(refuse(INDEX_NOT_WRITTEN));
}

// SIGABRT, from abort() wherever it was called (poppler's failed
// allocations call it): the run fails as a write fails. Only
// async-signal-safe calls.
void on_abort(int /*signal*/) {
  remove_index_temporary();
  ::_exit(refuse(INDEX_NOT_WRITTEN));
}

// SIGINT, SIGTERM, SIGHUP at the help pages: the colours of their terminal
// are put back and the program ends with status 1. Only async-signal-safe
// calls.
void on_help_interrupt(int /*signal*/) {
  reset_colours_from_signal();
  ::_exit(EXIT_REFUSED);
}

// Makes the interrupts end the program through `handler`, but leaves alone
// one that the caller ignores (nohup, a background job).
void end_on_interrupts(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      ::sigaction(signal, &action, nullptr);
    }
  }
}

// The format the index is written in: the one /f: names, or under /b the
// one its name chooses; none is the listing.
BookFormatKind index_format(const RunSwitches& switches, std::string_view index_name) {
  if (switches.format != BookFormatKind::none) return switches.format;
  return switches.book ? book_format_for_file(index_name) : BookFormatKind::none;
}

// The index after a run whose outcome is `outcome`: put in place when it
// is written whole, else discarded; gives the run's outcome then.
RunOutcome put_in_place(IndexWriter& index, RunOutcome outcome) {
  if (outcome != RunOutcome::written) {
    discard_index(index);
    return outcome;
  }
  return finish_index(index) ? RunOutcome::written : RunOutcome::not_written;
}

Stamp local_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return Stamp{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
               local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace

int main(int argc, char** argv) try {
  std::set_terminate(on_terminate);
  ::signal(SIGABRT, on_abort);
  settle_allocator();
  // A closed standard output or index pipe, and the file size limit, are
  // write errors like any other.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  const Stamp when = local_stamp();
  const auto argument = [&](int position) -> const char* {
    return position < argc ? argv[position] : "";
  };
  const std::string_view document_name = argument(1);
  const std::string_view words_name = argument(2);
  const std::string_view index_name = argument(3);

  // The usual switches of a Unix command, printed as plain text; no other
  // argument is looked at.
  if (document_name == LONG_HELP_SWITCH || document_name == SHORT_HELP_SWITCH) {
    return print_help() ? EXIT_OK : EXIT_REFUSED;
  }
  if (document_name == VERSION_SWITCH) return print_version() ? EXIT_OK : EXIT_REFUSED;
  if (document_name == HELP_SWITCH) {
    end_on_interrupts(on_help_interrupt);
    show_help();
    return EXIT_OK;
  }
  end_on_interrupts(on_interrupt);
  if (document_name == index_name) return refuse(SAME_AS_DOCUMENT);
  if (words_name == index_name) return refuse(SAME_AS_WORDS);
  if (is_switch(index_name)) return refuse(INDEX_NAME_MISSING);
  const std::size_t count = static_cast<std::size_t>(argc);
  BadSwitch bad_switch;
  const RunSwitches switches = read_switches(
      std::span<const char* const>(argv, count).subspan(std::min<std::size_t>(4, count)),
      &bad_switch);
  if (!bad_switch.why.empty()) {
    tell(BAD_SWITCH, bad_switch.argument, bad_switch.why);
    return EXIT_REFUSED;
  }

  TextInput document = open_text(argument(1));
  TextInput words = open_text(argument(2));
  // A stream is copied at its opening: a read of it may fail there.
  if (document.read_error != 0) return refuse_unread(document_name, document.read_error);
  if (is_failed(document)) return refuse(DOCUMENT_NOT_OPENED);
  PdfInput pdf;
  const bool reads_pdf = (switches.pages || switches.book) && is_pdf_input(document);
  if (reads_pdf) {
    switch (open_pdf_input(document, pdf, pdf_functions())) {
      case PdfStatus::readable:
        break;
      case PdfStatus::not_readable:
        tell(PDF_NOT_READABLE, document_name);
        return refuse(DOCUMENT_NOT_OPENED);
      case PdfStatus::failed:
        return refuse(INDEX_NOT_WRITTEN);
    }
  }
  if (words.read_error != 0) return refuse_unread(words_name, words.read_error);
  if (is_failed(words)) return refuse(WORDS_NOT_OPENED);
  if (index_name.empty()) return refuse(INDEX_NAME_EMPTY);
  // Another name for an input file (a link, "./doc.txt") would be emptied
  // by creating the index file on it.
  if (names_file_of(argument(3), document)) return refuse(SAME_AS_DOCUMENT);
  if (names_file_of(argument(3), words)) return refuse(SAME_AS_WORDS);
  const std::size_t threads = thread_limit(std::getenv("LOCATRIX_THREADS"));
  // A book index, and an index in csv or json, are the book module's.
  const BookFormatKind kind = index_format(switches, index_name);
  const bool book_formats =
      switches.book || kind == BookFormatKind::csv || kind == BookFormatKind::json;
  const BookFunctions* const book = book_formats ? book_functions() : nullptr;
  if (book_formats && book == nullptr) return refuse(INDEX_NOT_WRITTEN);
  // Every line of a concordance is read and checked before the index file
  // is touched.
  Concordance concordance;
  if (switches.book) {
    const std::string locale = book->collation_locale(
        std::getenv("LC_ALL"), std::getenv("LC_COLLATE"), std::getenv("LANG"));
    ErrorLines bad_lines;
    const ConcordanceRead read =
        book->read_concordance(words, words_name, switches, locale, threads, concordance,
                               [&](const std::string& message) { bad_lines.add(message); });
    bad_lines.flush();
    switch (read) {
      case ConcordanceRead::read:
        break;
      case ConcordanceRead::bad_lines:
        return EXIT_REFUSED;
      case ConcordanceRead::read_failed:
        return refuse_unread(words_name, words.read_error);
      case ConcordanceRead::failed:
        return refuse(INDEX_NOT_WRITTEN);
    }
    close_text(words);
  }

  // Before the budget is fitted, which then sees what poppler's threads
  // left mapped.
  if (reads_pdf) {
    switch (extract_pdf_input(document, pdf, threads)) {
      case PdfExtract::done:
        break;
      case PdfExtract::document_changed:
        tell(DOCUMENT_CHANGED, document_name);
        return refuse(INDEX_NOT_WRITTEN);
      case PdfExtract::failed:
        return refuse(INDEX_NOT_WRITTEN);
    }
  }
  IndexLimits limits;
  limits.memory_budget = fit_memory_budget(INDEX_MEMORY_BUDGET);
  // A budget this small would read the document once for every few words.
  if (limits.memory_budget < MIN_MEMORY_BUDGET) return refuse(INDEX_NOT_WRITTEN);
  IndexWriter index = create_index(argument(3));
  if (index.failed) return refuse(INDEX_NOT_WRITTEN);
  limits.threads = threads;
  const std::unique_ptr<BookFormat> format =
      book != nullptr
          ? book->make_book_format(kind, BookFormatOptions{switches.ranges, switches.book})
          : nullptr;
  ErrorLines not_found_lines;
  const auto not_found = [&](std::string_view heading) {
    not_found_lines.add(told(HEADING_NOT_FOUND, heading));
  };
  RunOutcome outcome = RunOutcome::not_written;
  if (switches.book) {
    outcome = book->run_book_index(document, words, concordance, index, argument(1), switches,
                                   limits, pdf.labels, *format, not_found);
  } else if (format != nullptr) {
    outcome = book->run_word_list(document, words, index, argument(1), switches, limits, pdf.labels,
                                  *format);
  } else {
    outcome = run_index(document, words, index, argument(1), when, switches, limits, pdf.labels);
  }
  // The book module's runs leave the index file to the code that made it.
  if (book != nullptr) outcome = put_in_place(index, outcome);
  not_found_lines.flush();
  switch (outcome) {
    case RunOutcome::written:
      return EXIT_OK;
    case RunOutcome::document_changed:
      tell(DOCUMENT_CHANGED, document_name);
      return refuse(INDEX_NOT_WRITTEN);
    case RunOutcome::document_read_failed:
      return refuse_unread(document_name, document.read_error);
    case RunOutcome::words_read_failed:
      return refuse_unread(words_name, words.read_error);
    case RunOutcome::not_written:
      break;
  }
  return refuse(INDEX_NOT_WRITTEN);
} catch (...) {
  // A failed allocation, or any other exception: the files are closed by
  // now and a replacement index is gone.
  return refuse(INDEX_NOT_WRITTEN);
}
