#include "index/book/md_book_format.h"

#include "index/book/book_characters.h"
#include "index/book/book_numbers.h"

namespace locatrix {
namespace {

constexpr std::string_view LEVEL_INDENT = "  ";
constexpr std::string_view RANGE_DASH = "\xE2\x80\x93";
// The ASCII characters that can start or end Markdown's inline or block
// syntax.
constexpr std::string_view SPECIALS = "\\`*_[]<>()#+-.!|~&";

// Appends `text` escaped; `line_start` when it starts a heading or an
// item's text, where blanks would indent it.
void append_md(std::string& out, std::string_view text, bool line_start) {
  bool leading = line_start;
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view character = next_character(text, at);
    if (is_control(character) || character == " ") {
      out += leading ? std::string_view{"&#32;"} : std::string_view{" "};
      continue;
    }
    leading = false;
    if (character.size() == 1 && SPECIALS.find(character[0]) != std::string_view::npos) {
      out += '\\';
    }
    out += character;
  }
}

// Appends `lead` and `targets` joined by "; ", when there are targets.
void append_references(std::string& out, std::string_view lead,
                       std::span<const std::string_view> targets) {
  if (targets.empty()) return;
  out += lead;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (i > 0) out += "; ";
    append_md(out, targets[i], false);
  }
}

struct MdBookFormat final : BookFormat {
  BookNumbers numbers;
  bool wrote = false;     // a group or an entry has been written
  std::size_t depth = 0;  // of the entry before, 0 at a group's start

  explicit MdBookFormat(bool ranges) { numbers.ranges = ranges; }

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

  void put_number(std::string& out, std::string_view number) override {
    add_book_number(numbers, number, [&](const NumberItem& item) { put_item(out, item); });
  }

  void close_entry(std::string& out, std::span<const std::string_view> see,
                   std::span<const std::string_view> see_also,
                   std::span<const std::string_view>) override {
    end_book_numbers(numbers, [&](const NumberItem& item) { put_item(out, item); });
    append_references(out, ". *See* ", see);
    append_references(out, ". *See also* ", see_also);
    out += '\n';
  }

  void end(std::string&) override {}

  std::unique_ptr<BookFormat> clone() const override {
    return std::make_unique<MdBookFormat>(*this);
  }

  static void put_item(std::string& out, const NumberItem& item) {
    out += ", ";
    append_md(out, item.first, false);
    if (item.last.empty()) return;
    out += RANGE_DASH;
    append_md(out, item.last, false);
  }
};

}  // namespace

std::unique_ptr<BookFormat> make_md_book_format(bool ranges) {
  return std::make_unique<MdBookFormat>(ranges);
}

}  // namespace locatrix
