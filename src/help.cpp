/*
 * Holds the help pages as one compile-time table of steps and plays it in two ways. show_help
 * sends the steps in order to a console through show_step and stops at the first that fails;
 * print_help takes the texts of the line steps alone and joins them, after the usage summary, into
 * one string. pages_fit_screen checks the layout of the table while compiling, so a page that
 * gains or loses a row does not build. Plain output, the version included, goes through
 * print_plain, which turns a failed write into a message and a false result.
 */
#include "help.h"

#include <unistd.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "console.h"
#include "messages.h"

#if !defined(LOCATRIX_VERSION) || !defined(LOCATRIX_SHORT_VERSION)
#error "the build defines LOCATRIX_VERSION, the project version, and LOCATRIX_SHORT_VERSION"
#endif

namespace locatrix {

namespace {

// show_step acts on all four kinds; print_help uses line steps and skips the rest.
enum class Kind { clear, line, prompt, wait };

// One step of the help: a line (ended with CR LF) or a prompt (not ended)
// in its colour, a clear of the screen, or a wait for a key.
struct HelpStep {
  Kind kind;
  // A palette number from 0 to 15 for a line or prompt. A clear or wait holds -1, which
  // set_foreground would refuse, so show_step must not pass it on for those two.
  int colour;
  // Views a string literal, so it stays valid as long as the program runs. It holds no line end:
  // show_step adds CR LF, print_help LF.
  std::string_view text;
};

// These index the text-mode palette of console.cpp, not the ANSI order: 11 is bright cyan, 3 cyan,
// 15 bright white, 14 bright yellow, 13 bright magenta and 7 white.
constexpr int TITLE = 11;
constexpr int ABOUT = 3;
constexpr int SYNTAX = 15;
constexpr int ADVICE = 14;
constexpr int LIMITS = 13;
// The last colour set on the terminal. The closing clear keeps the foreground and the console
// restores nothing, so this colour stays in force after the help.
constexpr int LAST_PROMPT = 7;

constexpr HelpStep clear{Kind::clear, -1, {}};
constexpr HelpStep wait{Kind::wait, -1, {}};

constexpr HelpStep line(int colour, std::string_view text) { return {Kind::line, colour, text}; }

// The wait step that follows reads a single byte; a terminal in its usual line mode hands it over
// only once RETURN is pressed.
constexpr HelpStep prompt(int colour) {
  return {Kind::prompt, colour, "PRESS RETURN TO CONTINUE."};
}

// clang-format off
constexpr std::array HELP = {
  clear,
  line(TITLE, "LOCATRIX (V" LOCATRIX_SHORT_VERSION ")"),
  line(TITLE, ""),
  line(ABOUT, "LOCATRIX reads a text file together with a set of words, phrases, sentences"),
  line(ABOUT, "or character combinations to be found in it, and produces an index like"),
  line(ABOUT, "those at the end of reference books: for every item of the set, the index"),
  line(ABOUT, "lists the places in the text file where it occurs.  Writers can use such an"),
  line(ABOUT, "index to check and cross-reference their own work, readers to go straight"),
  line(ABOUT, "to the passages they are looking for, and programmers to find at once the"),
  line(ABOUT, "places in a program's source code where a command or routine they need is"),
  line(ABOUT, "used, without paging through the whole listing.  The index is an ordinary"),
  line(ABOUT, "text file that can be read, printed or edited like any other."),
  line(ABOUT, ""),
  line(SYNTAX, "The syntax for LOCATRIX is:   locatrix document.abc wordfile.qrs indexfil.xyz"),
  line(SYNTAX, "Example:                      locatrix myfile.doc words.txt myfile.idx"),
  line(SYNTAX, ""),
  line(ABOUT, "The example scans MYFILE.DOC for every entry of WORDS.TXT and writes the"),
  line(ABOUT, "index to the file MYFILE.IDX.  A words file is made with any editor that"),
  line(ABOUT, "saves plain text: put one word, phrase, sentence or group of characters on"),
  line(ABOUT, "each line and end every line with RETURN.  Each line is looked for as one"),
  line(ABOUT, "whole string, so a single word and a sentence that contains it must stand"),
  line(ABOUT, "on separate lines for both to be found: the line holding the sentence finds"),
  line(ABOUT, "only the whole sentence, never the word where it occurs on its own."),
  line(ABOUT, ""),
  prompt(ABOUT),
  wait,
  clear,
  line(ADVICE, "When you index the source code of a program, be specific.  A bare command"),
  line(ADVICE, "name, such as PRINT, is reported at every place where it occurs, which can"),
  line(ADVICE, "make for a very long index.  A longer string, such as a whole call together"),
  line(ADVICE, "with its argument, for example PRINT TOTAL, matches fewer places and gives"),
  line(ADVICE, "fewer and more useful entries."),
  line(ADVICE, ""),
  line(ADVICE, "LOCATRIX is meant for pure ASCII text files.  Documents written with a word"),
  line(ADVICE, "processor should first be saved as plain text (ASCII) files.  An index shows"),
  line(ADVICE, "the document as it was when the index was made, and it grows less accurate"),
  line(ADVICE, "as the document is changed.  Running LOCATRIX again on the changed document"),
  line(ADVICE, "makes a new index that is exact again."),
  line(ADVICE, ""),
  line(LIMITS, "Version " LOCATRIX_SHORT_VERSION
               " does not sort the entries of the index: they come in the same"),
  line(LIMITS, "order as the lines of the words file.  To get an alphabetical index, put"),
  line(LIMITS, "the lines of the words file in alphabetical order before running"),
  line(LIMITS, "LOCATRIX."),
  line(LIMITS, ""),
  line(LIMITS, "Scanning is case-insensitive by default: \"Index\", \"INDEX\" and \"index\" are"),
  line(LIMITS, "all found by the same line.  The \"/c\" directive makes the scan"),
  line(LIMITS, "case-sensitive, as in:   locatrix mydoc.txt phrases.doc list.txt /c"),
  line(LIMITS, "The words file must then hold every variant of each word that is wanted,"),
  line(LIMITS, "for example both \"Index\" and \"index\", to find them all."),
  line(LIMITS, ""),
  prompt(LAST_PROMPT),
  wait,
  clear,
};
// clang-format on

constexpr std::size_t PAGE_LINE_MAX = 77;
// 23 lines, each ended with CR LF, leave the cursor at the start of row 24. The prompt there has
// no line end, since one would scroll a 24-row screen and lose row 1.
constexpr std::size_t ROWS_ABOVE_PROMPT = 23;

// True when every page starts with a clear, has ROWS_ABOVE_PROMPT lines of
// at most PAGE_LINE_MAX characters, then its prompt and a wait, and the help
// ends with a clear.
constexpr bool pages_fit_screen() {
  std::size_t i = 0;
  // Each turn takes one page of 26 steps: a clear, 23 lines, a prompt and a wait. With two pages
  // the closing clear is at index 52, the last of 53 steps.
  while (i < HELP.size() && HELP[i].kind == Kind::clear) {
    // A clear with nothing after it ends the help; this is the one way to a true result.
    if (i + 1 == HELP.size()) return true;
    ++i;
    std::size_t rows = 0;
    for (; i < HELP.size() && HELP[i].kind == Kind::line; ++i, ++rows) {
      // A line short of the 80 columns cannot wrap, so each line step takes exactly one row and
      // counting steps counts rows.
      if (HELP[i].text.size() > PAGE_LINE_MAX) return false;
    }
    // The bound on i must be tested before the next line reads HELP[i] and HELP[i + 1]: a read
    // past the array would break the constant evaluation instead of giving false.
    if (rows != ROWS_ABOVE_PROMPT || i + 1 >= HELP.size()) return false;
    if (HELP[i].kind != Kind::prompt || HELP[i + 1].kind != Kind::wait) return false;
    i += 2;
  }
  // Reached when a page starts with something other than a clear, or when the table stops right
  // after a wait.
  return false;
}
static_assert(pages_fit_screen(), "a help page does not fill rows 1 to 24 exactly");

// False means that a write failed and the help should end. A wait gives true even when standard
// input has ended, so the pages then run on without a pause.
bool show_step(Console& console, const HelpStep& step) {
  switch (step.kind) {
    case Kind::clear:
      return clear_screen(console);
    case Kind::wait:
      wait_for_key(console);
      return true;
    case Kind::line: {
      std::string text(step.text);
      text += "\r\n";
      // The colour goes first, and the text is not sent if that fails. In a run of lines of one
      // colour, only the first sends a colour sequence.
      return set_foreground(console, step.colour) && write_text(console, text);
    }
    case Kind::prompt: {
      // Plain text has no screen to clear: the next page starts on a line
      // of its own.
      std::string text(step.text);
      if (console.plain) text += "\r\n";
      return set_foreground(console, step.colour) && write_text(console, text);
    }
  }
  return false;
}

// Its closing empty line separates the summary from the first page in print_help.
constexpr std::string_view USAGE =
    "Usage: locatrix DOCUMENT WORDSFILE INDEXFILE [/c] [/w] [/l] [/p] [/r] [/u] [/j]\n"
    "                [/h]\n"
    "                [/n:N] [/x:PAGES]\n"
    "                [/b] [/f:FORMAT]\n"
    "       locatrix '/?' | --help | -h | --version\n"
    "\n"
    "Writes to INDEXFILE, for every line of WORDSFILE, the numbers of the lines\n"
    "of DOCUMENT that contain it. Switches, from the fourth argument on, in any\n"
    "order and combination:\n"
    "  /c  case-sensitive search\n"
    "  /w  whole words: no letter, digit or _ just before or after a hit\n"
    "  /l  lines as an editor counts them, of any length, not cut at 254\n"
    "  /p  page numbers instead of line numbers; a form feed starts a page;\n"
    "      a PDF document is read as the text of its pages\n"
    "  /r  three or more consecutive numbers written as a range, 12-15\n"
    "  /u  Unicode case: every alphabet's case ignored, not only A-Z; ss finds\n"
    "      the sharp s, fi the fi ligature; typeset quotes, hyphens, dashes and\n"
    "      no-break or thin spaces match ' \" - and a blank; soft hyphens vanish\n"
    "  /j  phrases across line ends (lines taken whole, as with /l): the blanks\n"
    "      around a line end between two lines with text are one blank\n"
    "  /h  running heads and feet not searched: a page's first and last lines\n"
    "      of text when three pages or more share them, numbers aside, or when\n"
    "      they hold only a page number; with /j a phrase runs on across pages\n"
    "  /n:N      with /p, the first page is numbered N (0 to 999999999), the next\n"
    "            N+1, and so on\n"
    "  /x:PAGES  hits on these pages are left out: page positions and ranges,\n"
    "            1-6,107-113, counted from 1 by the form feeds; lines still count\n"
    "  /b  a book index: WORDSFILE is a concordance, a line SEARCH, then a tab\n"
    "      and HEADING (levels joined by ':'), then tab-separated options: case,\n"
    "      word, see TEXT, see also TEXT; the entries are merged by heading and\n"
    "      sorted in the language of LC_ALL, LC_COLLATE or LANG; a PDF document\n"
    "      is read as the text of its pages\n"
    "  /f:FORMAT  the index as text, tex, md, html, csv or json; tex, md and\n"
    "             html turn /b on; csv and json without /b list every word;\n"
    "             with /b and no /f: the index file's extension chooses (.ind\n"
    "             .tex .md .html .htm .csv .json), else text\n"
    "'/?' shows these pages on the terminal, --help and -h print them here,\n"
    "--version prints the version. See also: man locatrix\n"
    "\n";

// Adjacent literals are joined by the compiler, so LOCATRIX_VERSION must expand to a quoted
// string.
constexpr std::string_view VERSION_LINE = "locatrix " LOCATRIX_VERSION "\n";

// Writes `text` whole to standard output; when that fails, says so on
// standard error and gives false.
bool print_plain(std::string_view text) {
  // With SIGPIPE ignored by this console, a closed pipe comes back as a failed write and the
  // message below can still be sent.
  Console out = plain_console(STDOUT_FILENO);
  if (write_text(out, text)) return true;
  // Destroyed before `out`, so the SIGPIPE actions are put back in reverse: first the ignoring one
  // that `out` had set, then the one from before the call.
  Console err = plain_console(STDERR_FILENO);
  // The result is false whether or not standard error takes the message.
  static_cast<void>(write_text(err, OUTPUT_FAILED));
  return false;
}

}  // namespace

void show_help() {
  Console console = open_console();
  // Declared after the console so that it is destroyed first: a signal handler stops seeing the
  // descriptor before the terminal is closed.
  const SignalColourReset reset(console);
  for (const HelpStep& step : HELP) {
    if (!show_step(console, step)) return;
  }
}

bool print_help() {
  std::string text(USAGE);
  for (const HelpStep& step : HELP) {
    if (step.kind != Kind::line) continue;
    text += step.text;
    text += '\n';
  }
  // Each page ends with an empty line, which then separates the pages; the
  // text ends with the last line of the second page.
  while (text.ends_with("\n\n")) text.pop_back();
  // The second page left two LFs at the end; the loop has removed one, so the output ends with a
  // complete line.
  return print_plain(text);
}

bool print_version() { return print_plain(VERSION_LINE); }

}  // namespace locatrix
