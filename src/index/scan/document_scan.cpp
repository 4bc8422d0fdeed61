#include "index/scan/document_scan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "index/match/case_fold.h"
#include "index/match/word_chars.h"
#include "index/scan/line_join.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

// Events of working space that hold `counts` counts by word.
std::size_t count_events(std::size_t counts) {
  return (counts * sizeof(std::uint32_t) + sizeof(HitEvent) - 1) / sizeof(HitEvent);
}

struct SharedScan {
  const std::vector<Chunk>* chunks = nullptr;
  const WordMatcher* matcher = nullptr;
  HitStore* store = nullptr;
  std::size_t log_events = 0;
  std::size_t window_bytes = 0;
  std::size_t fold_bytes = 0;
  std::size_t sort_counts = 0;
  ScanRules rules;
  bool by_rules = false;  // a switch changes the scan
  std::atomic<std::size_t> next_chunk{0};
  std::atomic<std::size_t> first_early{SIZE_MAX};  // first chunk that ended early
  std::atomic<bool> failed{false};
  std::vector<std::uint64_t> pieces;  // per chunk, written by the thread that scans it
  std::vector<int> read_errors;       // ... and the errno of the read that ended it, or 0
};

// Hits a piece walked beside older ones holds until they are logged.
constexpr std::size_t HELD_HITS = 64;
// The fewest bytes per hit at which a thread walks its pieces as streams.
constexpr std::uint64_t SPARSE_BYTES_PER_HIT = 32;
// Pieces in the streams at once: done ones wait for the older ones.
constexpr std::size_t STREAM_SLOTS = 2 * SCAN_STREAMS;

// A piece walked as one of a thread's streams (match/word_matcher.h:
// scan_streams).
struct StreamPiece {
  std::uint64_t number = 0;
  const unsigned char* bytes = nullptr;  // its text, to walk it again
  std::size_t length = 0;
  bool walking = false;
  bool overflowed = false;  // it found more than HELD_HITS hits, which are dropped
  std::uint32_t held = 0;
  std::array<std::uint32_t, HELD_HITS> hits;
};

// What one thread owns: its reader, its log and its streams.
struct alignas(CACHE_LINE_SIZE) ScanThread {
  SharedScan* shared = nullptr;
  TextInput reader;  // the caller's document for the calling thread
  TextInput* text = nullptr;
  std::unique_ptr<HitEvent[]> log;
  // add_run's working space: as many events as the log, then the count by
  // word when the plan has one.
  std::unique_ptr<HitEvent[]> scratch;
  std::unique_ptr<unsigned char[]> window;        // the line window, when the plan has one
  std::unique_ptr<unsigned char[]> join_pending;  // under joined lines
  std::unique_ptr<LineStart[]> join_starts;
  std::unique_ptr<unsigned char[]> folded;  // folded text, under Unicode case
  std::array<StreamPiece, STREAM_SLOTS> slots;
  // Hits logged and bytes walked since the last choice between streams and
  // a single walk.
  std::uint64_t hits = 0;
  std::uint64_t walked_bytes = 0;

  // Hands the `count` events of the log over as run (chunk, sequence).
  bool hand_over(std::uint32_t chunk, std::uint32_t sequence, std::size_t count) {
    auto* const counts = reinterpret_cast<std::uint32_t*>(scratch.get() + shared->log_events);
    return add_run(*shared->store, chunk, sequence, log.get(), count, scratch.get(),
                   {counts, shared->sort_counts});
  }
};

bool scan_chunk(ScanThread& thread, std::size_t chunk) {
  SharedScan& shared = *thread.shared;
  TextInput& text = *thread.text;
  restrict_text(text, (*shared.chunks)[chunk].begin, (*shared.chunks)[chunk].end);
  char copy[LINE_BUFFER_SIZE];
  std::uint64_t number = 0;
  std::size_t logged = 0;
  std::uint32_t sequence = 0;
  HitEvent* log = thread.log.get();
  const auto chunk_id = static_cast<std::uint32_t>(chunk);
  auto log_hit = [&](std::uint32_t word, std::uint64_t piece) {
    if (logged == shared.log_events) {
      if (!thread.hand_over(chunk_id, sequence++, logged)) shared.failed = true;
      logged = 0;
    }
    log[logged++] = hit_event(word, piece);
    ++thread.hits;
  };
  // The pieces whole in the block are walked as streams, each in a slot
  // taken in ring order after `oldest`; the oldest logs its hits, the
  // others hold theirs until every piece before them is logged.
  std::array<StreamPiece, STREAM_SLOTS>& slots = thread.slots;
  std::size_t oldest = 0;
  std::size_t busy = 0;
  std::size_t walked[SCAN_STREAMS];  // the slot each stream walks
  bool too_many = false;             // the pieces reached PIECE_LIMIT
  PieceView piece;
  // Logs the pieces done, oldest first; a piece that found too many hits
  // to hold is walked again, alone, once it is the oldest.
  auto log_done = [&] {
    while (busy > 0 && !slots[oldest].walking) {
      oldest = (oldest + 1) % STREAM_SLOTS;
      if (--busy == 0) return;
      StreamPiece& next = slots[oldest];
      if (next.overflowed) {
        scan_piece(*shared.matcher, next.bytes, next.length,
                   [&](std::uint32_t word) { log_hit(word, next.number); });
      } else {
        for (std::size_t i = 0; i < next.held; ++i) log_hit(next.hits[i], next.number);
      }
      next.held = 0;
    }
  };
  auto on_end = [&](std::size_t k, ScanStream& stream) {
    if (walked[k] != STREAM_SLOTS) {
      slots[walked[k]].walking = false;
      walked[k] = STREAM_SLOTS;
      log_done();
    }
    if (busy == STREAM_SLOTS || too_many) return false;
    while (take_piece_in_block(text, piece)) {
      if (++number >= PIECE_LIMIT) {
        too_many = true;
        return false;
      }
      if (piece.length.text == 0) continue;  // no hits to keep in order
      const std::size_t slot = (oldest + busy) % STREAM_SLOTS;
      slots[slot].number = number;
      slots[slot].bytes = piece.bytes;
      slots[slot].length = piece.length.text;
      slots[slot].walking = true;
      slots[slot].overflowed = false;
      slots[slot].held = 0;
      thread.walked_bytes += piece.length.text;
      ++busy;
      walked[k] = slot;
      stream = ScanStream{piece.bytes, piece.bytes + piece.length.text, SCAN_START};
      return true;
    }
    return false;
  };
  auto on_word = [&](std::size_t k, std::uint32_t word) {
    StreamPiece& slot = slots[walked[k]];
    if (slot.overflowed) return;
    if (walked[k] == oldest) {
      log_hit(word, slot.number);
    } else if (slot.held < HELD_HITS) {
      slot.hits[slot.held++] = word;
    } else {
      slot.overflowed = true;
    }
  };
  while (!is_failed(text)) {
    // Streams pay where hits are few; where they are many, the walks
    // leave their dense rows at almost every byte, one after the other.
    const bool sparse = thread.hits * SPARSE_BYTES_PER_HIT <= thread.walked_bytes;
    thread.hits = 0;
    thread.walked_bytes = 0;
    if (sparse) {
      for (std::size_t& slot : walked) slot = STREAM_SLOTS;
      scan_streams(*shared.matcher, on_word, on_end);
      if (too_many) return false;
    } else {
      while (take_piece_in_block(text, piece)) {
        if (++number >= PIECE_LIMIT) return false;
        thread.walked_bytes += piece.length.text;
        scan_piece(*shared.matcher, piece.bytes, piece.length.text,
                   [&](std::uint32_t word) { log_hit(word, number); });
      }
    }
    if (shared.failed) return false;
    if (is_failed(text)) break;
    // A piece not whole in the block is copied and walked alone.
    const std::size_t length = read_piece_bytes(text, copy).text;
    if (++number >= PIECE_LIMIT) return false;
    scan_piece(*shared.matcher, reinterpret_cast<const unsigned char*>(copy), length,
               [&](std::uint32_t word) { log_hit(word, number); });
    if (shared.failed) return false;
  }
  if (logged > 0 && !thread.hand_over(chunk_id, sequence, logged)) return false;
  // The last read found the end of the chunk and no piece.
  shared.pieces[chunk] = number - 1;
  shared.read_errors[chunk] = text.read_error;
  if (ended_early(text)) {
    std::size_t first = shared.first_early.load();
    while (chunk < first && !shared.first_early.compare_exchange_weak(first, chunk)) {
    }
  }
  return true;
}

constexpr unsigned char CARRIAGE_RETURN = 0x0D;
constexpr unsigned char FORM_FEED = 0x0C;

std::uint64_t count_form_feeds(const unsigned char* from, const unsigned char* to) {
  std::uint64_t count = 0;
  while (from != to) {
    const void* ff = std::memchr(from, FORM_FEED, static_cast<std::size_t>(to - from));
    if (ff == nullptr) break;
    ++count;
    from = static_cast<const unsigned char*>(ff) + 1;
  }
  return count;
}

// The scan of one chunk under the rules: its log, its numbers, and the
// state of the line being read.
struct RuleScan {
  ScanThread& thread;
  SharedScan& shared;
  const ScanRules& rules;
  std::uint32_t chunk_id = 0;
  std::size_t logged = 0;
  std::uint32_t sequence = 0;
  std::uint64_t number = 0;      // of the current piece or line, from 1
  std::uint64_t form_feeds = 0;  // in the chunk's text up to what the matcher was fed
  const unsigned char* counted =
      nullptr;  // where the form feeds of the bytes fed are counted up to
  // The current line under whole lines.
  std::uint32_t state = SCAN_START;
  bool stopped = false;      // a zero byte ended the line's text
  std::uint64_t filled = 0;  // bytes of the line's text put in the window
  std::uint64_t fed = 0;     // ... and run through the matcher
  // Under joined lines the current line's number is `number`, and
  // `filled` and `fed` are positions of the joined text. A chunk whose
  // last line joins the next reads on, `overrun`, up to `overrun_limit`,
  // logging the hits that start before `own_end`.
  LineJoin join{};
  bool overrun = false;
  bool overrun_done = false;
  std::uint64_t own_end = 0;
  std::uint64_t overrun_limit = 0;
  FoldCarry carry{};  // under Unicode case: an unfinished sequence of the line's text

  std::size_t word_length(std::uint32_t word) const {
    return rules.word_ends[word] - (word == 0 ? 0 : rules.word_ends[word - 1]);
  }

  void log_hit(std::uint32_t word, std::uint64_t value) {
    if (logged == shared.log_events) {
      if (!thread.hand_over(chunk_id, sequence++, logged)) {
        shared.failed = true;
      }
      logged = 0;
    }
    thread.log[logged++] = hit_event(word, value);
  }

  // Logs a hit of `word` that ends at `end`, within bytes whose form feeds
  // are counted up to `counted`: `line`, or its page.
  void log_counted(std::uint32_t word, const unsigned char* end, std::uint64_t line) {
    if (!rules.pages) {
      log_hit(word, line);
      return;
    }
    form_feeds += count_form_feeds(counted, end);
    counted = end;
    const std::uint64_t in_word =
        rules.word_form_feeds == nullptr ? 0 : rules.word_form_feeds[word];
    log_hit(word, 1 + form_feeds - in_word);
  }

  // Counts the form feeds of the bytes fed up to `end`.
  void count_up_to(const unsigned char* end) {
    if (rules.pages) form_feeds += count_form_feeds(counted, end);
    counted = end;
  }

  // A piece of PIECE_MAX characters at most, held whole; under Unicode
  // case its text is folded first.
  void scan_piece_text(const unsigned char* piece, PieceLength length) {
    if (rules.unicode_case) {
      unsigned char* folded = thread.folded.get();
      scan_piece_bytes(folded, fold_case(piece, length.text, folded));
      if (rules.pages) form_feeds += count_form_feeds(piece + length.text, piece + length.stored);
      return;
    }
    scan_piece_bytes(piece, length.text);
    count_up_to(piece + length.stored);
  }

  // The text of a piece, `length` bytes at `piece`.
  void scan_piece_bytes(const unsigned char* piece, std::size_t length) {
    counted = piece;
    const unsigned char* text_end = piece + length;
    scan_bytes(*shared.matcher, SCAN_START, piece, length,
               [&](std::uint32_t word, const unsigned char* end) {
                 if (rules.whole_words) {
                   const unsigned char* start = end - word_length(word);
                   const auto before = std::min<std::size_t>(
                       static_cast<std::size_t>(start - piece), MAX_CHARACTER_BYTES);
                   const auto after = std::min<std::size_t>(
                       static_cast<std::size_t>(text_end - end), MAX_CHARACTER_BYTES);
                   if (ends_with_word_character(start - before, before) ||
                       starts_with_word_character(end, after)) {
                     return;
                   }
                 }
                 log_counted(word, end, number);
               });
    count_up_to(text_end);
  }

  // Bytes of the line's text without CRs, up to its zero byte, fed as they
  // stand.
  void feed_direct(const unsigned char* bytes, std::size_t length) {
    counted = bytes;
    const std::uint64_t base = join.position;
    state = scan_bytes(*shared.matcher, state, bytes, length,
                       [&](std::uint32_t word, const unsigned char* end) {
                         log_ending_at(word, end, base + static_cast<std::uint64_t>(end - bytes));
                       });
    count_up_to(bytes + length);
  }

  // Logs a hit of `word` that ends at `end`, at line position (under joined
  // lines: joined position) `end_at`.
  void log_ending_at(std::uint32_t word, const unsigned char* end, std::uint64_t end_at) {
    if (!rules.join_lines) {
      log_counted(word, end, number);
      return;
    }
    const std::uint64_t start = end_at - word_length(word);
    if (overrun && start >= own_end) return;
    log_counted(word, end, joined_line_of(join, start));
  }

  // The joined text of a line's text without CRs, up to its zero byte.
  void feed_joined(const unsigned char* bytes, std::size_t length) {
    join_line_bytes(
        join, bytes, length, number,
        [&] {
          state = SCAN_START;
          filled = 0;
          fed = 0;
        },
        [&](const unsigned char* joined, std::size_t count) {
          if (overrun) {
            if (join.position >= overrun_limit) {
              overrun_done = true;
              return;
            }
            count = static_cast<std::size_t>(
                std::min<std::uint64_t>(count, overrun_limit - join.position));
          }
          if (rules.whole_words) {
            feed_windowed(joined, count);
          } else {
            feed_direct(joined, count);
          }
        });
  }

  // The window: the line's text from position p at window[p % size].
  std::size_t window_size() const { return shared.window_bytes; }

  void copy_out(unsigned char* out, std::uint64_t from, std::size_t length) const {
    const std::size_t size = window_size();
    for (std::size_t i = 0; i < length; ++i) out[i] = thread.window[(from + i) % size];
  }

  // A hit of `word` ending at line position `end_at` is whole: the
  // characters before it and after it, in the window, are not word
  // characters; the line's text ends at `filled` for the hits fed so far.
  bool whole_in_window(std::uint32_t word, std::uint64_t end_at) const {
    unsigned char around[MAX_CHARACTER_BYTES];
    const std::uint64_t start = end_at - word_length(word);
    const auto before =
        static_cast<std::size_t>(std::min<std::uint64_t>(start, MAX_CHARACTER_BYTES));
    copy_out(around, start - before, before);
    if (ends_with_word_character(around, before)) return false;
    const auto after =
        static_cast<std::size_t>(std::min<std::uint64_t>(filled - end_at, MAX_CHARACTER_BYTES));
    copy_out(around, end_at, after);
    return !starts_with_word_character(around, after);
  }

  // Runs the window's bytes up to line position `target` through the
  // matcher.
  void feed_window(std::uint64_t target) {
    const std::size_t size = window_size();
    unsigned char* window = thread.window.get();
    while (fed < target) {
      const auto offset = static_cast<std::size_t>(fed % size);
      const auto length =
          static_cast<std::size_t>(std::min<std::uint64_t>(target - fed, size - offset));
      const unsigned char* bytes = window + offset;
      counted = bytes;
      state = scan_bytes(
          *shared.matcher, state, bytes, length, [&](std::uint32_t word, const unsigned char* end) {
            const std::uint64_t end_at = fed + static_cast<std::uint64_t>(end - bytes);
            if (whole_in_window(word, end_at)) log_ending_at(word, end, end_at);
          });
      count_up_to(bytes + length);
      fed += length;
    }
  }

  // Bytes of the line's text without CRs, up to its zero byte, put in the
  // window a step at a time and fed MAX_CHARACTER_BYTES behind, so that
  // the character after every hit fed is in the window.
  void feed_windowed(const unsigned char* bytes, std::size_t length) {
    const std::size_t size = window_size();
    const std::size_t step = size - rules.longest - 2 * MAX_CHARACTER_BYTES;
    unsigned char* window = thread.window.get();
    while (length > 0) {
      const std::size_t take = std::min(length, step);
      const auto offset = static_cast<std::size_t>(filled % size);
      const std::size_t first = std::min(take, size - offset);
      std::memcpy(window + offset, bytes, first);
      std::memcpy(window, bytes + first, take - first);
      filled += take;
      bytes += take;
      length -= take;
      if (filled > MAX_CHARACTER_BYTES) feed_window(filled - MAX_CHARACTER_BYTES);
    }
  }

  // A run of a line's bytes without CRs.
  void take_run(const unsigned char* bytes, std::size_t length) {
    if (stopped) {
      if (rules.pages) form_feeds += count_form_feeds(bytes, bytes + length);
      return;
    }
    const void* zero = std::memchr(bytes, 0, length);
    const std::size_t text =
        zero == nullptr ? length
                        : static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - bytes);
    feed_line_text(bytes, text);
    if (zero == nullptr) return;
    end_line_text();
    if (rules.join_lines) cut_joined_line(join);
    stopped = true;
    if (rules.pages) form_feeds += count_form_feeds(bytes + text, bytes + length);
  }

  // Bytes of the line's text without CRs, up to its zero byte.
  void feed_text(const unsigned char* bytes, std::size_t length) {
    if (rules.join_lines) {
      feed_joined(bytes, length);
    } else if (rules.whole_words) {
      feed_windowed(bytes, length);
    } else {
      feed_direct(bytes, length);
    }
  }

  // feed_text, under Unicode case of the bytes folded, a step at a time;
  // a sequence that the bytes end in the middle of waits for the next.
  void feed_line_text(const unsigned char* bytes, std::size_t length) {
    if (!rules.unicode_case) {
      feed_text(bytes, length);
      return;
    }
    const std::size_t step = shared.fold_bytes / MAX_FOLD_GROWTH - sizeof carry.bytes;
    unsigned char* folded = thread.folded.get();
    while (length > 0) {
      const std::size_t take = std::min(length, step);
      feed_text(folded, fold_case_part(carry, bytes, take, folded));
      bytes += take;
      length -= take;
    }
  }

  // The line's text is all in: the bytes still held back are fed.
  void end_line_text() {
    if (carry.length > 0) feed_text(thread.folded.get(), fold_case_end(carry, thread.folded.get()));
    if (rules.whole_words) feed_window(filled);
  }

  void start_line() {
    stopped = false;
    carry.length = 0;
    if (rules.join_lines) {
      start_joined_line(join);
      return;
    }
    state = SCAN_START;
    filled = 0;
    fed = 0;
  }

  // Reads and scans the lines of `text` up to its end, under overrun only
  // as long as they join; false when the scan must stop.
  bool scan_lines(TextInput& text) {
    LinePart part;
    while (!is_failed(text) && !overrun_done) {
      if (++number >= PIECE_LIMIT) return false;
      start_line();
      do {
        read_line_part(text, part);
        take_part(part);
        if (shared.failed) return false;
      } while (!part.line_ends && !overrun_done);
      if (!stopped) end_line_text();
      if (shared.failed) return false;
      // A read that fails has found no line.
      if (rules.join_lines && !is_failed(text)) {
        end_joined_line(join);
        if (overrun && !join.previous_joins) break;
      }
    }
    return true;
  }

  // A part of a line, its CRs dropped.
  void take_part(const LinePart& part) {
    const unsigned char* bytes = part.bytes;
    std::size_t length = part.length;
    while (length > 0) {
      const void* cr = std::memchr(bytes, CARRIAGE_RETURN, length);
      const std::size_t run =
          cr == nullptr ? length
                        : static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - bytes);
      if (run > 0) take_run(bytes, run);
      if (cr == nullptr) break;
      bytes += run + 1;
      length -= run + 1;
    }
  }
};

// scan_chunk under rules; the same contract.
bool scan_chunk_by_rules(ScanThread& thread, std::size_t chunk) {
  SharedScan& shared = *thread.shared;
  TextInput& text = *thread.text;
  restrict_text(text, (*shared.chunks)[chunk].begin, (*shared.chunks)[chunk].end);
  RuleScan scan{thread, shared, shared.rules};
  scan.chunk_id = static_cast<std::uint32_t>(chunk);
  if (shared.rules.join_lines) {
    scan.join.pending = thread.join_pending.get();
    scan.join.pending_capacity = line_join_pending_bytes(shared.rules.longest);
    scan.join.starts = thread.join_starts.get();
    scan.join.starts_capacity = line_join_starts(shared.rules.longest);
  }
  if (shared.rules.whole_lines) {
    if (!scan.scan_lines(text)) return false;
  } else {
    char copy[LINE_BUFFER_SIZE];
    PieceView piece;
    while (!is_failed(text)) {
      if (!take_piece_in_block(text, piece)) {
        piece.length = read_piece_bytes(text, copy);
        piece.bytes = reinterpret_cast<const unsigned char*>(copy);
      }
      if (++scan.number >= PIECE_LIMIT) return false;
      scan.scan_piece_text(piece.bytes, piece.length);
      if (shared.failed) return false;
    }
  }
  // The last read found the end of the chunk and no piece or line.
  shared.pieces[chunk] = shared.rules.pages ? scan.form_feeds : scan.number - 1;
  const bool early = ended_early(text);
  // A hit that starts in the chunk's last line may end in the next chunk.
  const std::uint64_t chunk_end = (*shared.chunks)[chunk].end;
  if (shared.rules.join_lines && !early && chunk_end != FILE_END && scan.join.previous_joins) {
    scan.overrun = true;
    scan.own_end = scan.join.position;
    scan.overrun_limit = scan.own_end + shared.rules.longest + MAX_CHARACTER_BYTES;
    --scan.number;
    restrict_text(text, chunk_end, FILE_END);
    if (!scan.scan_lines(text)) return false;
  }
  if (scan.logged > 0 && !thread.hand_over(scan.chunk_id, scan.sequence, scan.logged)) {
    return false;
  }
  // A read that fails ends the chunk early, in the overrun too: the text
  // ends in its last line.
  shared.read_errors[chunk] = text.read_error;
  if (early || text.read_error != 0) {
    std::size_t first = shared.first_early.load();
    while (chunk < first && !shared.first_early.compare_exchange_weak(first, chunk)) {
    }
  }
  return true;
}

void scan_chunks(ScanThread& thread) {
  SharedScan& shared = *thread.shared;
  try {
    for (;;) {
      const std::size_t chunk = shared.next_chunk.fetch_add(1);
      if (chunk >= shared.chunks->size() || shared.failed) return;
      if (chunk > shared.first_early.load()) return;
      const bool scanned =
          shared.by_rules ? scan_chunk_by_rules(thread, chunk) : scan_chunk(thread, chunk);
      if (!scanned) {
        shared.failed = true;
        return;
      }
    }
  } catch (const std::bad_alloc&) {
    shared.failed = true;
  }
}

// Gives `thread` its log and window; false when there is no memory for
// them.
bool equip(ScanThread& thread, std::size_t log_events) {
  try {
    thread.log = std::make_unique_for_overwrite<HitEvent[]>(log_events);
    thread.scratch = std::make_unique_for_overwrite<HitEvent[]>(
        log_events + count_events(thread.shared->sort_counts));
    if (thread.shared->window_bytes > 0) {
      thread.window = std::make_unique_for_overwrite<unsigned char[]>(thread.shared->window_bytes);
    }
    if (thread.shared->rules.join_lines) {
      const std::size_t longest = thread.shared->rules.longest;
      thread.join_pending =
          std::make_unique_for_overwrite<unsigned char[]>(line_join_pending_bytes(longest));
      thread.join_starts = std::make_unique<LineStart[]>(line_join_starts(longest));
    }
    if (thread.shared->fold_bytes > 0) {
      thread.folded = std::make_unique_for_overwrite<unsigned char[]>(thread.shared->fold_bytes);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

std::size_t scan_thread_bytes(const ScanPlan& plan) {
  return sizeof(ScanThread) + READ_BLOCK_SIZE +
         (2 * plan.log_events + count_events(plan.sort_counts)) * sizeof(HitEvent) +
         plan.window_bytes + plan.join_bytes + plan.fold_bytes + team_member_bytes();
}

ScanOutcome scan_document(TextInput& document, const std::vector<Chunk>& chunks,
                          const WordMatcher& matcher, HitStore& store, const ScanPlan& plan,
                          const ScanRules& rules) {
  ScanOutcome outcome;
  SharedScan shared;
  shared.chunks = &chunks;
  shared.matcher = &matcher;
  shared.store = &store;
  shared.log_events = plan.log_events == 0 ? 1 : plan.log_events;
  shared.rules = rules;
  shared.by_rules = rules.whole_words || rules.whole_lines || rules.pages || rules.unicode_case;
  // Whole words over whole lines need a window beyond the longest word.
  shared.window_bytes = rules.whole_words && rules.whole_lines ? plan.window_bytes : 0;
  shared.fold_bytes = rules.unicode_case ? plan.fold_bytes : 0;
  shared.sort_counts = plan.sort_counts;
  shared.pieces.assign(chunks.size(), 0);
  shared.read_errors.assign(chunks.size(), 0);

  const std::size_t helpers = std::min(plan.threads == 0 ? 0 : plan.threads - 1, chunks.size() - 1);
  std::vector<ScanThread> threads(helpers + 1);
  threads[0].shared = &shared;
  threads[0].text = &document;
  if (!equip(threads[0], shared.log_events)) return outcome;

  // Every thread takes the next chunk not taken, so one that has no reader
  // or log, or does not start, leaves its chunks to the others.
  std::size_t equipped = 1;
  for (; equipped <= helpers; ++equipped) {
    ScanThread& thread = threads[equipped];
    thread.shared = &shared;
    thread.reader = share_text(document);
    thread.text = &thread.reader;
    if (is_failed(thread.reader) || !equip(thread, shared.log_events)) break;
  }
  auto scan = [&](const TeamMember& member) { scan_chunks(threads[member.index]); };
  run_team(equipped, scan);
  restrict_text(document, 0, FILE_END);
  if (shared.failed) return outcome;

  const std::size_t first_early = shared.first_early.load();
  // Every chunk up to the first that ended early was read; the text ends
  // in that one, and a read that failed in a later one is none of it.
  if (first_early < chunks.size() && shared.read_errors[first_early] != 0) {
    outcome.read_error = shared.read_errors[first_early];
    return outcome;
  }
  outcome.chunk_limit = first_early < chunks.size() ? first_early + 1 : chunks.size();
  outcome.chunk_offset.resize(chunks.size());
  std::uint64_t before = 0;
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    outcome.chunk_offset[c] = before;
    before += shared.pieces[c];
  }
  outcome.complete = true;
  return outcome;
}

}  // namespace locatrix
