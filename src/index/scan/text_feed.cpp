/*
 * Sets up the state that carries a chunk's text to the matcher and answers the questions on which
 * a hit is kept or dropped. equip_feed allocates the buffers and start_feed borrows them by raw
 * pointer, so both need the same settings and sizes, and the buffers must outlive the feed. After
 * that, line starts, segment starts and reading on reset or move the shared positions, which the
 * templates of the header compare with each hit's start. The whole-word and typed-byte tests read
 * a hit's surroundings from plain text or from ring buffers, where a position stands at its
 * remainder by the size.
 */
#include "index/scan/text_feed.h"

#include <cstring>
#include <new>

namespace locatrix {

bool feeds_pieces_as_read(const FeedSettings& settings) {
  // Joined lines need no test of their own, as they come only with whole lines.
  return !settings.whole_words && !settings.whole_lines && !settings.unicode_case;
}

FeedSizes feed_sizes(const FeedSettings& settings, std::size_t window_bytes,
                     std::size_t fold_bytes) {
  FeedSizes sizes;
  // Whole words over whole lines need a window beyond the longest word.
  if (settings.whole_words && settings.whole_lines) sizes.window_bytes = window_bytes;
  if (settings.unicode_case) sizes.fold_bytes = fold_bytes;
  return sizes;
}

bool equip_feed(FeedBuffers& buffers, const FeedSettings& settings, const FeedSizes& sizes) {
  try {
    if (sizes.window_bytes > 0) {
      buffers.window = std::make_unique_for_overwrite<unsigned char[]>(sizes.window_bytes);
    }
    if (settings.join_lines) {
      buffers.join_pending = std::make_unique_for_overwrite<unsigned char[]>(
          line_join_pending_bytes(settings.longest));
      buffers.join_starts = std::make_unique<LineStart[]>(line_join_starts(settings.longest));
      if (settings.whole_words) {
        buffers.unhyphenated = std::make_unique_for_overwrite<unsigned char[]>(
            line_join_unhyphenated_bytes(settings.longest));
      }
    }
    if (sizes.fold_bytes > 0) {
      buffers.folded = std::make_unique_for_overwrite<unsigned char[]>(sizes.fold_bytes);
    }
  } catch (const std::bad_alloc&) {
    // Buffers allocated before the failure stay owned by `buffers` and are freed with it.
    return false;
  }
  return true;
}

TextFeed start_feed(const WordMatcher& matcher, const FeedSettings& settings,
                    const FeedSizes& sizes, const FeedBuffers& buffers) {
  TextFeed feed;
  feed.matcher = &matcher;
  feed.settings = settings;
  feed.window = make_line_window(buffers.window.get(), sizes.window_bytes, settings.longest);
  feed.folded = buffers.folded.get();
  // A step and the bytes held from the step before fit the buffer folded.
  if (sizes.fold_bytes > 0) {
    feed.fold_step = sizes.fold_bytes / MAX_FOLD_GROWTH - sizeof feed.carry.bytes;
  }
  if (settings.join_lines) {
    feed.join.join_pages = settings.join_pages;
    feed.join.pending = buffers.join_pending.get();
    feed.join.pending_capacity = line_join_pending_bytes(settings.longest);
    feed.join.starts = buffers.join_starts.get();
    feed.join.starts_capacity = line_join_starts(settings.longest);
    if (settings.whole_words) {
      feed.unhyphenated.kept.bytes = buffers.unhyphenated.get();
      feed.unhyphenated.kept.size = line_join_unhyphenated_bytes(settings.longest);
    }
  }
  return feed;
}

void follow_chunk(TextFeed& feed) {
  // Has to come before the first start_line, which turns `next` into `current`; called later, it
  // would mark a line in the middle of the chunk as its first.
  if (feed.settings.join_lines && feed.settings.whole_words) feed.first_line = FirstLine::next;
}

void restart_matcher(TextFeed& feed) {
  feed.state = SCAN_START;
  restart_window(feed.window);
}

void start_segment(TextFeed& feed) {
  restart_matcher(feed);
  // The reset clears the walk's state and counts, but the room for the kept bytes belongs to the
  // thread's buffers and has to be carried over.
  const LineWindow kept = feed.unhyphenated.kept;
  feed.unhyphenated = UnhyphenatedText{};
  feed.unhyphenated.kept = kept;
  feed.next_hyphen = NO_HYPHEN;
  feed.dropped_at = NO_POSITION;
  ReadOn& on = feed.read_on;
  on.kept_at = NO_POSITION;
  // Reading on, only the first line after the chunk starts a segment, and
  // only hits that the next chunk leaves to this one are kept there.
  if (on.active) {
    // With own_end at 0 no start lies before it, so keeps_joined_hit passes only hits at kept_at.
    // line_text_starts raises the limit when there can be such hits; while it stays 0,
    // JoinEvents::tell ends the reading at once.
    on.own_end = 0;
    on.limit = 0;
  }
}

void start_line(TextFeed& feed, std::uint64_t number) {
  feed.line = number;
  feed.text_cut = false;
  feed.carry.length = 0;
  if (feed.settings.join_lines) {
    start_joined_line(feed.join);
    start_line_edges(feed.edges, feed.settings.join_pages);
    // Across pages the first line is the first with text (line_text_starts).
    if (feed.first_line == FirstLine::next) {
      feed.first_line = FirstLine::current;
    } else if (feed.first_line == FirstLine::current && !feed.settings.join_pages) {
      feed.first_line = FirstLine::none;
    }
  } else {
    restart_matcher(feed);
  }
}

bool joins_next_line(const TextFeed& feed) {
  return feed.settings.join_lines && feed.join.previous_joins;
}

bool reads_on(const TextFeed& feed) {
  return joins_next_line(feed) || (feed.settings.join_lines && feed.settings.whole_words);
}

void read_on(TextFeed& feed) {
  ReadOn& on = feed.read_on;
  on.active = true;
  // A hyphen held at the chunk's end is the chunk's, whatever follows it.
  on.own_end = feed.join.position + feed.join.held_length;
  // With own_end at 100 and a longest word of 10 bytes, a hit that starts at 99 ends by 109. The
  // limit of 110 and one character more also lets in what follows the hit, which the whole-word
  // test needs.
  on.limit = on.own_end + feed.settings.longest + MAX_CHARACTER_BYTES;
  if (!feed.settings.join_lines || !feed.settings.whole_words) return;
  // Across pages, a chunk without a line with text leaves the first line
  // with text after it to the chunk before, which reads on to it.
  const bool first_unseen = feed.settings.join_pages && feed.first_line != FirstLine::none;
  feed.first_line = first_unseen ? FirstLine::none : FirstLine::next;
}

void line_text_starts(TextFeed& feed, bool lower) {
  if (feed.first_line != FirstLine::current) return;
  feed.first_line = FirstLine::none;
  if (!lower) return;
  const std::uint64_t at = feed.join.position;
  // Two neighbouring chunks meet the same line here, one reading on into it and one starting with
  // it. The first keeps the hits at this position and the second drops them, so both must reach
  // the same answer on `lower`.
  ReadOn& on = feed.read_on;
  if (on.active) {
    on.kept_at = at;
    // The limit may be 0 after start_segment, or already further on where the line was joined; it
    // may only grow.
    on.limit = std::max(on.limit, at + feed.settings.longest + MAX_CHARACTER_BYTES);
  } else {
    feed.dropped_at = at;
  }
}

void hyphen_told(TextFeed& feed, std::size_t bytes) {
  // Only the nearest hyphen is held here. Once the walk has passed it, walk_beside_unhyphenated
  // asks the join for the next one.
  if (feed.next_hyphen == NO_HYPHEN) {
    feed.next_hyphen = feed.join.position;
    feed.next_hyphen_bytes = bytes;
  }
  // A hit of the text without hyphens that starts in the chunk runs on
  // past the chunk's end by the hyphens it leaves out there.
  ReadOn& on = feed.read_on;
  if (on.active && feed.join.position >= on.own_end) on.limit += bytes;
}

bool ends_in_hyphen(const TextFeed& feed, std::size_t& bytes) {
  const std::size_t hyphen = line_end_hyphen(feed.edges);
  bytes = hyphen;
  // The answer comes from the hyphen as read, but `bytes` must count what the join is handed,
  // which is the folded form. A soft hyphen that the folding takes out therefore gives true with 0
  // bytes.
  if (hyphen > 0 && feed.settings.unicode_case) {
    unsigned char folded[folded_size_bound(MAX_HYPHEN_BYTES)];
    bytes = fold_case(feed.edges.last + feed.edges.last_length - hyphen, hyphen, folded,
                      feed.settings.fold_rules);
  }
  return hyphen > 0;
}

std::size_t unfinished_sequence(const unsigned char* text, std::size_t length) {
  // Steps back over continuation bytes to the byte that starts the sequence. For a text ending in
  // E2 80, the second step finds E2, which needs three bytes, and returns 2; with E2 80 90 the
  // sequence is complete and the result is 0. Continuation bytes without a start in reach also
  // give 0, so they are not held back.
  for (std::size_t k = 1; k < MAX_CHARACTER_BYTES && k <= length; ++k) {
    const unsigned char byte = text[length - k];
    if ((byte & 0xC0) == 0x80) continue;
    return utf8_sequence_length(byte) > k ? k : 0;
  }
  return 0;
}

void start_unhyphenated(TextFeed& feed, std::uint64_t at) {
  UnhyphenatedText& text = feed.unhyphenated;
  text.active = true;
  text.converged = false;
  // Up to this hyphen both texts have the same bytes within a word's reach, so the second walk can
  // take over the first one's state.
  text.state = feed.state;
  // The kept bytes have room only under whole words, the one case in which they are read.
  if (text.kept.size == 0) return;
  // No hyphen was left out in the bytes before for as long as they are
  // kept, so they are the window's.
  const std::uint64_t own = at - text.removed;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(at, text.kept.size));
  for (std::size_t k = count; k > 0; --k) {
    unsigned char byte = 0;
    copy_from_window(feed.window, at - k, 1, &byte);
    text.kept.bytes[(own - k) % text.kept.size] = byte;
  }
}

void keep_unhyphenated(UnhyphenatedText& text, std::uint64_t own, const unsigned char* bytes,
                       std::size_t length) {
  if (text.kept.size == 0) return;
  // Each byte overwrites the one `size` positions before it, so only the last `size` bytes can be
  // read back.
  for (std::size_t k = 0; k < length; ++k) text.kept.bytes[(own + k) % text.kept.size] = bytes[k];
}

std::uint64_t unwalked_form_feeds(const TextFeed& feed) {
  std::uint64_t count = 0;
  const LineWindow& window = feed.window;
  // Goes byte by byte through copy_from_window, since the waiting bytes may run over the end of
  // the ring.
  for (std::uint64_t at = window.fed; at < window.filled; ++at) {
    unsigned char byte = 0;
    copy_from_window(window, at, 1, &byte);
    count += byte == '\f' ? 1 : 0;
  }
  return count;
}

bool is_whole_hit(const unsigned char* before, std::size_t before_length,
                  const unsigned char* after, std::size_t after_length) {
  return !ends_with_word_character(before, before_length) &&
         !starts_with_word_character(after, after_length);
}

bool is_whole_in_text(const unsigned char* text, std::size_t length, std::size_t start,
                      std::size_t end) {
  // One character's greatest length is enough on each side, and the minimum keeps the reads inside
  // the text. In "a cat" the hit [2, 5) has two bytes before it and none after it.
  const std::size_t before = std::min(start, MAX_CHARACTER_BYTES);
  const std::size_t after = std::min(length - end, MAX_CHARACTER_BYTES);
  return is_whole_hit(text + start - before, before, text + end, after);
}

bool window_ends_with_word(const LineWindow& window, std::uint64_t start,
                           std::size_t start_offset) {
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(start, MAX_CHARACTER_BYTES));
  // The bytes before the hit can be read in place when they do not run back over the ring's start.
  // At offset 1 with a length of 4, three of them stand at the ring's end, so they are first
  // copied together.
  if (start_offset >= length) {
    return ends_with_word_character(window.bytes + start_offset - length, length);
  }
  unsigned char before[MAX_CHARACTER_BYTES];
  copy_from_window(window, start - length, length, before);
  return ends_with_word_character(before, length);
}

bool window_starts_with_word(const LineWindow& window, std::uint64_t end, std::size_t end_offset) {
  const auto length =
      static_cast<std::size_t>(std::min<std::uint64_t>(window.filled - end, MAX_CHARACTER_BYTES));
  // As before a hit, the copy is needed only where the character may continue at the ring's start.
  if (end_offset + length <= window.size) {
    return starts_with_word_character(window.bytes + end_offset, length);
  }
  unsigned char after[MAX_CHARACTER_BYTES];
  copy_from_window(window, end, length, after);
  return starts_with_word_character(after, length);
}

bool has_typed_bytes(const WordChecks& checks, std::uint32_t word, const unsigned char* bytes,
                     std::size_t length) {
  const std::uint64_t start = checks.case_starts[word];
  // The lengths are compared first, so that memcmp never reads past the word's typed bytes.
  return checks.case_starts[word + 1] - start == length &&
         std::memcmp(checks.case_bytes + start, bytes, length) == 0;
}

bool has_typed_bytes_in_window(const WordChecks& checks, std::uint32_t word,
                               const LineWindow& window, std::uint64_t start, std::size_t length) {
  const std::uint64_t typed = checks.case_starts[word];
  if (checks.case_starts[word + 1] - typed != length) return false;
  // The hit stands in the window in at most two runs.
  const auto at = static_cast<std::size_t>(start % window.size);
  // In a window of 64 bytes, a hit of 10 at position 60 has its first 4 bytes at the end and the
  // other 6 at the start. A hit in one run leaves the second comparison 0 bytes, which counts as
  // equal.
  const std::size_t first = std::min(length, window.size - at);
  const auto* text = reinterpret_cast<const unsigned char*>(checks.case_bytes + typed);
  return std::memcmp(window.bytes + at, text, first) == 0 &&
         std::memcmp(window.bytes, text + first, length - first) == 0;
}

bool is_whole_unhyphenated(const TextFeed& feed, std::uint64_t own_start, std::uint64_t end) {
  // Right before a hyphen left out the next line's first letter follows.
  if (end == feed.next_hyphen) return false;
  unsigned char before[MAX_CHARACTER_BYTES];
  unsigned char after[MAX_CHARACTER_BYTES];
  const auto before_length =
      static_cast<std::size_t>(std::min<std::uint64_t>(own_start, MAX_CHARACTER_BYTES));
  const LineWindow& window = feed.window;
  const auto after_length =
      static_cast<std::size_t>(std::min<std::uint64_t>(window.filled - end, MAX_CHARACTER_BYTES));
  // The two sides come from different places. A hyphen left out may stand before the hit in the
  // window, so that side is read from the kept bytes at the hit's own position. The other side can
  // come from the window, since the test above has dealt with a hyphen right after the hit.
  copy_from_window(feed.unhyphenated.kept, own_start - before_length, before_length, before);
  copy_from_window(window, end, after_length, after);
  return is_whole_hit(before, before_length, after, after_length);
}

}  // namespace locatrix
