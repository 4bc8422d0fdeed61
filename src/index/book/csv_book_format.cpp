#include "index/book/csv_book_format.h"

#include "index/book/book_characters.h"
#include "index/book/book_numbers.h"

namespace locatrix {
namespace {

// The deepest level a record has a field for.
constexpr std::size_t LEVEL_FIELDS = 3;

bool needs_quotes(std::string_view text) {
  return text.find_first_of(",\"\r\n") != std::string_view::npos;
}

// Appends `text` as it stands inside a quoted field: its quotes doubled.
// The bytes that stay as they are go in runs, between the quotes and the
// invalid bytes (each written as U+FFFD).
void append_quoted_text(std::string& out, std::string_view text) {
  std::size_t kept = 0;  // where the bytes not yet appended start
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const std::string_view character = next_character(text, at);
    const bool quote = character == "\"";
    if (!quote && character.data() == text.data() + start) continue;
    out.append(text, kept, start - kept);
    if (quote) out += '"';
    out += character;
    kept = at;
  }
  out.append(text, kept);
}

// Appends `text` as a field, quoted when it needs to be.
void append_field(std::string& out, std::string_view text) {
  if (!needs_quotes(text)) {
    append_quoted_text(out, text);
    return;
  }
  out += '"';
  append_quoted_text(out, text);
  out += '"';
}

// Appends `targets` joined by "; " as a field.
void append_targets(std::string& out, std::span<const std::string_view> targets) {
  bool quoted = false;
  for (const std::string_view target : targets) quoted = quoted || needs_quotes(target);
  if (quoted) out += '"';
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (i > 0) out += "; ";
    append_quoted_text(out, targets[i]);
  }
  if (quoted) out += '"';
}

struct CsvBookFormat final : BookFormat {
  BookNumbers numbers;
  std::size_t items = 0;   // number items of the open entry
  std::string first_item;  // the first one, held until the second shows whether to quote

  explicit CsvBookFormat(bool ranges) { numbers.ranges = ranges; }

  void begin(std::string& out, std::string_view) override {
    out += "heading,subheading,subsubheading,numbers,see,see_also\r\n";
  }

  void begin_group(std::string&, const BookGroup&) override {}

  void open_entry(std::string& out, std::span<const std::string_view> heading) override {
    const std::span<const std::string_view> levels = shown_levels(heading);
    for (std::size_t level = 0; level < LEVEL_FIELDS; ++level) {
      if (level < levels.size()) append_field(out, levels[level]);
      out += ',';
    }
    items = 0;
  }

  void put_number(std::string& out, std::string_view number) override {
    add_book_number(numbers, number, [&](const NumberItem& item) { put_item(out, item); });
  }

  void close_entry(std::string& out, std::span<const std::string_view> see,
                   std::span<const std::string_view> see_also,
                   std::span<const std::string_view>) override {
    end_book_numbers(numbers, [&](const NumberItem& item) { put_item(out, item); });
    if (items == 1) append_field(out, first_item);
    if (items > 1) out += '"';
    out += ',';
    append_targets(out, see);
    out += ',';
    append_targets(out, see_also);
    out += "\r\n";
  }

  void end(std::string&) override {}

  std::unique_ptr<BookFormat> clone() const override {
    return std::make_unique<CsvBookFormat>(*this);
  }

  void put_item(std::string& out, const NumberItem& item) {
    ++items;
    if (items == 1) {
      first_item = item.first;
      if (item.last.empty()) return;
      first_item += '-';
      first_item += item.last;
      return;
    }
    if (items == 2) {
      out += '"';
      append_quoted_text(out, first_item);
    }
    out += ", ";
    append_quoted_text(out, item.first);
    if (item.last.empty()) return;
    out += '-';
    append_quoted_text(out, item.last);
  }
};

}  // namespace

std::unique_ptr<BookFormat> make_csv_book_format(bool ranges) {
  return std::make_unique<CsvBookFormat>(ranges);
}

}  // namespace locatrix
