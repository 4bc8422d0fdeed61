#include "index/output/entry_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace locatrix {
namespace {

std::string text_of(const ByteBuffer& buffer) { return {buffer.bytes.get(), buffer.used}; }

TEST(FormatStamp, Fields) {
  struct Case {
    int first, second, third;
    char separator;
    const char* expected;
  };
  constexpr Case CASES[] = {
      {3, 15, 94, '/', "03/15/94"}, {12, 31, 126, '/', "12/31/26"}, {1, 1, 100, '/', "01/01/00"},
      {0, 0, 0, ':', "00:00:00"},   {23, 59, 59, ':', "23:59:59"},  {9, 5, 7, ':', "09:05:07"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.expected);
    const auto stamp = format_stamp(c.first, c.second, c.third, c.separator);
    EXPECT_EQ(std::string(stamp.data(), stamp.size()), c.expected);
  }
}

// The header takes exactly header_bytes, and a buffer with one byte less
// gets nothing.
TEST(FormatHeader, WholeOrNothing) {
  struct Case {
    const char* name;
    Stamp when;
    const char* expected;
  };
  const Case cases[] = {
      {"doc.txt", Stamp{1994, 3, 15, 9, 5, 7},
       "Index source: doc.txt\r\nCompiled on:  03/15/94  09:05:07\r\n\r\n"},
      {"", Stamp{2026, 12, 22, 23, 59, 59},
       "Index source: \r\nCompiled on:  12/22/26  23:59:59\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t bytes = header_bytes(c.name);
    EXPECT_EQ(bytes, std::string_view(c.expected).size());
    ByteBuffer exact = make_buffer(bytes);
    EXPECT_TRUE(format_header(exact, c.name, c.when));
    EXPECT_EQ(text_of(exact), c.expected);
    ByteBuffer short_one = make_buffer(bytes - 1);
    EXPECT_FALSE(format_header(short_one, c.name, c.when));
    EXPECT_EQ(short_one.used, 0u);
  }
}

struct EntryCase {
  const char* name;
  std::vector<std::uint64_t> lines;
  const char* body;  // what follows the opening
};

const std::vector<EntryCase>& entry_cases() {
  static const std::vector<EntryCase> cases = {
      {"no number", {}, "[not found]"},
      {"one number", {1}, "1"},
      {"two numbers", {1, 3}, "1, 3"},
      {"a full row", {1, 2, 3, 4, 5, 6, 7}, "1, 2, 3, 4, 5, 6, 7\r\n   "},
      {"a row and one", {1, 2, 3, 4, 5, 6, 7, 8}, "1, 2, 3, 4, 5, 6, 7\r\n   8"},
      {"three rows",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21},
       "1, 2, 3, 4, 5, 6, 7\r\n   8, 9, 10, 11, 12, 13, 14\r\n   15, 16, 17, 18, 19, 20, 21\r\n  "
       " "},
      {"digits",
       {9, 10, 99, 100, 1000003, 18446744073709551615u},
       "9, 10, 99, 100, 1000003, 18446744073709551615"},
  };
  return cases;
}

// One entry in one buffer with room to spare.
TEST(FormatEntry, Rows) {
  for (const EntryCase& c : entry_cases()) {
    SCOPED_TRACE(c.name);
    ByteBuffer out = make_buffer(4096);
    EntryFormat entry;
    ASSERT_TRUE(begin_entry(entry, out, "cat"));
    EXPECT_EQ(out.used, opening_bytes("cat"));
    EXPECT_EQ(add_line_numbers(entry, out, c.lines.data(), c.lines.size()), c.lines.size());
    EXPECT_TRUE(end_entry(entry, out));
    EXPECT_EQ(text_of(out), std::string("\r\n\r\ncat:\r\n   ") + c.body);
  }
}

// An entry spread over buffers that take `per_buffer` numbers each reads
// as the entry in one buffer: the rows go on where the last buffer left
// them.
TEST(FormatEntry, SpreadOverBuffers) {
  for (const EntryCase& c : entry_cases()) {
    for (const std::size_t per_buffer : {1u, 2u, 3u, 6u, 7u, 8u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << per_buffer << " a buffer");
      std::string text;
      EntryFormat entry;
      ByteBuffer first = make_buffer(opening_bytes("cat"));
      ASSERT_TRUE(begin_entry(entry, first, "cat"));
      text += text_of(first);
      std::size_t given = 0;
      while (given < c.lines.size()) {
        ByteBuffer out = make_buffer(per_buffer * MAX_NUMBER_BYTES + MAX_NUMBER_BYTES - 1);
        const std::size_t taken =
            add_line_numbers(entry, out, c.lines.data() + given, c.lines.size() - given);
        ASSERT_EQ(taken, std::min(per_buffer, c.lines.size() - given));
        given += taken;
        text += text_of(out);
      }
      ByteBuffer last = make_buffer(CLOSING_BYTES);
      EXPECT_TRUE(end_entry(entry, last));
      text += text_of(last);
      EXPECT_EQ(text, std::string("\r\n\r\ncat:\r\n   ") + c.body);
    }
  }
}

// A buffer short of room gets nothing: no opening, no number (and the
// entry stays without one), no "[not found]". begin_entry starts the state
// afresh.
TEST(FormatEntry, ShortOfRoom) {
  EntryFormat entry;
  ByteBuffer out = make_buffer(opening_bytes("cat") - 1);
  EXPECT_FALSE(begin_entry(entry, out, "cat"));
  EXPECT_EQ(out.used, 0u);

  entry = EntryFormat{3, true};
  ByteBuffer opened = make_buffer(opening_bytes("cat") + MAX_NUMBER_BYTES - 1);
  ASSERT_TRUE(begin_entry(entry, opened, "cat"));
  EXPECT_EQ(entry.row_count, 0);
  EXPECT_FALSE(entry.found);
  const std::uint64_t line = 5;
  EXPECT_EQ(add_line_numbers(entry, opened, &line, 1), 0u);
  EXPECT_FALSE(entry.found);
  EXPECT_EQ(text_of(opened), "\r\n\r\ncat:\r\n   ");

  ByteBuffer closing = make_buffer(CLOSING_BYTES - 1);
  EXPECT_FALSE(end_entry(entry, closing));
  EXPECT_EQ(closing.used, 0u);
  entry.found = true;
  EXPECT_TRUE(end_entry(entry, closing));
  EXPECT_EQ(closing.used, 0u);
}

}  // namespace
}  // namespace locatrix
