#include "index/scan/document_chunks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "index/scan/hit_numbering.h"
#include "sys/io.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

constexpr std::size_t SEARCH_BLOCK_SIZE = 4096;
// A block of the count, on a team thread's stack (thread_team.h).
constexpr std::size_t COUNT_BLOCK_SIZE = std::size_t{32} * 1024;

// The offset just after the first line feed at or after `from`, or
// FILE_END when there is none before the end of the file or a read fails,
// which leaves its errno in `read_error`.
std::uint64_t after_next_line_feed(int fd, std::uint64_t from, int& read_error) {
  unsigned char block[SEARCH_BLOCK_SIZE];
  for (;;) {
    const ssize_t n = pread_some(fd, block, sizeof block, from);
    if (n < 0) read_error = errno;
    if (n <= 0) return FILE_END;
    const auto length = static_cast<std::size_t>(n);
    if (const void* lf = std::memchr(block, '\n', length)) {
      return from + static_cast<std::uint64_t>(static_cast<const unsigned char*>(lf) - block) + 1;
    }
    from += length;
  }
}

// The form feeds in [begin, end) of `fd`; a read that fails leaves its
// errno in `read_error`.
std::uint64_t form_feeds_in(int fd, std::uint64_t begin, std::uint64_t end, int& read_error) {
  unsigned char block[COUNT_BLOCK_SIZE];
  std::uint64_t count = 0;
  while (begin < end) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, end - begin));
    const ssize_t n = pread_some(fd, block, wanted, begin);
    if (n <= 0) {
      // The file is shorter than when it was cut: it changed, which the run
      // finds; the counts are of what is there.
      if (n < 0) read_error = errno;
      break;
    }
    const auto length = static_cast<std::size_t>(n);
    count += count_form_feeds(block, block + length);
    begin += length;
  }
  return count;
}

}  // namespace

std::vector<std::uint64_t> count_chunk_form_feeds(const TextInput& document,
                                                  const std::vector<Chunk>& chunks,
                                                  std::size_t threads, int& read_error) {
  read_error = 0;
  std::vector<std::uint64_t> before(chunks.size(), 0);
  // The last chunk's own count is wanted by none.
  if (chunks.size() < 2) return before;
  std::vector<std::uint64_t> own(chunks.size() - 1, 0);
  std::atomic<std::size_t> next{0};
  std::atomic<int> error{0};
  auto count = [&](const TeamMember&) {
    int failed = 0;
    for (std::size_t c = next.fetch_add(1); c < own.size(); c = next.fetch_add(1)) {
      own[c] = form_feeds_in(document.fd.get(), chunks[c].begin, chunks[c].end, failed);
    }
    if (failed != 0) error = failed;
  };
  run_team(std::min(std::max<std::size_t>(threads, 1), own.size()), count);
  read_error = error.load();
  for (std::size_t c = 1; c < chunks.size(); ++c) before[c] = before[c - 1] + own[c - 1];
  return before;
}

std::vector<Chunk> cut_document(const TextInput& document, std::uint64_t chunk_size,
                                int* read_error) {
  std::vector<Chunk> chunks;
  if (chunk_size == 0) chunk_size = 1;
  std::uint64_t begin = 0;
  int error = 0;
  if (document.regular && document.fd.is_open()) {
    while (document.size - begin > chunk_size) {
      const std::uint64_t end =
          after_next_line_feed(document.fd.get(), begin + chunk_size - 1, error);
      if (end == FILE_END || end >= document.size) break;
      chunks.push_back(Chunk{begin, end});
      begin = end;
    }
  }
  chunks.push_back(Chunk{begin, FILE_END});
  if (read_error != nullptr) *read_error = error;
  return chunks;
}

}  // namespace locatrix
