// Page labels, as a PDF prints its page numbers ("iv", "12", "A-3"), and
// their runs in the ranges style: the pages of an entry, each once and in
// the document's order, become items, three or more pages whose labels
// are consecutive numbers of one style and one prefix making one item
// "first-last" ("12-14", "iv-vi", "A-3-A-5"), the label of every other
// page an item of its own, two consecutive ones too.
//
// A label reads as a prefix and a number in a style:
// - decimal: the label ends in ASCII digits; the number is that run of
//   digits from its first one other than '0' (from its last digit when all
//   are '0'), and the prefix all before it, leading zeros included, so that
//   "A-3" is "A-" and 3, "007" is "00" and 7; a PDF numbering writes no
//   leading zeros of its own, so "09" and "10" (prefixes "0" and "") are
//   not consecutive, while "007", "008", "009" are.
// - lower or upper roman: the label ends in a run of ASCII letters, all of
//   one case, that is a canonical roman numeral (roman_numeral.h); the
//   prefix is all before that run, so that a prefix ends in a byte other
//   than a letter ("A-iv" is "A-" and 4; "Aiv" is no number). A run of
//   letters is a numeral whatever its length: "C" alone is roman 100. Of
//   the letter labels of appendices ("A", "B", "C", "D") only some read
//   as numerals, and no two single letters are consecutive numbers, so
//   they never make a run.
// - none: every other label (empty, "Appendix", "A", "iiii", "Xiv", a run
//   of more than 18 digits); it is in no run.
// A run never crosses a change of style or prefix: "iii", "1", "2" is
// three items; equal labels on two pages are not consecutive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace locatrix {

enum class LabelStyle : std::uint8_t { none, decimal, lower_roman, upper_roman };

// A label read as a prefix and a number; under LabelStyle::none the prefix
// is the whole label and the number 0.
struct PageLabel {
  std::string_view prefix;
  LabelStyle style = LabelStyle::none;
  std::uint64_t number = 0;
};

// `label` read as a prefix and a number in its style; the prefix is a part
// of `label`.
PageLabel read_page_label(std::string_view label);

// True when `after` is the label of the page after one labelled `before`
// in a numbering: the same style other than none, the same prefix, and the
// number one more.
bool is_next_label(const PageLabel& before, const PageLabel& after);

// The pages of an entry taken one after another: the labels of the run
// that is not yet an item.
struct LabelRun {
  std::string first;  // the label of the run's first page
  std::string last;   // the label of its last page, when it has two or more
  std::size_t pages = 0;
};

// True when `label` is that of the page after the last of `run`, which
// holds a page.
bool continues_run(const LabelRun& run, std::string_view label);

// Takes `label`, the label of the entry's next page, onto `run`: as its
// last when it continues the run, else as the first of a new run, after
// end(run) on the run it ends (which may hold no page).
template <class End>
void add_to_label_run(LabelRun& run, std::string_view label, End&& end) {
  if (continues_run(run, label)) {
    run.last = label;
    ++run.pages;
    return;
  }
  end(run);
  run.first = label;
  run.last.clear();
  run.pages = 1;
}

// Takes the label of the entry's next page; appends to `items` the items
// that it completes, each once.
void add_page_label(LabelRun& run, std::string_view label, std::vector<std::string>& items);

// Appends to `items` the items of what `run` holds at the entry's end, and
// empties it for the next entry.
void end_page_labels(LabelRun& run, std::vector<std::string>& items);

// The items of an entry whose pages have `labels`, in order. Example:
// "ii", "iii", "iv", "1", "2", "7", "8", "9" gives "ii-iv", "1", "2", "7-9".
std::vector<std::string> page_label_items(std::span<const std::string_view> labels);

}  // namespace locatrix
