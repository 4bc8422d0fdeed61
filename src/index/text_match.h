// String operations on the bytes of words and pieces: trimming blanks and
// tabs, lowering ASCII letters, finding one string in another.
//
// Blanks are exactly the bytes 0x20 and 0x09; lowering touches only the
// ASCII letters 'A'-'Z'. Bytes above 127 are left unchanged, no locale is
// consulted. trimmed_left, trimmed_right, trimmed and lower_ascii over a
// range of bytes are the forms the run takes its words with, a zero byte
// being a byte like any other there. trim_left, trim_right, trim_blanks and
// lower_ascii over a zero-terminated string do the same to it in place and
// return it; find_text only reads.
#pragma once

#include <cstddef>
#include <string_view>

namespace locatrix {

// True for a blank or a tab, what the trims remove.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// `bytes` without its leading blanks and tabs. Example: " \tab " gives "ab ".
inline std::string_view trimmed_left(std::string_view bytes) {
  std::size_t skip = 0;
  while (skip < bytes.size() && is_blank(bytes[skip])) ++skip;
  return {bytes.data() + skip, bytes.size() - skip};
}

// `bytes` without its trailing blanks and tabs. Example: " ab\t " gives " ab".
inline std::string_view trimmed_right(std::string_view bytes) {
  std::size_t end = bytes.size();
  while (end > 0 && is_blank(bytes[end - 1])) --end;
  return {bytes.data(), end};
}

// trimmed_right, then trimmed_left; blanks inside stay.
// Example: "  April  is " gives "April  is".
inline std::string_view trimmed(std::string_view bytes) {
  return trimmed_left(trimmed_right(bytes));
}

// Raises 'A'-'Z' in bytes[0, size) by 0x20; every other byte stays.
inline void lower_ascii(char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    bytes[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  }
}

// Removes the leading blanks and tabs. Example: " \tab " gives "ab ".
char* trim_left(char* s);

// Removes the trailing blanks and tabs. Example: " ab\t " gives " ab".
char* trim_right(char* s);

// trim_right, then trim_left; blanks inside the string stay.
// Example: "  April  is " gives "April  is".
char* trim_blanks(char* s);

// Raises 'A'-'Z' by 0x20; every other byte stays.
char* lower_ascii(char* s);

// The position, counted from 1, of the first occurrence of `pattern` in
// `text`, or 0 when either is null, `text` is shorter, or there is none.
// An empty pattern is found at 1. Example: ("abcabc", "cab") gives 3.
std::size_t find_text(const char* text, const char* pattern);

}  // namespace locatrix
