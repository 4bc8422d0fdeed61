// The concordance line: search, heading levels and options read from a
// line of the words file, the bad lines with their reasons and message,
// and the lines of a file numbered as they stand.
#include "index/book/concordance_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "test_files.h"

namespace locatrix {
namespace {

using testing::ScratchDir;
using testing::write_file;

using Texts = std::vector<std::string>;

// `joined` cut at its '|' into texts; none when it is empty.
Texts split(const std::string& joined) {
  Texts texts;
  // Without this an empty string would give one empty text, and cases with no cross-references
  // would expect {""} instead of an empty list.
  if (joined.empty()) return texts;
  std::size_t from = 0;
  // "Cats|domestic|house" gives "Cats" and "domestic" in the loop; the search restarts one past
  // the bar, so the bar itself is dropped.
  for (std::size_t bar; (bar = joined.find('|', from)) != std::string::npos; from = bar + 1) {
    texts.push_back(joined.substr(from, bar - from));
  }
  // What follows the last bar, or the whole string if it has none, is "house" in that example.
  texts.push_back(joined.substr(from));
  return texts;
}

// A line is read as tab-separated columns: search, heading, then options in any order. An empty or
// blank heading column falls back to the search text, and empty option columns are passed over.
// Repeated cross-references are kept once, in the order they first appear: A, B, A gives A, B.
TEST(ReadConcordanceLine, Entries) {
  struct Case {
    const char* name;
    std::string line;
    std::string search;
    std::string levels;    // '|' between levels
    // The letters are looked up one by one, so their order in the string does not matter and ""
    // means neither option.
    const char* flags;     // "c": case, "w": word
    std::string see;       // '|' between texts
    std::string see_also;  // '|' between texts
  };
  const std::string ECOLE = "\u00C9cole";
  // The literal is in two parts because a hex escape takes as many hex digits as follow, and the c
  // of "cole" is one.
  const std::string LATIN1_ECOLE = std::string("\xC9") + "cole";
  const Case cases[] = {
      {"a word alone", "cat", "cat", "cat", "", "", ""},
      {"trimmed, a tab at the end", "  cat \t ", "cat", "cat", "", "", ""},
      {"blanks inside kept", " New  York ", "New  York", "New  York", "", "", ""},
      {"heading as typed", "cat\t Cats ", "cat", "Cats", "", "", ""},
      {"search as typed", "CAT\tcats", "CAT", "cats", "", "", ""},
      {"three levels, trimmed", "Katze\tCats : domestic:house ", "Katze", "Cats|domestic|house", "",
       "", ""},
      {"escaped colon", "dos\tC\\:\\dos", "dos", "C:\\dos", "", "", ""},
      {"escaped colon ending a level", "x\ta\\::b", "x", "a:|b", "", "", ""},
      {"backslash, blank, colon", "x\ta\\ :b", "x", "a\\|b", "", "", ""},
      {"backslash, then an escaped colon", "x\ta\\\\:b", "x", "a\\:b", "", "", ""},
      {"backslash at the end", "x\ta\\", "x", "a\\", "", "", ""},
      {"no heading: the search, colons kept", "C++: the language", "C++: the language",
       "C++: the language", "", "", ""},
      {"no heading: backslashes kept", "a\\:b", "a\\:b", "a\\:b", "", "", ""},
      {"empty heading column", "cat\t\tcase", "cat", "cat", "c", "", ""},
      {"blank heading column", "cat\t  \tword", "cat", "cat", "w", "", ""},
      {"both flags", "cat\tCats\tword\tcase", "cat", "Cats", "cw", "", ""},
      {"an option twice", "cat\tCats\tcase\t case ", "cat", "Cats", "c", "", ""},
      {"empty option columns", "cat\tCats\t\t \t\tword\t", "cat", "Cats", "w", "", ""},
      {"see", "Felines\t\tsee Cats", "Felines", "Felines", "", "Cats", ""},
      {"see without a search", "\tFelines\tsee Cats", "", "Felines", "", "Cats", ""},
      {"see text as typed", "x\tX\tsee   Cats: wild \\ ", "x", "X", "", "Cats: wild \\", ""},
      {"see twice, and another", "x\tX\tsee A\tsee B\tsee A", "x", "X", "", "A|B", ""},
      {"see also", "c\tC\tsee also Dogs\tsee  also  Pets", "c", "C", "", "", "Dogs|Pets"},
      {"see also twice", "c\tC\tsee also Dogs\tsee also Dogs", "c", "C", "", "", "Dogs"},
      {"see and see also", "c\tC\tsee also Dogs\tsee Pets", "c", "C", "", "Pets", "Dogs"},
      {"see Also is a text", "x\tX\tsee Also Dogs", "x", "X", "", "Also Dogs", ""},
      {"see alsoX is a text", "x\tX\tsee alsoX", "x", "X", "", "alsoX", ""},
      {"flags on a see line", "x\tX\tcase\tsee Y\tword", "x", "X", "cw", "Y", ""},
      {"UTF-8 heading", "ecole\t" + ECOLE, "ecole", ECOLE, "", "", ""},
      {"search of any bytes under a heading", LATIN1_ECOLE + "\t" + ECOLE, LATIN1_ECOLE, ECOLE, "",
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConcordanceLine entry;
    // A marker value, to show that a good line leaves the reason alone.
    std::string why = "untouched";
    ASSERT_EQ(read_concordance_line(c.line, entry, why), ConcordanceStatus::entry) << why;
    EXPECT_EQ(why, "untouched");
    EXPECT_EQ(entry.search, c.search);
    EXPECT_EQ(entry.levels, split(c.levels));
    EXPECT_EQ(entry.case_sensitive, std::string_view(c.flags).find('c') != std::string::npos);
    EXPECT_EQ(entry.whole_words, std::string_view(c.flags).find('w') != std::string::npos);
    EXPECT_EQ(entry.see, split(c.see));
    EXPECT_EQ(entry.see_also, split(c.see_also));
    // A "see" entry just points elsewhere and is not searched for, even if it has a search text.
    // "see also" does not stop the search.
    EXPECT_EQ(is_searched(entry), c.see.empty());
  }
}

// A line of nothing but blanks and tabs is blank, however many columns it has, and not an error
// for lacking a search text.
TEST(ReadConcordanceLine, BlankLines) {
  for (const char* line : {"", " ", "\t", " \t \t ", "\t\t"}) {
    // PrintToString shows tabs as escapes, so the cases can be told apart in a failure.
    SCOPED_TRACE(::testing::PrintToString(line));
    ConcordanceLine entry;
    std::string why = "untouched";
    EXPECT_EQ(read_concordance_line(line, entry, why), ConcordanceStatus::blank);
    EXPECT_EQ(why, "untouched");
  }
}

// The last cases fix which reason wins when a line has several faults: the heading is checked
// first, then the options from left to right, then whether there is a search text. In the heading,
// too many levels win over an empty one, as "a:b::d" shows.
TEST(ReadConcordanceLine, BadLines) {
  struct Case {
    const char* name;
    std::string line;
    const char* why;
  };
  // Bytes that are not UTF-8 are refused in headings and cross-references. A search text may hold
  // them if the line has its own heading; otherwise it would become the heading and is refused
  // too. An unknown option is quoted with control bytes and backslashes escaped, so byte 1B
  // appears as \033.
  const Case cases[] = {
      {"four levels", "x\ta:b:c:d", "more than three heading levels"},
      {"four levels, one empty", "x\ta:b::d", "more than three heading levels"},
      {"empty level inside", "x\ta::b", "empty heading level"},
      {"empty first level", "x\t:a", "empty heading level"},
      {"empty last level", "x\ta:", "empty heading level"},
      {"blank level", "x\ta: :b", "empty heading level"},
      {"a colon alone", "x\t:", "empty heading level"},
      {"heading: a stray byte", "x\tCats\xFF", "heading not valid UTF-8"},
      {"heading: an overlong form", "x\t\xC0\xAF", "heading not valid UTF-8"},
      {"heading: a surrogate", "x\t\xED\xA0\x80", "heading not valid UTF-8"},
      {"heading: a cut sequence", "x\ta\xC3:b", "heading not valid UTF-8"},
      {"unknown option", "x\tX\tcases", "unknown option cases"},
      {"options are lower case", "x\tX\tCase", "unknown option Case"},
      {"one option to a column", "x\tX\tcase word", "unknown option case word"},
      {"see glued to its text", "x\tX\tseeCats", "unknown option seeCats"},
      {"unknown option shown escaped", "x\tX\t\x1B[2J\\", "unknown option \\033[2J\\\\"},
      {"see alone", "x\tX\tsee", "see without a cross-reference"},
      {"see and blanks", "x\tX\tsee  \t", "see without a cross-reference"},
      {"see also alone", "x\tX\tsee also", "see also without a cross-reference"},
      {"see also and blanks", "x\tX\tsee  also  ", "see also without a cross-reference"},
      {"see text not UTF-8", "x\tX\tsee Caf\xE9", "cross-reference not valid UTF-8"},
      {"see also text not UTF-8", "x\tX\tsee also \xFF", "cross-reference not valid UTF-8"},
      {"no search", "\tHeading", "no search text"},
      {"no search, an option", " \tHeading\tword", "no search text"},
      {"no search, no heading", "\t\tsee Cats", "no search text and no heading"},
      {"no search, no heading, an option", "\t \tcase", "no search text and no heading"},
      {"search as heading not UTF-8", "Caf\xE9", "search text not valid UTF-8 and no heading"},
      {"search as heading not UTF-8, see", "Caf\xE9\t\tsee Cats",
       "search text not valid UTF-8 and no heading"},
      {"the heading before the options", "x\ta::b\tbogus", "empty heading level"},
      {"the options left to right", "x\tX\tsee\tbogus", "see without a cross-reference"},
      {"the options left to right again", "x\tX\tbogus\tsee", "unknown option bogus"},
      {"the options before the search", "\tX\tbogus", "unknown option bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConcordanceLine entry;
    std::string why;
    EXPECT_EQ(read_concordance_line(c.line, entry, why), ConcordanceStatus::bad);
    EXPECT_EQ(why, c.why);
  }
}

// An entry read into the struct of an earlier line keeps nothing of it.
TEST(ReadConcordanceLine, EntrySetWhole) {
  // One struct and one reason string serve all three calls, as they would in a loop over a file.
  // The first line sets every field checked below, so a leftover would show.
  ConcordanceLine entry;
  std::string why;
  ASSERT_EQ(read_concordance_line("a\tA:B:C\tcase\tword\tsee X\tsee also Y", entry, why),
            ConcordanceStatus::entry);
  // A bad line comes in between because it may leave the struct partly filled; here it has two
  // heading levels before the unknown option.
  ASSERT_EQ(read_concordance_line("x\tX:Y\tbogus", entry, why), ConcordanceStatus::bad);
  ASSERT_EQ(read_concordance_line("b", entry, why), ConcordanceStatus::entry);
  EXPECT_EQ(entry.search, "b");
  EXPECT_EQ(entry.levels, Texts{"b"});
  EXPECT_FALSE(entry.case_sensitive);
  EXPECT_FALSE(entry.whole_words);
  EXPECT_TRUE(entry.see.empty());
  EXPECT_TRUE(entry.see_also.empty());
}

// The message has the form "locatrix: NAME:LINE: REASON" and a line feed. Control characters in
// the name are escaped, so a name with a line feed in it still gives a message of one line. The %s
// case shows that neither text is used as a format string.
TEST(BadLineMessage, Forms) {
  struct Case {
    const char* name;
    std::string words_name;
    // 64 bits wide; the largest value must be printed in full and not as -1.
    std::uint64_t line;
    const char* why;
    const char* expected;
  };
  const Case cases[] = {
      {"plain", "terms.txt", 7, "unknown option bogus",
       "locatrix: terms.txt:7: unknown option bogus\n"},
      {"empty name", "", 1, "no search text", "locatrix: :1: no search text\n"},
      {"name escaped", "my\tterms\n", 12, "empty heading level",
       "locatrix: my\\tterms\\n:12: empty heading level\n"},
      {"largest number", "w", UINT64_MAX, "no search text",
       "locatrix: w:18446744073709551615: no search text\n"},
      {"%s put in as it is", "%s.txt", 3, "unknown option %s",
       "locatrix: %s.txt:3: unknown option %s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bad_line_message(c.words_name, c.line, c.why), c.expected);
  }
}

// Blank lines are returned and counted like others, so the number matches what an editor shows for
// the line. A zero byte drops the rest of its line but not the next line, while Ctrl-Z ends the
// whole text.
TEST(ReadWordsLine, LinesNumberedAsTheyStand) {
  struct Case {
    const char* name;
    std::string bytes;
    Texts lines;  // the lines in order, numbered from 1
  };
  // Well over 254 characters, the length at which a document's lines are cut, so a words file read
  // that way would give several lines here.
  const std::string long_line(1000, 'a');
  // The text with a zero byte is given its length, 13, since otherwise the string would stop at
  // that byte. The literal with \x1A is split so that the c after it is not read as a hex digit.
  const Case cases[] = {
      {"empty file", "", {}},
      {"one line", "a\n", {"a"}},
      {"no line end at the end", "a\nb", {"a", "b"}},
      {"blank lines counted", "a\n\n  \n\tb\n", {"a", "", "  ", "\tb"}},
      {"CR LF", "a\tA\r\n\r\nb\r\n", {"a\tA", "", "b"}},
      {"a zero byte cuts its line", std::string("a\tA\0\tbogus\nb\n", 13), {"a\tA", "b"}},
      {"no 254-character cut", long_line + "\tA\nb", {long_line + "\tA", "b"}},
      {"Ctrl-Z ends the text", std::string("a\nb\x1A") + "c\nd\n", {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("words"), c.bytes);
    TextInput words = open_text(dir.file("words").c_str());
    // Starts non-empty so that the empty file, where the first call already finds the end, still
    // shows that the line is cleared.
    std::string line = "stale";
    // The caller starts the count at 0, and read_words_line raises it by one for each line it
    // returns.
    std::uint64_t number = 0;
    Texts got;
    while (read_words_line(words, line, number)) {
      got.push_back(line);
      EXPECT_EQ(number, got.size());
    }
    EXPECT_EQ(got, c.lines);
    // The call that finds the end must leave the number at the last line, so after an empty file
    // it is still 0.
    EXPECT_EQ(number, c.lines.size());
    EXPECT_TRUE(line.empty());
    // The loop would also stop on a failed read; a zero here shows that it stopped at the end of
    // the text.
    EXPECT_EQ(words.read_error, 0);
  }
}

}  // namespace
}  // namespace locatrix
