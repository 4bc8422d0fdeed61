#include "index/book/book_characters.h"

#include <utf8proc.h>

namespace locatrix {
namespace {

// The deepest level a heading shows.
constexpr std::size_t MAX_LEVELS = 3;

constexpr std::string_view EMPTY_HEADING[] = {std::string_view{}};

// The second byte of U+009F, the last C1 control (C2 80 to C2 9F).
constexpr unsigned char LAST_C1_SECOND_BYTE = 0x9F;

}  // namespace

std::string_view next_character(std::string_view text, std::size_t& at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) return text.substr(at++, 1);
  utf8proc_int32_t code_point = -1;
  const utf8proc_ssize_t length =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                       static_cast<utf8proc_ssize_t>(text.size() - at), &code_point);
  if (length <= 0) {
    ++at;
    return REPLACEMENT_CHARACTER;
  }
  const std::string_view character = text.substr(at, static_cast<std::size_t>(length));
  at += character.size();
  return character;
}

bool is_control(std::string_view character) {
  if (character.size() == 1) {
    const auto byte = static_cast<unsigned char>(character[0]);
    return byte < 0x20 || byte == 0x7F;
  }
  return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xC2 &&
         static_cast<unsigned char>(character[1]) <= LAST_C1_SECOND_BYTE;
}

std::span<const std::string_view> shown_levels(std::span<const std::string_view> heading) {
  if (heading.empty()) return EMPTY_HEADING;
  return heading.first(heading.size() < MAX_LEVELS ? heading.size() : MAX_LEVELS);
}

}  // namespace locatrix
