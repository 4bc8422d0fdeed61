#include "index/scan/document_scan.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "index/scan/plain_scan.h"
#include "index/scan/scan_thread.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

// What the feed tells, numbered and logged.
struct NumberedLog {
  HitNumbering numbering;
  HitLog log;
  const TextFeed* feed = nullptr;

  void run_starts(const unsigned char* bytes) { number_run_starts(numbering, bytes); }
  void run_ends(const unsigned char* end) { number_run_ends(numbering, end); }
  void unfed(const unsigned char* bytes, std::size_t length) {
    number_unfed(numbering, bytes, length);
  }
  void hit(std::uint32_t word, const unsigned char* end, std::uint64_t line) {
    number_hit_across(numbering, word, end, line, feed->hit_unjoined,
                      [this](std::uint32_t id, std::uint64_t number) { log_hit(log, id, number); });
  }
};

// The lines a chunk's scan leaves unsearched: none without running heads.
struct SkippedLines {
  bool any = false;
  SkipCursor cursor;
};

SkippedLines skipped_from(const ScanRules& rules, std::uint64_t from) {
  if (rules.skipped_lines == nullptr) return {};
  return {true, skip_cursor_from(*rules.skipped_lines, from)};
}

// Feeds the pieces of `text`, numbered on from `number`, every piece of a
// line in `skipped` told unfed; false when the scan must stop.
bool feed_pieces(TextFeed& feed, TextInput& text, std::uint64_t& number, NumberedLog& sink,
                 SkippedLines& skipped, const SharedScan& shared) {
  char copy[LINE_BUFFER_SIZE];
  PieceView piece;
  bool line_starts = true;  // the piece starts a line: the one before ended at its line feed
  bool skipping = false;
  while (!is_failed(text)) {
    const std::uint64_t position = read_position(text);
    if (!take_piece_in_block(text, piece)) {
      piece.length = read_piece_bytes(text, copy);
      piece.bytes = reinterpret_cast<const unsigned char*>(copy);
    }
    if (++number >= PIECE_LIMIT) return false;
    if (skipped.any) {
      if (line_starts) skipping = skips_line_at(skipped.cursor, position);
      // Only a piece cut at PIECE_MAX is followed by more of its line.
      line_starts = piece.length.stored < PIECE_MAX;
    }
    if (skipping) {
      sink.unfed(piece.bytes, piece.length.stored);
    } else {
      feed_piece(feed, piece.bytes, piece.length, number, sink);
    }
    if (shared.failed) return false;
  }
  return true;
}

// Reads the rest of a line the scan leaves unsearched, its first part
// `part` read already, into the feed.
void skip_line(TextFeed& feed, TextInput& text, LinePart& part, NumberedLog& sink) {
  skip_line_part(feed, part.bytes, part.length, sink);
  while (!part.line_ends) {
    read_line_part(text, part);
    skip_line_part(feed, part.bytes, part.length, sink);
  }
}

// Feeds the lines of `text`, numbered on from `number`, up to its end or as
// long as the feed takes them, the lines in `skipped` handed over as not
// searched; false when the scan must stop.
bool feed_lines(TextFeed& feed, TextInput& text, std::uint64_t& number, NumberedLog& sink,
                SkippedLines& skipped, const SharedScan& shared) {
  LinePart part;
  while (!is_failed(text) && takes_more(feed)) {
    if (++number >= PIECE_LIMIT) return false;
    if (skipped.any && skips_line_at(skipped.cursor, read_position(text))) {
      read_line_part(text, part);
      skip_line(feed, text, part, sink);
      if (shared.failed) return false;
      continue;
    }
    start_line(feed, number);
    do {
      read_line_part(text, part);
      feed_line_part(feed, part.bytes, part.length, sink);
      if (shared.failed) return false;
    } while (!part.line_ends && takes_more(feed));
    // A read that fails has found no line.
    const bool more = end_line(feed, !is_failed(text), sink);
    if (shared.failed) return false;
    if (!more) break;
  }
  return true;
}

// Scans chunk `chunk` under the rules with `thread`, and records it; false
// when the scan must stop.
bool scan_chunk_by_rules(ScanThread& thread, std::size_t chunk) {
  SharedScan& shared = *thread.shared;
  TextInput& text = *thread.text;
  const Chunk& range = (*shared.chunks)[chunk];
  restrict_text(text, range.begin, range.end);
  TextFeed feed = start_feed(*shared.matcher, shared.rules.feed, shared.feed_sizes, thread.feed);
  if (chunk > 0) follow_chunk(feed);
  NumberedLog sink{start_numbering(shared.rules.numbering, chunk), start_log(thread, chunk), &feed};
  SkippedLines skipped = skipped_from(shared.rules, range.begin);
  std::uint64_t number = 0;
  const bool fed = shared.rules.feed.whole_lines
                       ? feed_lines(feed, text, number, sink, skipped, shared)
                       : feed_pieces(feed, text, number, sink, skipped, shared);
  if (!fed) return false;
  // The last read found the end of the chunk and no piece or line. The
  // last bytes of a line that ends in a hyphen wait for the next line, and
  // their form feeds are the chunk's.
  std::uint64_t numbers = chunk_numbers(sink.numbering, number - 1);
  if (shared.rules.numbering.pages) numbers += unwalked_form_feeds(feed);
  const bool early = ended_early(text);
  // A hit that starts in the chunk's last line may end in the next chunk;
  // under whole words over joined lines the next chunk may leave this one
  // the hits at its first character (text_feed.h).
  if (!early && range.end != FILE_END && reads_on(feed)) {
    read_on(feed);
    --number;
    restrict_text(text, range.end, FILE_END);
    if (!feed_lines(feed, text, number, sink, skipped, shared)) return false;
  }
  end_feed(feed, sink);
  if (shared.failed) return false;
  if (!hand_over_rest(sink.log)) return false;
  // A read that fails ends the chunk early, in the overrun too: the text
  // ends in its last line.
  end_chunk(shared, chunk, numbers, text.read_error, early || text.read_error != 0);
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
          shared.plain ? scan_plain_chunk(thread, chunk) : scan_chunk_by_rules(thread, chunk);
      if (!scanned) {
        shared.failed = true;
        return;
      }
    }
  } catch (const std::bad_alloc&) {
    shared.failed = true;
  }
}

// The outcome of a scan of `chunks` that did not fail.
ScanOutcome outcome_of(const SharedScan& shared, std::size_t chunks) {
  ScanOutcome outcome;
  const std::size_t first_early = shared.first_early.load();
  // Every chunk up to the first that ended early was read; the text ends
  // in that one, and a read that failed in a later one is none of it.
  if (first_early < chunks && shared.read_errors[first_early] != 0) {
    outcome.read_error = shared.read_errors[first_early];
    return outcome;
  }
  outcome.chunk_limit = first_early < chunks ? first_early + 1 : chunks;
  outcome.chunk_offset.resize(chunks);
  std::uint64_t before = 0;
  for (std::size_t c = 0; c < chunks; ++c) {
    outcome.chunk_offset[c] = before;
    before += shared.numbers[c];
  }
  outcome.complete = true;
  return outcome;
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
  SharedScan shared;
  shared.chunks = &chunks;
  shared.matcher = &matcher;
  shared.store = &store;
  shared.log_events = plan.log_events == 0 ? 1 : plan.log_events;
  shared.sort_counts = plan.sort_counts;
  shared.rules = rules;
  shared.feed_sizes = feed_sizes(rules.feed, plan.window_bytes, plan.fold_bytes);
  shared.plain = feeds_pieces_as_read(rules.feed) && numbers_by_line(rules.numbering) &&
                 rules.skipped_lines == nullptr;
  shared.numbers.assign(chunks.size(), 0);
  shared.read_errors.assign(chunks.size(), 0);

  const std::size_t helpers = std::min(plan.threads == 0 ? 0 : plan.threads - 1, chunks.size() - 1);
  std::vector<ScanThread> threads(helpers + 1);
  threads[0].shared = &shared;
  threads[0].text = &document;
  if (!equip(threads[0])) return ScanOutcome{};

  // Every thread takes the next chunk not taken, so one that has no reader
  // or log, or does not start, leaves its chunks to the others.
  std::size_t equipped = 1;
  for (; equipped <= helpers; ++equipped) {
    ScanThread& thread = threads[equipped];
    thread.shared = &shared;
    thread.reader = share_text(document);
    thread.text = &thread.reader;
    if (is_failed(thread.reader) || !equip(thread)) break;
  }
  auto scan = [&](const TeamMember& member) { scan_chunks(threads[member.index]); };
  run_team(equipped, scan);
  restrict_text(document, 0, FILE_END);
  if (shared.failed) return ScanOutcome{};
  return outcome_of(shared, chunks.size());
}

}  // namespace locatrix
