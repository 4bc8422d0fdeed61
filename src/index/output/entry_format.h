// The text of an index: its header and its entries, formatted into a
// ByteBuffer. Where the bytes go next is the caller's business.
//
// Every line end is CR LF. The text holds a header, then one entry per word:
//
//   Index source: doc.txt
//   Compiled on:  03/15/94  09:05:07
//   <empty line>
//   <empty line>
//   <empty line>
//   cat:
//      1, 3
//
// Line numbers stand NUMBERS_PER_ROW to a row after three blanks, separated
// by ", "; an entry without any says "[not found]". Nothing follows the last
// entry, not even a line end. In the ranges style three or more consecutive
// numbers are one item "first-last" of the row ("12-15"); two stay two
// items ("12, 13").
//
// An entry is formatted in steps, begin_entry, add_line_numbers, end_entry,
// and may be spread over several buffers: what the entry has written so far
// travels in its EntryFormat, not in the buffer. Each step writes only into
// the room the buffer has: the text steps write all or nothing, the line
// numbers as many as fit. In the ranges style the run of consecutive numbers
// still open is held in the EntryFormat until a gap or end_entry shows where
// it ends, so the text is the same however the numbers are cut into calls
// and buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "index/output/byte_buffer.h"
#include "index/output/stamp.h"

namespace locatrix {

inline constexpr int NUMBERS_PER_ROW = 7;

// The most bytes one line number adds: separator, digits, row break.
inline constexpr std::size_t MAX_NUMBER_BYTES = 2 + 20 + 5;

// Eight characters: two digits of each field, units and tens, joined by
// `separator`. Example: (3, 15, 94, '/') gives "03/15/94".
std::array<char, 8> format_stamp(int first, int second, int third, char separator);

// What an entry has written so far, and its style.
struct EntryFormat {
  int row_count = 0;    // items on the current row
  bool found = false;   // the entry has a number
  bool ranges = false;  // the ranges style; set before begin_entry, which keeps it
  bool held = false;    // ranges: a run first..last is taken but not written
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// Bytes of the header naming `document_name`.
std::size_t header_bytes(std::string_view document_name);

// Writes the header; false, with nothing written, when `out` has less room
// than header_bytes.
bool format_header(ByteBuffer& out, std::string_view document_name, const Stamp& when);

// Bytes of the opening of the entry of `word`.
std::size_t opening_bytes(std::string_view word);

// Opens the entry of `word`, which is written as given, and starts `entry`
// afresh in its style; false, with nothing written, when `out` has less
// room than opening_bytes.
bool begin_entry(EntryFormat& entry, ByteBuffer& out, std::string_view word);

// The most bytes the held run of the ranges style takes when written: two
// numbers as two items.
inline constexpr std::size_t MAX_HELD_BYTES = 2 * MAX_NUMBER_BYTES;

// Adds the first of the `count` line numbers to the entry, in the given
// order, as many as the room of `out` takes (MAX_NUMBER_BYTES a number);
// gives how many. In the ranges style the numbers come in ascending order;
// a number that goes on the held run is always taken, one that ends it is
// taken while the room holds MAX_HELD_BYTES; a call writes at most
// (count + 1) * MAX_NUMBER_BYTES bytes.
std::size_t add_line_numbers(EntryFormat& entry, ByteBuffer& out, const std::uint64_t* lines,
                             std::size_t count);

// The bytes add_line_numbers would write for all `count` numbers in one
// call, given room enough, advancing `entry` as that call would: an entry
// measured step by step, from opening_bytes to closing_bytes, is as long as
// it is when formatted, however its numbers are cut into calls.
std::size_t measure_line_numbers(EntryFormat& entry, const std::uint64_t* lines, std::size_t count);

// The bytes of an item of `text_bytes` bytes in place of a number at place
// `row_count` of its row, with its separator and row break, advancing
// `row_count` as add_line_numbers would.
std::size_t text_item_bytes(int& row_count, std::size_t text_bytes);

// Writes an item in place of a number, after the separator or before the
// row break its place asks for, advancing `row_count`: `first`, or
// "first-last" when `last` is not empty. The caller has made room for
// text_item_bytes of it.
void put_text_item(ByteBuffer& out, int& row_count, std::string_view first,
                   std::string_view last = {});

// The most bytes end_entry writes: "[not found]" or the held run.
inline constexpr std::size_t CLOSING_BYTES = MAX_HELD_BYTES;

// Whether end_entry has anything to write.
bool has_closing(const EntryFormat& entry);

// The bytes end_entry writes for `entry`.
std::size_t closing_bytes(const EntryFormat& entry);

// Closes the entry, with "[not found]" when it has no number and with the
// held run in the ranges style; false, with nothing written, when `out` has
// less room than that needs.
bool end_entry(const EntryFormat& entry, ByteBuffer& out);

}  // namespace locatrix
