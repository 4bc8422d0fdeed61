/*
 * Edits zero-terminated strings in place, the trims through the header's range forms, and searches
 * one string for another.
 */
#include "index/text_match.h"

#include <cstring>

namespace locatrix {

char* trim_left(char* s) {
  const std::string_view rest = trimmed_left(s);
  // The + 1 moves the terminating zero along; memmove is needed because the ranges overlap.
  if (rest.data() != s) std::memmove(s, rest.data(), rest.size() + 1);
  return s;
}

char* trim_right(char* s) {
  s[trimmed_right(s).size()] = '\0';
  return s;
}

char* trim_blanks(char* s) { return trim_left(trim_right(s)); }

char* lower_ascii(char* s) {
  lower_ascii(s, std::strlen(s));
  return s;
}

std::size_t find_text(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return 0;
  const std::size_t n = std::strlen(text);
  const std::size_t m = std::strlen(pattern);
  if (n < m) return 0;
  // start + m <= n keeps each comparison inside `text`.
  for (std::size_t start = 0; start + m <= n; ++start) {
    if (std::memcmp(text + start, pattern, m) == 0) return start + 1;
  }
  return 0;
}

}  // namespace locatrix
