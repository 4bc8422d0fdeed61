/*
 * Recognises a value switch by its first three characters and parses the rest. The public readers
 * return an empty text on success and otherwise the reason for the refusal, and they store a
 * result only on success, so a refused switch leaves earlier settings as they were. A page list is
 * split at its commas, each item is read down to its digits, and the ranges are then sorted and
 * merged so that none overlap or touch.
 */
#include "value_switch.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "index/book/book_format_kind.h"

namespace locatrix {
namespace {

constexpr std::string_view FIRST_NUMBER_START = "/n:";
constexpr std::string_view EXCLUDED_START = "/x:";
constexpr std::string_view FORMAT_START = "/f:";

// Why a value is not of its form.
constexpr std::string_view NO_NUMBER = "no number given";
constexpr std::string_view NOT_A_NUMBER = "not a whole number";
constexpr std::string_view NUMBER_TOO_LARGE = "number above 999999999";
constexpr std::string_view NO_PAGES = "no pages given";
constexpr std::string_view EMPTY_ITEM = "empty item";
constexpr std::string_view NOT_A_PAGE = "not a page number";
constexpr std::string_view PAGE_ZERO = "page 0";
constexpr std::string_view PAGE_TOO_LARGE = "page above 999999999";
constexpr std::string_view RANGE_BACKWARDS = "range backwards";
constexpr std::string_view NO_FORMAT = "no format given";
constexpr std::string_view UNKNOWN_FORMAT = "not a format (text, tex, md, html, csv, json)";

enum class Digits { number, not_digits, too_large };

// Reads `text` as a decimal whole number of at most MAX_SWITCH_NUMBER.
Digits read_digits(std::string_view text, std::uint32_t& value) {
  if (text.empty()) return Digits::not_digits;
  std::uint64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return Digits::not_digits;
    // Growth stops once the limit is passed, so input of any length cannot overflow: the largest
    // value reached is 999999999 * 10 + 9. The loop still looks at the remaining characters, so
    // "9999999999x" is not_digits rather than too_large.
    if (number <= MAX_SWITCH_NUMBER) number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (number > MAX_SWITCH_NUMBER) return Digits::too_large;
  value = static_cast<std::uint32_t>(number);
  return Digits::number;
}

// Reads `text` as a page position; returns why it is none.
std::string_view read_page(std::string_view text, std::uint32_t& page) {
  switch (read_digits(text, page)) {
    case Digits::not_digits:
      return NOT_A_PAGE;
    case Digits::too_large:
      return PAGE_TOO_LARGE;
    case Digits::number:
      break;
  }
  return page == 0 ? PAGE_ZERO : std::string_view{};
}

// Reads the item `text` of a list of pages; returns why it is none.
std::string_view read_item(std::string_view text, PageRange& range) {
  if (text.empty()) return EMPTY_ITEM;
  // The first dash splits the item, so a further one falls into the last page: "1-2-3" reads "2-3"
  // there and is not a page number. "-5" has an empty first page and is refused the same way.
  const std::size_t dash = text.find('-');
  std::string_view why = read_page(text.substr(0, dash), range.first);
  if (!why.empty()) return why;
  if (dash == std::string_view::npos) {
    range.last = range.first;
    return {};
  }
  why = read_page(text.substr(dash + 1), range.last);
  if (!why.empty()) return why;
  return range.first > range.last ? RANGE_BACKWARDS : std::string_view{};
}

// `ranges` in ascending order, the overlapping and touching ones merged.
std::vector<PageRange> merged(std::vector<PageRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](PageRange a, PageRange b) { return a.first < b.first; });
  std::vector<PageRange> out;
  for (const PageRange range : ranges) {
    // In order of first page, a range can only join the latest one kept. The + 1 joins neighbours:
    // 1-3 and 4-6 become 1-6, while 1-3 and 5-6 stay apart. It cannot overflow, as a page is at
    // most 999999999.
    if (!out.empty() && range.first <= out.back().last + 1) {
      // The larger end is kept for a range that lies inside the other: 1-9 followed by 2-3 stays
      // 1-9.
      out.back().last = std::max(out.back().last, range.last);
    } else {
      out.push_back(range);
    }
  }
  return out;
}

}  // namespace

bool is_value_switch(std::string_view argument) {
  return argument.starts_with(FIRST_NUMBER_START) || argument.starts_with(EXCLUDED_START) ||
         argument.starts_with(FORMAT_START);
}

std::string_view read_first_number(std::string_view value, std::uint32_t& number) {
  if (value.empty()) return NO_NUMBER;
  switch (read_digits(value, number)) {
    case Digits::not_digits:
      return NOT_A_NUMBER;
    case Digits::too_large:
      return NUMBER_TOO_LARGE;
    case Digits::number:
      break;
  }
  return {};
}

std::string_view read_excluded_pages(std::string_view value, ExcludedPages& pages) {
  if (value.empty()) return NO_PAGES;
  std::vector<PageRange> ranges;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = value.find(',', from);
    PageRange range;
    // With no comma left, the count is huge and substr stops at the end of the value. After a
    // trailing comma `from` equals the size, which substr accepts, and the empty item it gives is
    // refused.
    const std::string_view why = read_item(value.substr(from, comma - from), range);
    if (!why.empty()) return why;
    ranges.push_back(range);
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  // Stored only once every item has passed, in place of the earlier list rather than added to it.
  pages.ranges = merged(std::move(ranges));
  return {};
}

std::string_view read_format_name(std::string_view value, BookFormatKind& format) {
  if (value.empty()) return NO_FORMAT;
  // Held apart from `format`, so that an unknown name does not overwrite an earlier choice.
  const BookFormatKind named = book_format_named(value);
  if (named == BookFormatKind::none) return UNKNOWN_FORMAT;
  format = named;
  return {};
}

std::string_view read_value_switch(std::string_view argument, ValueSwitches& switches) {
  if (argument.starts_with(FIRST_NUMBER_START)) {
    const std::string_view why =
        read_first_number(argument.substr(FIRST_NUMBER_START.size()), switches.first_number);
    // 0 is a number that can be given ("/n:0"), so the flag, not the value, tells that the switch
    // was there.
    if (why.empty()) switches.numbered = true;
    return why;
  }
  if (argument.starts_with(FORMAT_START)) {
    return read_format_name(argument.substr(FORMAT_START.size()), switches.format);
  }
  // Whatever has neither other start is taken as a page list, so the caller must have checked
  // is_value_switch first; substr throws on an argument shorter than the start.
  return read_excluded_pages(argument.substr(EXCLUDED_START.size()), switches.excluded);
}

}  // namespace locatrix
