#include "index/book/tex_book_format.h"

#include "index/book/book_characters.h"
#include "index/book/line_book_format.h"

namespace locatrix {
namespace {

constexpr std::string_view ITEM_COMMANDS[] = {"  \\item ", "    \\subitem ", "      \\subsubitem "};

// True when `before` and then `after` make a ligature of TeX's fonts.
bool is_ligature(char before, char after) {
  switch (before) {
    case '-':
      return after == '-';
    case '`':
    case '!':
    case '?':
      return after == '`';
    case '\'':
      return after == '\'';
    case ',':
      return after == ',';
    default:
      return false;
  }
}

// The TeX for an ASCII character that TeX does not print as itself; empty
// for one it does.
std::string_view escaped_ascii(char c) {
  switch (c) {
    case '\\':
      return "\\textbackslash{}";
    case '{':
      return "\\{";
    case '}':
      return "\\}";
    case '#':
      return "\\#";
    case '$':
      return "\\$";
    case '%':
      return "\\%";
    case '&':
      return "\\&";
    case '_':
      return "\\_";
    case '~':
      return "\\textasciitilde{}";
    case '^':
      return "\\textasciicircum{}";
    case '<':
      return "\\textless{}";
    case '>':
      return "\\textgreater{}";
    case '|':
      return "\\textbar{}";
    default:
      return {};
  }
}

// Appends `text` escaped.
void append_tex(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view character = next_character(text, at);
    if (character == REPLACEMENT_CHARACTER) {
      out += '?';
    } else if (is_control(character)) {
      out += ' ';
    } else if (character.size() > 1) {
      out += character;
    } else if (const std::string_view escaped = escaped_ascii(character[0]); !escaped.empty()) {
      out += escaped;
    } else {
      out += character;
      // What follows a text (", ", "--") starts with a comma or a hyphen.
      const bool joins = at < text.size()
                             ? is_ligature(character[0], text[at])
                             : is_ligature(character[0], ',') || is_ligature(character[0], '-');
      if (joins) out += "\\/";
    }
  }
}

// Appends a range's last number, apart from the dash before it when it
// starts with a hyphen.
void append_tex_range_last(std::string& out, std::string_view last) {
  if (last.front() == '-') out += "\\/";
  append_tex(out, last);
}

struct TexBookFormat final : LineBookFormat<TexBookFormat, append_tex, append_tex_range_last> {
  static constexpr LineSyntax SYNTAX{.see_lead = ", \\see{",
                                     .see_also_lead = ", \\seealso{",
                                     .range_dash = "--",
                                     .targets_close = "}{}"};
  bool group_has_entries = false;  // an entry since the last group began
  bool has_groups = false;         // a group has begun

  using LineBookFormat::LineBookFormat;

  void begin(std::string& out, std::string_view) override { out += "\\begin{theindex}\n"; }

  void begin_group(std::string& out, const BookGroup&) override {
    if (has_groups && group_has_entries) out += "\n  \\indexspace\n";
    out += '\n';
    has_groups = true;
    group_has_entries = false;
  }

  void open_entry(std::string& out, std::span<const std::string_view> heading) override {
    const std::span<const std::string_view> levels = shown_levels(heading);
    out += ITEM_COMMANDS[levels.size() - 1];
    append_tex(out, levels.back());
    group_has_entries = true;
  }

  void end(std::string& out) override { out += "\n\\end{theindex}\n"; }
};

}  // namespace

std::unique_ptr<BookFormat> make_tex_book_format(bool ranges) {
  return std::make_unique<TexBookFormat>(ranges);
}

}  // namespace locatrix
