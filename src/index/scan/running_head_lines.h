// The lines of a document that "/h" leaves unsearched: the running heads
// and feet of its pages (running_heads.h), found in a pass over the
// document before it is scanned.
//
// The pages are the form-feed pages, as "/p" counts them: page 1 + the form
// feeds before a character. A line is on the page of its first character
// other than a blank, a tab or a form feed in its text (what the reader
// gives of it: CRs dropped, up to its first zero byte, up to a Ctrl-Z); a
// line without one is on no page and is no candidate. A page's candidate
// head is the first line on it, its candidate foot the last; which of them
// run through the pages is running_heads.h's rule. A document without form
// feeds is one page. A line is known by the offset of its first byte in the
// file, so that a chunk scanned on its own finds its own lines among them
// without knowing their numbers; every piece of such a line is skipped.
//
// The pass takes the chunks of the scan (document_chunks.h), each read by
// one of up to `threads` threads with pread, which looks at the lines only
// where a page starts and ends: forward from its start to its head, then
// to the form feed that ends it, found with memchr, and back from there to
// its foot; a page whose lines stand in several chunks is joined from
// their parts afterwards. A candidate's key is built from its line's
// text in parts of a small buffer, never from the line held whole, and held
// as running_heads.h says. What the pass holds until it decides grows with
// the pages, besides its threads' buffers (running_head_thread_bytes): a
// record of 24 bytes for each page with candidates, and each distinct key
// of a chunk (up to KEY_HELD_BYTES of its text and about 100 bytes more);
// it gives back all of that before the first batch. What it gives, 8 bytes
// for each line not searched, is held through the run's batches (run_plan.h:
// running_head_lines_bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "index/scan/document_chunks.h"
#include "index/text_input.h"

namespace locatrix {

struct RunningHeadLines {
  bool complete = false;  // false when a read failed or there was no memory
  int read_error = 0;     // errno of a read that failed before the end of the text, or 0
  // The offset of the first byte of each line not searched, ascending.
  std::vector<std::uint64_t> starts;
};

// Bytes that one thread of the pass allocates besides the records and keys
// of its chunks.
std::size_t running_head_thread_bytes();

// The running heads and feet of the text in `chunks` of `document`, found by
// up to `threads` threads. Reads the file with pread and leaves `document`
// as it was. A read that fails in a chunk after the one where a Ctrl-Z ends
// the text counts for nothing.
RunningHeadLines find_running_head_lines(const TextInput& document,
                                         const std::vector<Chunk>& chunks, std::size_t threads);

// Where a scan that asks line after line stands among the lines not
// searched.
struct SkipCursor {
  const std::uint64_t* next = nullptr;  // the first start not before the last line asked
  const std::uint64_t* end = nullptr;
};

// A cursor over `starts` for lines from offset `from` on.
SkipCursor skip_cursor_from(const std::vector<std::uint64_t>& starts, std::uint64_t from);

// True when the line that starts at offset `position` is not searched; the
// positions asked through one cursor never go down.
inline bool skips_line_at(SkipCursor& cursor, std::uint64_t position) {
  while (cursor.next != cursor.end && *cursor.next < position) ++cursor.next;
  return cursor.next != cursor.end && *cursor.next == position;
}

}  // namespace locatrix
