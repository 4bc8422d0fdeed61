/*
 * Turns a sequence of page labels into list items, joining consecutive labels into ranges. A label
 * is split into a prefix and the decimal or roman number at its end, and one label follows another
 * when style and prefix agree and the number is one higher. A run becomes items only once it has
 * ended, so end_page_labels must follow the last add_page_label or the final run is lost.
 */
#include "index/output/page_labels.h"

#include "index/roman_numeral.h"

namespace locatrix {
namespace {

// The most digits of a decimal number: more would not fit its counter.
constexpr std::size_t MAX_DECIMAL_DIGITS = 18;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// `label` read as a decimal number at its end, which ends in a digit.
PageLabel read_decimal(std::string_view label) {
  // Leading zeros stay in the prefix, except that one digit is always left as the number: "A-007"
  // gives "A-00" and 7, "000" gives "00" and 0. Hence "7" and "08" do not join, their prefixes
  // being different.
  std::size_t start = label.size();
  while (start > 0 && is_digit(label[start - 1])) --start;
  while (start + 1 < label.size() && label[start] == '0') ++start;
  // Checked before the digits are added up, so that neither the loop nor the + 1 in is_next_label
  // can overflow.
  if (label.size() - start > MAX_DECIMAL_DIGITS) return {label, LabelStyle::none, 0};
  std::uint64_t number = 0;
  for (std::size_t i = start; i < label.size(); ++i) {
    number = number * 10 + static_cast<std::uint64_t>(label[i] - '0');
  }
  return {label.substr(0, start), LabelStyle::decimal, number};
}

// `label` read as a roman numeral at its end, which ends in a letter.
PageLabel read_roman(std::string_view label) {
  const bool lower = is_lower(label.back());
  std::size_t start = label.size();
  // The whole run of letters at the end must have one case and form a numeral: "A-iv" gives "A-"
  // and 4, while "Aiv" mixes cases and gets no number.
  while (start > 0 && (is_lower(label[start - 1]) || is_upper(label[start - 1]))) {
    if (is_lower(label[start - 1]) != lower) return {label, LabelStyle::none, 0};
    --start;
  }
  const std::uint64_t number = roman_numeral_value(label.substr(start));
  // Zero is the answer for letters that are no numeral; such a label stands alone as an item.
  if (number == 0) return {label, LabelStyle::none, 0};
  return {label.substr(0, start), lower ? LabelStyle::lower_roman : LabelStyle::upper_roman,
          number};
}

// Appends the items of the run's pages.
void append_items(const LabelRun& run, std::vector<std::string>& items) {
  if (run.pages == 0) return;
  // The labels iv, v stay two items, while iv, v, vi become "iv-vi".
  if (run.pages >= 3) {
    items.push_back(run.first + "-" + run.last);
    return;
  }
  items.push_back(run.first);
  if (run.pages == 2) items.push_back(run.last);
}

}  // namespace

PageLabel read_page_label(std::string_view label) {
  if (label.empty()) return {label, LabelStyle::none, 0};
  const char end = label.back();
  if (is_digit(end)) return read_decimal(label);
  if (is_lower(end) || is_upper(end)) return read_roman(label);
  return {label, LabelStyle::none, 0};
}

bool is_next_label(const PageLabel& before, const PageLabel& after) {
  // "B-9" and "B-10" follow each other, sharing the prefix "B-"; "iv" and "5" do not, as their
  // styles differ.
  return before.style != LabelStyle::none && before.style == after.style &&
         before.prefix == after.prefix && after.number == before.number + 1;
}

bool continues_run(const LabelRun& run, std::string_view label) {
  // In a run of one page the end is `first`; `last` is read only from two pages on, here as in
  // append_items.
  return run.pages > 0 && is_next_label(read_page_label(run.pages == 1 ? run.first : run.last),
                                        read_page_label(label));
}

void add_page_label(LabelRun& run, std::string_view label, std::vector<std::string>& items) {
  add_to_label_run(run, label, [&](const LabelRun& ended) { append_items(ended, items); });
}

void end_page_labels(LabelRun& run, std::vector<std::string>& items) {
  append_items(run, items);
  // Reset so that the same run can start a new list without repeating these pages.
  run = LabelRun{};
}

std::vector<std::string> page_label_items(std::span<const std::string_view> labels) {
  std::vector<std::string> items;
  LabelRun run;
  for (const std::string_view label : labels) add_page_label(run, label, items);
  end_page_labels(run, items);
  return items;
}

}  // namespace locatrix
