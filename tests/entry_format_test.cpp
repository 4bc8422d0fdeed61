#include "index/output/entry_format.h"

#include <gtest/gtest.h>

#include <algorithm>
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
      {"each count of digits at its edges",
       {1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 99999, 100000, 999999, 1000000, 9999999,
        10000000, 99999999, 100000000, 999999999, 1000000000},
       "1, 9, 10, 99, 100, 999, 1000\r\n   9999, 10000, 99999, 100000, 999999, 1000000, "
       "9999999\r\n   10000000, 99999999, 100000000, 999999999, 1000000000"},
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

// Every number is written as its decimal: each below 300,000, each near a
// power of ten or of two, and a stride of others up to 10^10, in both
// styles (no three of them consecutive).
TEST(FormatEntry, EveryNumberAsItsDecimal) {
  std::vector<std::uint64_t> numbers;
  for (std::uint64_t n = 1; n < 300000; n += 2) numbers.push_back(n);
  for (std::uint64_t n = 300001; n < 10000000000; n += 9876543) numbers.push_back(n);
  std::vector<std::uint64_t> edges;
  for (std::uint64_t power = 1000000; power <= 100000000000; power *= 10) {
    edges.insert(edges.end(), {power - 1, power + 1});
  }
  for (const std::uint64_t power : {std::uint64_t{1} << 32, std::uint64_t{1} << 27}) {
    edges.insert(edges.end(), {power - 1, power + 1});
  }
  std::sort(edges.begin(), edges.end());
  const std::vector<std::vector<std::uint64_t>> lists = {numbers, edges};
  constexpr auto ROW = static_cast<std::size_t>(NUMBERS_PER_ROW);
  for (const std::vector<std::uint64_t>& list : lists) {
    std::string expected = "\r\n\r\ncat:\r\n   ";
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i % ROW != 0) expected += ", ";
      expected += std::to_string(list[i]);
      if (i % ROW == ROW - 1) expected += "\r\n   ";
    }
    for (const bool ranges : {false, true}) {
      SCOPED_TRACE(std::to_string(list.size()) + " numbers" + (ranges ? ", ranges" : ""));
      ByteBuffer out = make_buffer(list.size() * MAX_NUMBER_BYTES + 64);
      EntryFormat entry{.ranges = ranges};
      ASSERT_TRUE(begin_entry(entry, out, "cat"));
      EXPECT_EQ(add_line_numbers(entry, out, list.data(), list.size()), list.size());
      EXPECT_TRUE(end_entry(entry, out));
      EXPECT_TRUE(text_of(out) == expected);
    }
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

constexpr std::uint64_t TOP = UINT64_MAX;

// Entries in the ranges style: three or more consecutive numbers are one
// item, two stay two, and a range takes one place of the row.
const std::vector<EntryCase>& ranged_cases() {
  static const std::vector<EntryCase> cases = {
      {"no number", {}, "[not found]"},
      {"one number", {5}, "5"},
      {"two consecutive", {5, 6}, "5, 6"},
      {"three consecutive", {5, 6, 7}, "5-7"},
      {"nine consecutive", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "1-9"},
      {"runs of 1, 2, 3 and 9",
       {1, 3, 4, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18},
       "1, 3, 4, 6-8, 10-18"},
      {"no consecutive", {2, 4, 6, 8, 10, 12, 14, 16}, "2, 4, 6, 8, 10, 12, 14\r\n   16"},
      {"a range as the seventh item",
       {1, 3, 5, 7, 9, 11, 13, 14, 15, 20},
       "1, 3, 5, 7, 9, 11, 13-15\r\n   20"},
      {"a range ends the row and the entry",
       {2, 4, 6, 8, 10, 12, 14, 15, 16},
       "2, 4, 6, 8, 10, 12, 14-16\r\n   "},
      {"a pair across a row break", {1, 3, 5, 7, 9, 11, 13, 14}, "1, 3, 5, 7, 9, 11, 13\r\n   14"},
      {"a range opens the second row",
       {1, 3, 5, 7, 9, 11, 13, 20, 21, 22, 23, 30},
       "1, 3, 5, 7, 9, 11, 13\r\n   20-23, 30"},
      {"the largest numbers", {TOP - 2, TOP - 1, TOP}, "18446744073709551613-18446744073709551615"},
      {"the last two numbers", {TOP - 1, TOP}, "18446744073709551614, 18446744073709551615"},
  };
  return cases;
}

// Every cut of each ranged entry's numbers into calls, each of them into
// buffers of `capacity` bytes, a new one whenever a call is not taken
// whole, reads as the entry in one call; no call writes more than
// (count + 1) * MAX_NUMBER_BYTES.
TEST(FormatEntry, RangesOverEveryCut) {
  for (const EntryCase& c : ranged_cases()) {
    const std::size_t n = c.lines.size();
    const std::uint64_t cuts = n > 1 ? std::uint64_t{1} << (n - 1) : 1;
    for (const std::size_t capacity : {MAX_HELD_BYTES, MAX_HELD_BYTES + 30, std::size_t{4096}}) {
      for (std::uint64_t cut = 0; cut < cuts; ++cut) {
        SCOPED_TRACE(testing::Message() << c.name << ", cut " << cut << ", " << capacity);
        std::string text;
        EntryFormat entry{.ranges = true};
        ByteBuffer first = make_buffer(opening_bytes("cat"));
        ASSERT_TRUE(begin_entry(entry, first, "cat"));
        EXPECT_TRUE(entry.ranges);
        text += text_of(first);
        ByteBuffer out = make_buffer(capacity);
        std::size_t given = 0;
        while (given < n) {
          // Bit i of `cut` ends a call after the number i.
          std::size_t end = given + 1;
          while (end < n && (cut >> (end - 1) & 1) == 0) ++end;
          while (given < end) {
            const std::size_t before = out.used;
            const std::size_t taken =
                add_line_numbers(entry, out, c.lines.data() + given, end - given);
            EXPECT_LE(out.used - before, (end - given + 1) * MAX_NUMBER_BYTES);
            given += taken;
            if (given < end) {
              ASSERT_TRUE(taken > 0 || out.used > 0) << "no progress in a fresh buffer";
              text += text_of(out);
              out = make_buffer(capacity);
            }
          }
        }
        if (!end_entry(entry, out)) {
          text += text_of(out);
          out = make_buffer(CLOSING_BYTES);
          ASSERT_TRUE(end_entry(entry, out));
        }
        text += text_of(out);
        EXPECT_EQ(text, std::string("\r\n\r\ncat:\r\n   ") + c.body);
      }
    }
  }
}

// An entry measured in calls of every size, from every place of a row,
// is as long as it is formatted, in both styles: the writer that places
// each entry at an offset of its own relies on it.
TEST(MeasureEntry, AsLongAsFormatted) {
  std::vector<EntryCase> cases = entry_cases();
  const std::vector<EntryCase>& ranged = ranged_cases();
  cases.insert(cases.end(), ranged.begin(), ranged.end());
  // Every count of digits at its edges, some of them consecutive.
  EntryCase edges{"digit edges", {}, ""};
  for (std::uint64_t power = 1; power <= 1000000000000000000; power *= 10) {
    for (const std::uint64_t line : {power - 1, power, power + 1, power + 3}) {
      if (edges.lines.empty() || line > edges.lines.back()) edges.lines.push_back(line);
    }
  }
  edges.lines.push_back(TOP);
  cases.push_back(edges);
  for (const EntryCase& c : cases) {
    for (const bool ranges : {false, true}) {
      for (const std::size_t per_call : {1u, 2u, 5u, 7u, 8u, 1000u}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << (ranges ? ", ranges" : "") << ", " << per_call << " a call");
        ByteBuffer out = make_buffer(16384);
        EntryFormat formatted{.ranges = ranges};
        ASSERT_TRUE(begin_entry(formatted, out, "cat"));
        EntryFormat measured{.ranges = ranges};
        std::size_t bytes = opening_bytes("cat");
        for (std::size_t given = 0; given < c.lines.size();) {
          const std::size_t count = std::min(per_call, c.lines.size() - given);
          ASSERT_EQ(add_line_numbers(formatted, out, c.lines.data() + given, count), count);
          bytes += measure_line_numbers(measured, c.lines.data() + given, count);
          EXPECT_EQ(measured.row_count, formatted.row_count);
          given += count;
          EXPECT_EQ(bytes, out.used);
        }
        ASSERT_TRUE(end_entry(formatted, out));
        EXPECT_EQ(bytes + closing_bytes(measured), out.used);
      }
    }
  }
}

// Without the ranges style consecutive numbers are written one by one, and
// end_entry writes nothing after a number.
TEST(FormatEntry, PlainStyleKeepsEveryNumber) {
  ByteBuffer out = make_buffer(4096);
  EntryFormat entry;
  ASSERT_TRUE(begin_entry(entry, out, "cat"));
  const std::uint64_t lines[] = {5, 6, 7, 8};
  EXPECT_EQ(add_line_numbers(entry, out, lines, 4), 4u);
  EXPECT_FALSE(has_closing(entry));
  ByteBuffer none = make_buffer(0);
  EXPECT_TRUE(end_entry(entry, none));
  EXPECT_EQ(text_of(out), "\r\n\r\ncat:\r\n   5, 6, 7, 8");
}

// The held run is written by end_entry, whole or not at all, and
// begin_entry drops what an earlier entry held but keeps the style.
TEST(FormatEntry, HeldRunAtTheEnd) {
  EntryFormat entry{.ranges = true};
  ByteBuffer out = make_buffer(opening_bytes("cat"));
  ASSERT_TRUE(begin_entry(entry, out, "cat"));
  const std::uint64_t lines[] = {7, 8};
  ByteBuffer none = make_buffer(0);
  EXPECT_EQ(add_line_numbers(entry, none, lines, 2), 2u);
  EXPECT_TRUE(entry.found);
  EXPECT_TRUE(has_closing(entry));
  ByteBuffer short_one = make_buffer(3);
  EXPECT_FALSE(end_entry(entry, short_one));
  EXPECT_EQ(short_one.used, 0u);
  ByteBuffer exact = make_buffer(4);
  EXPECT_TRUE(end_entry(entry, exact));
  EXPECT_EQ(text_of(exact), "7, 8");

  ByteBuffer next = make_buffer(opening_bytes("dog") + CLOSING_BYTES);
  ASSERT_TRUE(begin_entry(entry, next, "dog"));
  EXPECT_TRUE(entry.ranges);
  EXPECT_FALSE(entry.held);
  EXPECT_FALSE(entry.found);
  EXPECT_TRUE(end_entry(entry, next));
  EXPECT_EQ(text_of(next), "\r\n\r\ndog:\r\n   [not found]");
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

  ByteBuffer closing = make_buffer(std::string_view("[not found]").size() - 1);
  EXPECT_FALSE(end_entry(entry, closing));
  EXPECT_EQ(closing.used, 0u);
  entry.found = true;
  EXPECT_TRUE(end_entry(entry, closing));
  EXPECT_EQ(closing.used, 0u);
}

}  // namespace
}  // namespace locatrix
