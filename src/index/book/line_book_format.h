// What the formats that write an entry as a line of running text (text,
// md, html, tex) write alike, after the entry's heading: ", " and each
// number item, a range as its first number, the format's dash and its
// last; then, for "see" and for "see also" when the entry has such
// targets, the format's lead, the targets joined by "; " and the format's
// close; then the format's end of an entry. Each text goes through the
// format's own escaping.
//
// A format derives from LineBookFormat<Format, APPEND> (APPEND appends a
// text escaped), gives its separators as
//   static constexpr LineSyntax SYNTAX;
// and writes begin, begin_group, open_entry and end itself; put_number,
// close_entry and clone are the ones here. A range's last number follows
// the dash through APPEND_RANGE_LAST, APPEND unless told otherwise.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "index/book/book_format.h"
#include "index/book/book_numbers.h"

namespace locatrix {

// The separators of a format's entry line.
struct LineSyntax {
  std::string_view see_lead;       // before the "see" targets
  std::string_view see_also_lead;  // before the "see also" targets
  // Between a range's first and last number: an en dash (U+2013) unless
  // told otherwise.
  std::string_view range_dash = "\xE2\x80\x93";
  std::string_view targets_close{};   // after either's targets: none unless told otherwise
  std::string_view entry_end = "\n";  // after the entry
};

// Appends a text to `out`, escaped as a format escapes it.
using AppendText = void (*)(std::string& out, std::string_view text);

template <class Format, AppendText APPEND, AppendText APPEND_RANGE_LAST = APPEND>
struct LineBookFormat : BookFormat {
  BookNumbers numbers;

  explicit LineBookFormat(bool ranges) { numbers.ranges = ranges; }

  void put_number(std::string& out, std::string_view number) final {
    add_book_number(numbers, number, [&](const NumberItem& item) { append_item(out, item); });
  }

  void close_entry(std::string& out, std::span<const std::string_view> see,
                   std::span<const std::string_view> see_also,
                   std::span<const std::string_view>) final {
    end_book_numbers(numbers, [&](const NumberItem& item) { append_item(out, item); });
    append_targets(out, Format::SYNTAX.see_lead, see);
    append_targets(out, Format::SYNTAX.see_also_lead, see_also);
    out += Format::SYNTAX.entry_end;
  }

  std::unique_ptr<BookFormat> clone() const final {
    return std::make_unique<Format>(static_cast<const Format&>(*this));
  }

  // Appends ", " and `item`.
  static void append_item(std::string& out, const NumberItem& item) {
    out += ", ";
    APPEND(out, item.first);
    if (item.last.empty()) return;
    out += Format::SYNTAX.range_dash;
    APPEND_RANGE_LAST(out, item.last);
  }

  // Appends `lead`, `targets` joined by "; " and the close, when there are
  // targets.
  static void append_targets(std::string& out, std::string_view lead,
                             std::span<const std::string_view> targets);
};

// Defined apart from the class, so that the compiler weighs it as any
// function and not as one asked to be inlined, as it does the escaping.
template <class Format, AppendText APPEND, AppendText APPEND_RANGE_LAST>
void LineBookFormat<Format, APPEND, APPEND_RANGE_LAST>::append_targets(
    std::string& out, std::string_view lead, std::span<const std::string_view> targets) {
  if (targets.empty()) return;
  out += lead;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (i > 0) out += "; ";
    APPEND(out, targets[i]);
  }
  out += Format::SYNTAX.targets_close;
}

}  // namespace locatrix
