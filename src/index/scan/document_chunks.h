// The document cut into chunks for threads.
//
// A chunk is a range of the document's bytes that starts at the start of
// the file or right after a line feed, and ends right after a line feed or
// at the end of the file. Since every line feed ends a piece, a chunk read
// on its own yields exactly the pieces that the whole document yields for
// those bytes, and each chunk can number its pieces from zero. The last
// chunk runs to the end of the file (FILE_END), wherever that is when it is
// read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "index/text_input.h"

namespace locatrix {

struct Chunk {
  std::uint64_t begin = 0;
  std::uint64_t end = FILE_END;
  friend bool operator==(const Chunk&, const Chunk&) = default;
};

// Cuts `document` into chunks of about `chunk_size` bytes (at least one
// byte), each ending at the first line feed at or after its share; a line
// longer than a share makes its chunk longer. A document that is not a
// regular file, or that fits one share, is one chunk. Reads the file with
// pread and leaves `document` as it was. A read that fails makes the rest
// one chunk and leaves its errno in `*read_error`, when given (else 0).
std::vector<Chunk> cut_document(const TextInput& document, std::uint64_t chunk_size,
                                int* read_error = nullptr);

// The form feeds of `document` before each of `chunks`, chunk by chunk (0
// before the first), counted with pread by up to `threads` threads; each
// chunk's own are counted as they stand in the file. Leaves `document` as
// it was. A read that fails leaves its errno in `*read_error` (else 0) and
// the counts unknown.
std::vector<std::uint64_t> count_chunk_form_feeds(const TextInput& document,
                                                  const std::vector<Chunk>& chunks,
                                                  std::size_t threads, int& read_error);

}  // namespace locatrix
