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
constexpr std::size_t PASS_BLOCK_SIZE = std::size_t{256} << 10;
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

// A thread's buffers, and the builder of its keys.
struct PassBuffers {
  std::unique_ptr<unsigned char[]> block;
  std::unique_ptr<unsigned char[]> line;
  KeyBuilder key = start_key();
};

// A line of the text: the offset of its first byte, of its first character
// other than a blank, a tab or a form feed, and of its end (its line feed,
// or where the text ends).
struct TextLine {
  std::uint64_t start = 0;
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};

// The pass over one chunk, as it reads it block by block. It looks at the
// lines only where a page starts and ends: from the start of a page it
// walks forward to the page's first line with text, the head; then it
// finds the form feed that ends the page with memchr and walks back from
// it to the page's last line with text, the foot.
struct ChunkScan {
  int fd = -1;
  PassBuffers* buffers = nullptr;
  ChunkPages* out = nullptr;
  std::uint64_t begin = 0;  // of the chunk: no line starts before it
  // The block in hand: the file's bytes [block_offset, block_offset + block_length).
  std::uint64_t block_offset = 0;
  std::size_t block_length = 0;
  // seek: the first character of the current line's text is sought, no
  //       page being open;
  // skip: the current line has no character on a page still to come
  //       (its text has started on an earlier page, or ended at a zero
  //       byte): its line feed is sought;
  // head: the open page's head goes on, to its line feed;
  // page: the open page goes on, to its form feed or the end of the text.
  enum class State : unsigned char { seek, skip, head, page } state = State::seek;
  std::uint64_t line_start = 0;  // of the current line
  // The open page: its number among the chunk's, its record, its head and
  // whether a form feed after the head's first character ends it there;
  // a foot whose line feed is still to come.
  std::uint64_t page = 0;
  PageRecord record;
  TextLine head;
  bool head_breaks = false;
  TextLine foot;
  bool foot_pending = false;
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

// The bytes of the file from `offset`, up to `limit` and at most a block:
// in `bytes`, `length` of them, where they stand in the block in hand, else
// read into the thread's line buffer. False when a read fails.
bool bytes_at(ChunkScan& scan, std::uint64_t offset, std::uint64_t limit,
              const unsigned char*& bytes, std::size_t& length) {
  const std::uint64_t block_end = scan.block_offset + scan.block_length;
  if (offset >= scan.block_offset && offset < block_end) {
    bytes = scan.buffers->block.get() + (offset - scan.block_offset);
    length = static_cast<std::size_t>(std::min(block_end, limit) - offset);
    return true;
  }
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(LINE_READ_SIZE, limit - offset));
  const ssize_t n = pread_some(scan.fd, scan.buffers->line.get(), want, offset);
  if (n < 0) {
    scan.out->read_error = errno;
    return false;
  }
  bytes = scan.buffers->line.get();
  length = static_cast<std::size_t>(n);
  return true;
}

// The start of the line that `end` stands in or ends: just after the last
// line feed in [floor, end), or `floor` when there is none. False when a
// read fails.
bool line_start_before(ChunkScan& scan, std::uint64_t floor, std::uint64_t end,
                       std::uint64_t& start) {
  while (end > floor) {
    // The block in hand where it holds the bytes before `end`, else a read
    // of the line buffer's size before it.
    std::uint64_t from =
        std::max(floor, end - std::min<std::uint64_t>(end - floor, LINE_READ_SIZE));
    if (end > scan.block_offset && end <= scan.block_offset + scan.block_length) {
      from = std::max(floor, scan.block_offset);
    }
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
    if (!bytes_at(scan, from, end, bytes, length)) return false;
    if (length == 0) break;
    if (const void* lf = ::memrchr(bytes, LINE_FEED, length)) {
      start = from + static_cast<std::uint64_t>(static_cast<const unsigned char*>(lf) - bytes) + 1;
      return true;
    }
    end = from;
  }
  start = floor;
  return true;
}

// The first character of the text of the line bytes [start, end) other than
// a blank, a tab or a form feed, in `first`; `found` false when a zero byte
// or `end` comes first. False when a read fails.
bool first_character(ChunkScan& scan, std::uint64_t start, std::uint64_t end, std::uint64_t& first,
                     bool& found) {
  found = false;
  for (std::uint64_t at = start; at < end;) {
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
    if (!bytes_at(scan, at, end, bytes, length)) return false;
    if (length == 0) return true;
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned char c = bytes[i];
      if (c == ' ' || c == '\t' || c == CARRIAGE_RETURN || c == FORM_FEED) continue;
      found = c != 0;
      first = at + i;
      return true;
    }
    at += length;
  }
  return true;
}

// The id in the chunk of the key of `line`'s text, from its first
// character to its end; the bytes are taken from the block in hand where
// they stand there, else read again. False when a read fails.
bool key_line(ChunkScan& scan, const TextLine& line, std::uint32_t& id) {
  KeyBuilder& builder = scan.buffers->key;
  restart_key(builder);
  for (std::uint64_t at = line.first; at < line.end;) {
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
    if (!bytes_at(scan, at, line.end, bytes, length)) return false;
    if (length == 0 || !add_line_bytes(builder, bytes, length)) break;
    at += length;
  }
  // A key met before is looked up without a copy of it.
  const HeadKey& key = close_key(builder);
  KeyIds& keys = scan.out->keys;
  auto found = keys.find(key);
  if (found == keys.end()) found = keys.emplace(key, static_cast<std::uint32_t>(keys.size())).first;
  id = found->second;
  return true;
}

// The open page ends with its foot `foot` (its head when that is the same
// line), whose key is taken.
bool close_page(ChunkScan& scan, const TextLine& foot) {
  scan.record.foot = foot.start;
  if (foot.start == scan.head.start) {
    scan.record.foot_key = scan.record.head_key;
  } else if (!key_line(scan, foot, scan.record.foot_key)) {
    return false;
  }
  if (scan.out->pages.empty()) scan.out->first_page = scan.page;
  scan.out->last_page = scan.page;
  scan.out->pages.push_back(scan.record);
  return true;
}

// The open page ends at `end`, a form feed (`at_form_feed`) or the end of
// the text: its foot is its last line with text, found walking back from
// `end` to the head. The line `end` stands in is left in `line_start`,
// and whether it is the foot, whose line feed is still to come, in
// `foot_pending`.
bool end_page(ChunkScan& scan, std::uint64_t end, bool at_form_feed) {
  const std::uint64_t floor = scan.head.end + 1;
  std::uint64_t line_end = end;
  bool first_line = true;
  while (line_end >= floor) {
    std::uint64_t start = 0;
    std::uint64_t first = 0;
    bool found = false;
    if (!line_start_before(scan, floor, line_end, start) ||
        !first_character(scan, start, line_end, first, found)) {
      return false;
    }
    if (first_line) scan.line_start = start;
    if (found) {
      scan.foot = TextLine{start, first, line_end};
      scan.foot_pending = first_line && at_form_feed;
      return scan.foot_pending || close_page(scan, scan.foot);
    }
    if (start == floor) break;
    line_end = start - 1;
    first_line = false;
  }
  scan.foot_pending = false;
  return close_page(scan, scan.head);
}

// A line's first character stands at offset `first` (in the block at `at`),
// on the chunk's page `page`: it opens that page with its head.
void open_page(ChunkScan& scan, std::uint64_t first, std::uint64_t page) {
  scan.page = page;
  scan.record = PageRecord{};
  scan.record.head = scan.line_start;
  scan.head = TextLine{scan.line_start, first, first};
  scan.head_breaks = false;
}

// Walks the bytes [0, length) of the block in hand; false when a read
// fails.
bool walk_block(ChunkScan& scan, std::size_t length) {
  using State = ChunkScan::State;
  const unsigned char* const block = scan.buffers->block.get();
  std::uint64_t& form_feeds = scan.out->form_feeds;
  std::size_t at = 0;
  while (at < length) {
    switch (scan.state) {
      case State::seek: {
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
          scan.line_start = scan.block_offset + at + 1;
        } else if (block[at] == 0) {
          scan.state = State::skip;
        } else {
          open_page(scan, scan.block_offset + at, form_feeds);
          scan.state = State::head;
        }
        ++at;
        break;
      }
      case State::skip:
      case State::head: {
        const void* lf = std::memchr(block + at, LINE_FEED, length - at);
        const std::size_t stop =
            lf == nullptr ? length
                          : static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - block);
        const std::uint64_t in_line = count_form_feeds(block + at, block + stop);
        form_feeds += in_line;
        if (scan.state == State::head && in_line > 0) scan.head_breaks = true;
        at = stop;
        if (lf == nullptr) break;
        const std::uint64_t end = scan.block_offset + at;
        ++at;
        scan.line_start = scan.block_offset + at;
        if (scan.state == State::skip) {
          scan.state = State::seek;
          if (scan.foot_pending) {
            scan.foot_pending = false;
            scan.foot.end = end;
            if (!close_page(scan, scan.foot)) return false;
          }
          break;
        }
        scan.head.end = end;
        if (!key_line(scan, scan.head, scan.record.head_key)) return false;
        // A form feed after the head's first character ends its page there.
        scan.state = scan.head_breaks ? State::seek : State::page;
        if (scan.head_breaks && !close_page(scan, scan.head)) return false;
        break;
      }
      case State::page: {
        const void* ff = std::memchr(block + at, FORM_FEED, length - at);
        if (ff == nullptr) {
          at = length;
          break;
        }
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(ff) - block);
        if (!end_page(scan, scan.block_offset + at, true)) return false;
        ++form_feeds;
        ++at;
        // The rest of the foot's line is on its page; the line the form
        // feed stands in is sought on otherwise.
        scan.state = scan.foot_pending ? State::skip : State::seek;
        break;
      }
    }
  }
  return true;
}

// Finds the pages' candidates in `chunk` into `out`.
void scan_chunk(int fd, const Chunk& chunk, PassBuffers& buffers, ChunkPages& out) {
  using State = ChunkScan::State;
  ChunkScan scan;
  scan.fd = fd;
  scan.buffers = &buffers;
  scan.out = &out;
  scan.begin = chunk.begin;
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
  // The text ends at `offset`, in its last line.
  switch (scan.state) {
    case State::seek:
      break;
    case State::skip:
      if (scan.foot_pending) {
        scan.foot.end = offset;
        close_page(scan, scan.foot);
      }
      break;
    case State::head:
      scan.head.end = offset;
      if (key_line(scan, scan.head, scan.record.head_key)) close_page(scan, scan.head);
      break;
    case State::page:
      end_page(scan, offset, false);
      break;
  }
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
