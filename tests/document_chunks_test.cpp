// Cutting the document into chunks, and the thread count setting.
#include "index/scan/document_chunks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace locatrix {
namespace {

struct CutCase {
  const char* name;
  std::string bytes;
  std::uint64_t chunk_size;
  std::vector<Chunk> expected;
};

TEST(CutDocument, ChunksEndAfterLineFeeds) {
  // A chunk runs on from the end of its share to just after the next line feed: with shares of 2,
  // "ab\ncd\nef\n" is first cut at 3, not at 2. The last chunk ends at FILE_END instead of the
  // size, and no empty chunk follows a final line feed.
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
    // Cutting needs an opened input, so every case goes through a real file.
    const TextInput text = open_text(dir.file("doc").c_str());
    EXPECT_EQ(cut_document(text, c.chunk_size), c.expected);
  }
}

TEST(CutDocument, AStreamIsOneChunk) {
  const TextInput text = open_text("/dev/null");
  // Without this check a failed open could pass for a stream that is not cut.
  ASSERT_FALSE(is_failed(text));
  EXPECT_EQ(cut_document(text, 1), (std::vector<Chunk>{{0, FILE_END}}));
}

}  // namespace
}  // namespace locatrix
