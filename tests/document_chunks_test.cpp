// Cutting the document into chunks, and the thread count setting.
#include "index/scan/document_chunks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "test_files.h"

namespace locatrix {
namespace {

// Checks that cutting a text leaves no line split between chunks: a table of small files pairs a
// share size with the byte ranges expected, and each is written to a scratch file, opened and cut.
// A stream and a failing read are tried apart, since both must still give one chunk that covers
// everything.
struct CutCase {
  const char* name;
  std::string bytes;
  // A least size, stretched to the next line feed: with 2, "abcdefgh\nij\nk" is first cut at 9,
  // after the line feed at offset 8.
  std::uint64_t chunk_size;
  // Each range starts where the one before ends, and the last ends at FILE_END, not at the file's
  // size.
  std::vector<Chunk> expected;
};

TEST(CutDocument, ChunksEndAfterLineFeeds) {
  const CutCase cases[] = {
      {"empty", "", 1, {{0, FILE_END}}},
      {"fits one share", "ab\ncd\n", 6, {{0, FILE_END}}},
      {"a line a chunk", "ab\ncd\nef", 1, {{0, 3}, {3, 6}, {6, FILE_END}}},
      {"share ends on a line feed", "ab\ncd\nef\n", 3, {{0, 3}, {3, 6}, {6, FILE_END}}},
      {"share ends before a line feed", "ab\ncd\nef\n", 2, {{0, 3}, {3, 6}, {6, FILE_END}}},
      {"a long line makes a long chunk", "abcdefgh\nij\nk", 2, {{0, 9}, {9, 12}, {12, FILE_END}}},
      {"no line feed at all", "abcdefgh", 2, {{0, FILE_END}}},
      {"last line feed is the last byte", "ab\ncd\n", 2, {{0, 3}, {3, FILE_END}}},
      {"blank lines", "\n\n\n", 1, {{0, 1}, {1, 2}, {2, FILE_END}}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    testing::write_file(dir.file("doc"), c.bytes);
    const TextInput text = open_text(dir.file("doc").c_str());
    EXPECT_EQ(cut_document(text, c.chunk_size), c.expected);
  }
}

TEST(CutDocument, AStreamIsOneChunk) {
  const TextInput text = open_text("/dev/null");
  ASSERT_FALSE(is_failed(text));
  EXPECT_EQ(cut_document(text, 1), (std::vector<Chunk>{{0, FILE_END}}));
}

TEST(CutDocument, ReadErrorMakesTheRestOneChunk) {
  // The process's memory as a file, /proc/self/mem, whose offsets are
  // addresses: its first page is never mapped, and a read there fails.
  TextInput memory = open_text("/proc/self/mem");
  ASSERT_FALSE(is_failed(memory));
  memory.size = 1 << 16;  // bytes enough for several chunks
  // Neither EIO nor 0, so the check below proves the call stored its result.
  int read_error = -1;
  EXPECT_EQ(cut_document(memory, 1024, &read_error), (std::vector<Chunk>{{0, FILE_END}}));
  EXPECT_EQ(read_error, EIO);

  testing::ScratchDir dir;
  testing::write_file(dir.file("doc"), "ab\ncd\nef");
  const TextInput file = open_text(dir.file("doc").c_str());
  EXPECT_EQ(cut_document(file, 1, &read_error),
            (std::vector<Chunk>{{0, 3}, {3, 6}, {6, FILE_END}}));
  // The variable still held EIO from the first call, so a successful cut must reset it.
  EXPECT_EQ(read_error, 0);
}

}  // namespace
}  // namespace locatrix
