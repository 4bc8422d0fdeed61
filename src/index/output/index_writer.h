// The index file being written: its buffer, its write errors, and how it
// is finished or dropped.
//
// Text reaches the file through a buffer of INDEX_BUFFER_SIZE bytes, either
// formatted into it (the header and footer of a format, index_format.h,
// and the entry steps, which format as entry_format.h does, each writing
// the buffer out whenever it is full) or appended from blocks formatted
// elsewhere. After the first failed write nothing more is written;
// finish_index reports it. The file itself, and how it replaces an earlier
// index only when complete, is index_file.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "index/output/byte_buffer.h"
#include "index/output/entry_format.h"
#include "index/output/index_format.h"
#include "sys/background_sync.h"
#include "sys/index_file.h"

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

// Adds `text` to the end of the index.
void append_text(IndexWriter& index, std::string_view text);

// Writes the header of `format` for the document `document_name`.
void write_header(IndexWriter& index, IndexFormat& format, const char* document_name,
                  const Stamp& when);

// Writes the header of the index as the program writes it (listing_format.h).
void write_header(IndexWriter& index, const char* document_name, const Stamp& when);

// Writes the footer of `format`, which follows the last entry.
void write_footer(IndexWriter& index, IndexFormat& format);

// The steps of an entry, formatted into the index's buffer; `entry` is the
// entry's own, from begin_entry to end_entry.
void begin_entry(IndexWriter& index, EntryFormat& entry, std::string_view word);
void add_line_number(IndexWriter& index, EntryFormat& entry, std::uint64_t line);
void add_line_numbers(IndexWriter& index, EntryFormat& entry, const std::uint64_t* lines,
                      std::size_t count);
void end_entry(IndexWriter& index, const EntryFormat& entry);

// Text placed at offsets: a replacement, a new file nothing else writes,
// may take the text of a span of the index in any order, from several
// threads at once. placed_text_start flushes the buffer and gives where the
// span begins; write_index_at places bytes of it; end_placed_text ends it,
// and the index goes on after it. Between the first and the last, no other
// call of the index is made but note_placed.

// Whether the index takes text at offsets: a replacement.
bool writes_at_offsets(const IndexWriter& index);

// Flushes the buffer; gives the offset where the next text goes.
std::uint64_t placed_text_start(IndexWriter& index);

// Writes the `length` bytes at `data` at `offset` of the index; safe from
// several threads at once; false when the write failed.
bool write_index_at(const IndexWriter& index, const char* data, std::size_t length,
                    std::uint64_t offset);

// Tells the index that `bytes` bytes of the span are written, counted from
// its start, so that its syncs keep pace; from one thread at a time.
void note_placed(IndexWriter& index, std::uint64_t start, std::uint64_t bytes);

// Ends the span at `end`; `failed` when a write of it failed.
void end_placed_text(IndexWriter& index, std::uint64_t end, bool failed);

// Flushes the buffer and puts the index in place (commit_index_file); true
// when every write, the flush and the commit succeeded. On failure the
// index is discarded.
bool finish_index(IndexWriter& index);

// Drops the index: a replacement goes and the earlier index stays; a file
// written in place keeps what reached it.
void discard_index(IndexWriter& index);

}  // namespace locatrix
