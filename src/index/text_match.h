// String operations on zero-terminated byte strings held in piece buffers.
//
// Blanks are exactly the bytes 0x20 and 0x09; case folding touches only the
// ASCII letters 'A'-'Z'. Bytes above 127 are left unchanged, no locale is
// consulted. trim_left, trim_right, trim_blanks and lower_ascii change their
// string in place and return it; find_text only reads.
#pragma once

#include <cstddef>

namespace locatrix {

// True for a blank or a tab, what the trims remove.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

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
