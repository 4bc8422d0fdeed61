/*
 * Gathers the index text in one buffer and passes it to the file, with `written` as the offset
 * where the first buffered byte will land. Header, footer, openings and closings ask for their
 * room first and go in whole, while numbers fill what is left and go on after a flush. The first
 * error sets `failed`, which turns the buffered calls into no-ops until finish_index discards the
 * index. Text placed at offsets bypasses the buffer, so placed_text_start empties it first and
 * end_placed_text moves `written` past the span.
 */
#include "index/output/index_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "index/output/listing_format.h"

namespace locatrix {
namespace {

void write_out(IndexWriter& index, const char* data, std::size_t length) {
  if (index.failed) return;
  // A replacement is written at its offsets, since text placed at offsets
  // leaves the file position behind, and it is synced before it takes the
  // name; a file written in place (a pipe, a terminal, the caller's file)
  // is written where it stands and not synced.
  const bool replacement = writes_at_offsets(index);
  const int fd = index.file.fd.get();
  if (!(replacement ? pwrite_all(fd, data, length, index.written) : write_all(fd, data, length))) {
    index.failed = true;
    return;
  }
  // Moves only after a complete write, so that the next pwrite_all lands right behind this text.
  index.written += length;
  if (replacement) note_written(index.sync, fd, index.written);
}

// Empties the buffer even when the write fails: append_buffered and format_into go on filling it
// after a flush without looking at `failed`, and count on the room being there.
void flush(IndexWriter& index) {
  write_out(index, index.buffer.bytes.get(), index.buffer.used);
  index.buffer.used = 0;
}

// Formats `bytes` bytes with format(ByteBuffer&) into the buffer, flushed
// first when they do not fit; text longer than the buffer is formatted
// into a block of its own and written at once.
template <class Format>
void format_into(IndexWriter& index, std::size_t bytes, Format format) {
  if (index.failed) return;
  if (buffer_room(index.buffer) < bytes) flush(index);
  if (bytes <= index.buffer.capacity) {
    format(index.buffer);
    return;
  }
  // Text longer than the capacity is also longer than the room, so the check above has already
  // flushed the buffer and this block lands behind all earlier text.
  ByteBuffer large = make_buffer(bytes);
  if (large.bytes == nullptr) {
    index.failed = true;
    return;
  }
  format(large);
  write_out(index, large.bytes.get(), large.used);
}

IndexWriter writer_on(IndexFile file) {
  IndexWriter index;
  index.file = std::move(file);
  // Without an open file no buffer is allocated; `failed` is then what keeps the append and format
  // calls off the null pointer.
  index.failed = !index.file.fd.is_open();
  if (!index.failed) {
    index.buffer.bytes = std::make_unique_for_overwrite<char[]>(INDEX_BUFFER_SIZE);
    index.buffer.capacity = INDEX_BUFFER_SIZE;
  }
  return index;
}

}  // namespace

IndexWriter index_on_fd(int fd) {
  IndexFile file;
  file.fd.reset(fd);
  return writer_on(std::move(file));
}

IndexWriter create_index(const char* name) { return writer_on(open_index_file(name)); }

void append_buffered(IndexWriter& index, const ByteBuffer& block) {
  if (index.failed) return;
  // With a capacity of 262144 and 200000 bytes used, a block of 100000 causes a flush and is then
  // copied to the start of the buffer; a block of 300000 is written directly after the flush.
  if (index.buffer.used + block.used > index.buffer.capacity) {
    flush(index);
    if (block.used > index.buffer.capacity) {
      write_out(index, block.bytes.get(), block.used);
      return;
    }
  }
  std::memcpy(index.buffer.bytes.get() + index.buffer.used, block.bytes.get(), block.used);
  index.buffer.used += block.used;
}

void append_text(IndexWriter& index, std::string_view text) {
  // Unlike a formatted piece, the text may be split anywhere: 600000 bytes into an empty buffer go
  // as 262144, 262144 and 75712, the last part staying buffered.
  while (!text.empty() && !index.failed) {
    if (buffer_room(index.buffer) == 0) flush(index);
    const std::size_t take = std::min(text.size(), buffer_room(index.buffer));
    std::memcpy(index.buffer.bytes.get() + index.buffer.used, text.data(), take);
    index.buffer.used += take;
    text.remove_prefix(take);
  }
}

void write_header(IndexWriter& index, IndexFormat& format, const char* document_name,
                  const Stamp& when) {
  const std::string_view name = document_name;
  format_into(index, format.header_size(name),
              [&](ByteBuffer& out) { format.put_header(out, name, when); });
}

void write_header(IndexWriter& index, const char* document_name, const Stamp& when) {
  // The style given here has no effect, since neither the size nor the text of the header depends
  // on `ranges`.
  ListingFormat listing(false);
  write_header(index, listing, document_name, when);
}

void write_footer(IndexWriter& index, IndexFormat& format) {
  format_into(index, format.footer_size(), [&](ByteBuffer& out) { format.put_footer(out); });
}

void begin_entry(IndexWriter& index, EntryFormat& entry, std::string_view word) {
  format_into(index, opening_bytes(word), [&](ByteBuffer& out) { begin_entry(entry, out, word); });
}

void add_line_number(IndexWriter& index, EntryFormat& entry, std::uint64_t line) {
  add_line_numbers(index, entry, &line, 1);
}

void add_line_numbers(IndexWriter& index, EntryFormat& entry, const std::uint64_t* lines,
                      std::size_t count) {
  while (count > 0 && !index.failed) {
    const std::size_t taken = add_line_numbers(entry, index.buffer, lines, count);
    // Nothing taken means that the next number does not fit; the same numbers are tried again on
    // the emptied buffer. `entry` keeps its place in the row meanwhile, so a row may straddle two
    // writes.
    if (taken == 0) flush(index);
    lines += taken;
    count -= taken;
  }
}

void end_entry(IndexWriter& index, const EntryFormat& entry) {
  // Checked before asking for room, so that an entry with nothing to close does not flush a nearly
  // full buffer.
  if (!has_closing(entry)) return;
  format_into(index, CLOSING_BYTES, [&](ByteBuffer& out) { end_entry(entry, out); });
}

bool writes_at_offsets(const IndexWriter& index) {
  return index.file.placement != IndexPlacement::in_place;
}

// The offset holds only if the flush succeeded: a failed one leaves `written` where it was and
// shows in index.failed alone.
std::uint64_t placed_text_start(IndexWriter& index) {
  flush(index);
  return index.written;
}

// Leaves the index untouched, `failed` included, because several threads share it here; a false
// result has to reach end_placed_text through its `failed` argument.
bool write_index_at(const IndexWriter& index, const char* data, std::size_t length,
                    std::uint64_t offset) {
  return pwrite_all(index.file.fd.get(), data, length, offset);
}

void note_placed(IndexWriter& index, std::uint64_t start, std::uint64_t bytes) {
  note_written(index.sync, index.file.fd.get(), start + bytes);
}

void end_placed_text(IndexWriter& index, std::uint64_t end, bool failed) {
  if (failed) index.failed = true;
  index.written = end;
  if (!index.failed) note_written(index.sync, index.file.fd.get(), end);
}

bool finish_index(IndexWriter& index) {
  if (!index.file.fd.is_open()) return false;
  // The flush comes before the sync is stopped because it may still report new bytes to it. A
  // failed background sync counts like a failed write and prevents the commit.
  flush(index);
  // The thread's syncs are a head start; the commit syncs the rest.
  const bool synced = stop_background_sync(index.sync);
  if (!index.failed && synced && commit_index_file(index.file)) return true;
  // Stops the sync a second time, so stop_background_sync has to bear being repeated.
  discard_index(index);
  return false;
}

void discard_index(IndexWriter& index) {
  index.failed = true;
  index.buffer.used = 0;
  stop_background_sync(index.sync);
  discard_index_file(index.file);
}

}  // namespace locatrix
