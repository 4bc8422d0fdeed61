// shown_name: what a name looks like on standard error.
#include "shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace locatrix {
namespace {

// The escape of a single byte read back: the byte it stands for.
int read_back(const std::string& shown) {
  // The cast to unsigned char keeps bytes from 0x80 up out of the negative range. A byte sent raw
  // therefore reads back as itself here, and it is the printable check in the test below that
  // catches it.
  if (shown.size() == 1) return static_cast<unsigned char>(shown[0]);
  if (shown == "\\\\") return '\\';
  if (shown == "\\n") return '\n';
  if (shown == "\\r") return '\r';
  if (shown == "\\t") return '\t';
  // Three octal digits, most significant first: "\033" gives 0, then 0 * 8 + 3 = 3, then 3 * 8 + 3
  // = 27, the escape byte.
  if (shown.size() == 4 && shown[0] == '\\') {
    int value = 0;
    for (std::size_t i = 1; i < 4; ++i) {
      if (shown[i] < '0' || shown[i] > '7') return -1;
      value = value * 8 + (shown[i] - '0');
    }
    return value;
  }
  // -1 equals no byte value from 0 to 255, so an escape of any other shape fails the comparison.
  return -1;
}

TEST(ShownName, EveryByteAloneIsPrintableAndReadsBack) {
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    const std::string name(1, static_cast<char>(value));
    const std::string shown = shown_name(name);
    EXPECT_EQ(read_back(shown), value);
    for (const char c : shown) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "byte " << int{byte} << " sent raw";
    }
    // A byte from 0x80 up is no valid UTF-8 on its own, so alone it must be escaped; the backslash
    // is printable but doubled.
    const bool kept = value >= 0x20 && value < 0x7F && value != '\\';
    EXPECT_EQ(shown == name, kept);
  }
}

TEST(ShownName, Names) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // Some literals are split because a hex escape takes in every hex digit that follows: "\xa9cole"
  // would swallow the c. The last row gives its length, 3, since a string built from the bare
  // literal would end at the zero byte.
  const Case cases[] = {
      {"empty", "", ""},
      {"plain", "doc.txt", "doc.txt"},
      {"blanks and path", "my book/ch 1.txt", "my book/ch 1.txt"},
      {"backslash", "a\\n", "a\\\\n"},
      {"line feed and tab", "a\nb\tc\r", "a\\nb\\tc\\r"},
      {"screen clear", "\x1b[2J\x1b[H", "\\033[2J\\033[H"},
      {"title change", "\x1b]0;owned\x07x", "\\033]0;owned\\007x"},
      {"delete", "a\x7f", "a\\177"},
      {"valid UTF-8 kept",
       "\xc3\xa9"
       "cole \xe2\x80\x99 \xf0\x9f\x93\x96",
       "\xc3\xa9"
       "cole \xe2\x80\x99 \xf0\x9f\x93\x96"},
      {"no-break space kept",
       "a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},
      {"C1 control (CSI)",
       "a\xc2\x9b"
       "2J",
       "a\\302\\2332J"},
      {"first C1 control", "\xc2\x80", "\\302\\200"},
      {"lone continuation byte",
       "a\x80"
       "b",
       "a\\200b"},
      {"truncated sequence at the end", "a\xe2\x80", "a\\342\\200"},
      {"truncated sequence before ASCII",
       "\xe2\x80"
       "a",
       "\\342\\200a"},
      {"overlong slash", "\xc0\xaf", "\\300\\257"},
      {"surrogate", "\xed\xa0\x80", "\\355\\240\\200"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
      {"zero byte inside", std::string("a\0b", 3), "a\\000b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown_name(c.input), c.expected);
  }
}

}  // namespace
}  // namespace locatrix
