// The formats of a book index: which format a name or an index file names,
// which formats are made under which switches, the fixture book in each
// format against its golden (tests/data/book-*), the escapes of every
// format, number ranges, nesting out of order, and the numbers of an
// entry passed on without being held.
#include "index/book/book_format.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "book_fixture.h"
#include "counting_allocator.h"

namespace locatrix {
namespace {

using enum BookFormatKind;

// The members are ranges first and book second. The format factory is given the same pair, so
// swapping them here would silently turn a book test into a words test.
constexpr BookFormatOptions BOOK{false, true};
constexpr BookFormatOptions BOOK_RANGES{true, true};
constexpr BookFormatOptions WORDS{false, false};
constexpr BookFormatOptions WORDS_RANGES{true, false};

// `none` is left out on purpose: `make_book_format` returns null for it under every switch, and
// the loops over this array use the result without checking it.
constexpr BookFormatKind ALL_KINDS[] = {text, tex, md, html, csv, json};

// Read in binary so that the csv golden keeps its CR LF line ends. A file that cannot be opened
// gives an empty string rather than an error, so the caller has to check for emptiness.
std::string read_golden(const std::string& name) {
  std::ifstream file(std::string(LOCATRIX_TEST_DATA) + "/" + name + "/expected", std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Names match exactly: no case folding, no trimming, and file extensions such as htm or txt are
// not names. The word "none" is itself no format, so it gives the same answer as an unknown name.
TEST(BookFormatNamed, Table) {
  struct Case {
    const char* name;
    BookFormatKind kind;
  };
  constexpr Case CASES[] = {
      {"text", text},     {"tex", tex},   {"md", md},     {"html", html},
      {"csv", csv},       {"json", json}, {"", none},     {"TEXT", none},
      {"Json", none},     {"htm", none},  {"ind", none},  {"txt", none},
      {"markdown", none}, {" tex", none}, {"tex ", none}, {"none", none},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(book_format_named(c.name), c.kind);
  }
  // The length is given so that the NUL is part of the name. Built from a plain C string, the view
  // would stop at four characters and match json.
  EXPECT_EQ(book_format_named(std::string_view("json\0", 5)), none);
}

// Only the last extension of the last path component counts, in either case: book.bak.json is
// json, while dir.json/index and book.json.bak are text. A name that starts with its only dot,
// such as .json, has no extension. Unlike the lookup by name, no answer here is `none`: whatever
// is not recognised falls back to text.
TEST(BookFormatForFile, Table) {
  struct Case {
    const char* name;
    BookFormatKind kind;
  };
  constexpr Case CASES[] = {
      {"", text},
      {"index", text},
      {"index.txt", text},
      {"index.idx", text},
      {"book.ind", tex},
      {"book.tex", tex},
      {"book.md", md},
      {"book.html", html},
      {"book.htm", html},
      {"book.csv", csv},
      {"book.json", json},
      {"book.JSON", json},
      {"book.Tex", tex},
      {"BOOK.IND", tex},
      {"book.HtMl", html},
      {"book.json.bak", text},
      {"book.bak.json", json},
      {"book.", text},
      {"book.jsonx", text},
      {"book.js", text},
      {"book.m", text},
      {".json", text},
      {"dir/.md", text},
      {"dir.json/index", text},
      {"dir.json/", text},
      {"./book.md", md},
      {"../out/book.csv", csv},
      {"/tmp/x.y/book.htm", html},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(book_format_for_file(c.name), c.kind);
  }
}

TEST(MakeBookFormat, KindsUnderSwitches) {
  struct Case {
    BookFormatKind kind;
    bool without_book;
    bool with_book;
  };
  // Only csv and json can be made without the book switch; the other kinds give null then, and
  // `none` gives null either way. The inner loop shows that ranges have no say in this.
  constexpr Case CASES[] = {
      {none, false, false}, {text, false, true}, {tex, false, true}, {md, false, true},
      {html, false, true},  {csv, true, true},   {json, true, true},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    for (const bool ranges : {false, true}) {
      EXPECT_EQ(make_book_format(c.kind, {ranges, false}) != nullptr, c.without_book);
      EXPECT_EQ(make_book_format(c.kind, {ranges, true}) != nullptr, c.with_book);
    }
  }
}

// The fixture book in each format, byte for byte, drained after every call
// as a run drains it and left whole in one string: the same bytes.
TEST(BookFormat, Goldens) {
  struct Case {
    const char* golden;
    BookFormatKind kind;
    BookFormatOptions options;
  };
  // json-words is run with ranges on although its book switch is off, which covers the one pairing
  // that the other rows leave out. The csv row beside it covers the same fixture with both
  // switches off.
  const Case cases[] = {
      {"book-text", text, BOOK},
      {"book-text-ranges", text, BOOK_RANGES},
      {"book-tex-ranges", tex, BOOK_RANGES},
      {"book-md-ranges", md, BOOK_RANGES},
      {"book-html-ranges", html, BOOK_RANGES},
      {"book-csv-ranges", csv, BOOK_RANGES},
      {"book-json-ranges", json, BOOK_RANGES},
      {"book-csv-words", csv, WORDS},
      {"book-json-words", json, WORDS_RANGES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    // The fixture follows the book switch: formats made without it are given the word list, not
    // the book, and each golden belongs to one of the two.
    const testing::FixtureBook& book =
        c.options.book ? testing::fixture_book() : testing::fixture_words();
    const auto drained = make_book_format(c.kind, c.options);
    // This ends the test rather than noting a failure, because the pointer is dereferenced just
    // below.
    ASSERT_NE(drained, nullptr);
    const std::string expected = read_golden(c.golden);
    // A missing golden reads as an empty string. Stopping here reports that directly instead of as
    // a long mismatch of bytes.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(testing::write_book(*drained, book), expected);

    // The second pass needs a format of its own, since the first has already been through `end`
    // and carries the state of a finished book.
    const auto whole = make_book_format(c.kind, c.options);
    std::string out;
    whole->begin(out, book.document_name);
    for (const testing::FixtureGroup& group : book.groups) {
      // The word list has no groups, so `begin_group` must not be called for it; the formats have
      // to write entries that were never put in a group.
      if (book.grouped) whole->begin_group(out, group.group);
      for (const testing::FixtureEntry& entry : group.entries) {
        whole->open_entry(out, entry.heading);
        for (const std::string_view number : entry.numbers) whole->put_number(out, number);
        whole->close_entry(out, entry.see, entry.see_also, entry.searches);
      }
    }
    whole->end(out);
    EXPECT_EQ(out, expected);
  }
}

// The fixture book written in parts as threads write it: a format given
// every call but the numbers (past an entry's first two) stands for the
// book's structure, and each entry, or each part of an entry's numbers
// after a cut, is written by a copy of it; the parts in order are the
// book's bytes. Cut after every number from the second on, without
// ranges; at entries only, with them.
TEST(BookFormat, PartsWrittenByCopiesAreTheBook) {
  // A book of long entries: the fixture's, each with more numbers.
  testing::FixtureBook book = testing::fixture_book();
  std::vector<std::string> more;
  // The ten numbers 100 to 109 are consecutive, so with ranges on they can fold into a run, and
  // with ranges off they give every cut width below something to cut.
  for (int n = 100; n < 110; ++n) more.push_back(std::to_string(n));
  for (testing::FixtureGroup& group : book.groups) {
    for (testing::FixtureEntry& entry : group.entries) {
      // Entries without numbers stay that way, so entries that have only cross-references are also
      // written by a copy.
      if (entry.numbers.empty()) continue;
      entry.numbers.insert(entry.numbers.end(), more.begin(), more.end());
    }
  }
  for (const BookFormatKind kind : ALL_KINDS) {
    for (const BookFormatOptions options : {BOOK, BOOK_RANGES}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + (options.ranges ? " ranges" : ""));
      const auto whole = make_book_format(kind, options);
      // The expected bytes come from one format writing the lengthened book in order. The goldens
      // cannot serve here because they hold the fixture without the added numbers.
      const std::string expected = testing::write_book(*whole, book);
      // `SIZE_MAX` stands for no cut inside an entry: each entry is then one part.
      for (const std::size_t cut : {std::size_t{2}, std::size_t{3}, std::size_t{7}, SIZE_MAX}) {
        // The structure never sees an entry's numbers past the second, so a copy taken from it in
        // the middle of a run could not know which run is in progress. With ranges on, only whole
        // entries are handed to a copy.
        if (options.ranges && cut != SIZE_MAX) continue;
        SCOPED_TRACE("cut every " + std::to_string(cut));
        const auto structure = make_book_format(kind, options);
        std::string parts;
        // Takes what the structure writes for entries. Those bytes are thrown away because the
        // copies write them into `parts`, but the calls must still be made: later separators,
        // nesting and closing tags depend on the entries that came before.
        std::string ignored;
        structure->begin(parts, book.document_name);
        for (const testing::FixtureGroup& group : book.groups) {
          structure->begin_group(parts, group.group);
          for (const testing::FixtureEntry& entry : group.entries) {
            // The copy is taken before the structure opens the entry, so both open it from the
            // same state. Taken after, it would open the entry a second time and write wrong
            // separators or nesting.
            auto part = structure->clone();
            part->open_entry(parts, entry.heading);
            structure->open_entry(ignored, entry.heading);
            for (std::size_t i = 0; i < entry.numbers.size(); ++i) {
              // A new copy takes over at the third number and then every `cut` numbers: a cut of 3
              // changes copies at i = 2, 5, 8 and so on. `SIZE_MAX` needs its own check because (2
              // - 2) % `SIZE_MAX` is 0, which would otherwise cut once at i = 2.
              if (i >= 2 && cut != SIZE_MAX && (i - 2) % cut == 0) part = structure->clone();
              part->put_number(parts, entry.numbers[i]);
              // The first two numbers bring the structure to the state in which a copy can go on:
              // the entry is known to have more than one number, so the csv field's quoting is
              // settled and every further number is written alike. A copy made with fewer would
              // treat its number as the entry's first or second.
              if (i < 2) structure->put_number(ignored, entry.numbers[i]);
            }
            // Whichever copy wrote the last number closes the entry. For an entry without numbers,
            // that is the copy that opened it.
            part->close_entry(parts, entry.see, entry.see_also, entry.searches);
            structure->close_entry(ignored, entry.see, entry.see_also, entry.searches);
          }
        }
        // Only the structure has seen every entry, so only it can close what is still open, such
        // as html lists, and choose between json's endings for an empty and a filled list.
        structure->end(parts);
        EXPECT_EQ(parts, expected);
      }
    }
  }
}

// The bytes of one entry of one level, with no numbers and no
// cross-references, in a format under /b, after its begin.
std::string entry_alone(BookFormatKind kind, std::string_view heading) {
  const auto format = make_book_format(kind, BOOK);
  std::string out;
  format->begin(out, "doc");
  // Drops the frame that `begin` wrote, such as csv's header row or the html head. `end` is never
  // called, which is why the html texts expected below stop inside an open list item; with no
  // group begun, json's group is an empty string.
  out.clear();
  const std::string_view levels[] = {heading};
  format->open_entry(out, levels);
  format->close_entry(out, {}, {}, {});
  return out;
}

// TeX text is kept from forming ligatures: \/ goes between the characters of --, '', ,, and the
// like, and also after a final hyphen or comma, because the text that follows could join it.
// Markdown writes spaces at the start of a heading as &#32;, where plain ones could be dropped or
// taken for an indented code block; spaces further in stay as they are.
TEST(BookFormatText, HeadingsEscaped) {
  // csv quotes a field only when it holds a comma, a quote, CR or LF, and doubles the quotes
  // inside; tabs, other controls and outer spaces pass through unquoted. json escapes what lies
  // below U+0020 as well as the quote and the backslash, and leaves the slash, U+007F, U+0085 and
  // U+2028 as they are.
  struct Case {
    BookFormatKind kind;
    // A view, not a C string, so that a heading can hold a NUL byte.
    std::string_view heading;
    std::string_view expected;
  };
  // In text, tex, md and html a control character becomes one space, U+0080 to U+009F included,
  // while the no-break space U+00A0 is kept. Invalid UTF-8 is replaced byte by byte, not once per
  // sequence: the encoded surrogate ED A0 80 gives three replacement characters, and F4 90 80 80,
  // beyond U+10FFFF, gives four. TeX writes a question mark instead, even for a valid U+FFFD in
  // the input.
  const Case cases[] = {
      {text, "", "\n"},
      {text, "Moses", "Moses\n"},
      {text, "a\tb\rc\nd", "a b c d\n"},
      {text, std::string_view("a\0b", 3), "a b\n"},
      {text, "\x7F\xC2\x85\xC2\xA0", "  \xC2\xA0\n"},
      {text, "École – \xF0\x9F\x93\x96", "École – \xF0\x9F\x93\x96\n"},
      {text, "a\xFFz", "a\xEF\xBF\xBDz\n"},
      {text, "\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\n"},
      {text, "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n"},
      {text, "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n"},
      {text, "\xC3", "\xEF\xBF\xBD\n"},
      {text, "#<&>\"\\%*_", "#<&>\"\\%*_\n"},
      {text,
       "\x01"
       "ab\x02\x03"
       "cd\xFF",
       " ab  cd\xEF\xBF\xBD\n"},

      {tex, "", "  \\item \n"},
      {tex, "Moses", "  \\item Moses\n"},
      {tex, "\\{}#$%&_", "  \\item \\textbackslash{}\\{\\}\\#\\$\\%\\&\\_\n"},
      {tex, "~^<>|",
       "  \\item \\textasciitilde{}\\textasciicircum{}\\textless{}\\textgreater{}\\textbar{}\n"},
      {tex, "--help", "  \\item -\\/-help\n"},
      {tex, "a---b", "  \\item a-\\/-\\/-b\n"},
      {tex, "``a'' !`b ?`c ,,d", "  \\item `\\/`a'\\/' !\\/`b ?\\/`c ,\\/,d\n"},
      {tex, "a-b `c' !", "  \\item a-b `c' !\n"},
      {tex, "dash-", "  \\item dash-\\/\n"},
      {tex, "Smith,", "  \\item Smith,\\/\n"},
      {tex, "a\tb\x01x\x7F\xC2\x9F", "  \\item a b x  \n"},
      {tex, "École", "  \\item École\n"},
      {tex, "a\xFF\xC0\x80z", "  \\item a???z\n"},
      {tex, "\xEF\xBF\xBD", "  \\item ?\n"},
      {tex, "[x] *y* \"z\" 'w'", "  \\item [x] *y* \"z\" 'w'\n"},

      {md, "", "- \n"},
      {md, "Moses", "- Moses\n"},
      {md, "\\`*_[]<>()#+-.!|~&", "- \\\\\\`\\*\\_\\[\\]\\<\\>\\(\\)\\#\\+\\-\\.\\!\\|\\~\\&\n"},
      {md, "1. one", "- 1\\. one\n"},
      {md, "# x", "- \\# x\n"},
      {md, "  code", "- &#32;&#32;code\n"},
      {md, "\tx y\tz", "- &#32;x y z\n"},
      {md, "a\nb", "- a b\n"},
      {md, "&amp; $x$ \"q\" 'a' {b} ,;:/=", "- \\&amp; $x$ \"q\" 'a' {b} ,;:/=\n"},
      {md, "École", "- École\n"},
      {md, "a\xFF", "- a\xEF\xBF\xBD\n"},
      {md, "a b*c  d\xFF*", "- a b\\*c  d\xEF\xBF\xBD\\*\n"},
      {md,
       "\x01 a\x01"
       "b",
       "- &#32;&#32;a b\n"},

      {html, "", "<ul>\n<li>"},
      {html, "Moses", "<ul>\n<li>Moses"},
      {html, "a&b<c>d\"e'f", "<ul>\n<li>a&amp;b&lt;c&gt;d&quot;e'f"},
      {html, "&amp;", "<ul>\n<li>&amp;amp;"},
      {html, "a\tb\x01x\xC2\x80", "<ul>\n<li>a b x "},
      {html, "École", "<ul>\n<li>École"},
      {html, "a\xFF", "<ul>\n<li>a\xEF\xBF\xBD"},
      {html, "<\xFFé&", "<ul>\n<li>&lt;\xEF\xBF\xBDé&amp;"},

      {csv, "", ",,,,,\r\n"},
      {csv, "Moses", "Moses,,,,,\r\n"},
      {csv, "a,b", "\"a,b\",,,,,\r\n"},
      {csv, "say \"x\"", "\"say \"\"x\"\"\",,,,,\r\n"},
      {csv, "\"", "\"\"\"\",,,,,\r\n"},
      {csv, "a\rb", "\"a\rb\",,,,,\r\n"},
      {csv, "a\nb", "\"a\nb\",,,,,\r\n"},
      {csv, "a\tb\x01", "a\tb\x01,,,,,\r\n"},
      {csv, " a ", " a ,,,,,\r\n"},
      {csv, "a;b'c", "a;b'c,,,,,\r\n"},
      {csv, "\xFF,", "\"\xEF\xBF\xBD,\",,,,,\r\n"},
      {csv, "\"a\xFF\"\"b", "\"\"\"a\xEF\xBF\xBD\"\"\"\"b\",,,,,\r\n"},

      {json, "",
       "\n{\"group\":\"\",\"heading\":[\"\"],\"numbers\":[],\"see\":[],\"see_also\":[],"
       "\"searches\":[]}"},
      {json, "a\"b\\c/d",
       "\n{\"group\":\"\",\"heading\":[\"a\\\"b\\\\c/d\"],\"numbers\":[],\"see\":[],"
       "\"see_also\":[],\"searches\":[]}"},
      {json, "\b\f\n\r\t\x01\x1F\x7F",
       "\n{\"group\":\"\",\"heading\":[\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7F\"],\"numbers\":[],"
       "\"see\":[],\"see_also\":[],\"searches\":[]}"},
      {json, std::string_view("\0", 1),
       "\n{\"group\":\"\",\"heading\":[\"\\u0000\"],\"numbers\":[],\"see\":[],\"see_also\":[],"
       "\"searches\":[]}"},
      {json, "\xC2\x85\xE2\x80\xA8\xC3\xA9\xFF",
       "\n{\"group\":\"\",\"heading\":[\"\xC2\x85\xE2\x80\xA8\xC3\xA9\xEF\xBF\xBD\"],"
       "\"numbers\":[],\"see\":[],\"see_also\":[],\"searches\":[]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " " + std::string(c.heading));
    EXPECT_EQ(entry_alone(c.kind, c.heading), c.expected);
  }
}

// The other texts a format writes are escaped as its headings are: the
// document's name, a group's label, the numbers and the cross-references.
TEST(BookFormatText, EveryTextEscaped) {
  struct Case {
    BookFormatKind kind;
    const char* expected;
  };
  // Not every text reaches every format. The document's name appears only in html and json, the
  // searches only in json, and this group's label only in md, html and json. Several targets of
  // one cross-reference are joined with a semicolon, except in json, which lists them.
  const Case cases[] = {
      {text, "a\xEF\xBF\xBD b, p_\xEF\xBF\xBD, q&b. See s%\xEF\xBF\xBD; t. See also u#\n"},
      {tex,
       "\\begin{theindex}\n\n  \\item a? b, p\\_?, q\\&b, \\see{s\\%?; t}{}, "
       "\\seealso{u\\#}{}\n\n\\end{theindex}\n"},
      {md,
       "## \\<\\&\xEF\xBF\xBD\n\n- a\xEF\xBF\xBD b, p\\_\xEF\xBF\xBD, q\\&b. *See* "
       "s%\xEF\xBF\xBD; t. *See also* u\\#\n"},
      {html,
       "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Index of "
       "d&lt;&amp;\xEF\xBF\xBD</title>\n</head>\n<body>\n<h1>Index of d&lt;&amp;\xEF\xBF\xBD"
       "</h1>\n<h2>&lt;&amp;\xEF\xBF\xBD</h2>\n<ul>\n<li>a\xEF\xBF\xBD b, p_\xEF\xBF\xBD, "
       "q&amp;b. <em>See</em> s%\xEF\xBF\xBD; t. <em>See also</em> u#</li>\n</ul>\n</body>\n"
       "</html>\n"},
      {csv,
       "heading,subheading,subsubheading,numbers,see,see_also\r\n"
       "a\xEF\xBF\xBD\tb,,,\"p_\xEF\xBF\xBD, q\"\"b\",s%\xEF\xBF\xBD; t,u#\r\n"},
      {json,
       "{\"document\":\"d<&\xEF\xBF\xBD\",\"entries\":[\n{\"group\":\"<&\xEF\xBF\xBD\","
       "\"heading\":[\"a\xEF\xBF\xBD\\tb\"],\"numbers\":[\"p_\xEF\xBF\xBD\",\"q\\\"b\"],"
       "\"see\":[\"s%\xEF\xBF\xBD\",\"t\"],\"see_also\":[\"u#\"],\"searches\":["
       "\"\\\"\xEF\xBF\xBD\"]}"
       "\n]}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const auto format = make_book_format(c.kind, BOOK);
    std::string out;
    format->begin(out, "d<&\xFF");
    format->begin_group(out, {"<&\xFF", false});
    // The invalid byte and the tab take different paths: the byte is replaced everywhere, while
    // the tab stays raw in csv, becomes \t in json and a space in the other formats.
    const std::string_view heading[] = {"a\xFF\tb"};
    format->open_entry(out, heading);
    format->put_number(out, "p_\xFF");
    // Each format gets a character it may have to treat specially: a quote for csv and json, an
    // ampersand for the rest. In csv, q"b comes out as q""b inside the quoted numbers field.
    format->put_number(out, c.kind == csv || c.kind == json ? "q\"b" : "q&b");
    const std::string_view see[] = {"s%\xFF", "t"};
    const std::string_view see_also[] = {"u#"};
    const std::string_view searches[] = {"\"\xFF"};
    format->close_entry(out, see, see_also, searches);
    format->end(out);
    EXPECT_EQ(out, c.expected);
  }
}

// The numbers of one entry of heading "x" in the text format under /r.
std::string text_items(const std::vector<std::string_view>& numbers) {
  // `begin` is not called, which loses nothing here: the text format writes nothing for it, as the
  // test of the empty index shows.
  const auto format = make_book_format(text, BOOK_RANGES);
  std::string out;
  const std::string_view heading[] = {"x"};
  format->open_entry(out, heading);
  for (const std::string_view number : numbers) format->put_number(out, number);
  format->close_entry(out, {}, {}, {});
  return out;
}

TEST(BookFormatRanges, Items) {
  struct Case {
    std::vector<std::string_view> numbers;
    const char* expected;
  };
  // A range needs at least three consecutive numbers, so 5, 6 stays a pair while 8, 9, 10 becomes
  // 8–10. Runs count upwards only. Lowercase roman numerals form runs, as do numbers behind the
  // same prefix (A-1 to A-3); a change of kind, prefix or letter case ends the run. Single letters
  // do not count up, and 09 does not run on into 10. Empty numbers are still written, each with
  // its separator.
  const Case cases[] = {
      {{}, "x\n"},
      {{"1"}, "x, 1\n"},
      {{"1", "2"}, "x, 1, 2\n"},
      {{"1", "2", "3"}, "x, 1–3\n"},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, "x, 1–10\n"},
      {{"1", "2", "3", "5", "6", "8", "9", "10"}, "x, 1–3, 5, 6, 8–10\n"},
      {{"1", "3", "5"}, "x, 1, 3, 5\n"},
      {{"3", "2", "1"}, "x, 3, 2, 1\n"},
      {{"09", "10", "11"}, "x, 09, 10, 11\n"},
      {{"ii", "iii", "iv", "1", "2", "3"}, "x, ii–iv, 1–3\n"},
      {{"ix", "x", "xi", "xii"}, "x, ix–xii\n"},
      {{"iii", "iv", "V"}, "x, iii, iv, V\n"},
      {{"A-1", "A-2", "A-3", "B-4"}, "x, A-1–A-3, B-4\n"},
      {{"A", "B", "C"}, "x, A, B, C\n"},
      {{"", "", ""}, "x, , , \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(text_items(c.numbers), c.expected);
  }
}

// Each format's own range and separators, with and without /r; json lists
// every number whatever /r says.
TEST(BookFormatRanges, EachFormat) {
  struct Case {
    BookFormatKind kind;
    bool ranges;
    const char* expected;
  };
  // The numbers 1, 2, 3, 5 give one run and one number left over. The range sign is an en dash in
  // text, md and html, two hyphens in TeX and a plain hyphen in csv, whose field is quoted here
  // because of the comma between the items.
  const Case cases[] = {
      {text, false, "x, 1, 2, 3, 5\n"},
      {text, true, "x, 1–3, 5\n"},
      {tex, false, "  \\item x, 1, 2, 3, 5\n"},
      {tex, true, "  \\item x, 1--3, 5\n"},
      {md, false, "- x, 1, 2, 3, 5\n"},
      {md, true, "- x, 1–3, 5\n"},
      {html, false, "<ul>\n<li>x, 1, 2, 3, 5"},
      {html, true, "<ul>\n<li>x, 1–3, 5"},
      {csv, false, "x,,,\"1, 2, 3, 5\",,\r\n"},
      {csv, true, "x,,,\"1-3, 5\",,\r\n"},
      {json, false,
       "\n{\"group\":\"\",\"heading\":[\"x\"],\"numbers\":[\"1\",\"2\",\"3\",\"5\"],"
       "\"see\":[],\"see_also\":[],\"searches\":[]}"},
      {json, true,
       "\n{\"group\":\"\",\"heading\":[\"x\"],\"numbers\":[\"1\",\"2\",\"3\",\"5\"],"
       "\"see\":[],\"see_also\":[],\"searches\":[]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + (c.ranges ? " /r" : ""));
    const auto format = make_book_format(c.kind, {c.ranges, true});
    std::string out;
    format->begin(out, "doc");
    out.clear();
    const std::string_view heading[] = {"x"};
    format->open_entry(out, heading);
    for (const std::string_view number : {"1", "2", "3", "5"}) format->put_number(out, number);
    format->close_entry(out, {}, {}, {});
    EXPECT_EQ(out, c.expected);
  }
}

// The csv numbers field is quoted as its items need, decided with only the
// first item held; TeX keeps a range's dash from joining a hyphen.
TEST(BookFormatRanges, FieldsAndDashes) {
  struct Case {
    BookFormatKind kind;
    std::vector<std::string_view> numbers;
    const char* expected;
  };
  // Quoting in csv depends on the items written, not on how many numbers came in: 1, 2, 3 folds
  // into 1-3 and needs no quotes, while 1, 2 has a comma and does. The opening quote comes before
  // the first item, so that item must wait until a second one or the end of the entry settles it.
  // In TeX, -1 to -3 gets \/ after the range's two hyphens, since three in a row would set an em
  // dash.
  const Case cases[] = {
      {csv, {}, "x,,,,,\r\n"},
      {csv, {"7"}, "x,,,7,,\r\n"},
      {csv, {"1", "2", "3"}, "x,,,1-3,,\r\n"},
      {csv, {"a,1"}, "x,,,\"a,1\",,\r\n"},
      {csv, {"a\"1"}, "x,,,\"a\"\"1\",,\r\n"},
      {csv, {"a\"1", "b"}, "x,,,\"a\"\"1, b\",,\r\n"},
      {csv, {"1", "2"}, "x,,,\"1, 2\",,\r\n"},
      {tex, {"-1", "-2", "-3"}, "  \\item x, -1--\\/-3\n"},
      {tex, {"1-", "2"}, "  \\item x, 1-\\/, 2\n"},
      {tex, {"A-1", "A-2", "A-3"}, "  \\item x, A-1--A-3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const auto format = make_book_format(c.kind, BOOK_RANGES);
    std::string out;
    format->begin(out, "doc");
    out.clear();
    const std::string_view heading[] = {"x"};
    format->open_entry(out, heading);
    for (const std::string_view number : c.numbers) format->put_number(out, number);
    format->close_entry(out, {}, {}, {});
    EXPECT_EQ(out, c.expected);
  }
}

// Headings out of the order the run keeps: levels missing, too many, none;
// each format still writes its structure whole.
TEST(BookFormat, HeadingsOutOfOrder) {
  using Heading = std::vector<std::string_view>;
  // The cases are a third level with no parents, four levels, no level at all, and a second level
  // whose parent was never written.
  const std::vector<Heading> headings = {{"a", "b", "c"}, {"d", "e", "f", "g"}, {}, {"h", "i"}};
  struct Case {
    BookFormatKind kind;
    const char* expected;
  };
  // text, tex, md and html write only an entry's deepest level, the third at most, so g is dropped
  // and f stands for the second heading. text and tex indent by the true level. md and html nest
  // at most one step below what is open: c moves up to the top and f goes under it. csv and json
  // write up to three levels in full. A heading without levels counts as one empty level.
  const Case cases[] = {
      {text, "    c\n    f\n\n  i\n"},
      {tex,
       "\\begin{theindex}\n      \\subsubitem c\n      \\subsubitem f\n  \\item \n"
       "    \\subitem i\n\n\\end{theindex}\n"},
      {md, "- c\n  - f\n- \n  - i\n"},
      {html,
       "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Index of d"
       "</title>\n</head>\n<body>\n<h1>Index of d</h1>\n<ul>\n<li>c\n<ul>\n<li>f</li>\n"
       "</ul>\n</li>\n<li>\n<ul>\n<li>i</li>\n</ul>\n</li>\n</ul>\n</body>\n</html>\n"},
      {csv,
       "heading,subheading,subsubheading,numbers,see,see_also\r\na,b,c,,,\r\nd,e,f,,,\r\n"
       ",,,,,\r\nh,i,,,,\r\n"},
      {json,
       "{\"document\":\"d\",\"entries\":[\n"
       "{\"group\":\"\",\"heading\":[\"a\",\"b\",\"c\"],\"numbers\":[],\"see\":[],"
       "\"see_also\":[],\"searches\":[]},\n"
       "{\"group\":\"\",\"heading\":[\"d\",\"e\",\"f\"],\"numbers\":[],\"see\":[],"
       "\"see_also\":[],\"searches\":[]},\n"
       "{\"group\":\"\",\"heading\":[\"\"],\"numbers\":[],\"see\":[],"
       "\"see_also\":[],\"searches\":[]},\n"
       "{\"group\":\"\",\"heading\":[\"h\",\"i\"],\"numbers\":[],\"see\":[],"
       "\"see_also\":[],\"searches\":[]}\n]}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const auto format = make_book_format(c.kind, BOOK);
    std::string out;
    format->begin(out, "d");
    for (const Heading& heading : headings) {
      format->open_entry(out, heading);
      format->close_entry(out, {}, {}, {});
    }
    format->end(out);
    EXPECT_EQ(out, c.expected);
  }
}

// An index without entries, and groups around them: each format's frame
// alone, and the group separators only between groups with entries.
TEST(BookFormat, EmptyIndexAndGroups) {
  struct Case {
    BookFormatKind kind;
    const char* empty;
    const char* two_groups;  // after begin: group A with "a", group B with "b"
  };
  // Groups are parted by a blank line in text, \indexspace in TeX and headings in md and html. csv
  // shows no trace of them, and json puts the label in each entry. json's list also closes
  // differently: directly after the bracket when empty, on a new line after entries.
  const Case cases[] = {
      {text, "", "a\n\nb\n"},
      {tex, "\\begin{theindex}\n\n\\end{theindex}\n",
       "\n  \\item a\n\n  \\indexspace\n\n  \\item b\n\n\\end{theindex}\n"},
      {md, "", "## A\n\n- a\n\n## B\n\n- b\n"},
      {html,
       "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Index of </title>\n"
       "</head>\n<body>\n<h1>Index of </h1>\n</body>\n</html>\n",
       "<h2>A</h2>\n<ul>\n<li>a</li>\n</ul>\n<h2>B</h2>\n<ul>\n<li>b</li>\n</ul>\n</body>\n"
       "</html>\n"},
      {csv, "heading,subheading,subsubheading,numbers,see,see_also\r\n", "a,,,,,\r\nb,,,,,\r\n"},
      {json, "{\"document\":\"\",\"entries\":[]}\n",
       "\n{\"group\":\"A\",\"heading\":[\"a\"],\"numbers\":[],\"see\":[],\"see_also\":[],"
       "\"searches\":[]},\n{\"group\":\"B\",\"heading\":[\"b\"],\"numbers\":[],\"see\":[],"
       "\"see_also\":[],\"searches\":[]}\n]}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const auto empty = make_book_format(c.kind, BOOK);
    std::string out;
    empty->begin(out, "");
    empty->end(out);
    EXPECT_EQ(out, c.empty);

    const auto grouped = make_book_format(c.kind, BOOK);
    grouped->begin(out, "");
    // The frame is already checked by the empty index above, so the grouped texts start after it.
    out.clear();
    for (const std::string_view label : {"A", "B"}) {
      grouped->begin_group(out, {label, false});
      const std::string_view heading[] = {label == "A" ? "a" : "b"};
      grouped->open_entry(out, heading);
      grouped->close_entry(out, {}, {}, {});
    }
    grouped->end(out);
    EXPECT_EQ(out, c.two_groups);
  }
}

// An entry's numbers pass through a format without gathering: a hundred
// thousand of them, the output drained after each, allocate no more than
// a run's worth, with ranges and without, however long the run.
TEST(BookFormat, NumbersNotHeld) {
  constexpr std::size_t NUMBERS = 100'000;
  // A fixed bound, far below the 100,000 numbers passed in, so a format that stored them would
  // exceed it whatever the kind.
  constexpr std::size_t MOST_BYTES_HELD = 256;
  for (const BookFormatKind kind : ALL_KINDS) {
    for (const bool ranges : {false, true}) {
      // A step of 1 makes all the numbers a single run, the longest a range can be; a step of 2
      // gives 1, 3, 5 and so on, where no two are consecutive and no range ever forms.
      for (const std::size_t step : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + (ranges ? " /r" : "") + " step " +
                     std::to_string(step));
        const auto format = make_book_format(kind, {ranges, true});
        std::string out;
        // Reserved before the counting starts, and `clear` keeps the capacity in practice, so the
        // output string's own growth is not counted against the format.
        out.reserve(1024);
        std::size_t written = 0;
        format->begin(out, "doc");
        const std::string_view heading[] = {"x"};
        // Counting starts after the format is made and `begin` has run, so only the cost of one
        // entry is measured.
        testing::start_counting();
        format->open_entry(out, heading);
        for (std::size_t n = 1; n <= NUMBERS * step; n += step) {
          const std::string number = std::to_string(n);
          format->put_number(out, number);
          written += out.size();
          out.clear();
        }
        format->close_entry(out, {}, {}, {});
        EXPECT_LE(testing::stop_counting(), MOST_BYTES_HELD);
        // Closing the entry can still write bytes, such as the end of a run that was waiting for
        // its next number, so they are added after the loop.
        written += out.size();
        // Without a range every number is written: at least its digits.
        if (!ranges || step > 1) {
          // With a step of 1 the digits alone come to 488,895, just under the bound of 500,000;
          // the separators, at least two characters per number, carry it over. With a step of 2
          // the digits alone reach 544,445. The run with ranges and a step of 1 is left out
          // because it may fold into a single short range.
          EXPECT_GT(written, NUMBERS * 5);
        }
      }
    }
  }
}

}  // namespace
}  // namespace locatrix
