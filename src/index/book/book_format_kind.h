// The formats a book index can be written in, by name and by an index
// file's extension, apart from the formats themselves (book_format.h), so
// that the switches and the program can name one without them.
#pragma once

#include <cstdint>
#include <string_view>

namespace locatrix {

// The formats of a book index; none is no format.
enum class BookFormatKind : std::uint8_t { none, text, tex, md, html, csv, json };

// The format named `name` ("text", "tex", "md", "html", "csv", "json", in
// lower case as written here); none for any other name.
BookFormatKind book_format_named(std::string_view name);

// The format a book index named `index_name` is written in when no format
// is named: by the extension of its last path component, in any ASCII case
// (".JSON" is json): ".ind" and ".tex" tex, ".md" md, ".html" and ".htm"
// html, ".csv" csv, ".json" json, anything else text. The extension is what
// follows the last dot of that component, unless the dot is its first
// byte (".json" alone is no extension).
BookFormatKind book_format_for_file(std::string_view index_name);

}  // namespace locatrix
