#include "index/book/text_book_format.h"

#include "index/book/book_characters.h"
#include "index/book/line_book_format.h"

namespace locatrix {
namespace {

// The blanks a level below the first is indented by.
constexpr std::string_view LEVEL_INDENT = "  ";

struct TextBookFormat final : LineBookFormat<TextBookFormat> {
  static constexpr LineSyntax SYNTAX{.see_lead = ". See ", .see_also_lead = ". See also "};
  bool group_has_entries = false;  // an entry since the last group began

  using LineBookFormat::LineBookFormat;

  // Appends `text`, its controls as blanks.
  static void append_text(std::string& out, std::string_view text) {
    append_escaped(out, text, [](std::string_view) { return std::string_view{}; });
  }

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
