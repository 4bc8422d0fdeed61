/*
 * Checks in-place and range trimming, ASCII lower-casing and substring search, mostly through
 * tables of inputs with expected results. The in-place and range trimming tests share one table,
 * so both forms must agree on what is cut. Sweeps over the byte values 1 to 255 back up the tables
 * where a rule concerns single bytes. The functions that write in place get a fresh local copy for
 * each check, and SCOPED_TRACE names the failing row or byte.
 */
#include "index/text_match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace locatrix {
namespace {

struct TrimCase {
  const char* input;
  const char* left;
  const char* right;
  const char* both;
};

constexpr TrimCase TRIM_CASES[] = {
    {"", "", "", ""},
    {" ", "", "", ""},
    {" \t \t", "", "", ""},
    {"April", "April", "April", "April"},
    {" \tApril \t", "April \t", " \tApril", "April"},
    {"  April  is ", "April  is ", "  April  is", "April  is"},
    {"a\tb", "a\tb", "a\tb", "a\tb"},
    // Only blank and tab count: other control bytes and 0xA0 stay.
    {"\n\r\v\fx\n", "\n\r\v\fx\n", "\n\r\v\fx\n", "\n\r\v\fx\n"},
    {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
};

TEST(Trim, TableOfCases) {
  for (const TrimCase& c : TRIM_CASES) {
    SCOPED_TRACE(std::string("input \"") + c.input + "\"");
    // Must hold the longest input of the table and its terminator, since strcpy checks no bounds.
    char buffer[64];
    std::strcpy(buffer, c.input);
    // Compares addresses, not text: left trimming has to move the text to the front of the buffer
    // instead of returning a pointer past the blanks.
    EXPECT_EQ(trim_left(buffer), buffer);
    EXPECT_STREQ(buffer, c.left);
    // The call before changed the buffer, so each form starts again from the untrimmed input.
    std::strcpy(buffer, c.input);
    EXPECT_EQ(trim_right(buffer), buffer);
    EXPECT_STREQ(buffer, c.right);
    std::strcpy(buffer, c.input);
    EXPECT_EQ(trim_blanks(buffer), buffer);
    EXPECT_STREQ(buffer, c.both);
  }
}

TEST(Trim, OnlyBlankAndTabAreTrimmedOverAllBytes) {
  // Starts at 1 because a zero byte would end the string before the x.
  for (int byte = 1; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    char buffer[] = {static_cast<char>(byte), 'x', static_cast<char>(byte), '\0'};
    trim_blanks(buffer);
    const bool blank = byte == ' ' || byte == '\t';
    EXPECT_EQ(std::strlen(buffer), blank ? 1u : 3u);
  }
}

// The range forms trim the bytes of the range alone, whatever stands
// around it; a zero byte in it is a byte like any other.
TEST(Trimmed, SameCasesOverARangeOfBytes) {
  for (const TrimCase& c : TRIM_CASES) {
    SCOPED_TRACE(std::string("input \"") + c.input + "\"");
    // The explicit length 2 keeps the zero byte, which a plain literal conversion would drop. The
    // input thus stands between blank, zero and zero, blank, and substr(2) below starts right at
    // it.
    const std::string around = std::string(" \0", 2) + c.input + std::string("\0 ", 2);
    const std::string_view bytes = std::string_view(around).substr(2, std::strlen(c.input));
    EXPECT_EQ(trimmed_left(bytes), c.left);
    EXPECT_EQ(trimmed_right(bytes), c.right);
    EXPECT_EQ(trimmed(bytes), c.both);
  }
  // The blank and tab at the end go, then the zero byte stops the trimming, leaving two of the
  // five bytes.
  EXPECT_EQ(trimmed(std::string_view(" a\0 \t", 5)), std::string_view("a\0", 2));
}

TEST(LowerAscii, OnlyTheBytesOfTheRange) {
  struct Case {
    std::string_view input;
    std::size_t size;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"AB", 0, "AB"},
      {"ABCD", 2, "abCD"},
      {std::string_view("A\0B\x8E\x42", 5), 5, std::string_view("a\0b\x8E\x62", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + ", " + std::to_string(c.size));
    std::string bytes(c.input);
    lower_ascii(bytes.data(), c.size);
    EXPECT_EQ(bytes, c.expected);
  }
}

TEST(LowerAscii, EveryByteValue) {
  for (int byte = 1; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    char buffer[] = {static_cast<char>(byte), '\0'};
    EXPECT_EQ(lower_ascii(buffer), buffer);
    // For example 'A', 65, becomes 97, 'a'; bytes from 128 up stay as they are.
    const int expected = byte >= 'A' && byte <= 'Z' ? byte + 0x20 : byte;
    // Where char is signed, a byte such as 0xE9 would read as negative without the cast.
    EXPECT_EQ(static_cast<unsigned char>(buffer[0]), expected);
  }
}

TEST(LowerAscii, Strings) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // The last row holds the direct neighbours of A-Z and a-z, which an off-by-one range check would
  // change.
  constexpr Case CASES[] = {
      {"", ""},         {"  ", "  "}, {"CAT and Cat", "cat and cat"}, {"\x8E\x42", "\x8E\x62"},
      {"@[`{", "@[`{"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.input);
    char buffer[32];
    std::strcpy(buffer, c.input);
    EXPECT_STREQ(lower_ascii(buffer), c.expected);
  }
}

TEST(FindText, TableOfCases) {
  struct Case {
    const char* text;
    const char* pattern;
    std::size_t expected;
  };
  // Positions count from 1, and 0 means not found. An empty pattern matches at 1, even in an empty
  // text. In "aaab" the try at 1 fails on its third byte, and the match at 2 overlaps it.
  constexpr Case CASES[] = {
      {"abcabc", "cab", 3},
      {"ab", "abc", 0},
      {"abc", "", 1},
      {"", "", 1},
      {"", "a", 0},
      {"  ", " ", 1},
      {"abc", "abc", 1},
      {"abc", "c", 3},
      {"aaab", "aab", 2},
      {"concatenate", "cat ", 0},
      {"concatenate", "cat", 4},
      {"Cat", "cat", 0},
      {"x\xE9y\xC9", "\xC9", 4},
      {"abcabd", "abd", 4},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" in \"" + c.pattern + "\"");
    EXPECT_EQ(find_text(c.text, c.pattern), c.expected);
  }
}

TEST(FindText, AbsentStrings) {
  EXPECT_EQ(find_text(nullptr, "a"), 0u);
  EXPECT_EQ(find_text("a", nullptr), 0u);
  EXPECT_EQ(find_text(nullptr, nullptr), 0u);
}

TEST(FindText, EveryByteValueMatchesOnlyItself) {
  for (int byte = 1; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const char text[] = {'-', static_cast<char>(byte), '\0'};
    const char same[] = {static_cast<char>(byte), '\0'};
    // The text starts with '-', so that byte is found at 1 already; all others are found at 2.
    EXPECT_EQ(find_text(text, same), byte == '-' ? 1u : 2u);
    // 255 wraps to 1, as a zero byte would make the pattern empty, and that matches everywhere.
    // The pattern is '-' only for byte 44, the one case where it must be found.
    const char other[] = {static_cast<char>(byte == 255 ? 1 : byte + 1), '\0'};
    EXPECT_EQ(find_text(text, other) == 0, byte + 1 != '-');
  }
}

}  // namespace
}  // namespace locatrix
