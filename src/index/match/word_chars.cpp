/*
 * Classifies the character at either edge of a byte range, answering ASCII from a table and
 * decoding the rest with utf8proc. Both edge tests end in is_word_code_point, and broken UTF-8
 * yields false.
 */
#include "index/match/word_chars.h"

#include <utf8proc.h>

namespace locatrix {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// True when text[0, length) is exactly one valid UTF-8 sequence of a word
// character.
bool is_word_sequence(const unsigned char* text, std::size_t length) {
  utf8proc_int32_t c = 0;
  const utf8proc_ssize_t read = utf8proc_iterate(text, static_cast<utf8proc_ssize_t>(length), &c);
  // A decoding error is negative and a shorter sequence reads fewer bytes, so both fail here: C3
  // A9 80 reads 2 of 3.
  return read == static_cast<utf8proc_ssize_t>(length) &&
         is_word_code_point(static_cast<char32_t>(c));
}

}  // namespace

bool is_word_code_point(char32_t c) {
  if (c < 128) return ASCII_WORD[c];
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  // One range test is enough because utf8proc numbers the letter, mark, number and connector
  // categories consecutively, with unassigned (CN) below them.
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_PC;
}

bool starts_with_word_character(const unsigned char* text, std::size_t length) {
  if (length == 0) return false;
  if (text[0] < 128) return ASCII_WORD[text[0]];
  if (is_continuation(text[0])) return false;
  utf8proc_int32_t c = 0;
  const utf8proc_ssize_t read = utf8proc_iterate(
      text,
      static_cast<utf8proc_ssize_t>(length < MAX_CHARACTER_BYTES ? length : MAX_CHARACTER_BYTES),
      &c);
  return read > 0 && is_word_code_point(static_cast<char32_t>(c));
}

bool ends_with_word_character(const unsigned char* text, std::size_t length) {
  if (length == 0) return false;
  const unsigned char last = text[length - 1];
  if (last < 128) return ASCII_WORD[last];
  // The sequence's first byte is the nearest byte that is not a
  // continuation byte.
  for (std::size_t k = 1; k <= MAX_CHARACTER_BYTES && k <= length; ++k) {
    if (!is_continuation(text[length - k])) return is_word_sequence(text + length - k, k);
  }
  // Only continuation bytes were seen, up to four, so no valid sequence ends here.
  return false;
}

}  // namespace locatrix
