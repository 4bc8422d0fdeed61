/*
 * Formats the header and the entries into a memory buffer and hands its bytes to the file when the
 * next piece no longer fits. Text goes through put, while line numbers are formatted straight into
 * the buffer; both stop once `failed` is set, so a caller may leave errors to finish_index. The
 * order is the header, then begin_entry, the numbers and end_entry for a word, and finish_index
 * last. The row position and the found flag live in the writer from begin_entry to end_entry, so
 * entries cannot be interleaved on one writer.
 */
#include "index/index_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace locatrix {
namespace {

constexpr std::string_view LINE_END = "\r\n";
constexpr std::string_view ROW_INDENT = "   ";
constexpr std::string_view NUMBER_SEPARATOR = ", ";
constexpr std::string_view NOT_FOUND = "[not found]";
constexpr std::string_view ROW_BREAK = "\r\n   ";  // LINE_END, then ROW_INDENT

// The most one line number adds: separator, digits, row break.
constexpr std::size_t MAX_DIGITS = 20;
// 2 + 20 + 5 = 27 bytes; 20 digits hold the largest 64-bit number.
constexpr std::size_t MAX_NUMBER_BYTES = NUMBER_SEPARATOR.size() + MAX_DIGITS + ROW_BREAK.size();

// Bytes of a replacement index after which its writing back to disk is
// started, so that the sync before it takes the name finds little to do.
constexpr std::uint64_t WRITEBACK_STEP = std::uint64_t{1} << 20;

void write_out(IndexWriter& index, const char* data, std::size_t length) {
  if (index.failed) return;
  if (!write_all(index.file.fd.get(), data, length)) {
    index.failed = true;
    return;
  }
  // Counts successful writes alone, so the range given to sync_file_range below is made of bytes
  // the file has.
  index.written += length;
  if (index.file.placement != IndexPlacement::in_place &&
      index.written - index.written_back >= WRITEBACK_STEP) {
    // Only a hint: a failure shows in the sync that commits the file.
    ::sync_file_range(index.file.fd.get(), static_cast<off_t>(index.written_back),
                      static_cast<off_t>(index.written - index.written_back),
                      SYNC_FILE_RANGE_WRITE);
    index.written_back = index.written;
  }
}

// Empties the buffer even when the write fails: those bytes are lost, and `failed` keeps the index
// from being committed.
void flush(IndexWriter& index) {
  write_out(index, index.buffer.get(), index.used);
  index.used = 0;
}

void put(IndexWriter& index, const char* data, std::size_t length) {
  if (index.failed) return;
  // With a capacity of 10 and 6 bytes used, 4 more fit exactly and 5 flush first. A piece of 11 is
  // written directly, after the flush, so that the bytes keep their order.
  if (index.used + length > index.capacity) {
    flush(index);
    if (length > index.capacity) {
      write_out(index, data, length);
      return;
    }
  }
  std::memcpy(index.buffer.get() + index.used, data, length);
  index.used += length;
}

void put(IndexWriter& index, std::string_view text) { put(index, text.data(), text.size()); }

// "00" to "99", for writing decimals two digits at a time.
constexpr std::array<char, 200> DIGIT_PAIRS = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes `value` in decimal, without leading zeros, at `out` (MAX_DIGITS
// bytes of room) and gives the end.
char* put_decimal(char* out, std::uint64_t value) {
  char digits[MAX_DIGITS];
  char* start = digits + MAX_DIGITS;
  while (value >= 100) {
    const std::size_t pair = static_cast<std::size_t>(value % 100) * 2;
    value /= 100;
    start -= 2;
    start[0] = DIGIT_PAIRS[pair];
    start[1] = DIGIT_PAIRS[pair + 1];
  }
  if (value >= 10) {
    const std::size_t pair = static_cast<std::size_t>(value) * 2;
    start -= 2;
    start[0] = DIGIT_PAIRS[pair];
    start[1] = DIGIT_PAIRS[pair + 1];
  } else {
    *--start = static_cast<char>('0' + value);
  }
  const auto length = static_cast<std::size_t>(digits + MAX_DIGITS - start);
  std::memcpy(out, start, length);
  return out + length;
}

void put_stamp(IndexWriter& index, const std::array<char, 8>& stamp) {
  put(index, stamp.data(), stamp.size());
}

}  // namespace

// Keeps the last two digits of each field, so a year passed as 124 gives "24".
std::array<char, 8> format_stamp(int first, int second, int third, char separator) {
  const auto tens = [](int value) { return static_cast<char>('0' + value / 10 % 10); };
  const auto units = [](int value) { return static_cast<char>('0' + value % 10); };
  return {tens(first),   units(first), separator,   tens(second),
          units(second), separator,    tens(third), units(third)};
}

namespace {

IndexWriter writer_on(IndexFile file) {
  IndexWriter index;
  index.file = std::move(file);
  // Without a file no buffer is made, so `failed` must be tested before the buffer is touched.
  index.failed = !index.file.fd.is_open();
  if (!index.failed) index.buffer = std::make_unique_for_overwrite<char[]>(INDEX_BUFFER_SIZE);
  return index;
}

}  // namespace

IndexWriter index_on_fd(int fd) {
  IndexFile file;
  file.fd.reset(fd);
  return writer_on(std::move(file));
}

IndexWriter index_in_memory(std::size_t capacity) {
  IndexWriter index;
  index.capacity = capacity;
  try {
    index.buffer = std::make_unique_for_overwrite<char[]>(capacity);
  } catch (const std::bad_alloc&) {
    index.failed = true;
  }
  return index;
}

std::size_t buffer_room(const IndexWriter& index) { return index.capacity - index.used; }

// Moves bytes but not row_count or entry_found, so an entry must be begun and ended on the same
// writer.
void append_buffered(IndexWriter& index, IndexWriter& from) {
  put(index, from.buffer.get(), from.used);
  from.used = 0;
}

IndexWriter create_index(const char* name) { return writer_on(open_index_file(name)); }

void write_header(IndexWriter& index, const char* document_name, const Stamp& when) {
  put(index, "Index source: ");
  put(index, document_name);
  put(index, LINE_END);
  put(index, "Compiled on:  ");
  put_stamp(index, format_stamp(when.month, when.day, when.year - 1900, '/'));
  put(index, "  ");
  put_stamp(index, format_stamp(when.hours, when.minutes, when.seconds, ':'));
  put(index, LINE_END);
  put(index, LINE_END);
}

// The last row before has no line end of its own: the first LINE_END closes it and the second
// leaves an empty line.
void begin_entry(IndexWriter& index, std::string_view word) {
  put(index, LINE_END);
  put(index, LINE_END);
  put(index, word);
  put(index, ":");
  put(index, LINE_END);
  put(index, ROW_INDENT);
  index.row_count = 0;
  index.entry_found = false;
}

void add_line_number(IndexWriter& index, std::uint64_t line) { add_line_numbers(index, &line, 1); }

void add_line_numbers(IndexWriter& index, const std::uint64_t* lines, std::size_t count) {
  if (count == 0) return;
  index.entry_found = true;
  while (count > 0 && !index.failed) {
    // Counts each number at its worst case, so the loop below needs no bounds check: an empty
    // buffer of 262144 bytes takes 9709 numbers at once. The capacity must be at least
    // MAX_NUMBER_BYTES, or the loop makes no progress.
    std::size_t room = (index.capacity - index.used) / MAX_NUMBER_BYTES;
    if (room == 0) {
      flush(index);
      continue;
    }
    room = std::min(room, count);
    char* const start = index.buffer.get() + index.used;
    char* out = start;
    int row_count = index.row_count;
    for (std::size_t i = 0; i < room; ++i) {
      if (row_count > 0) {
        out[0] = ',';
        out[1] = ' ';
        out += 2;
      }
      out = put_decimal(out, lines[i]);
      // The break follows the seventh number at once, so the eighth starts its row without a
      // separator, and an entry of exactly seven ends with an indented blank row.
      if (++row_count == NUMBERS_PER_ROW) {
        row_count = 0;
        std::memcpy(out, ROW_BREAK.data(), ROW_BREAK.size());
        out += ROW_BREAK.size();
      }
    }
    index.row_count = row_count;
    index.used += static_cast<std::size_t>(out - start);
    lines += room;
    count -= room;
  }
}

void end_entry(IndexWriter& index) {
  if (!index.entry_found) put(index, NOT_FOUND);
}

bool finish_index(IndexWriter& index) {
  if (!index.file.fd.is_open()) return false;
  flush(index);
  // The flush comes first because its failure must prevent the commit.
  if (!index.failed && commit_index_file(index.file)) return true;
  discard_index(index);
  return false;
}

void discard_index(IndexWriter& index) {
  // Makes later calls write nothing, and the bytes still buffered are dropped.
  index.failed = true;
  index.used = 0;
  discard_index_file(index.file);
}

}  // namespace locatrix
