// A line of a book index's concordance as the run carries it from the
// first reading of the words file to the writing of the book: its
// heading's key (heading_collation.h), its place, the look-up that took its
// search and where that look-up's numbers for it stand, its heading's
// levels, its cross-references and its search as typed; and its bytes,
// the encoding in which it is spilled and sorted.
//
// The encoding: varints (hits/varint.h) and counted byte strings, in
// this order: the key, the place, the look-up, the numbers' offset and
// size, the levels, the "see" and "see also" targets, the search. The key
// and the place come first, so that a sort reads them without the rest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace locatrix {

// The look-up of a line that was not searched (a "see" line, or a search
// that can find nothing).
inline constexpr std::uint8_t NO_LOOKUP = 0;

struct HeadingRecord {
  std::string key;
  std::uint64_t place = 0;          // the line's place among the concordance's entries, from 0
  std::uint8_t lookup = NO_LOOKUP;  // NO_LOOKUP, or 1 + which of the run's look-ups took it
  std::uint64_t numbers_at = 0;     // offset of its numbers in the spill of numbers
  std::uint64_t numbers_size = 0;   // their bytes; 0: none
  std::vector<std::string> levels;
  std::vector<std::string> see;
  std::vector<std::string> see_also;
  std::string search;  // as typed, when it was searched
};

// Appends the encoding of `record` to `out`.
void encode_record(const HeadingRecord& record, std::string& out);

// Decodes the encoding `bytes` into `record`; false when it is not one.
bool decode_record(std::string_view bytes, HeadingRecord& record);

// The key and the place of the encoded record `bytes`; false when it is
// not one.
bool record_order(std::string_view bytes, std::string_view& key, std::uint64_t& place);

// True when the record with key `a_key` and place `a_place` comes before
// the other: by key as byte strings, then by place.
inline bool record_before(std::string_view a_key, std::uint64_t a_place, std::string_view b_key,
                          std::uint64_t b_place) {
  const int order = a_key.compare(b_key);
  return order < 0 || (order == 0 && a_place < b_place);
}

}  // namespace locatrix
