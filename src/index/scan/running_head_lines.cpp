#include "index/scan/running_head_lines.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

#include "index/scan/hit_numbering.h"
#include "index/scan/running_heads.h"
#include "sys/io.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

constexpr unsigned char LINE_FEED = 0x0A;
constexpr unsigned char FORM_FEED = 0x0C;
constexpr unsigned char CARRIAGE_RETURN = 0x0D;
constexpr unsigned char END_OF_TEXT = 0x1A;  // Ctrl-Z

// Bytes a thread reads its chunks by, and re-reads a candidate's line by
// when it no longer stands in that block.
constexpr std::size_t PASS_BLOCK_SIZE = std::size_t{64} << 10;
constexpr std::size_t LINE_READ_SIZE = std::size_t{4} << 10;

// A page's candidates as a chunk sees them: the lines by the offsets of
// their first bytes, their keys by their ids in the chunk (later, in the
// whole text).
struct PageRecord {
  std::uint64_t head = 0;
  std::uint64_t foot = 0;
  std::uint32_t head_key = 0;
  std::uint32_t foot_key = 0;
};

// The distinct keys of a chunk, and their ids.
using KeyIds = std::unordered_map<HeadKey, std::uint32_t, HeadKeyHash>;

// What the pass finds in one chunk: the records of the pages with
// candidates in it, in the order of the text, and the pages of the first
// and the last of them by the form feeds of the chunk before them.
struct ChunkPages {
  std::vector<PageRecord> pages;
  std::uint64_t first_page = 0;
  std::uint64_t last_page = 0;
  KeyIds keys;
  std::uint64_t form_feeds = 0;  // in the chunk's text
  bool text_ends = false;        // a Ctrl-Z ends the text in the chunk
  int read_error = 0;
};

// A thread's buffers.
struct PassBuffers {
  std::unique_ptr<unsigned char[]> block;
  std::unique_ptr<unsigned char[]> line;
};

// A line of the text: the offset of its first byte, of its first character
// other than a blank, a tab or a form feed, and of its end (its line feed,
// or where the text ends).
struct TextLine {
  std::uint64_t start = 0;
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};

// The pass over one chunk, as it reads it block by block.
struct ChunkScan {
  int fd = -1;
  PassBuffers* buffers = nullptr;
  ChunkPages* out = nullptr;
  // The block in hand: the file's bytes [block_offset, block_offset + block_length).
  std::uint64_t block_offset = 0;
  std::size_t block_length = 0;
  // The current line: its first byte, and whether its text has shown a
  // character yet (`seeking` while not); a text line's offsets.
  std::uint64_t line_start = 0;
  bool seeking = true;
  bool text_line = false;
  TextLine current;
  // The page whose candidates are being found: its head, and its last line
  // so far, the foot when the page ends.
  bool page_open = false;
  std::uint64_t page = 0;
  PageRecord record;
  TextLine head;
  TextLine last;
  bool head_keyed = false;
};

// Hands the text of the line's bytes at `bytes` to `builder`: CRs dropped,
// up to the first zero byte; false once a zero byte has ended the text.
bool add_line_bytes(KeyBuilder& builder, const unsigned char* bytes, std::size_t length) {
  while (length > 0) {
    std::size_t run = 0;
    while (run < length && bytes[run] != CARRIAGE_RETURN && bytes[run] != 0) ++run;
    add_key_text(builder, bytes, run);
    if (run == length) return true;
    if (bytes[run] == 0) return false;
    bytes += run + 1;
    length -= run + 1;
  }
  return true;
}

// The id in the chunk of the key of `line`'s text, from its first
// character to its end; the bytes are taken from the block in hand where
// they stand there, else read again. False when a read fails.
bool key_line(ChunkScan& scan, const TextLine& line, std::uint32_t& id) {
  KeyBuilder builder = start_key();
  const std::uint64_t block_end = scan.block_offset + scan.block_length;
  if (line.first >= scan.block_offset && line.end <= block_end) {
    add_line_bytes(builder, scan.buffers->block.get() + (line.first - scan.block_offset),
                   static_cast<std::size_t>(line.end - line.first));
  } else {
    for (std::uint64_t at = line.first; at < line.end;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(LINE_READ_SIZE, line.end - at));
      const ssize_t n = pread_some(scan.fd, scan.buffers->line.get(), want, at);
      if (n < 0) scan.out->read_error = errno;
      if (n <= 0) return false;
      if (!add_line_bytes(builder, scan.buffers->line.get(), static_cast<std::size_t>(n))) break;
      at += static_cast<std::uint64_t>(n);
    }
  }
  KeyIds& keys = scan.out->keys;
  id = keys.try_emplace(finish_key(builder), static_cast<std::uint32_t>(keys.size())).first->second;
  return true;
}

// The open page ends: its last line is its foot.
bool close_page(ChunkScan& scan) {
  if (!scan.page_open) return true;
  scan.page_open = false;
  scan.record.foot = scan.last.start;
  if (scan.last.start == scan.head.start) {
    scan.record.foot_key = scan.record.head_key;
  } else if (!key_line(scan, scan.last, scan.record.foot_key)) {
    return false;
  }
  if (scan.out->pages.empty()) scan.out->first_page = scan.page;
  scan.out->last_page = scan.page;
  scan.out->pages.push_back(scan.record);
  return true;
}

// The current line, a text line, has ended at offset `end`.
bool end_text_line(ChunkScan& scan, std::uint64_t end) {
  scan.current.end = end;
  scan.last = scan.current;
  if (scan.head_keyed) return true;
  scan.head = scan.current;
  scan.head_keyed = true;
  return key_line(scan, scan.head, scan.record.head_key);
}

// A line's first character stands at offset `first`, on the chunk's page
// `page`.
bool start_text_line(ChunkScan& scan, std::uint64_t first, std::uint64_t page) {
  scan.text_line = true;
  scan.current = TextLine{scan.line_start, first, first};
  if (scan.page_open && scan.page == page) return true;
  if (!close_page(scan)) return false;
  scan.page_open = true;
  scan.head_keyed = false;
  scan.page = page;
  scan.record = PageRecord{};
  scan.record.head = scan.line_start;
  return true;
}

// Walks the bytes [0, length) of the block in hand; false when a read
// fails.
bool walk_block(ChunkScan& scan, std::size_t length) {
  const unsigned char* const block = scan.buffers->block.get();
  std::uint64_t& form_feeds = scan.out->form_feeds;
  std::size_t at = 0;
  while (at < length) {
    if (scan.seeking) {
      while (at < length) {
        const unsigned char c = block[at];
        if (c == FORM_FEED) {
          ++form_feeds;
        } else if (c != ' ' && c != '\t' && c != CARRIAGE_RETURN) {
          break;
        }
        ++at;
      }
      if (at == length) break;
      if (block[at] == LINE_FEED) {
        ++at;
        scan.line_start = scan.block_offset + at;
        continue;
      }
      scan.seeking = false;
      // A zero byte ends the line's text before any character of it.
      if (block[at] != 0 && !start_text_line(scan, scan.block_offset + at, form_feeds)) {
        return false;
      }
    }
    const void* lf = std::memchr(block + at, LINE_FEED, length - at);
    const std::size_t stop =
        lf == nullptr ? length
                      : static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - block);
    form_feeds += count_form_feeds(block + at, block + stop);
    at = stop;
    if (lf == nullptr) break;
    if (scan.text_line && !end_text_line(scan, scan.block_offset + at)) return false;
    ++at;
    scan.line_start = scan.block_offset + at;
    scan.seeking = true;
    scan.text_line = false;
  }
  return true;
}

// Finds the pages' candidates in `chunk` into `out`.
void scan_chunk(int fd, const Chunk& chunk, PassBuffers& buffers, ChunkPages& out) {
  ChunkScan scan;
  scan.fd = fd;
  scan.buffers = &buffers;
  scan.out = &out;
  scan.line_start = chunk.begin;
  std::uint64_t offset = chunk.begin;
  while (offset < chunk.end) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(PASS_BLOCK_SIZE, chunk.end - offset));
    const ssize_t n = pread_some(fd, buffers.block.get(), want, offset);
    if (n < 0) {
      out.read_error = errno;
      return;
    }
    // A file shorter than when it was cut has changed, which the run finds.
    if (n == 0) break;
    std::size_t length = static_cast<std::size_t>(n);
    if (const void* stop = std::memchr(buffers.block.get(), END_OF_TEXT, length)) {
      length =
          static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - buffers.block.get());
      out.text_ends = true;
    }
    scan.block_offset = offset;
    scan.block_length = length;
    if (!walk_block(scan, length)) return;
    offset += length;
    if (out.text_ends) break;
  }
  // The text ends in its last line.
  if (scan.text_line && !end_text_line(scan, offset)) return;
  close_page(scan);
}

// Gives each key of chunks [0, limit) its id in the whole text, in the
// chunks' records, and the lengths of the keys by those ids; the keys
// themselves are gone then.
std::vector<std::uint64_t> number_keys(std::vector<ChunkPages>& chunks, std::size_t limit) {
  KeyIds ids;
  std::vector<std::uint64_t> lengths;
  std::vector<std::uint32_t> global;
  for (std::size_t c = 0; c < limit; ++c) {
    ChunkPages& chunk = chunks[c];
    global.assign(chunk.keys.size(), 0);
    while (!chunk.keys.empty()) {
      auto node = chunk.keys.extract(chunk.keys.begin());
      const std::uint32_t local = node.mapped();
      node.mapped() = static_cast<std::uint32_t>(lengths.size());
      const auto inserted = ids.insert(std::move(node));
      if (inserted.inserted) lengths.push_back(inserted.position->first.length);
      global[local] = inserted.position->second;
    }
    chunk.keys = KeyIds{};
    for (PageRecord& record : chunk.pages) {
      record.head_key = global[record.head_key];
      record.foot_key = global[record.foot_key];
    }
  }
  return lengths;
}

// Calls page(record) for each page with candidates of chunks [0, limit), in
// the order of the text, a page whose lines stand in several chunks joined
// from their records: its head from the first, its foot from the last.
template <class OnPage>
void for_each_page(const std::vector<ChunkPages>& chunks, std::size_t limit, OnPage&& on_page) {
  bool pending = false;
  PageRecord whole;
  std::uint64_t whole_page = 0;
  std::uint64_t form_feeds = 0;  // before the chunk
  for (std::size_t c = 0; c < limit; ++c) {
    const ChunkPages& chunk = chunks[c];
    for (std::size_t r = 0; r < chunk.pages.size(); ++r) {
      const PageRecord& record = chunk.pages[r];
      if (r == 0 && pending && whole_page == form_feeds + chunk.first_page) {
        whole.foot = record.foot;
        whole.foot_key = record.foot_key;
        continue;
      }
      if (pending) on_page(whole);
      pending = true;
      whole = record;
    }
    if (!chunk.pages.empty()) whole_page = form_feeds + chunk.last_page;
    form_feeds += chunk.form_feeds;
  }
  if (pending) on_page(whole);
}

// Decides which candidates of chunks [0, limit) run through the pages.
std::vector<std::uint64_t> decide(std::vector<ChunkPages>& chunks, std::size_t limit) {
  const std::vector<std::uint64_t> lengths = number_keys(chunks, limit);
  std::vector<std::size_t> heads(lengths.size(), 0);
  std::vector<std::size_t> feet(lengths.size(), 0);
  for_each_page(chunks, limit, [&](const PageRecord& page) {
    ++heads[page.head_key];
    ++feet[page.foot_key];
  });
  std::vector<std::uint64_t> starts;
  for_each_page(chunks, limit, [&](const PageRecord& page) {
    const bool head = runs_through_pages(lengths[page.head_key], heads[page.head_key]);
    const bool foot = runs_through_pages(lengths[page.foot_key], feet[page.foot_key]);
    if (head) starts.push_back(page.head);
    if (foot && (page.foot != page.head || !head)) starts.push_back(page.foot);
  });
  return starts;
}

}  // namespace

std::size_t running_head_thread_bytes() {
  return PASS_BLOCK_SIZE + LINE_READ_SIZE + team_member_bytes();
}

RunningHeadLines find_running_head_lines(const TextInput& document,
                                         const std::vector<Chunk>& chunks, std::size_t threads) {
  RunningHeadLines result;
  if (chunks.empty()) {
    result.complete = true;
    return result;
  }
  const int fd = document.fd.get();
  std::vector<ChunkPages> found;
  try {
    found.resize(chunks.size());
  } catch (const std::bad_alloc&) {
    return result;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_ended{SIZE_MAX};
  std::atomic<bool> failed{false};
  auto pass = [&](const TeamMember&) {
    try {
      PassBuffers buffers;
      buffers.block = std::make_unique_for_overwrite<unsigned char[]>(PASS_BLOCK_SIZE);
      buffers.line = std::make_unique_for_overwrite<unsigned char[]>(LINE_READ_SIZE);
      for (std::size_t c = next.fetch_add(1); c < chunks.size(); c = next.fetch_add(1)) {
        // The chunks after the end of the text are none of it.
        if (c > first_ended.load()) break;
        scan_chunk(fd, chunks[c], buffers, found[c]);
        if (!found[c].text_ends) continue;
        std::size_t first = first_ended.load();
        while (c < first && !first_ended.compare_exchange_weak(first, c)) {
        }
      }
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  };
  run_team(std::min(std::max<std::size_t>(threads, 1), chunks.size()), pass);
  if (failed) return result;
  const std::size_t limit = std::min(first_ended.load(), chunks.size() - 1) + 1;
  for (std::size_t c = 0; c < limit; ++c) {
    if (found[c].read_error != 0) {
      result.read_error = found[c].read_error;
      return result;
    }
  }
  try {
    result.starts = decide(found, limit);
    // The run holds them through its batches.
    result.starts.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    return result;
  }
  result.complete = true;
  return result;
}

SkipCursor skip_cursor_from(const std::vector<std::uint64_t>& starts, std::uint64_t from) {
  const auto first = std::lower_bound(starts.begin(), starts.end(), from);
  return SkipCursor{starts.data() + (first - starts.begin()), starts.data() + starts.size()};
}

}  // namespace locatrix
