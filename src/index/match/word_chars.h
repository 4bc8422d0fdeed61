// Word characters, for whole-word matching: which characters may not stand
// right before or right after a whole-word hit.
//
// A word character is an ASCII letter, digit or '_', or a character of a
// valid UTF-8 sequence whose Unicode general category is a letter (L*), a
// mark (M*), a number (N*) or connector punctuation (Pc), as utf8proc
// classes it. A byte that is not part of a valid UTF-8 sequence is not a
// word character. The functions look only at the bytes they are given, so
// that a hit's own bytes never decide what stands around it.
#pragma once

#include <array>
#include <cstddef>

namespace locatrix {

// The longest UTF-8 sequence: the bytes around a hit that decide it.
inline constexpr std::size_t MAX_CHARACTER_BYTES = 4;

// The bytes of the sequence that `lead` starts, as its lead byte tells; 1
// for an ASCII byte and for a byte that starts no sequence.
constexpr std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0xC2) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 1;
}

namespace detail {
constexpr std::array<bool, 128> ascii_word_table() {
  std::array<bool, 128> table{};
  for (std::size_t c = 0; c < 128; ++c) {
    table[c] =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return table;
}
}  // namespace detail

inline constexpr std::array<bool, 128> ASCII_WORD = detail::ascii_word_table();

// True when the ASCII byte `byte` (below 0x80) is a word character.
constexpr bool is_ascii_word_byte(unsigned char byte) { return ASCII_WORD[byte]; }

// True when code point `c` is a word character.
bool is_word_code_point(char32_t c);

// True when text[0, length) starts with a word character: the valid UTF-8
// sequence that starts at text[0] (of at most `length` bytes) is one. False
// for an empty text.
bool starts_with_word_character(const unsigned char* text, std::size_t length);

// True when text[0, length) ends with a word character: a valid UTF-8
// sequence ends right at text[length] and is one. False for an empty text.
bool ends_with_word_character(const unsigned char* text, std::size_t length);

}  // namespace locatrix
