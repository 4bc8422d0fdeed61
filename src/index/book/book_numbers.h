// The numbers of a book index entry as the formats list them: items, one
// per number, or under the ranges style one per run of three or more
// consecutive numbers, "first" to "last". Consecutive is as for page
// labels (output/page_labels.h: one style, one prefix, the number one
// more), which plain decimal line numbers are too; two consecutive numbers
// stay two items. Only the run being gathered is held: its first and last
// number.
#pragma once

#include <string_view>

#include "index/output/page_labels.h"

namespace locatrix {

// One item of an entry's numbers: a number alone (`last` empty), or the
// range `first` to `last`.
struct NumberItem {
  std::string_view first;
  std::string_view last;
};

// An entry's numbers taken one after another.
struct BookNumbers {
  bool ranges = false;  // runs of three or more as one item
  LabelRun run;         // under `ranges`: the run not yet an item
};

// Calls put(item) for the items of what `run` holds.
template <class Put>
void put_run(const LabelRun& run, Put&& put) {
  if (run.pages >= 3) {
    put(NumberItem{run.first, run.last});
    return;
  }
  if (run.pages >= 1) put(NumberItem{run.first, {}});
  if (run.pages == 2) put(NumberItem{run.last, {}});
}

// Takes the entry's next number; calls put(item) for each item it
// completes, in order, each once.
template <class Put>
void add_book_number(BookNumbers& numbers, std::string_view number, Put&& put) {
  if (!numbers.ranges) {
    put(NumberItem{number, {}});
    return;
  }
  add_to_label_run(numbers.run, number, [&](const LabelRun& ended) { put_run(ended, put); });
}

// Ends the entry's numbers: calls put(item) for the items still held, and
// makes `numbers` ready for the next entry.
template <class Put>
void end_book_numbers(BookNumbers& numbers, Put&& put) {
  put_run(numbers.run, put);
  numbers.run.first.clear();
  numbers.run.last.clear();
  numbers.run.pages = 0;
}

}  // namespace locatrix
