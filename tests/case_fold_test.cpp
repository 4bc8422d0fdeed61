// Unicode case folding: a table of cases, the same folding for a text
// folded in parts at every split, and the growth bound over every
// character; the same under the typographic rules, which change the
// folding of their characters and of no other.
#include "index/match/case_fold.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <string>
#include <vector>

namespace locatrix {
namespace {

using namespace std::string_literals;

// Both strings are raw bytes, not necessarily valid UTF-8, so a case can hold invalid or
// unfinished sequences. `what` names the case in a failure's trace.
struct FoldCase {
  std::string text;
  std::string folded;
  const char* what;
};

// Some literals are broken in two because a hex escape takes every hex digit that follows it:
// "\xC3\x89" directly followed by "cole" would read the c as part of the escape. Where a letter
// follows unbroken it is written as an escape too, such as \x43 for C.
const FoldCase FOLD_CASES[] = {
    {"", "", "empty"},
    {"Hello, World! 0-9_~", "hello, world! 0-9_~", "ASCII, letters lowered only"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{", "abcdefghijklmnopqrstuvwxyz@[`{",
     "ASCII around the letters"},
    {"\t \f\x01\x7F", "\t \f\x01\x7F", "control bytes stay"},
    {"\xC3\x89"
     "cole \xC3\x89\x43OLE \xC3\xA9\x63ole",
     "\xC3\xA9"
     "cole \xC3\xA9\x63ole \xC3\xA9\x63ole",
     "Latin-1 E acute"},
    {"\xC3\x80\xC3\x96\xC3\x98\xC3\x9E", "\xC3\xA0\xC3\xB6\xC3\xB8\xC3\xBE", "Latin-1 capitals"},
    {"\xC3\x97\xC3\xB7", "\xC3\x97\xC3\xB7", "times and division signs stay"},
    {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",
     "Greek capitals"},
    {"\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1\xCF\x82",
     "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1\xCF\x83", "final sigma folds to sigma"},
    {"\xCE\x90", "\xCE\xB9\xCC\x88\xCC\x81", "iota with dialytika and tonos: three characters"},
    {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90",
     "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "Cyrillic"},
    {"\xD0\x81\xD1\x91", "\xD1\x91\xD1\x91", "Cyrillic IO"},
    {"Stra\xC3\x9F"
     "e",
     "strasse", "sharp s"},
    {"\xE1\xBA\x9E", "ss", "capital sharp s"},
    {"SS ss", "ss ss", "SS"},
    {"\xEF\xAC\x81nding", "finding", "fi ligature"},
    {"\xEF\xAC\x83", "ffi", "ffi ligature"},
    {"\xE2\x84\xAA", "k", "Kelvin sign"},
    {"\xE2\x84\xAB", "\xC3\xA5", "Angstrom sign"},
    {"\xC5\xBF", "s", "long s"},
    {"\xC4\xB0", "i\xCC\x87", "capital I with dot above (full folding)"},
    {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "Deseret, four bytes"},
    {"\xE4\xB8\xAD\xE2\x80\x94", "\xE4\xB8\xAD\xE2\x80\x94", "no case: CJK, em dash"},
    {"A\xFF"
     "B",
     "a\xFF"
     "b",
     "an invalid byte stays"},
    {"\xC3", "\xC3", "a lead byte at the end"},
    {"\xC3"
     "A",
     "\xC3"
     "a",
     "a lead byte before ASCII"},
    {"\x89\xC3\x89", "\x89\xC3\xA9", "a continuation byte alone, then a sequence"},
    {"\xC0\x81", "\xC0\x81", "overlong"},
    {"\xED\xA0\x80", "\xED\xA0\x80", "surrogate"},
    {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80", "beyond U+10FFFF"},
    {"\xE2\x84"
     "K",
     "\xE2\x84"
     "k",
     "a sequence cut short before ASCII"},
    // A piece cut at 254 bytes between the two bytes of "É": the halves
    // are folded on their own.
    {std::string(253, 'X') + "\xC3", std::string(253, 'x') + "\xC3",
     "first half of a cut sequence"},
    {"\x89"
     "Cole",
     "\x89"
     "cole",
     "second half of a cut sequence"},
};

// The pointer is into `s` itself, so it is good only while that string lives and is not changed.
const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// `text` folded in parts cut at `cuts`, ascending.
std::string fold_in_parts(const std::string& text, const std::vector<std::size_t>& cuts,
                          FoldRules rules = {}) {
  // Folds each part with one carry shared by all of them, then flushes the carry. The cuts must
  // ascend and stay within the text, since `end - from` is unsigned and would wrap. Equal cuts are
  // allowed and give an empty part.
  std::string folded;
  FoldCarry carry;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  // The end of the text closes the last part, so no cuts at all give one part, and a cut at the
  // end gives an empty last one.
  ends.push_back(text.size());
  for (const std::size_t end : ends) {
    // Bytes carried over from earlier parts can come out with this one, so they count towards the
    // room needed. With one byte carried and a part of one byte, the bound is taken for two.
    std::string out(folded_size_bound(end - from + carry.length), '\0');
    const std::size_t length = fold_case_part(carry, bytes_of(text) + from, end - from,
                                              reinterpret_cast<unsigned char*>(out.data()), rules);
    // The buffer is sized for the worst case; only the bytes actually written belong to the
    // result.
    folded.append(out, 0, length);
    from = end;
  }
  // A sequence left unfinished by the last part has no later part to complete it, so it comes out
  // here. Without this step a text ending in a lone lead byte could lose it. The room is for a
  // full carry, whatever it holds now.
  std::string out(folded_size_bound(sizeof carry.bytes), '\0');
  folded.append(out, 0, fold_case_end(carry, reinterpret_cast<unsigned char*>(out.data()), rules));
  return folded;
}

// Pins the folding of whole texts to written bytes. The tests of parts below compare with these
// same bytes or with fold_case itself, so they lean on this one.
TEST(FoldCase, Table) {
  for (const FoldCase& c : FOLD_CASES) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fold_case(c.text), c.folded);
  }
}

TEST(FoldCase, PartsGiveTheWhole) {
  // Every split into two parts, and into parts of every single byte: a
  // sequence split at a block edge is folded as one.
  for (const FoldCase& c : FOLD_CASES) {
    SCOPED_TRACE(c.what);
    // The cuts run from 0 to the size inclusive, so an empty first part and an empty last part are
    // tried too. The empty text gets one round, with two empty parts.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      SCOPED_TRACE(cut);
      EXPECT_EQ(fold_in_parts(c.text, {cut}), c.folded);
    }
    std::vector<std::size_t> every;
    // Cuts strictly inside the text make parts of one byte: three bytes get the cuts 1 and 2. A
    // sequence of four bytes then has to be gathered over four calls.
    for (std::size_t cut = 1; cut < c.text.size(); ++cut) every.push_back(cut);
    EXPECT_EQ(fold_in_parts(c.text, every), c.folded);
  }
}

TEST(FoldCase, PartsOfMixedText) {
  // Sequences of every length, invalid bytes and unfinished sequences next
  // to each other, split at every pair of places, empty parts included.
  const std::string text =
      "\xC3\x89\xE2\x84\xAA\xF0\x90\x90\x80\xE2\x84\xC3\xFF\xEF\xAC\x81\xCE\xA3\xF0\x90Q\x89";
  // The expected result comes from fold_case, so this test shows that parts and whole agree, not
  // that the whole is right.
  const std::string whole = fold_case(text);
  for (std::size_t first = 0; first <= text.size(); ++first) {
    // Starting at `first` makes the middle part empty when both cuts coincide. At 1 and 1 the
    // first sequence is cut between its two bytes with an empty part in the gap, which must not
    // disturb the carry. The 22 bytes have 23 places to cut, so 276 pairs are tried.
    for (std::size_t second = first; second <= text.size(); ++second) {
      SCOPED_TRACE(std::to_string(first) + " " + std::to_string(second));
      EXPECT_EQ(fold_in_parts(text, {first, second}), whole);
    }
  }
}

TEST(FoldCase, EveryCharacterWithinTheBoundAndKeepsASCII) {
  // No character grows beyond MAX_FOLD_GROWTH, and one above ASCII folds to
  // no ASCII byte but a lower-case letter, so that blanks, form feeds and
  // zero bytes are neither made nor removed.
  for (utf8proc_int32_t c = 0; c < 0x110000; ++c) {
    // Surrogates are not characters and have no valid UTF-8 form; the table covers their bytes.
    if (c >= 0xD800 && c < 0xE000) continue;
    unsigned char source[4];
    const auto length = static_cast<std::size_t>(utf8proc_encode_char(c, source));
    // Four bytes are the longest UTF-8 sequence, so this holds the folding of any one character.
    unsigned char out[folded_size_bound(4)];
    const std::size_t folded = fold_case(source, length, out);
    ASSERT_LE(folded, folded_size_bound(length)) << c;
    // The check below is for characters above ASCII. ASCII itself may fold to blanks, digits and
    // signs, which that check would refuse.
    if (c < 0x80) continue;
    for (std::size_t i = 0; i < folded; ++i) {
      // A character may fold to ASCII letters, as the Kelvin sign does to k and the sharp s to ss,
      // but any other byte below 0x80 fails.
      ASSERT_TRUE(out[i] >= 0x80 || (out[i] >= 'a' && out[i] <= 'z')) << c;
    }
  }
}

// Takes the expected foldings as input, so the expansions are covered as well: the ss that a sharp
// s became must stay ss, and invalid bytes must stay as they are.
TEST(FoldCase, FoldingTwiceChangesNothing) {
  for (const FoldCase& c : FOLD_CASES) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fold_case(c.folded), c.folded);
  }
}

constexpr FoldRules TYPOGRAPHIC{.typographic = true};

// Each text is given with both foldings, so that a case shows what the rules change and also that
// nothing changes without them.
struct TypographicCase {
  std::string text;
  std::string typographic;  // folded under the typographic rules
  std::string plain;        // folded without them
  const char* what;
};

// Cases that stay the same in both columns mark the limits of the rules: neighbouring code points,
// sequences cut short and overlong forms. The last case needs the `s` suffix, since a string made
// from a plain literal would end at its zero byte.
const TypographicCase TYPOGRAPHIC_CASES[] = {
    {"", "", "", "empty"},
    {"\xE2\x80\x99", "'", "\xE2\x80\x99", "right single quote"},
    {"\xE2\x80\x98", "'", "\xE2\x80\x98", "left single quote"},
    {"\xCA\xBC", "'", "\xCA\xBC", "modifier letter apostrophe"},
    {"\xE2\x80\x9C", "\"", "\xE2\x80\x9C", "left double quote"},
    {"\xE2\x80\x9D", "\"", "\xE2\x80\x9D", "right double quote"},
    {"\xE2\x80\x90", "-", "\xE2\x80\x90", "hyphen"},
    {"\xE2\x80\x91", "-", "\xE2\x80\x91", "non-breaking hyphen"},
    {"\xE2\x80\x92", "-", "\xE2\x80\x92", "figure dash"},
    {"\xE2\x80\x93", "-", "\xE2\x80\x93", "en dash"},
    {"\xE2\x88\x92", "-", "\xE2\x88\x92", "minus sign"},
    {"\xC2\xA0", " ", "\xC2\xA0", "no-break space"},
    {"\xE2\x80\x89", " ", "\xE2\x80\x89", "thin space"},
    {"\xE2\x80\xAF", " ", "\xE2\x80\xAF", "narrow no-break space"},
    {"\xC2\xAD", "", "\xC2\xAD", "soft hyphen alone"},
    {"hy\xC2\xADphen\xC2\xAD\xC2\xAD", "hyphen", "hy\xC2\xADphen\xC2\xAD\xC2\xAD", "soft hyphens"},
    {"Student\xE2\x80\x99s", "student's", "student\xE2\x80\x99s", "an apostrophe, with case"},
    {"\xE2\x80\x9CSTRA\xC3\x9F"
     "E\xE2\x80\x9D",
     "\"strasse\"", "\xE2\x80\x9Cstrasse\xE2\x80\x9D", "quotes around a sharp s"},
    {"\xC3\x89"
     "COLE\xE2\x80\x99S\xC2\xA0\xC3\x89T\xC3\x89",
     "\xC3\xA9"
     "cole's \xC3\xA9t\xC3\xA9",
     "\xC3\xA9"
     "cole\xE2\x80\x99s\xC2\xA0\xC3\xA9t\xC3\xA9",
     "Latin-1 around"},
    {"well\xE2\x80\x90known 1\xE2\x80\x93"
     "9 \xE2\x88\x92"
     "5",
     "well-known 1-9 -5",
     "well\xE2\x80\x90known 1\xE2\x80\x93"
     "9 \xE2\x88\x92"
     "5",
     "dashes among ASCII"},
    {"\xE2\x80\x94\xE2\x80\x95\xE2\x80\x94", "\xE2\x80\x94\xE2\x80\x95\xE2\x80\x94",
     "\xE2\x80\x94\xE2\x80\x95\xE2\x80\x94", "em dash and bar stay"},
    {"\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9E\xE2\x80\x9F\xCA\xBB",
     "\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9E\xE2\x80\x9F\xCA\xBB",
     "\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9E\xE2\x80\x9F\xCA\xBB", "other quotes stay"},
    {"\xE2\x80\x88\xE2\x80\x8A\xE3\x80\x80\xE2\x80\x8B",
     "\xE2\x80\x88\xE2\x80\x8A\xE3\x80\x80\xE2\x80\x8B",
     "\xE2\x80\x88\xE2\x80\x8A\xE3\x80\x80\xE2\x80\x8B", "other spaces stay"},
    {"\xE2\x80\x8F\xE2\x80\xA0", "\xE2\x80\x8F\xE2\x80\xA0", "\xE2\x80\x8F\xE2\x80\xA0",
     "the neighbours of the ranges stay"},
    {"\xE2\x80", "\xE2\x80", "\xE2\x80", "a quote cut short at the end"},
    {"\xE2\x80"
     "A\xC2",
     "\xE2\x80"
     "a\xC2",
     "\xE2\x80"
     "a\xC2",
     "cut short before ASCII"},
    {"\xF0\xC2\xA0", "\xF0 ", "\xF0\xC2\xA0", "a four-byte lead, then a no-break space at the end"},
    {"\xF0\xC2\xAD", "\xF0", "\xF0\xC2\xAD", "a four-byte lead, then a soft hyphen at the end"},
    {"\x99\xAD", "\x99\xAD", "\x99\xAD", "continuation bytes alone"},
    {"\xE0\x82\xAD", "\xE0\x82\xAD", "\xE0\x82\xAD", "an overlong soft hyphen"},
    {"\t\f\n\x00 "s, "\t\f\n\x00 "s, "\t\f\n\x00 "s, "control bytes stay"},
};

TEST(FoldCase, TypographicRules) {
  for (const TypographicCase& c : TYPOGRAPHIC_CASES) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fold_case(c.text, TYPOGRAPHIC), c.typographic);
    EXPECT_EQ(fold_case(c.text), c.plain);
    // Rules passed explicitly with their defaults must act as no rules at all.
    EXPECT_EQ(fold_case(c.text, FoldRules{}), c.plain);
  }
}

// Both sides go through the same folding, as neither need be in folded form: "Student's" and the
// text with a curly quote both become "student's".
TEST(FoldCase, TypographicWordMatchesItsText) {
  // A word typed in ASCII and the text as a book prints it fold alike.
  struct Case {
    const char* word;
    const char* text;
  };
  constexpr Case CASES[] = {
      {"Student's", "Student\xE2\x80\x99s"},
      {"student's", "STUDENT\xCA\xBCS"},
      {"\"Quoted\"", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
      {"well-known", "Well\xE2\x80\x91Known"},
      {"pages 3-5",
       "pages\xC2\xA0"
       "3\xE2\x80\x93"
       "5"},
      {"captions", "cap\xC2\xADtions"},
      {"10 km",
       "10\xE2\x80\xAF"
       "km"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(fold_case(c.word, TYPOGRAPHIC), fold_case(c.text, TYPOGRAPHIC));
    // Without the rules each pair must differ. This proves that the match above comes from the
    // typographic rules and not from case folding alone.
    EXPECT_NE(fold_case(c.word), fold_case(c.text));
  }
}

// The rules can shrink a sequence to one byte or to nothing, so a split inside one must hold back
// its first bytes until the rest decides. A soft hyphen cut after 0xC2 may leave no trace of that
// byte.
TEST(FoldCase, TypographicPartsGiveTheWhole) {
  // Every split into two and into single bytes, and every pair of splits of
  // a text that mixes the characters with case foldings and cut sequences.
  for (const TypographicCase& c : TYPOGRAPHIC_CASES) {
    SCOPED_TRACE(c.what);
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      SCOPED_TRACE(cut);
      EXPECT_EQ(fold_in_parts(c.text, {cut}, TYPOGRAPHIC), c.typographic);
    }
    std::vector<std::size_t> every;
    for (std::size_t cut = 1; cut < c.text.size(); ++cut) every.push_back(cut);
    EXPECT_EQ(fold_in_parts(c.text, every, TYPOGRAPHIC), c.typographic);
    // The same single bytes without the rules, where the typographic characters must come out
    // whole again from the carry.
    EXPECT_EQ(fold_in_parts(c.text, every), c.plain);
  }
  const std::string text =
      "\xC2\xAD\xE2\x80\x99\xC3\x89\xE2\x80\xC2\xA0\xEF\xAC\x81\xE2\x88\x92\xCA\xBC\xE2\x80\x9DQ"
      "\xC2\xAD";
  const std::string whole = fold_case(text, TYPOGRAPHIC);
  // Written out so that the splits below are compared with a known result. The soft hyphens at
  // both ends vanish, the quote becomes an apostrophe, É is lowered, E2 80 stays as an unfinished
  // sequence, the no-break space becomes a blank, the ligature becomes fi, then come the minus,
  // the apostrophe, the double quote and q.
  EXPECT_EQ(whole, "'\xC3\xA9\xE2\x80 fi-'\"q");
  for (std::size_t first = 0; first <= text.size(); ++first) {
    for (std::size_t second = first; second <= text.size(); ++second) {
      SCOPED_TRACE(std::to_string(first) + " " + std::to_string(second));
      EXPECT_EQ(fold_in_parts(text, {first, second}, TYPOGRAPHIC), whole);
    }
  }
}

TEST(FoldCase, TypographicRulesChangeOnlyTheirCharacters) {
  // Over every character: the listed ones fold to their ASCII byte or to
  // nothing, within the bound; every other one folds as without the rules.
  struct Mapping {
    // The code point, and the text it must fold to; an empty string means that the character is
    // dropped.
    utf8proc_int32_t c;
    const char* ascii;
  };
  constexpr Mapping MAPPINGS[] = {
      {0x2019, "'"}, {0x2018, "'"}, {0x02BC, "'"}, {0x201C, "\""}, {0x201D, "\""},
      {0x2010, "-"}, {0x2011, "-"}, {0x2012, "-"}, {0x2013, "-"},  {0x2212, "-"},
      {0x00A0, " "}, {0x2009, " "}, {0x202F, " "}, {0x00AD, ""},
  };
  // Counts the mapped characters that the loop meets, for the check at the end.
  std::size_t mapped = 0;
  for (utf8proc_int32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    unsigned char source[4];
    const auto length = static_cast<std::size_t>(utf8proc_encode_char(c, source));
    unsigned char out[folded_size_bound(4)];
    // The length returned by fold_case bounds the string, so a soft hyphen gives an empty one and
    // the unwritten rest of `out` is not read.
    const std::string folded(reinterpret_cast<const char*>(out),
                             fold_case(source, length, out, TYPOGRAPHIC));
    ASSERT_LE(folded.size(), folded_size_bound(length)) << c;
    const Mapping* mapping = nullptr;
    for (const Mapping& m : MAPPINGS) {
      if (m.c == c) mapping = &m;
    }
    if (mapping != nullptr) {
      ++mapped;
      ASSERT_EQ(folded, mapping->ascii) << c;
      // Each replacement is shorter than its source: a curly quote goes from three bytes to one, a
      // no-break space from two to one, a soft hyphen from two to none.
      ASSERT_LT(folded.size(), length) << c;
    } else {
      // The reference is the folding without the rules, so a character outside the table that the
      // rules touched would fail here.
      ASSERT_EQ(folded, fold_case(std::string(reinterpret_cast<const char*>(source), length))) << c;
    }
  }
  // Each code point is met once, so the count equals the table's size only if every entry was
  // reached. An entry listed twice or lying among the skipped surrogates would make it fall short.
  EXPECT_EQ(mapped, std::size(MAPPINGS));
}

// The replacements are themselves stable under the rules: an apostrophe, a hyphen or a blank folds
// to itself, and dropping soft hyphens leaves nothing that folds further.
TEST(FoldCase, TypographicFoldingTwiceChangesNothing) {
  for (const TypographicCase& c : TYPOGRAPHIC_CASES) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fold_case(c.typographic, TYPOGRAPHIC), c.typographic);
  }
}

}  // namespace
}  // namespace locatrix
