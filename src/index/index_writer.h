// The index file: its format, its buffer and its write errors.
//
// Every line end is CR LF. The file holds a header, then one entry per word:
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
// entry, not even a line end. After the first failed write nothing more is
// written; finish_index reports it. The file itself, and how it replaces an
// earlier index only when complete, is index_file.h's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "index/index_file.h"

namespace locatrix {

inline constexpr int NUMBERS_PER_ROW = 7;

// Bytes collected before one write(2) to the index file.
inline constexpr std::size_t INDEX_BUFFER_SIZE = std::size_t{256} * 1024;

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

// Move-only; destroying it before finish_index discards the index.
struct IndexWriter {
  IndexFile file;
  std::unique_ptr<char[]> buffer;
  std::size_t used = 0;
  std::size_t capacity = INDEX_BUFFER_SIZE;  // of `buffer`
  std::uint64_t written = 0;                 // bytes written to the file
  std::uint64_t written_back = 0;            // of those, handed to the disk
  bool failed = false;                       // a write failed, or the file could not be created
  int row_count = 0;                         // numbers on the current row
  bool entry_found = false;                  // the current entry has a number
};

// Opens the index file `name` as open_index_file does: a replacement that
// takes the name only when finish_index succeeds, or the file itself. A new
// file has read and write permission (less the umask). `failed` is set when
// there is no file to write.
IndexWriter create_index(const char* name);

// Wraps an open descriptor, written in place, which the writer then owns.
IndexWriter index_on_fd(int fd);

// A writer that only formats into a buffer of `capacity` bytes, for
// append_buffered; failed when there is no memory for it. The buffer must
// never fill: callers keep buffer_room above what one call adds.
IndexWriter index_in_memory(std::size_t capacity);

// Bytes the buffer can take before it must be written.
std::size_t buffer_room(const IndexWriter& index);

// Moves what `from` has buffered to the end of `index` and empties `from`.
void append_buffered(IndexWriter& index, IndexWriter& from);

void write_header(IndexWriter& index, const char* document_name, const Stamp& when);

// Opens the entry of `word`, which is written as given.
void begin_entry(IndexWriter& index, std::string_view word);

// Adds one line number to the current entry.
void add_line_number(IndexWriter& index, std::uint64_t line);

// Adds `count` line numbers to the current entry, in the given order.
void add_line_numbers(IndexWriter& index, const std::uint64_t* lines, std::size_t count);

// Closes the current entry, with "[not found]" when it has no number.
void end_entry(IndexWriter& index);

// Flushes the buffer and puts the index in place (commit_index_file); true
// when every write, the flush and the commit succeeded. On failure the
// index is discarded.
bool finish_index(IndexWriter& index);

// Drops the index: a replacement goes and the earlier index stays; a file
// written in place keeps what reached it.
void discard_index(IndexWriter& index);

}  // namespace locatrix
