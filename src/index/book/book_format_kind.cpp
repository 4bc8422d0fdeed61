/*
 * Maps text to a BookFormatKind by scanning constant tables in order. A format's name must match
 * byte for byte and yields none otherwise, while a file's extension is compared with ASCII case
 * folded and falls back to text.
 */
#include "index/book/book_format_kind.h"

namespace locatrix {
namespace {

struct NamedKind {
  std::string_view name;
  BookFormatKind kind;
};

constexpr NamedKind FORMAT_NAMES[] = {
    {"text", BookFormatKind::text}, {"tex", BookFormatKind::tex}, {"md", BookFormatKind::md},
    {"html", BookFormatKind::html}, {"csv", BookFormatKind::csv}, {"json", BookFormatKind::json},
};

constexpr NamedKind EXTENSIONS[] = {
    {"ind", BookFormatKind::tex},   {"tex", BookFormatKind::tex},  {"md", BookFormatKind::md},
    {"html", BookFormatKind::html}, {"htm", BookFormatKind::html}, {"csv", BookFormatKind::csv},
    {"json", BookFormatKind::json},
};

// Only A to Z move, so 'J' (74) becomes 'j' (106); bytes outside ASCII stay as they are, whatever
// the locale.
char lower_ascii_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii_char(a[i]) != lower_ascii_char(b[i])) return false;
  }
  return true;
}

}  // namespace

BookFormatKind book_format_named(std::string_view name) {
  for (const NamedKind& format : FORMAT_NAMES) {
    if (format.name == name) return format.kind;
  }
  return BookFormatKind::none;
}

BookFormatKind book_format_for_file(std::string_view index_name) {
  const std::size_t slash = index_name.rfind('/');
  const std::string_view file =
      slash == std::string_view::npos ? index_name : index_name.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  // In "v1.tex/book" the dot went with the directory, so the file is text. "book." passes this
  // test with an empty extension, which matches no entry and is text too.
  if (dot == std::string_view::npos || dot == 0) return BookFormatKind::text;
  const std::string_view extension = file.substr(dot + 1);
  for (const NamedKind& format : EXTENSIONS) {
    if (equal_ignoring_case(format.name, extension)) return format.kind;
  }
  return BookFormatKind::text;
}

}  // namespace locatrix
