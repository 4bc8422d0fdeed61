#include "index/book/book_characters.h"

#include <utf8proc.h>

namespace locatrix {
namespace {

// The deepest level a heading shows.
constexpr std::size_t MAX_LEVELS = 3;

// Static, because shown_levels returns a span of it.
constexpr std::string_view EMPTY_HEADING[] = {std::string_view{}};

}  // namespace

std::string_view next_wide_character(std::string_view text, std::size_t& at) {
  utf8proc_int32_t code_point = -1;
  const utf8proc_ssize_t length =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                       static_cast<utf8proc_ssize_t>(text.size() - at), &code_point);
  // Skipping one byte keeps a good character after a bad one: C3 41 gives U+FFFD, then "A".
  if (length <= 0) {
    ++at;
    return REPLACEMENT_CHARACTER;
  }
  const std::string_view character = text.substr(at, static_cast<std::size_t>(length));
  at += character.size();
  return character;
}

std::span<const std::string_view> shown_levels(std::span<const std::string_view> heading) {
  if (heading.empty()) return EMPTY_HEADING;
  return heading.first(heading.size() < MAX_LEVELS ? heading.size() : MAX_LEVELS);
}

}  // namespace locatrix
