// Bytes a book index writes once and reads back later (the lines of its
// concordance, their numbers, their sorted runs): held in memory while
// they fit the spill's `hold` bytes, and beyond that written, `hold` bytes
// at a time, to an unnamed file (sys/temp_file.h) that vanishes with the
// spill, where the hits of a batch spill too.
//
// Appending goes on after a failed write or a file that cannot be made,
// but adds nothing: the spill is `failed` from then on, and whoever
// relies on it checks that before the bytes are read back. Bytes are read
// back by their offset from the spill's start, whether they are in the
// file or still held, also while more are appended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sys/io.h"

namespace locatrix {

// The bytes a spill holds before it writes them out, and a reader's block.
inline constexpr std::size_t SPILL_BLOCK = std::size_t{64} * 1024;

struct BookSpill {
  std::size_t hold = SPILL_BLOCK;   // bytes held before they are written out, at least 1
  std::vector<unsigned char> held;  // bytes [written, written + held.size())
  UniqueFd fd;                      // once bytes are written out
  std::uint64_t written = 0;        // bytes in the file
  bool failed = false;              // a write failed, or the file could not be made
};

// Bytes appended so far.
inline std::uint64_t spill_size(const BookSpill& spill) {
  return spill.written + spill.held.size();
}

// Writes the bytes held out to the file, made when there is none.
void write_out_spill(BookSpill& spill);

// Appends one byte.
inline void put_spill_byte(BookSpill& spill, unsigned char byte) {
  spill.held.push_back(byte);
  if (spill.held.size() >= spill.hold) write_out_spill(spill);
}

// Appends `bytes`.
void append_spill(BookSpill& spill, std::string_view bytes);

// A sink for put_varint (hits/varint.h) that appends to a spill.
struct SpillSink {
  BookSpill& spill;
  void put(unsigned char byte) { put_spill_byte(spill, byte); }
};

// Writes every byte out and gives the spill's file, positioned anywhere,
// leaving the spill empty; none when it failed.
UniqueFd take_spill_file(BookSpill& spill);

// Reads the `length` bytes from `offset` into `out`; false when they are
// not all in the spill or a read of its file failed.
bool read_spill(const BookSpill& spill, std::uint64_t offset, unsigned char* out,
                std::size_t length);

// Bytes [at, end) of a spill read in order, a block at a time.
struct SpillReader {
  const BookSpill* spill = nullptr;
  std::uint64_t at = 0;   // of the next byte to fetch into the block
  std::uint64_t end = 0;  // of the range
  std::vector<unsigned char> block;
  std::size_t pos = 0;  // next byte of the block
  std::size_t len = 0;  // bytes in the block
  bool failed = false;  // a read failed, or a value ran past the range's end
};

// A reader of bytes [begin, end) of `spill`, with a block of `block_size`
// bytes (at least MAX_VARINT_BYTES).
SpillReader read_spill_range(const BookSpill& spill, std::uint64_t begin, std::uint64_t end,
                             std::size_t block_size = SPILL_BLOCK);

// Makes `reader` read bytes [begin, end) of `spill` as read_spill_range
// would, keeping its block's room.
void restart_spill_reader(SpillReader& reader, const BookSpill& spill, std::uint64_t begin,
                          std::uint64_t end, std::size_t block_size = SPILL_BLOCK);

// True when every byte of the range has been taken.
inline bool reader_done(const SpillReader& reader) {
  return reader.pos == reader.len && reader.at == reader.end;
}

// Takes the next varint; false, and the reader failed, when there is none
// whole before the range's end or a read failed.
bool next_spill_varint(SpillReader& reader, std::uint64_t& value);

// Takes the next `length` bytes into `out` (replacing what it held); false
// as next_spill_varint.
bool next_spill_bytes(SpillReader& reader, std::size_t length, std::string& out);

}  // namespace locatrix
