// The window of a line under whole words over whole lines (text_feed.h):
// the line's last bytes, kept so that the characters on both sides of a
// hit are at hand wherever the reader's parts of the line end.
//
// The line's text (or joined text) from position p stands at
// bytes[p % size]. It is put in `step` bytes at a time and walked
// MAX_CHARACTER_BYTES behind what is put in, so that the character after
// every hit walked is in the window; a window of the longest word's bytes,
// twice MAX_CHARACTER_BYTES and the step (run_plan.h: line_window_bytes)
// also still holds the character before the longest hit. No line is held
// whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "index/match/word_chars.h"

namespace locatrix {

struct LineWindow {
  unsigned char* bytes = nullptr;
  std::size_t size = 0;
  std::size_t step = 0;      // bytes put in at a time
  std::uint64_t filled = 0;  // bytes of the line put in
  std::uint64_t fed = 0;     // ... and walked
};

// A window of `size` bytes at `bytes` for words of at most `longest`
// bytes, holding no line yet.
LineWindow make_line_window(unsigned char* bytes, std::size_t size, std::size_t longest);

// A new line (or segment of joined lines) starts.
inline void restart_window(LineWindow& window) {
  window.filled = 0;
  window.fed = 0;
}

// Copies the `length` bytes of the line from position `from`, all still in
// the window, to `out`.
void copy_from_window(const LineWindow& window, std::uint64_t from, std::size_t length,
                      unsigned char* out);

// Walks the bytes put in up to line position `target`: calls
// walk(bytes, length, at) for each run of them that stands in one piece in
// the window, `at` the line position of bytes[0].
template <class Walk>
inline void walk_window(LineWindow& window, std::uint64_t target, Walk&& walk) {
  while (window.fed < target) {
    const auto offset = static_cast<std::size_t>(window.fed % window.size);
    const auto length = static_cast<std::size_t>(
        std::min<std::uint64_t>(target - window.fed, window.size - offset));
    walk(window.bytes + offset, length, window.fed);
    window.fed += length;
  }
}

// Puts bytes[0, length) of the line in, a step at a time, and after each
// step calls walk_to(target) with the line position it may be walked up
// to.
template <class WalkTo>
inline void fill_window(LineWindow& window, const unsigned char* bytes, std::size_t length,
                        WalkTo&& walk_to) {
  while (length > 0) {
    const std::size_t take = std::min(length, window.step);
    const auto offset = static_cast<std::size_t>(window.filled % window.size);
    const std::size_t first = std::min(take, window.size - offset);
    std::memcpy(window.bytes + offset, bytes, first);
    std::memcpy(window.bytes, bytes + first, take - first);
    window.filled += take;
    bytes += take;
    length -= take;
    if (window.filled > MAX_CHARACTER_BYTES) walk_to(window.filled - MAX_CHARACTER_BYTES);
  }
}

}  // namespace locatrix
