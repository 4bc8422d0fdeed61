#include "index/book/text_book_format.h"

#include "index/book/book_characters.h"
#include "index/book/line_book_format.h"

namespace locatrix {
namespace {

// The blanks a level below the first is indented by.
constexpr std::string_view LEVEL_INDENT = "  ";

// Appends `text`, its controls as blanks: the bytes that stay as they are
// in runs, between the characters written otherwise.
void append_text(std::string& out, std::string_view text) {
  std::size_t kept = 0;  // where the bytes not yet appended start
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const std::string_view character = next_character(text, at);
    const bool control = is_control(character);
    if (!control && character.data() == text.data() + start) continue;
    out.append(text, kept, start - kept);
    if (control) {
      out += ' ';
    } else {
      out += character;
    }
    kept = at;
  }
  out.append(text, kept);
}

struct TextBookFormat final : LineBookFormat<TextBookFormat, append_text> {
  static constexpr LineSyntax SYNTAX{.see_lead = ". See ", .see_also_lead = ". See also "};
  bool group_has_entries = false;  // an entry since the last group began

  using LineBookFormat::LineBookFormat;

  void begin(std::string&, std::string_view) override {}

  void begin_group(std::string& out, const BookGroup&) override {
    if (group_has_entries) out += '\n';
    group_has_entries = false;
  }

  void open_entry(std::string& out, std::span<const std::string_view> heading) override {
    const std::span<const std::string_view> levels = shown_levels(heading);
    for (std::size_t level = 1; level < levels.size(); ++level) out += LEVEL_INDENT;
    append_text(out, levels.back());
    group_has_entries = true;
  }

  void end(std::string&) override {}
};

}  // namespace

std::unique_ptr<BookFormat> make_text_book_format(bool ranges) {
  return std::make_unique<TextBookFormat>(ranges);
}

}  // namespace locatrix
