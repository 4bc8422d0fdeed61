// The index file being written: its buffer, its write errors, and how it
// is finished or dropped.
//
// Text reaches the file through a buffer of INDEX_BUFFER_SIZE bytes, either
// formatted into it (write_header and the entry steps, which format as
// entry_format.h does and write the buffer out whenever it is full) or
// appended from blocks formatted elsewhere. After the first failed write
// nothing more is written; finish_index reports it. The file itself, and
// how it replaces an earlier index only when complete, is index_file.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "index/output/byte_buffer.h"
#include "index/output/entry_format.h"
#include "index/output/index_file.h"
#include "sys/background_sync.h"

namespace locatrix {

// Bytes collected before one write(2) to the index file.
inline constexpr std::size_t INDEX_BUFFER_SIZE = std::size_t{256} * 1024;

// Move-only; destroying it before finish_index discards the index.
struct IndexWriter {
  IndexFile file;
  ByteBuffer buffer;          // INDEX_BUFFER_SIZE bytes once the file is open
  std::uint64_t written = 0;  // bytes written to the file
  BackgroundSync sync;        // of a replacement, once it is large
  bool failed = false;        // a write failed, or the file could not be created
};

// Opens the index file `name` as open_index_file does: a replacement that
// takes the name only when finish_index succeeds, or the file itself. A new
// file has read and write permission (less the umask). `failed` is set when
// there is no file to write.
IndexWriter create_index(const char* name);

// Wraps an open descriptor, written in place, which the writer then owns.
IndexWriter index_on_fd(int fd);

// Adds the bytes `block` holds to the end of the index.
void append_buffered(IndexWriter& index, const ByteBuffer& block);

void write_header(IndexWriter& index, const char* document_name, const Stamp& when);

// The steps of an entry, formatted into the index's buffer; `entry` is the
// entry's own, from begin_entry to end_entry.
void begin_entry(IndexWriter& index, EntryFormat& entry, std::string_view word);
void add_line_number(IndexWriter& index, EntryFormat& entry, std::uint64_t line);
void add_line_numbers(IndexWriter& index, EntryFormat& entry, const std::uint64_t* lines,
                      std::size_t count);
void end_entry(IndexWriter& index, const EntryFormat& entry);

// Flushes the buffer and puts the index in place (commit_index_file); true
// when every write, the flush and the commit succeeded. On failure the
// index is discarded.
bool finish_index(IndexWriter& index);

// Drops the index: a replacement goes and the earlier index stays; a file
// written in place keeps what reached it.
void discard_index(IndexWriter& index);

}  // namespace locatrix
