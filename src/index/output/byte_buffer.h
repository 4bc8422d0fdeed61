// A block of bytes being filled: what the index's text is formatted into
// before it goes to the file. Bytes [0, used) of `bytes` hold text; the
// block never grows, so whoever adds to it checks buffer_room first.
// Move-only.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace locatrix {

struct ByteBuffer {
  std::unique_ptr<char[]> bytes;
  std::size_t used = 0;
  std::size_t capacity = 0;  // of `bytes`
};

// An empty block of `capacity` bytes; one without bytes (and capacity 0)
// when there is no memory for it.
inline ByteBuffer make_buffer(std::size_t capacity) {
  ByteBuffer buffer;
  try {
    buffer.bytes = std::make_unique_for_overwrite<char[]>(capacity);
    buffer.capacity = capacity;
  } catch (const std::bad_alloc&) {
    buffer.bytes.reset();
  }
  return buffer;
}

// Bytes the block can still take.
inline std::size_t buffer_room(const ByteBuffer& buffer) { return buffer.capacity - buffer.used; }

}  // namespace locatrix
