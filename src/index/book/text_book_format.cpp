#include "index/book/text_book_format.h"

#include <algorithm>

#include "index/book/book_characters.h"
#include "index/book/book_numbers.h"

namespace locatrix {
namespace {

// The blanks a level below the first is indented by.
constexpr std::string_view LEVEL_INDENT = "  ";
constexpr std::string_view RANGE_DASH = "\xE2\x80\x93";

// Appends `text`, its controls as blanks.
void append_text(std::string& out, std::string_view text) {
  // Printable ASCII, as numbers are, goes as it stands.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
    out += text;
    return;
  }
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view character = next_character(text, at);
    if (is_control(character)) {
      out += ' ';
    } else {
      out += character;
    }
  }
}

// Appends `lead` and `targets` joined by "; ", when there are targets.
void append_references(std::string& out, std::string_view lead,
                       std::span<const std::string_view> targets) {
  if (targets.empty()) return;
  out += lead;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (i > 0) out += "; ";
    append_text(out, targets[i]);
  }
}

struct TextBookFormat final : BookFormat {
  BookNumbers numbers;
  bool group_has_entries = false;  // an entry since the last group began

  explicit TextBookFormat(bool ranges) { numbers.ranges = ranges; }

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

  void put_number(std::string& out, std::string_view number) override {
    add_book_number(numbers, number, [&](const NumberItem& item) { put_item(out, item); });
  }

  void close_entry(std::string& out, std::span<const std::string_view> see,
                   std::span<const std::string_view> see_also,
                   std::span<const std::string_view>) override {
    end_book_numbers(numbers, [&](const NumberItem& item) { put_item(out, item); });
    append_references(out, ". See ", see);
    append_references(out, ". See also ", see_also);
    out += '\n';
  }

  void end(std::string&) override {}

  std::unique_ptr<BookFormat> clone() const override {
    return std::make_unique<TextBookFormat>(*this);
  }

  static void put_item(std::string& out, const NumberItem& item) {
    out += ", ";
    append_text(out, item.first);
    if (item.last.empty()) return;
    out += RANGE_DASH;
    append_text(out, item.last);
  }
};

}  // namespace

std::unique_ptr<BookFormat> make_text_book_format(bool ranges) {
  return std::make_unique<TextBookFormat>(ranges);
}

}  // namespace locatrix
