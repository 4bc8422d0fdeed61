#include "index/scan/document_chunks.h"

#include <cerrno>
#include <cstring>

#include "sys/io.h"

namespace locatrix {
namespace {

constexpr std::size_t SEARCH_BLOCK_SIZE = 4096;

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

}  // namespace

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
