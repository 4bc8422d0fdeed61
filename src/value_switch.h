// The value switches of the command line: from the fourth argument on, an
// argument "/n:N" numbers the first page N, "/x:PAGES" leaves pages out
// and "/f:FORMAT" names the format of the index; the letter is exactly
// that lower-case one, a colon follows it and the value is the rest of the
// argument. Given twice, the last one holds.
//
// - N is a decimal whole number from 0 to MAX_SWITCH_NUMBER: ASCII digits
//   only, no sign, no blank; leading zeros are taken ("/n:007" is 7).
// - PAGES is a comma-separated list of items, each a page position or a
//   range FIRST-LAST of them, counted from 1 as the form feeds count
//   pages, each position a whole number as N is, from 1 to
//   MAX_SWITCH_NUMBER ("1-6,107-113"). An item may stand in any order and
//   overlap another; a one-page range ("3-3") is that page. A page 0, a
//   range whose first page is after its last, an empty item ("1,,3", a
//   comma at either end) and an empty list are not of that form.
// - FORMAT is the name of a format of a book index, in lower case as
//   written: text, tex, md, html, csv or json (book_format.h).
// A value not of its form is refused with a few words that say why, for
// the message "locatrix: bad switch ARGUMENT: WHY".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "index/book/book_format_kind.h"
#include "index/excluded_pages.h"

namespace locatrix {

// The largest N of "/n:N", and the largest page position of "/x:PAGES".
inline constexpr std::uint32_t MAX_SWITCH_NUMBER = 999'999'999;

// What the value switches set.
struct ValueSwitches {
  bool numbered = false;  // "/n:N" given
  std::uint32_t first_number = 0;
  ExcludedPages excluded;
  BookFormatKind format = BookFormatKind::none;  // "/f:FORMAT"; none: not given
};

// True when `argument` is a value switch, whatever its value: it starts
// with "/n:", "/x:" or "/f:".
bool is_value_switch(std::string_view argument);

// Reads `value` as the N of "/n:N" into `number`. Returns why it is not of
// that form, or an empty text when it is; `number` is set only then.
std::string_view read_first_number(std::string_view value, std::uint32_t& number);

// Reads `value` as the PAGES of "/x:PAGES" into `pages`. Returns why it is
// not of that form, or an empty text when it is; `pages` is set only then.
std::string_view read_excluded_pages(std::string_view value, ExcludedPages& pages);

// Reads `value` as the FORMAT of "/f:FORMAT" into `format`. Returns why it
// is not of that form, or an empty text when it is; `format` is set only
// then.
std::string_view read_format_name(std::string_view value, BookFormatKind& format);

// Sets in `switches` what the value switch `argument` (is_value_switch)
// sets, in place of what an earlier one of its letter set. Returns why its
// value is not of its form, or an empty text when it is; `switches` is
// changed only then.
std::string_view read_value_switch(std::string_view argument, ValueSwitches& switches);

}  // namespace locatrix
