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
// entry, not even a line end.
//
// An entry is formatted in steps, begin_entry, add_line_numbers, end_entry,
// and may be spread over several buffers: what the entry has written so far
// travels in its EntryFormat, not in the buffer. Each step writes only into
// the room the buffer has: the text steps write all or nothing, the line
// numbers as many as fit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "index/output/byte_buffer.h"

namespace locatrix {

inline constexpr int NUMBERS_PER_ROW = 7;

// The most bytes one line number adds: separator, digits, row break.
inline constexpr std::size_t MAX_NUMBER_BYTES = 2 + 20 + 5;

// The local date and time taken at program start.
struct Stamp {
  int year = 0;   // e.g. 1994
  int month = 0;  // 1-12
  int day = 0;
  int hours = 0;  // 0-23
  int minutes = 0;
  int seconds = 0;
};

// Eight characters: two digits of each field, units and tens, joined by
// `separator`. Example: (3, 15, 94, '/') gives "03/15/94".
std::array<char, 8> format_stamp(int first, int second, int third, char separator);

// What an entry has written so far.
struct EntryFormat {
  int row_count = 0;   // numbers on the current row
  bool found = false;  // the entry has a number
};

// Bytes of the header naming `document_name`.
std::size_t header_bytes(std::string_view document_name);

// Writes the header; false, with nothing written, when `out` has less room
// than header_bytes.
bool format_header(ByteBuffer& out, std::string_view document_name, const Stamp& when);

// Bytes of the opening of the entry of `word`.
std::size_t opening_bytes(std::string_view word);

// Opens the entry of `word`, which is written as given, and starts `entry`
// afresh; false, with nothing written, when `out` has less room than
// opening_bytes.
bool begin_entry(EntryFormat& entry, ByteBuffer& out, std::string_view word);

// Adds the first of the `count` line numbers to the entry, in the given
// order, as many as the room of `out` takes (MAX_NUMBER_BYTES a number);
// gives how many.
std::size_t add_line_numbers(EntryFormat& entry, ByteBuffer& out, const std::uint64_t* lines,
                             std::size_t count);

// The most bytes end_entry writes.
inline constexpr std::size_t CLOSING_BYTES = 11;

// Closes the entry, with "[not found]" when it has no number; false, with
// nothing written, when `out` has less room than that needs.
bool end_entry(const EntryFormat& entry, ByteBuffer& out);

}  // namespace locatrix
