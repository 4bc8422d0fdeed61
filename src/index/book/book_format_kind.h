// The formats a book index can be written in, by name, apart from the
// formats themselves (book_format.h), so that the switches can name one.
#pragma once

#include <cstdint>

namespace locatrix {

// The formats of a book index; none is no format.
enum class BookFormatKind : std::uint8_t { none, text, tex, md, html, csv, json };

}  // namespace locatrix
