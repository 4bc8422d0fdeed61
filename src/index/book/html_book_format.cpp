/*
 * Writes a book index as one HTML page, escaping the text it is given. An entry's <li> is left
 * open when written, since a deeper entry may still nest a list in it; the next entry, group or
 * the page's end closes it. The depth carried between calls tells how many closing tags are due,
 * so calls must come in page order.
 */
#include "index/book/html_book_format.h"

#include "index/book/book_characters.h"
#include "index/book/line_book_format.h"

namespace locatrix {
namespace {

// Appends `text` escaped.
void append_html(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view character = next_character(text, at);
    if (is_control(character)) {
      out += ' ';
    } else if (character == "&") {
      out += "&amp;";
    } else if (character == "<") {
      out += "&lt;";
    } else if (character == ">") {
      out += "&gt;";
    } else if (character == "\"") {
      out += "&quot;";
    } else {
      out += character;
    }
  }
}

struct HtmlBookFormat final : LineBookFormat<HtmlBookFormat, append_html> {
  static constexpr LineSyntax SYNTAX{
      .see_lead = ". <em>See</em> ", .see_also_lead = ". <em>See also</em> ", .entry_end = ""};
  std::size_t depth = 0;  // the <li> elements open, one per level; 0 with no list open

  using LineBookFormat::LineBookFormat;

  void begin(std::string& out, std::string_view document_name) override {
    out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Index of ";
    append_html(out, document_name);
    out += "</title>\n</head>\n<body>\n<h1>Index of ";
    append_html(out, document_name);
    out += "</h1>\n";
  }

  void begin_group(std::string& out, const BookGroup& group) override {
    close_lists(out);
    out += "<h2>";
    append_html(out, group.label);
    out += "</h2>\n";
  }

  void open_entry(std::string& out, std::span<const std::string_view> heading) override {
    const std::span<const std::string_view> levels = shown_levels(heading);
    // At most one level deeper than the open entry, as each list needs a parent <li>: with depth
    // 0, a heading of two shown levels opens at depth 1.
    const std::size_t entry_depth = levels.size() < depth + 1 ? levels.size() : depth + 1;
    if (depth == 0) {
      out += "<ul>\n";
    } else if (entry_depth > depth) {
      out += "\n<ul>\n";
    } else {
      out += "</li>\n";
      // From depth 3 to an entry at depth 1, this runs twice, ending each nested list and the
      // parent <li> around it.
      for (; depth > entry_depth; --depth) out += "</ul>\n</li>\n";
    }
    depth = entry_depth;
    out += "<li>";
    append_html(out, levels.back());
  }

  void end(std::string& out) override {
    close_lists(out);
    out += "</body>\n</html>\n";
  }

  // Closes every open <li> and list.
  void close_lists(std::string& out) {
    if (depth == 0) return;
    out += "</li>\n";
    // Stops at 1 because the outermost list has no <li> around it.
    for (; depth > 1; --depth) out += "</ul>\n</li>\n";
    out += "</ul>\n";
    depth = 0;
  }
};

}  // namespace

std::unique_ptr<BookFormat> make_html_book_format(bool ranges) {
  return std::make_unique<HtmlBookFormat>(ranges);
}

}  // namespace locatrix
