// Word characters: every single byte, and UTF-8 sequences of each kind.
#include "index/match/word_chars.h"

#include <gtest/gtest.h>

#include <string>

namespace locatrix {
namespace {

using namespace std::string_literals;

bool starts_word(const std::string& text) {
  return starts_with_word_character(reinterpret_cast<const unsigned char*>(text.data()),
                                    text.size());
}

bool ends_word(const std::string& text) {
  return ends_with_word_character(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

TEST(IsWordCharacter, EverySingleByte) {
  // Alone, only the ASCII letters, digits and '_' are word characters: a
  // byte from 0x80 on is no whole UTF-8 sequence by itself.
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const bool word =
        (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
    const std::string text(1, static_cast<char>(b));
    EXPECT_EQ(starts_word(text), word);
    EXPECT_EQ(ends_word(text), word);
  }
}

TEST(IsWordCharacter, Sequences) {
  struct Case {
    std::string text;
    bool word;
    const char* what;
  };
  const Case cases[] = {
      {"\xC3\xA9", true, "e acute (Ll)"},
      {"\xC3\x89", true, "E acute (Lu)"},
      {"\xCC\x81", true, "combining acute (Mn)"},
      {"\xD9\xA3", true, "Arabic-Indic three (Nd)"},
      {"\xE2\x85\xA7", true, "Roman eight (Nl)"},
      {"\xC2\xBD", true, "one half (No)"},
      {"\xE2\x80\xBF", true, "undertie (Pc)"},
      {"\xE4\xB8\xAD", true, "CJK ideograph (Lo)"},
      {"\xF0\x9D\x90\x80", true, "mathematical bold A (Lu, four bytes)"},
      {"\xE2\x80\x9C", false, "left double quote (Pi)"},
      {"\xE2\x80\x94", false, "em dash (Pd)"},
      {"\xC2\xA0", false, "no-break space (Zs)"},
      {"\xE2\x82\xAC", false, "euro sign (Sc)"},
      {"\xF0\x9F\x98\x80", false, "emoji (So)"},
      {"\xC3", false, "lead byte without its continuation"},
      {"\xA9", false, "continuation byte alone"},
      {"\xC0\x81", false, "overlong 'A'"},
      {"\xED\xA0\x80", false, "surrogate"},
      {"\xF4\x90\x80\x80", false, "beyond U+10FFFF"},
      {"\xE4\xB8", false, "three-byte sequence cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(starts_word(c.text), c.word);
    EXPECT_EQ(ends_word(c.text), c.word);
  }
}

TEST(IsWordCharacter, OnlyTheCharacterAtTheEdgeCounts) {
  struct Case {
    std::string text;
    bool starts;
    bool ends;
  };
  const Case cases[] = {
      {"a-", true, false},
      {"-a", false, true},
      {"\xC3\xA9-", true, false},
      {"-\xC3\xA9", false, true},
      // A continuation byte after a complete character is a stray byte.
      {"\xC3\xA9\xA9", true, false},
      // A lead byte before a complete character is a stray byte.
      {"\xC3\xC3\xA9", false, true},
      {"a\xCC\x81", true, true},
      {"", false, false},
      // Only the first four bytes are read forward.
      {"\xE4\xB8\xAD\xE4\xB8\xAD", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(starts_word(c.text), c.starts);
    EXPECT_EQ(ends_word(c.text), c.ends);
  }
}

TEST(IsWordCodePoint, Categories) {
  EXPECT_TRUE(is_word_code_point(U'_'));
  EXPECT_TRUE(is_word_code_point(U'\u00E9'));
  EXPECT_TRUE(is_word_code_point(U'\u0301'));
  EXPECT_TRUE(is_word_code_point(U'\u2040'));  // character tie (Pc)
  EXPECT_FALSE(is_word_code_point(U'-'));
  EXPECT_FALSE(is_word_code_point(U'\u2014'));
  EXPECT_FALSE(is_word_code_point(U'\u0378'));  // unassigned (Cn)
}

}  // namespace
}  // namespace locatrix
