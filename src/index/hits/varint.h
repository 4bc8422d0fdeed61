// Varints, the byte encoding of the stored hit lists: an unsigned 64-bit
// value in seven-bit groups, low group first, the top bit set on every
// byte but the last. 0 is {0x00}, 300 is {0xAC, 0x02}; a value takes 1 to
// MAX_VARINT_BYTES bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace locatrix {

inline constexpr std::size_t MAX_VARINT_BYTES = 10;

// Appends the encoding of `value` to `sink`, which has put(unsigned char).
template <class Sink>
void put_varint(Sink& sink, std::uint64_t value) {
  for (; value >= 0x80; value >>= 7) sink.put(static_cast<unsigned char>(value | 0x80));
  sink.put(static_cast<unsigned char>(value));
}

// Decodes the varint that starts at `p` and ends before `end`; gives the
// byte after it, or nullptr when it runs into `end`, is longer than
// MAX_VARINT_BYTES or does not fit 64 bits.
inline const unsigned char* get_varint(const unsigned char* p, const unsigned char* end,
                                       std::uint64_t& value) {
  std::uint64_t v = 0;
  for (int shift = 0; p != end; shift += 7) {
    const unsigned char byte = *p++;
    if (shift == 63 && byte > 1) return nullptr;
    v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      value = v;
      return p;
    }
    if (shift == 63) return nullptr;
  }
  return nullptr;
}

}  // namespace locatrix
