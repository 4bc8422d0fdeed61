// A line of a book index's concordance as the run carries it from the
// first reading of the words file to the writing of the book: its
// heading's key and letter group (heading_collation.h), its place, the
// look-up that took its search, its heading's levels, its cross-references
// and its search as typed; and, once its look-up is done, where its
// numbers stand (number_lists.h). Its bytes are the encoding in which it
// is spilled and sorted.
//
// The encoding: varints (hits/varint.h), bytes and counted byte strings,
// in this order: the key, the place (eight bytes, low first, so that it is
// set in an encoding made before the place is known), the look-up, the levels, the "see"
// and "see also" targets, the search, the group's key, label and whether
// it is the symbols'; then the numbers' part: their offset, their size and
// their cuts. The key and the place come first, so that a sort reads them
// without the rest; the numbers' part comes last, so that it is appended
// to the encoding of a line read before its look-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/book/number_lists.h"

namespace locatrix {

// The look-up of a line that was not searched (a "see" line, or a search
// that can find nothing).
inline constexpr std::uint8_t NO_LOOKUP = 0;

struct HeadingRecord {
  std::string key;
  std::uint64_t place = 0;          // the line's place among the concordance's entries, from 0
  std::uint8_t lookup = NO_LOOKUP;  // NO_LOOKUP, or 1 + which of the run's look-ups took it
  std::vector<std::string> levels;
  std::vector<std::string> see;
  std::vector<std::string> see_also;
  std::string search;  // as typed, when it was searched
  std::string group_key;
  std::string group_label;
  bool group_symbols = false;
  NumberList numbers;  // none: size 0
  std::vector<NumberCut> cuts;
};

// Appends the encoding of `record` without its numbers' part to `out`.
void encode_line(const HeadingRecord& record, std::string& out);

// Sets the place of the encoding `bytes` (made by encode_line) to `place`.
void set_record_place(std::string& bytes, std::uint64_t place);

// The offset of the place in the encoding of `record` by encode_line.
std::size_t record_place_offset(const HeadingRecord& record);

// Writes `place` into the eight bytes at `at`, the place of an encoding
// (record_place_offset).
void write_record_place(char* at, std::uint64_t place);

// Appends the numbers' part of `record` to `out`.
void encode_numbers(const NumberList& numbers, const std::vector<NumberCut>& cuts,
                    std::string& out);

// Decodes the whole encoding `bytes` into `record`; false when it is not
// one.
bool decode_record(std::string_view bytes, HeadingRecord& record);

// The key and the place of the encoded record `bytes`; false when it is
// not one.
bool record_order(std::string_view bytes, std::string_view& key, std::uint64_t& place);

// The look-up of the encoding `bytes` of a line; false when it is not one.
bool record_lookup(std::string_view bytes, std::uint8_t& lookup);

// True when the record with key `a_key` and place `a_place` comes before
// the other: by key as byte strings, then by place.
inline bool record_before(std::string_view a_key, std::uint64_t a_place, std::string_view b_key,
                          std::uint64_t b_place) {
  const int order = a_key.compare(b_key);
  return order < 0 || (order == 0 && a_place < b_place);
}

}  // namespace locatrix
