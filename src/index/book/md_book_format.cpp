#include "index/book/md_book_format.h"

#include "index/book/book_characters.h"
#include "index/book/line_book_format.h"

namespace locatrix {
namespace {

constexpr std::string_view LEVEL_INDENT = "  ";
// The ASCII characters that can start or end Markdown's inline or block
// syntax.
constexpr std::string_view SPECIALS = "\\`*_[]<>()#+-.!|~&";

// Appends `text` escaped; `line_start` when it starts a heading or an
// item's text, where blanks would indent it. The bytes that stay as they
// are go in runs, between the characters written otherwise.
void append_md(std::string& out, std::string_view text, bool line_start) {
  bool leading = line_start;
  std::size_t kept = 0;  // where the bytes not yet appended start
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const std::string_view character = next_character(text, at);
    if (is_control(character) || character == " ") {
      if (!leading && character == " ") continue;
      out.append(text, kept, start - kept);
      out += leading ? std::string_view{"&#32;"} : std::string_view{" "};
      kept = at;
      continue;
    }
    leading = false;
    const bool special =
        character.size() == 1 && SPECIALS.find(character[0]) != std::string_view::npos;
    if (!special && character.data() == text.data() + start) continue;
    out.append(text, kept, start - kept);
    if (special) out += '\\';
    out += character;
    kept = at;
  }
  out.append(text, kept);
}

// Appends `text` escaped, within a line.
void append_md_inline(std::string& out, std::string_view text) { append_md(out, text, false); }

struct MdBookFormat final : LineBookFormat<MdBookFormat, append_md_inline> {
  static constexpr LineSyntax SYNTAX{.see_lead = ". *See* ", .see_also_lead = ". *See also* "};
  bool wrote = false;     // a group or an entry has been written
  std::size_t depth = 0;  // of the entry before, 0 at a group's start

  using LineBookFormat::LineBookFormat;

  void begin(std::string&, std::string_view) override {}

  void begin_group(std::string& out, const BookGroup& group) override {
    if (wrote) out += '\n';
    out += "## ";
    append_md(out, group.label, true);
    out += "\n\n";
    wrote = true;
    depth = 0;
  }

  void open_entry(std::string& out, std::span<const std::string_view> heading) override {
    const std::span<const std::string_view> levels = shown_levels(heading);
    depth = levels.size() < depth + 1 ? levels.size() : depth + 1;
    for (std::size_t level = 1; level < depth; ++level) out += LEVEL_INDENT;
    out += "- ";
    append_md(out, levels.back(), true);
    wrote = true;
  }

  void end(std::string&) override {}
};

}  // namespace

std::unique_ptr<BookFormat> make_md_book_format(bool ranges) {
  return std::make_unique<MdBookFormat>(ranges);
}

}  // namespace locatrix
