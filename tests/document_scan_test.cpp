// The scan of a document whose read fails in one of its chunks.
#include "index/scan/document_scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "index/match/matcher_builder.h"
#include "index/match/word_matcher.h"

namespace locatrix {
namespace {

// The chunks are ranges of the process's own memory read as a file,
// /proc/self/mem, whose offsets are addresses: lines of text, the same
// with a Ctrl-Z at their end, or the first page of the address space,
// which is never mapped, so that a read of it fails with EIO as on a
// damaged disk.
enum class Range { text, ended, hole };

std::string lines_of_text() {
  std::string text;
  for (int line = 0; line < 200000; ++line) text += "a line of text\n";
  return text;
}

const std::string TEXT = lines_of_text();
const std::string ENDED = TEXT + "\x1A";

Chunk chunk_of(Range range) {
  if (range == Range::hole) return Chunk{0, 4096};
  const std::string& bytes = range == Range::text ? TEXT : ENDED;
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  return Chunk{begin, begin + bytes.size()};
}

TEST(ScanDocument, ReadErrorBeforeTheEndOfTheText) {
  using enum Range;
  struct Case {
    const char* name;
    std::vector<Range> chunks;
    int read_error;
  };
  const Case cases[] = {
      {"none", {text, text}, 0},
      {"the only chunk", {hole}, EIO},
      {"the first chunk", {hole, text}, EIO},
      {"the last chunk", {text, text, hole}, EIO},
      {"a chunk before a Ctrl-Z", {text, hole, ended}, EIO},
      // A read that fails past the end of the text counts for nothing,
      // whichever thread makes it first.
      {"after a chunk that ends at a Ctrl-Z", {ended, hole}, 0},
      {"two chunks after one that ends at a Ctrl-Z", {text, ended, hole, hole}, 0},
  };
  MatcherBuilder builder;
  add_word(builder, "dog");
  const WordMatcher matcher = build_matcher(builder, Fold::none);
  for (const Case& c : cases) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      std::vector<Chunk> chunks;
      for (const Range range : c.chunks) chunks.push_back(chunk_of(range));
      TextInput document = open_text("/proc/self/mem");
      ASSERT_FALSE(is_failed(document));
      HitStore store;
      store.memory_share = SIZE_MAX;
      const ScanOutcome outcome =
          scan_document(document, chunks, matcher, store, ScanPlan{threads, 1 << 12});
      EXPECT_EQ(outcome.read_error, c.read_error);
      EXPECT_EQ(outcome.complete, c.read_error == 0);
    }
  }
}

}  // namespace
}  // namespace locatrix
