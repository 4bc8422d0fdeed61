// The numbers of a book index's searches, from the look-ups of the run to
// the writing of the book: each word's numbers as the run hands them on
// (output/entry_stage.h), in words-file order, kept as a list of its own
// in a spill of numbers (book_spill.h), and each list's size in a spill of
// sizes, one varint per word (0: no numbers); the lists read back, and
// the union of several of them, in ascending order, each number once.
//
// A list is its numbers' varints (hits/varint.h): the first number, then
// the gap from each to the next. The union of more than
// MAX_NUMBER_LISTS lists first merges them, MAX_NUMBER_LISTS at a time,
// into lists appended to the spill, so that its readers stay few.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "index/book/book_spill.h"

namespace locatrix {

// Lists merged at once.
inline constexpr std::size_t MAX_NUMBER_LISTS = 64;

// The stage that keeps the lists: EntryStage<NumberLists> in a run.
struct NumberLists {
  BookSpill* spill = nullptr;  // of the numbers
  BookSpill* sizes = nullptr;  // of each word's list
  std::uint64_t words = 0;     // words begun
  std::uint64_t list_start = 0;
  std::uint64_t last = 0;  // the last number of the list being written

  // The next word begins (the one before, if any, has all its numbers).
  void word(std::string_view word);
  // The current word's next numbers, ascending.
  void numbers(const std::uint64_t* numbers, std::size_t count);
};

// Ends the last word's list.
void end_number_lists(NumberLists& lists);

// A list in the spill of numbers.
struct NumberList {
  std::uint64_t at = 0;
  std::uint64_t size = 0;  // bytes; 0: no numbers
};

// The union of lists, read back in ascending order.
struct NumberMerge {
  struct Input {
    SpillReader reader;
    std::uint64_t value = 0;  // its current number
  };
  std::vector<Input> inputs;
  std::vector<std::size_t> heap;  // the inputs with a current number, the least first
  bool started = false;
  std::uint64_t last = 0;  // the number given last
  bool failed = false;     // a read failed, or a list was not one
};

// Starts the union of `lists` of `spill` into `merge`, its readers taking
// at most `read_share` bytes; more than MAX_NUMBER_LISTS lists are first
// merged into lists appended to `spill`. False when that failed.
bool start_number_merge(BookSpill& spill, std::vector<NumberList> lists, std::size_t read_share,
                        NumberMerge& merge);

// The next number of the union; false after the last, and when a read
// failed (`failed` then tells).
bool next_merged_number(NumberMerge& merge, std::uint64_t& number);

}  // namespace locatrix
