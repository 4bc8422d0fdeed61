// A line of the words file of a book index, read as a concordance: what is
// looked for, the heading it is listed under, and how.
//
// A line is SEARCH, optionally a tab and HEADING, optionally further
// options, each after a tab of its own. The line is cut at its tabs into
// columns, and each column is trimmed of blanks and tabs; a line of blanks
// and tabs only is blank and skipped, as every words file skips it.
// - SEARCH is looked for, as typed (trimmed).
// - HEADING is the entry the hits are listed under, as typed, its case
//   kept. Its levels (entry, sub-entry, sub-sub-entry: at most
//   MAX_HEADING_LEVELS) are separated by ':', and "\:" is a colon inside a
//   level; every other backslash stands for itself, so "C\:\dos" is the
//   one level "C:\dos" (a level that ends in a backslash is written with a
//   blank before its colon: "a\ :b" is "a\" and "b"). Each level is
//   trimmed. A missing or empty HEADING is SEARCH as typed, as one level,
//   its colons and backslashes kept.
// - The options, in any order: "case" (this line matches case-sensitively),
//   "word" (whole words only), "see TEXT" (a cross-reference to TEXT; the
//   line is not searched), "see also TEXT" (a cross-reference printed after
//   the numbers). An option is lower case as shown, its words separated by
//   runs of blanks; TEXT is the rest, as typed (trimmed, colons and
//   backslashes kept). An empty option column (two tabs in a row) is no
//   option. "case" or "word" given twice is on once; a cross-reference
//   given twice is listed once; several different ones are listed in the
//   order given. "case" and "word" on a line that is not searched change
//   nothing.
// A line is bad, with why in a few words (BAD_WORDS_LINE), when:
//   - HEADING has more than three levels:    "more than three heading levels"
//   - a level of HEADING is empty ("a::b", ":a", "a:"): "empty heading level"
//   - HEADING is not valid UTF-8 (as utf8proc reads it): "heading not valid UTF-8"
//   - an option is none of these:            "unknown option OPTION"
//     (OPTION as typed, shown as a name on standard error is: shown_name.h)
//   - "see" or "see also" has no TEXT:       "see without a cross-reference",
//                                            "see also without a cross-reference"
//   - a TEXT is not valid UTF-8:             "cross-reference not valid UTF-8"
//   - SEARCH is empty on a line that is searched ("\tHeading"; a line that
//     is not searched needs none):           "no search text"
//   - SEARCH and HEADING are both empty:     "no search text and no heading"
//   - HEADING is missing and SEARCH, the heading then, is not valid UTF-8:
//                                            "search text not valid UTF-8 and no heading"
//     (SEARCH itself may hold any bytes: it is matched byte for byte).
// Checked in this order, options left to right, the first one met giving
// the reason.
//
// The words file is read a whole line at a time, as read_line gives it
// (CRs dropped, cut at a zero byte, no 254-character cut), and its lines are
// numbered from 1 as they stand in the file, blank ones included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/text_input.h"

namespace locatrix {

inline constexpr std::size_t MAX_HEADING_LEVELS = 3;

// A line that is neither blank nor bad.
struct ConcordanceLine {
  std::string search;               // empty only on a line that is not searched
  std::vector<std::string> levels;  // 1 to MAX_HEADING_LEVELS, none empty
  bool case_sensitive = false;      // "case"
  bool whole_words = false;         // "word"
  std::vector<std::string> see;     // "see TEXT", in the order given
  std::vector<std::string> see_also;
};

// True when the line's SEARCH is looked for: it has no "see".
inline bool is_searched(const ConcordanceLine& line) { return line.see.empty(); }

enum class ConcordanceStatus { entry, blank, bad };

// Reads the words-file line `line`: into `entry` when it is an entry (all
// of `entry` set), why it is bad into `why` when it is bad; `entry` holds
// nothing of use otherwise, and a blank line leaves `why` as it was.
// Example: "Katze\tCats: domestic\tcase" gives search "Katze", levels
// "Cats" and "domestic", case-sensitive.
ConcordanceStatus read_concordance_line(std::string_view line, ConcordanceLine& entry,
                                        std::string& why);

// The message of a bad line: the words file's name as typed for the first
// %s, the line's number from 1 for the second, why in a few words for the
// third. It joins the program's messages (messages.h) with the run that
// reads a concordance.
inline constexpr std::string_view BAD_WORDS_LINE = "locatrix: %s:%s: %s\n";

// The message of a bad line, BAD_WORDS_LINE with the words file's name as
// typed (shown as a name on standard error is), the line's number and
// `why` put in.
std::string bad_line_message(std::string_view words_name, std::uint64_t line_number,
                             std::string_view why);

// Reads the next line of `words` whole into `line` and gives its number
// from 1 in `line_number`, which it raises by one; false, and `line` empty,
// once the file is done (its end, or a read that failed: `read_error` tells).
bool read_words_line(TextInput& words, std::string& line, std::uint64_t& line_number);

}  // namespace locatrix
