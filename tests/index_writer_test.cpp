/*
 * Compares the bytes an index writer leaves on disk with text the tests build up separately. A
 * writer is created, given a header or entries, and finished before its file is read back. Each
 * entry has its own EntryFormat, passed to begin_entry, to add_line_number for each number in
 * rising order, and to end_entry.
 */
#include "index/output/index_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_files.h"

namespace locatrix {
namespace {

using testing::read_file;
using testing::ScratchDir;

TEST(WriteHeader, YearOfTheTwoThousands) {
  ScratchDir dir;
  IndexWriter index = create_index(dir.file("index").c_str());
  // The year is printed as its last two digits, 2026 as 26, and hour 0 as 00.
  write_header(index, "My Book.TXT", Stamp{2026, 12, 22, 0, 42, 11});
  ASSERT_TRUE(finish_index(index));
  EXPECT_EQ(read_file(dir.file("index")),
            "Index source: My Book.TXT\r\nCompiled on:  12/22/26  00:42:11\r\n\r\n");
}

TEST(FinishIndex, LargeOutputIsWrittenWhole) {
  ScratchDir dir;
  IndexWriter index = create_index(dir.file("index").c_str());
  std::string expected;
  for (int word = 0; word < 3000; ++word) {
    const std::string name = "w" + std::to_string(word);
    EntryFormat entry;
    begin_entry(index, entry, name);
    expected += "\r\n\r\n" + name + ":\r\n   ";
    for (std::uint64_t line = 1; line <= 20; ++line) {
      add_line_number(index, entry, line * 1000003);
      // Numbers 1, 8 and 15 start a row and take no comma; the breaks after 7 and 14 give rows of
      // 7, 7 and 6.
      expected += (line % 7 == 1 ? "" : ", ") + std::to_string(line * 1000003);
      if (line % 7 == 0) expected += "\r\n   ";
    }
    end_entry(index, entry);
  }
  ASSERT_TRUE(finish_index(index));
  EXPECT_EQ(read_file(dir.file("index")), expected);
}

// The entries of the ranges style, one number at a time through the
// index's buffer, which fills and is written out many times over.
TEST(FinishIndex, RangesAcrossBufferWrites) {
  ScratchDir dir;
  IndexWriter index = create_index(dir.file("index").c_str());
  std::string expected;
  for (int word = 0; word < 3000; ++word) {
    const std::string name = "w" + std::to_string(word);
    EntryFormat entry{.ranges = true};
    begin_entry(index, entry, name);
    expected += "\r\n\r\n" + name + ":\r\n   ";
    // Runs of 1, 2 and 3 numbers: one item, two items, a range.
    std::vector<std::string> items;
    for (std::uint64_t run = 1; run <= 9; ++run) {
      const std::uint64_t first = run * 1000003;
      // Runs 1, 2 and 3 get lengths 2, 3 and 1, and so on; their starts lie too far apart for runs
      // to join.
      const std::uint64_t length = run % 3 + 1;
      for (std::uint64_t line = first; line < first + length; ++line) {
        add_line_number(index, entry, line);
      }
      if (length == 3) {
        items.push_back(std::to_string(first) + "-" + std::to_string(first + 2));
      } else {
        for (std::uint64_t line = first; line < first + length; ++line) {
          items.push_back(std::to_string(line));
        }
      }
    }
    // A row holds seven items, not seven numbers, and a range is one item: nine runs make 12
    // items, in rows of 7 and 5.
    for (std::size_t i = 0; i < items.size(); ++i) {
      expected += (i % 7 == 0 ? "" : ", ") + items[i];
      if (i % 7 == 6) expected += "\r\n   ";
    }
    end_entry(index, entry);
  }
  ASSERT_TRUE(finish_index(index));
  EXPECT_EQ(read_file(dir.file("index")), expected);
}

TEST(CreateIndex, Failures) {
  ScratchDir dir;
  for (const std::string& name : {dir.file("missing/index"), dir.path, std::string("")}) {
    SCOPED_TRACE(name);
    IndexWriter index = create_index(name.c_str());
    // The failure shows at once in the flag and again when the writer is finished.
    EXPECT_TRUE(index.failed);
    EXPECT_FALSE(finish_index(index));
  }
}

}  // namespace
}  // namespace locatrix
