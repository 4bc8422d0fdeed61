/*
 * Writes the book index as JSON straight into the caller's string, call by call, with no tree
 * built first. The calls must come in order: begin, then for each entry open_entry, its put_number
 * calls and close_entry, and end last. Separators go before an item, not after it, so two flags
 * for what has already been written are enough to place the commas. Document text reaches the
 * output through append_string, which does the escaping.
 */
#include "index/book/json_book_format.h"

#include <string>

#include "index/book/book_characters.h"

namespace locatrix {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Appends `text` as a JSON string.
void append_string(std::string& out, std::string_view text) {
  out += '"';
  // next_character moves `at` past what it returns, so the loop has no step of its own.
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view character = next_character(text, at);
    if (character.size() > 1) {
      out += character;
      continue;
    }
    const char c = character[0];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += HEX_DIGITS[static_cast<unsigned char>(c) >> 4];
          out += HEX_DIGITS[static_cast<unsigned char>(c) & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Appends `texts` as a JSON array of strings.
void append_strings(std::string& out, std::span<const std::string_view> texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    append_string(out, texts[i]);
  }
  out += ']';
}

struct JsonBookFormat final : BookFormat {
  bool book = false;
  std::string group;  // the label of the group begun last
  bool has_entries = false;
  bool has_numbers = false;  // the open entry has a number

  explicit JsonBookFormat(bool with_groups) : book(with_groups) {}

  void begin(std::string& out, std::string_view document_name) override {
    out += "{\"document\":";
    append_string(out, document_name);
    out += ",\"entries\":[";
  }

  // Writes nothing: the label is kept as a copy until open_entry puts it in each entry of the
  // group.
  void begin_group(std::string&, const BookGroup& book_group) override { group = book_group.label; }

  void open_entry(std::string& out, std::span<const std::string_view> heading) override {
    out += has_entries ? ",\n{" : "\n{";
    has_entries = true;
    if (book) {
      out += "\"group\":";
      append_string(out, group);
      out += ',';
    }
    out += "\"heading\":";
    append_strings(out, shown_levels(heading));
    // The array stays open for put_number; close_entry writes its "]", also when no number came.
    out += ",\"numbers\":[";
    has_numbers = false;
  }

  void put_number(std::string& out, std::string_view number) override {
    if (has_numbers) out += ',';
    has_numbers = true;
    append_string(out, number);
  }

  void close_entry(std::string& out, std::span<const std::string_view> see,
                   std::span<const std::string_view> see_also,
                   std::span<const std::string_view> searches) override {
    out += "],\"see\":";
    append_strings(out, see);
    out += ",\"see_also\":";
    append_strings(out, see_also);
    out += ",\"searches\":";
    append_strings(out, searches);
    out += '}';
  }

  // Without entries the array closes on the same line, as "[]}".
  void end(std::string& out) override { out += has_entries ? "\n]}\n" : "]}\n"; }

  // The copy takes the label and flags along, so it goes on from the same point, comma included.
  std::unique_ptr<BookFormat> clone() const override {
    return std::make_unique<JsonBookFormat>(*this);
  }
};

}  // namespace

std::unique_ptr<BookFormat> make_json_book_format(bool book) {
  return std::make_unique<JsonBookFormat>(book);
}

}  // namespace locatrix
