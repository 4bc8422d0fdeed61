// The characters of the texts a book format writes (headings, cross-
// references, numbers, group labels, the document name), read one by one
// as the formats escape them: each valid UTF-8 sequence is a character,
// and each byte that is not part of one reads as U+FFFD, so that every
// format writes UTF-8 whatever its texts hold. A valid sequence is one
// that utf8proc_iterate takes: no overlong form, no surrogate, nothing
// past U+10FFFF.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace locatrix {

// U+FFFD in UTF-8.
inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// next_character for a byte that is not ASCII.
std::string_view next_wide_character(std::string_view text, std::size_t& at);

// The character of `text` that starts at `at`, before its end: its UTF-8
// sequence, or REPLACEMENT_CHARACTER for a byte that starts no valid one;
// moves `at` past it (one byte for the replacement). Inline, since the
// formats take every character of their texts through it.
inline std::string_view next_character(std::string_view text, std::size_t& at) {
  if (static_cast<unsigned char>(text[at]) < 0x80) return text.substr(at++, 1);
  return next_wide_character(text, at);
}

// The second byte of U+009F, the last C1 control (C2 80 to C2 9F).
inline constexpr unsigned char LAST_C1_SECOND_BYTE = 0x9F;

// True when `character` (from next_character) is a control: U+0000 to
// U+001F, U+007F or U+0080 to U+009F.
inline bool is_control(std::string_view character) {
  if (character.size() == 1) {
    const auto byte = static_cast<unsigned char>(character[0]);
    return byte < 0x20 || byte == 0x7F;
  }
  return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xC2 &&
         static_cast<unsigned char>(character[1]) <= LAST_C1_SECOND_BYTE;
}

// The levels of `heading` that a format shows: its first three, and one
// empty level in place of none.
std::span<const std::string_view> shown_levels(std::span<const std::string_view> heading);

}  // namespace locatrix
