// Names and arguments as they are shown on standard error: every byte a
// terminal would act on is written as an escape a user can read back.
//
// Kept as they are: the printable ASCII bytes but the backslash, and every
// valid UTF-8 sequence of a character from U+00A0 up. Escaped: the
// backslash as "\\"; line feed, carriage return and tab as "\n", "\r" and
// "\t"; every other byte below 0x20, 0x7F, each byte of a C1 control
// (U+0080 to U+009F) and each byte that is not part of a valid sequence as
// a backslash and three octal digits ("\033"). The index file never sees
// this form: its header keeps the name byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace locatrix {

// `name` in the form above.
std::string shown_name(std::string_view name);

}  // namespace locatrix
