#include "index/output/entry_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace locatrix {
namespace {

constexpr std::string_view LINE_END = "\r\n";
constexpr std::string_view NUMBER_SEPARATOR = ", ";
constexpr std::string_view NOT_FOUND = "[not found]";
constexpr std::string_view ROW_BREAK = "\r\n   ";  // a line end, then the next row's indent
constexpr std::string_view SOURCE_LABEL = "Index source: ";
constexpr std::string_view STAMP_LABEL = "Compiled on:  ";
constexpr std::string_view STAMP_GAP = "  ";
// An entry's opening: an empty line, the word, then WORD_END, which ends
// its line and starts the first row.
constexpr std::string_view ENTRY_START = "\r\n\r\n";
constexpr std::string_view WORD_END = ":\r\n   ";

constexpr std::size_t MAX_DIGITS = 20;
static_assert(MAX_NUMBER_BYTES == NUMBER_SEPARATOR.size() + MAX_DIGITS + ROW_BREAK.size());
static_assert(CLOSING_BYTES >= NOT_FOUND.size());
// A range item: separator, digits, dash, digits, row break.
static_assert(MAX_HELD_BYTES >= NUMBER_SEPARATOR.size() + 2 * MAX_DIGITS + 1 + ROW_BREAK.size());

// The stamp line's bytes after its label: date, gap, time, line end.
constexpr std::size_t STAMP_BYTES = 8 + STAMP_GAP.size() + 8 + LINE_END.size();

// Appends `text`, for which the caller has made room.
void put(ByteBuffer& out, std::string_view text) {
  std::memcpy(out.bytes.get() + out.used, text.data(), text.size());
  out.used += text.size();
}

void put_stamp(ByteBuffer& out, const std::array<char, 8>& stamp) {
  put(out, std::string_view(stamp.data(), stamp.size()));
}

// "00" to "99", for writing decimals two digits at a time.
constexpr std::array<char, 200> DIGIT_PAIRS = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Digits of `value` in decimal, without leading zeros; below 10^8
// without a branch.
int decimal_digits(std::uint64_t value) {
  int digits = 0;
  for (; value >= 100000000; value /= 100000000) digits += 8;
  return digits + 1 + int{value >= 10} + int{value >= 100} + int{value >= 1000} +
         int{value >= 10000} + int{value >= 100000} + int{value >= 1000000} +
         int{value >= 10000000};
}

// Writes `value` (below 10^8) in decimal, without leading zeros, at `out`
// and gives the end; stores eight bytes, those after the digits undefined.
inline char* put_short_decimal(char* out, std::uint32_t value) {
  // Eight digits, one a byte, the first in the lowest: the four-digit
  // halves in 32-bit lanes, split into pairs in 16-bit lanes, then into
  // digits, each lane's division by 100 or 10 a multiply and a shift.
  const std::uint64_t halves = std::uint64_t{value / 10000} | std::uint64_t{value % 10000} << 32;
  const std::uint64_t hundreds = (halves * 10486 >> 20) & 0x0000007F0000007F;
  const std::uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
  const std::uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000F;
  const std::uint64_t digits = tens | (pairs - tens * 10) << 8;
  // The leading zeros are the low bytes; the last digit is always written.
  const auto skipped = static_cast<unsigned>(std::countr_zero(digits | std::uint64_t{1} << 56) / 8);
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t word = (digits + 0x3030303030303030) >> (8 * skipped);
    std::memcpy(out, &word, 8);
  } else {
    char text[8];
    for (unsigned i = 0; i < 8; ++i) text[i] = static_cast<char>('0' + (digits >> (8 * i) & 0xF));
    std::memcpy(out, text + skipped, 8 - skipped);
  }
  return out + (8 - skipped);
}

// put_decimal of a value of 10^8 or more.
[[gnu::noinline]] char* put_long_decimal(char* out, std::uint64_t value) {
  char* const end = out + decimal_digits(value);
  char* start = end;
  while (value >= 100) {
    const std::size_t pair = static_cast<std::size_t>(value % 100) * 2;
    value /= 100;
    start -= 2;
    start[0] = DIGIT_PAIRS[pair];
    start[1] = DIGIT_PAIRS[pair + 1];
  }
  if (value >= 10) {
    const std::size_t pair = static_cast<std::size_t>(value) * 2;
    start[-2] = DIGIT_PAIRS[pair];
    start[-1] = DIGIT_PAIRS[pair + 1];
  } else {
    start[-1] = static_cast<char>('0' + value);
  }
  return end;
}

// Writes `value` in decimal, without leading zeros, at `out` (MAX_DIGITS
// bytes of room, all of which it may store to) and gives the end.
inline char* put_decimal(char* out, std::uint64_t value) {
  if (value < 100000000) return put_short_decimal(out, static_cast<std::uint32_t>(value));
  return put_long_decimal(out, value);
}

// Writes one item at `end`, after the separator or the row break its place
// asks for, and gives the end: `first`, or "first-last" when `last` differs.
char* put_item(char* end, int& row_count, std::uint64_t first, std::uint64_t last) {
  if (row_count > 0) {
    end[0] = ',';
    end[1] = ' ';
    end += 2;
  }
  end = put_decimal(end, first);
  if (last != first) {
    *end++ = '-';
    end = put_decimal(end, last);
  }
  if (++row_count == NUMBERS_PER_ROW) {
    row_count = 0;
    std::memcpy(end, ROW_BREAK.data(), ROW_BREAK.size());
    end += ROW_BREAK.size();
  }
  return end;
}

// Writes the run first..last of the ranges style: one number, two items,
// or one range.
char* put_run(char* end, int& row_count, std::uint64_t first, std::uint64_t last) {
  if (last - first == 1) {
    end = put_item(end, row_count, first, first);
    return put_item(end, row_count, last, last);
  }
  return put_item(end, row_count, first, last);
}

// The bytes put_item writes for the item.
std::size_t item_bytes(int& row_count, std::uint64_t first, std::uint64_t last) {
  std::size_t bytes = row_count > 0 ? NUMBER_SEPARATOR.size() : 0;
  bytes += static_cast<std::size_t>(decimal_digits(first));
  if (last != first) bytes += 1 + static_cast<std::size_t>(decimal_digits(last));
  if (++row_count == NUMBERS_PER_ROW) {
    row_count = 0;
    bytes += ROW_BREAK.size();
  }
  return bytes;
}

// The bytes put_run writes for the run.
std::size_t run_bytes(int& row_count, std::uint64_t first, std::uint64_t last) {
  if (last - first == 1)
    return item_bytes(row_count, first, first) + item_bytes(row_count, last, last);
  return item_bytes(row_count, first, last);
}

// measure_line_numbers in the ranges style: add_ranged_numbers without a
// limit of room.
std::size_t measure_ranged_numbers(EntryFormat& entry, const std::uint64_t* lines,
                                   std::size_t count) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t line = lines[i];
    if (entry.held && entry.last != UINT64_MAX && line == entry.last + 1) {
      entry.last = line;
      continue;
    }
    if (entry.held) bytes += run_bytes(entry.row_count, entry.first, entry.last);
    entry.held = true;
    entry.found = true;
    entry.first = line;
    entry.last = line;
  }
  return bytes;
}

// add_line_numbers in the ranges style.
std::size_t add_ranged_numbers(EntryFormat& entry, ByteBuffer& out, const std::uint64_t* lines,
                               std::size_t count) {
  char* const start = out.bytes.get() + out.used;
  char* end = start;
  std::size_t room = buffer_room(out);
  std::size_t taken = 0;
  for (; taken < count; ++taken) {
    const std::uint64_t line = lines[taken];
    if (entry.held && entry.last != UINT64_MAX && line == entry.last + 1) {
      entry.last = line;
      continue;
    }
    if (entry.held) {
      if (room < MAX_HELD_BYTES) break;
      char* const before = end;
      end = put_run(end, entry.row_count, entry.first, entry.last);
      room -= static_cast<std::size_t>(end - before);
    }
    entry.held = true;
    entry.found = true;
    entry.first = line;
    entry.last = line;
  }
  out.used += static_cast<std::size_t>(end - start);
  return taken;
}

}  // namespace

std::array<char, 8> format_stamp(int first, int second, int third, char separator) {
  const auto tens = [](int value) { return static_cast<char>('0' + value / 10 % 10); };
  const auto units = [](int value) { return static_cast<char>('0' + value % 10); };
  return {tens(first),   units(first), separator,   tens(second),
          units(second), separator,    tens(third), units(third)};
}

std::size_t header_bytes(std::string_view document_name) {
  return SOURCE_LABEL.size() + document_name.size() + LINE_END.size() + STAMP_LABEL.size() +
         STAMP_BYTES + LINE_END.size();
}

bool format_header(ByteBuffer& out, std::string_view document_name, const Stamp& when) {
  if (buffer_room(out) < header_bytes(document_name)) return false;
  put(out, SOURCE_LABEL);
  put(out, document_name);
  put(out, LINE_END);
  put(out, STAMP_LABEL);
  put_stamp(out, format_stamp(when.month, when.day, when.year - 1900, '/'));
  put(out, STAMP_GAP);
  put_stamp(out, format_stamp(when.hours, when.minutes, when.seconds, ':'));
  put(out, LINE_END);
  put(out, LINE_END);
  return true;
}

std::size_t opening_bytes(std::string_view word) {
  return ENTRY_START.size() + word.size() + WORD_END.size();
}

bool begin_entry(EntryFormat& entry, ByteBuffer& out, std::string_view word) {
  if (buffer_room(out) < opening_bytes(word)) return false;
  char* end = out.bytes.get() + out.used;
  std::memcpy(end, ENTRY_START.data(), ENTRY_START.size());
  end += ENTRY_START.size();
  std::memcpy(end, word.data(), word.size());
  end += word.size();
  std::memcpy(end, WORD_END.data(), WORD_END.size());
  out.used += ENTRY_START.size() + word.size() + WORD_END.size();
  entry = EntryFormat{.ranges = entry.ranges};
  return true;
}

std::size_t add_line_numbers(EntryFormat& entry, ByteBuffer& out, const std::uint64_t* lines,
                             std::size_t count) {
  if (entry.ranges) return add_ranged_numbers(entry, out, lines, count);
  const std::size_t taken = std::min(buffer_room(out) / MAX_NUMBER_BYTES, count);
  if (taken == 0) return 0;
  entry.found = true;
  char* const start = out.bytes.get() + out.used;
  char* end = start;
  int row_count = entry.row_count;
  for (std::size_t i = 0; i < taken; ++i) {
    if (row_count > 0) {
      end[0] = ',';
      end[1] = ' ';
      end += 2;
    }
    end = put_decimal(end, lines[i]);
    if (++row_count == NUMBERS_PER_ROW) {
      row_count = 0;
      std::memcpy(end, ROW_BREAK.data(), ROW_BREAK.size());
      end += ROW_BREAK.size();
    }
  }
  entry.row_count = row_count;
  out.used += static_cast<std::size_t>(end - start);
  return taken;
}

std::size_t measure_line_numbers(EntryFormat& entry, const std::uint64_t* lines,
                                 std::size_t count) {
  if (entry.ranges) return measure_ranged_numbers(entry, lines, count);
  if (count == 0) return 0;
  entry.found = true;
  // The items at places r0 .. r0 + count - 1 of the rows: each but a row's
  // first after a separator, a row break after each seventh.
  constexpr auto per_row = static_cast<std::size_t>(NUMBERS_PER_ROW);
  const auto start = static_cast<std::size_t>(entry.row_count);
  const std::size_t places = start + count;
  const std::size_t row_firsts =
      start == 0 ? (count + per_row - 1) / per_row : (places - 1) / per_row;
  std::size_t bytes =
      (count - row_firsts) * NUMBER_SEPARATOR.size() + places / per_row * ROW_BREAK.size();
  for (std::size_t i = 0; i < count; ++i) {
    bytes += static_cast<std::size_t>(decimal_digits(lines[i]));
  }
  entry.row_count = static_cast<int>(places % per_row);
  return bytes;
}

std::size_t text_item_bytes(int& row_count, std::size_t text_bytes) {
  std::size_t bytes = row_count > 0 ? NUMBER_SEPARATOR.size() : 0;
  bytes += text_bytes;
  if (++row_count == NUMBERS_PER_ROW) {
    row_count = 0;
    bytes += ROW_BREAK.size();
  }
  return bytes;
}

void put_text_item(ByteBuffer& out, int& row_count, std::string_view first, std::string_view last) {
  if (row_count > 0) put(out, NUMBER_SEPARATOR);
  put(out, first);
  if (!last.empty()) {
    put(out, "-");
    put(out, last);
  }
  if (++row_count == NUMBERS_PER_ROW) {
    row_count = 0;
    put(out, ROW_BREAK);
  }
}

std::size_t closing_bytes(const EntryFormat& entry) {
  if (entry.held) {
    int row_count = entry.row_count;
    return run_bytes(row_count, entry.first, entry.last);
  }
  return entry.found ? 0 : NOT_FOUND.size();
}

bool has_closing(const EntryFormat& entry) { return !entry.found || entry.held; }

bool end_entry(const EntryFormat& entry, ByteBuffer& out) {
  if (entry.held) {
    // Formatted aside: put_decimal stores past the digits it writes.
    int row_count = entry.row_count;
    char run[MAX_HELD_BYTES];
    const auto bytes =
        static_cast<std::size_t>(put_run(run, row_count, entry.first, entry.last) - run);
    if (buffer_room(out) < bytes) return false;
    std::memcpy(out.bytes.get() + out.used, run, bytes);
    out.used += bytes;
    return true;
  }
  if (entry.found) return true;
  if (buffer_room(out) < NOT_FOUND.size()) return false;
  put(out, NOT_FOUND);
  return true;
}

}  // namespace locatrix
