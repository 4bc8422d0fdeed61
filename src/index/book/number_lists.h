// The numbers of a book index's searches, from the look-ups of the run to
// the writing of the book: each word's numbers as the run hands them on
// (output/entry_stage.h), in words-file order, kept as a list of its own
// in a spill of numbers (book_spill.h), and what is known of each list in
// a spill of sizes, word after word: its size (0: no numbers) and its
// cuts; the lists read back, and the union of several of them, in
// ascending order, each number once.
//
// A list is its numbers' varints (hits/varint.h): the first number, then
// the gap from each to the next. A cut stands before every
// LIST_CUT_NUMBERS-th number of a list: where that number's varint starts
// and the number before it, so that a long list is read from its cuts by
// several threads. The union of more than MAX_NUMBER_LISTS lists first
// merges them, MAX_NUMBER_LISTS at a time, into lists appended to the
// spill, so that its readers stay few.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "index/book/book_spill.h"

namespace locatrix {

// Lists merged at once.
inline constexpr std::size_t MAX_NUMBER_LISTS = 64;

// Numbers of a list between two cuts.
inline constexpr std::uint64_t LIST_CUT_NUMBERS = 16384;

// A cut of a list: the offset of a number's varint from the list's start,
// and the number before it.
struct NumberCut {
  std::uint64_t at = 0;
  std::uint64_t before = 0;
};

// The stage that keeps the lists: EntryStage<NumberLists> in a run.
struct NumberLists {
  BookSpill* spill = nullptr;  // of the numbers
  BookSpill* sizes = nullptr;  // of each word's list
  std::uint64_t words = 0;     // words begun
  std::uint64_t list_start = 0;
  std::uint64_t last = 0;       // the last number of the list being written
  std::uint64_t in_list = 0;    // its numbers so far
  std::vector<NumberCut> cuts;  // its cuts so far

  // The next word begins (the one before, if any, has all its numbers).
  void word(std::string_view word);
  // The current word's next numbers, ascending.
  void numbers(const std::uint64_t* numbers, std::size_t count);
};

// Ends the last word's list.
void end_number_lists(NumberLists& lists);

// Reads what the spill of sizes holds of the next list into `size` and
// `cuts`; false when it is not there.
bool next_list_size(SpillReader& sizes, std::uint64_t& size, std::vector<NumberCut>& cuts);

// A list in the spill of numbers, or its part from a cut.
struct NumberList {
  std::uint64_t at = 0;
  std::uint64_t size = 0;  // bytes; 0: no numbers
  std::uint64_t base = 0;  // the number before its first: 0, or a cut's
};

// The union of lists, read back in ascending order.
struct NumberMerge {
  struct Input {
    SpillReader reader;
    std::uint64_t value = 0;  // its current number
  };
  std::vector<Input> inputs;  // the first `used` of them; the others keep their room
  std::size_t used = 0;
  std::vector<std::size_t> heap;  // the inputs with a current number, the least first
  bool started = false;
  std::uint64_t last = 0;  // the number given last
  bool failed = false;     // a read failed, or a list was not one
};

// Merges `lists` of `spill`, MAX_NUMBER_LISTS at a time, into lists
// appended to it, until at most MAX_NUMBER_LISTS are left in `lists`,
// their readers taking at most `read_share` bytes; false when a list
// could not be read or the spill failed.
bool reduce_number_lists(BookSpill& spill, std::vector<NumberList>& lists, std::size_t read_share);

// Starts the union of `lists` of `spill` into `merge`, at most
// MAX_NUMBER_LISTS of them, its readers taking at most `read_share`
// bytes, in the room an earlier union left in `merge`. False when the
// first numbers could not be read.
bool start_number_merge(const BookSpill& spill, const std::vector<NumberList>& lists,
                        std::size_t read_share, NumberMerge& merge);

// The next number of the union; false after the last, and when a read
// failed (`failed` then tells).
bool next_merged_number(NumberMerge& merge, std::uint64_t& number);

}  // namespace locatrix
