/*
 * Edits strings within their own buffers, never lengthening them, and searches by comparing bytes
 * at successive starts.
 */
#include "index/text_match.h"

#include <cstring>

namespace locatrix {

char* trim_left(char* s) {
  std::size_t skip = 0;
  while (is_blank(s[skip])) ++skip;
  // The ranges can overlap, hence memmove; the + 1 carries the terminator along.
  if (skip > 0) std::memmove(s, s + skip, std::strlen(s + skip) + 1);
  return s;
}

char* trim_right(char* s) {
  std::size_t end = std::strlen(s);
  while (end > 0 && is_blank(s[end - 1])) --end;
  s[end] = '\0';
  return s;
}

// Trimming the right end first leaves trim_left fewer bytes to move.
char* trim_blanks(char* s) { return trim_left(trim_right(s)); }

char* lower_ascii(char* s) {
  for (char* p = s; *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
  }
  return s;
}

std::size_t find_text(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return 0;
  const std::size_t n = std::strlen(text);
  const std::size_t m = std::strlen(pattern);
  if (n < m) return 0;
  // The bound keeps memcmp inside text: lengths 6 and 3 allow starts 0 to 3.
  for (std::size_t start = 0; start + m <= n; ++start) {
    if (std::memcmp(text + start, pattern, m) == 0) return start + 1;
  }
  return 0;
}

}  // namespace locatrix
