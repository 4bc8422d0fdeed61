#include "index/index_writer.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

namespace locatrix {
namespace {

constexpr std::string_view LINE_END = "\r\n";
constexpr std::string_view ROW_INDENT = "   ";
constexpr std::string_view NUMBER_SEPARATOR = ", ";
constexpr std::string_view NOT_FOUND = "[not found]";

void write_out(IndexWriter& index, const char* data, std::size_t length) {
  while (length > 0 && !index.failed) {
    const ssize_t n = ::write(index.file.fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      index.failed = true;
      break;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void flush(IndexWriter& index) {
  write_out(index, index.buffer.get(), index.used);
  index.used = 0;
}

void put(IndexWriter& index, const char* data, std::size_t length) {
  if (index.failed) return;
  if (index.used + length > INDEX_BUFFER_SIZE) {
    flush(index);
    if (length > INDEX_BUFFER_SIZE) {
      write_out(index, data, length);
      return;
    }
  }
  std::memcpy(index.buffer.get() + index.used, data, length);
  index.used += length;
}

void put(IndexWriter& index, std::string_view text) { put(index, text.data(), text.size()); }

void put_stamp(IndexWriter& index, const std::array<char, 8>& stamp) {
  put(index, stamp.data(), stamp.size());
}

}  // namespace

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
  index.failed = index.file.fd < 0;
  if (!index.failed) index.buffer = std::make_unique<char[]>(INDEX_BUFFER_SIZE);
  return index;
}

}  // namespace

IndexWriter index_on_fd(int fd) {
  IndexFile file;
  file.fd = fd;
  return writer_on(std::move(file));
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

void begin_entry(IndexWriter& index, const char* word) {
  put(index, LINE_END);
  put(index, LINE_END);
  put(index, word);
  put(index, ":");
  put(index, LINE_END);
  put(index, ROW_INDENT);
  index.row_count = 0;
  index.entry_found = false;
}

void add_line_number(IndexWriter& index, std::uint64_t line) {
  if (index.row_count > 0) put(index, NUMBER_SEPARATOR);
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, line).ptr;
  put(index, digits, static_cast<std::size_t>(end - digits));
  index.entry_found = true;
  if (++index.row_count == NUMBERS_PER_ROW) {
    index.row_count = 0;
    put(index, LINE_END);
    put(index, ROW_INDENT);
  }
}

void end_entry(IndexWriter& index) {
  if (!index.entry_found) put(index, NOT_FOUND);
}

bool finish_index(IndexWriter& index) {
  if (index.file.fd < 0) return false;
  flush(index);
  if (!index.failed && commit_index_file(index.file)) return true;
  discard_index(index);
  return false;
}

void discard_index(IndexWriter& index) {
  index.failed = true;
  index.used = 0;
  discard_index_file(index.file);
}

}  // namespace locatrix
