// The words of a batch as their entries show them: a view of their bytes,
// back to back in id order, which the caller keeps while the entries are
// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace locatrix {

struct WordTexts {
  const char* bytes = nullptr;          // every word's bytes, in id order
  const std::uint32_t* ends = nullptr;  // ends[id]: the end of word id in `bytes`
  std::size_t count = 0;                // words
};

// The offset of word `id` in words.bytes.
inline std::size_t word_begin(const WordTexts& words, std::uint32_t id) {
  return id == 0 ? 0 : words.ends[id - 1];
}

// The bytes of word `id`.
inline std::string_view word_text(const WordTexts& words, std::uint32_t id) {
  const std::size_t begin = word_begin(words, id);
  return {words.bytes + begin, words.ends[id] - begin};
}

}  // namespace locatrix
