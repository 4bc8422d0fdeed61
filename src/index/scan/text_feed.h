// What the matcher is fed of a chunk under the rules of a run, and which of
// its hits are kept, each with the line (or piece) its first character
// stands on.
//
// The feed is handed the chunk as the reader gives it (text_input.h):
// piece by piece, or under whole lines a line at a time, part by part as
// the line stands in the read block. It feeds the matcher
// - of a piece, its text (up to its first zero byte), from the matcher's
//   start;
// - under whole lines, each line's text: its CRs dropped, up to its first
//   zero byte, the matcher's state carried from part to part and started
//   afresh with the line, so that no line is held whole;
// - under joined lines, the joined text of the lines (line_join.h), the
//   state started afresh with each segment; a hit is on the line of its
//   first character; across pages (join_pages, "/h"), a line's form feeds
//   before its first character other than a blank, a tab or a form feed
//   are none of its joined text, and blank lines between two pages' text
//   are looked through (line_join.h);
// - under Unicode case, that text folded (match/case_fold.h) under the
//   settings' rules before the lines are joined, a sequence split between
//   two parts folded as one; the blanks the typographic rules make are
//   blanks of the text, around a line end too.
// Under whole words only a hit between non-word characters
// (match/word_chars.h) is kept, the edges of a piece or of a line's text
// counting as such; over whole lines a line's last bytes wait in a window
// (line_window.h), so that the characters on both sides of a hit are at
// hand wherever the parts end. A chunk whose last
// line joins the next reads on past its end (read_on), as far as a hit
// that starts in it can run, and keeps only the hits that start in it.
//
// A sink is told, in the order of the text:
//   sink.run_starts(bytes)     the matcher walks a run of bytes from here;
//   sink.hit(word, end, line)  a hit kept: `word`, ending at `end` in that
//                              run, its first character on line `line`;
//   sink.run_ends(end)         the run ends at `end`;
//   sink.unfed(bytes, length)  bytes of the text read that the matcher is
//                              not fed, those after a zero byte.
// Every form feed of the text read is told once, in a run or unfed, up to
// where reading on stops. While sink.hit is told a hit, feed.hit_unjoined
// holds the form feeds that stand inside it but not in the text the
// matcher walked (across pages, those of the lines taken out and of the
// line starts: 0 otherwise). The lines a run leaves unsearched (running
// heads and feet) are handed over by skip_line_part and told unfed, as if
// they were not there. A new way of reading the text is a setting here and
// its step in the feed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "index/match/case_fold.h"
#include "index/match/word_chars.h"
#include "index/match/word_matcher.h"
#include "index/scan/hit_numbering.h"
#include "index/scan/line_join.h"
#include "index/scan/line_window.h"
#include "index/text_input.h"

namespace locatrix {

// What the switches of a run ask of the feed, and what it must know of the
// words for them.
struct FeedSettings {
  bool whole_words = false;
  bool whole_lines = false;
  bool join_lines = false;    // with whole_lines
  bool join_pages = false;    // with join_lines: lines joined across pages (line_join.h)
  bool unicode_case = false;  // the text folded before it is matched
  FoldRules fold_rules;       // the rules of that folding
  // The ends of the words' bytes, id by id (MatcherBuilder::ends), whose
  // lengths place a hit's first byte; needed for whole words and joined
  // lines.
  const std::uint32_t* word_ends = nullptr;
  std::size_t longest = 0;  // bytes of the longest word
};

// True when the feed gives the matcher the pieces as the reader gives them,
// from its start, and keeps every hit, on its piece.
bool feeds_pieces_as_read(const FeedSettings& settings);

// Bytes of the buffers of a thread's feed: a line window under whole words
// over whole lines, and folded text under Unicode case; 0 when not needed.
struct FeedSizes {
  std::size_t window_bytes = 0;
  std::size_t fold_bytes = 0;
};

// The buffers that `settings` need of those a plan gives a thread:
// `window_bytes` of line window (run_plan.h: line_window_bytes) and
// `fold_bytes` of folded text (run_plan.h: fold_buffer_bytes).
FeedSizes feed_sizes(const FeedSettings& settings, std::size_t window_bytes,
                     std::size_t fold_bytes);

// A thread's buffers for its feeds.
struct FeedBuffers {
  std::unique_ptr<unsigned char[]> window;
  std::unique_ptr<unsigned char[]> join_pending;  // under joined lines
  std::unique_ptr<LineStart[]> join_starts;
  std::unique_ptr<unsigned char[]> folded;
};

// Allocates `buffers` for `settings` in `sizes`; false when there is no
// memory for them.
bool equip_feed(FeedBuffers& buffers, const FeedSettings& settings, const FeedSizes& sizes);

// Reading on past the end of a chunk whose last line joins the next.
struct ReadOn {
  bool active = false;
  bool done = false;          // the text a hit kept can run over is all fed
  std::uint64_t own_end = 0;  // joined position of the chunk's end: a hit kept starts before
  std::uint64_t limit = 0;    // ... and ends at the latest here
};

// The feed of one chunk.
struct TextFeed {
  const WordMatcher* matcher = nullptr;
  FeedSettings settings;
  unsigned char* folded = nullptr;   // room for the folding of a step
  std::size_t fold_step = 0;         // bytes of a line folded at a time
  std::uint64_t line = 0;            // the current line or piece
  std::uint32_t state = SCAN_START;  // the matcher's, in the current line or segment
  bool text_cut = false;             // a zero byte has ended the current line's text
  FoldCarry carry{};                 // an unfinished sequence of the line's text
  LineWindow window;
  LineJoin join{};  // under joined lines; position 0 otherwise
  ReadOn read_on;
  std::uint64_t hit_unjoined = 0;  // while a hit is told (see above)
};

// A feed of `matcher` under `settings`, in `buffers` of `sizes`.
TextFeed start_feed(const WordMatcher& matcher, const FeedSettings& settings,
                    const FeedSizes& sizes, const FeedBuffers& buffers);

// Line `number` starts, under whole lines.
void start_line(TextFeed& feed, std::uint64_t number);

// The matcher starts afresh: a line, or a segment of joined lines, starts.
void restart_matcher(TextFeed& feed);

// False once the feed reads on and has fed as far as a hit it keeps can
// run: the rest of the line and the lines after it are not wanted.
inline bool takes_more(const TextFeed& feed) { return !feed.read_on.done; }

// True when the last line handed over joins the next: a chunk that ends
// there has to read on.
bool joins_next_line(const TextFeed& feed);

// The lines that follow are past the chunk's end: only the hits that start
// before them are kept, and they are fed as far as such a hit can run.
void read_on(TextFeed& feed);

// True when a hit stands between non-word characters: the `before_length`
// bytes at `before`, right before its first byte, do not end with a word
// character, and the `after_length` bytes at `after`, right after its last
// byte, do not start with one; none stand beyond the edges of the text.
bool is_whole_hit(const unsigned char* before, std::size_t before_length,
                  const unsigned char* after, std::size_t after_length);

// is_whole_hit for the hit text[start, end) of text[0, length).
bool is_whole_in_text(const unsigned char* text, std::size_t length, std::size_t start,
                      std::size_t end);

// is_whole_hit for the hit at [start, end) of the window's text, which
// ends at its `filled` bytes.
bool is_whole_in_window(const LineWindow& window, std::uint64_t start, std::uint64_t end);

// The steps of the feed, and last the feeding of a piece, of a line's
// part and of a line's end.

inline std::size_t hit_length(const TextFeed& feed, std::uint32_t word) {
  const std::uint32_t* ends = feed.settings.word_ends;
  return ends[word] - (word == 0 ? 0 : ends[word - 1]);
}

// Tells the sink the hit of `word` that ends at `end`, at line (or joined)
// position `end_at`, unless it starts past the chunk's end.
template <class Sink>
inline void hand_on(TextFeed& feed, std::uint32_t word, const unsigned char* end,
                    std::uint64_t end_at, Sink& sink) {
  if (!feed.settings.join_lines) {
    sink.hit(word, end, feed.line);
    return;
  }
  const std::uint64_t start = end_at - hit_length(feed, word);
  if (feed.read_on.active && start >= feed.read_on.own_end) return;
  const LineStart line = joined_start_of(feed.join, start);
  feed.hit_unjoined = feed.join.unjoined - line.unjoined;
  sink.hit(word, end, line.number);
}

// Walks bytes[0, length), at line position `at`, on from the matcher's
// state, and calls on_hit(word, end, end_at) for every hit, `end_at` the
// line position of `end`. The matcher's walk is inlined into it wherever it
// is used (flatten), so that a run costs no call.
template <class Sink, class OnHit>
[[gnu::flatten]] inline void walk_run(TextFeed& feed, const unsigned char* bytes,
                                      std::size_t length, std::uint64_t at, Sink& sink,
                                      OnHit&& on_hit) {
  sink.run_starts(bytes);
  feed.state = scan_bytes(*feed.matcher, feed.state, bytes, length,
                          [&](std::uint32_t word, const unsigned char* end) {
                            on_hit(word, end, at + static_cast<std::uint64_t>(end - bytes));
                          });
  sink.run_ends(bytes + length);
}

// Walks the window's bytes up to line position `target`.
template <class Sink>
inline void feed_window(TextFeed& feed, std::uint64_t target, Sink& sink) {
  walk_window(
      feed.window, target, [&](const unsigned char* bytes, std::size_t length, std::uint64_t at) {
        walk_run(feed, bytes, length, at, sink,
                 [&](std::uint32_t word, const unsigned char* end, std::uint64_t end_at) {
                   if (is_whole_in_window(feed.window, end_at - hit_length(feed, word), end_at)) {
                     hand_on(feed, word, end, end_at, sink);
                   }
                 });
      });
}

// Bytes of the line's text, put in the window and walked behind.
template <class Sink>
inline void feed_windowed(TextFeed& feed, const unsigned char* bytes, std::size_t length,
                          Sink& sink) {
  fill_window(feed.window, bytes, length,
              [&](std::uint64_t target) { feed_window(feed, target, sink); });
}

// Bytes of the line's text (or joined text), walked as they stand unless
// they wait in the window.
template <class Sink>
inline void feed_placed(TextFeed& feed, const unsigned char* bytes, std::size_t length,
                        Sink& sink) {
  if (feed.settings.whole_words) {
    feed_windowed(feed, bytes, length, sink);
  } else {
    walk_run(feed, bytes, length, feed.join.position, sink,
             [&](std::uint32_t word, const unsigned char* end, std::uint64_t end_at) {
               hand_on(feed, word, end, end_at, sink);
             });
  }
}

inline bool is_page_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\f'; }

// Bytes of the line's text, joined to the lines before it. Across pages,
// the blanks, tabs and form feeds before its first character are told
// unfed, and a form feed after it breaks the page for the next line.
template <class Sink>
inline void feed_joined(TextFeed& feed, const unsigned char* bytes, std::size_t length,
                        Sink& sink) {
  if (feed.settings.join_pages && !feed.join.line_has_text) {
    std::size_t lead = 0;
    while (lead < length && is_page_blank(bytes[lead])) ++lead;
    if (lead > 0) {
      sink.unfed(bytes, lead);
      page_break(feed.join, count_form_feeds(bytes, bytes + lead));
    }
    bytes += lead;
    length -= lead;
  }
  ReadOn& on = feed.read_on;
  join_line_bytes(
      feed.join, bytes, length, feed.line,
      [&] {
        // Past the chunk's end, a new segment holds no hit the chunk keeps.
        if (on.active) on.done = true;
        restart_matcher(feed);
      },
      [&](const unsigned char* joined, std::size_t count) {
        if (on.active) {
          if (on.done || feed.join.position >= on.limit) {
            on.done = true;
            return;
          }
          count = static_cast<std::size_t>(
              std::min<std::uint64_t>(count, on.limit - feed.join.position));
        }
        feed_placed(feed, joined, count, sink);
      });
  if (feed.settings.join_pages && std::memchr(bytes, '\f', length) != nullptr) {
    feed.join.page_broken = true;
  }
}

template <class Sink>
inline void feed_text(TextFeed& feed, const unsigned char* bytes, std::size_t length, Sink& sink) {
  if (feed.settings.join_lines) {
    feed_joined(feed, bytes, length, sink);
  } else {
    feed_placed(feed, bytes, length, sink);
  }
}

// Bytes of the line's text, folded under Unicode case a step at a time; a
// sequence that the bytes end in the middle of waits for the next.
template <class Sink>
inline void feed_line_text(TextFeed& feed, const unsigned char* bytes, std::size_t length,
                           Sink& sink) {
  if (!feed.settings.unicode_case) {
    feed_text(feed, bytes, length, sink);
    return;
  }
  while (length > 0) {
    const std::size_t take = std::min(length, feed.fold_step);
    const std::size_t folded =
        fold_case_part(feed.carry, bytes, take, feed.folded, feed.settings.fold_rules);
    feed_text(feed, feed.folded, folded, sink);
    bytes += take;
    length -= take;
  }
}

// The line's text is all in: what is held back of it is fed.
template <class Sink>
inline void end_line_text(TextFeed& feed, Sink& sink) {
  if (feed.text_cut) return;
  if (feed.carry.length > 0) {
    const std::size_t folded = fold_case_end(feed.carry, feed.folded, feed.settings.fold_rules);
    feed_text(feed, feed.folded, folded, sink);
  }
  if (feed.settings.whole_words) feed_window(feed, feed.window.filled, sink);
}

// A run of the line's bytes without CRs: its text up to a zero byte, the
// rest unfed.
template <class Sink>
inline void feed_line_run(TextFeed& feed, const unsigned char* bytes, std::size_t length,
                          Sink& sink) {
  if (feed.text_cut) {
    sink.unfed(bytes, length);
    return;
  }
  const void* zero = std::memchr(bytes, 0, length);
  const std::size_t text =
      zero == nullptr ? length
                      : static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - bytes);
  feed_line_text(feed, bytes, text, sink);
  if (zero == nullptr) return;
  end_line_text(feed, sink);
  if (feed.settings.join_lines) cut_joined_line(feed.join);
  feed.text_cut = true;
  sink.unfed(bytes + text, length - text);
}

// Feeds a part of the current line: bytes[0, length), CRs and zero bytes
// included, its line feed not.
template <class Sink>
inline void feed_line_part(TextFeed& feed, const unsigned char* bytes, std::size_t length,
                           Sink& sink) {
  constexpr unsigned char CARRIAGE_RETURN = 0x0D;
  while (length > 0) {
    const void* cr = std::memchr(bytes, CARRIAGE_RETURN, length);
    const std::size_t run =
        cr == nullptr ? length
                      : static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - bytes);
    if (run > 0) feed_line_run(feed, bytes, run, sink);
    if (cr == nullptr) break;
    bytes += run + 1;
    length -= run + 1;
  }
}

// The current line's parts are all handed over: what waits of it is fed.
// `found`: the reader found the line (a read that fails finds none). False
// when the feed takes no more lines: it reads on, and the line joins none
// after it.
template <class Sink>
inline bool end_line(TextFeed& feed, bool found, Sink& sink) {
  end_line_text(feed, sink);
  if (!feed.settings.join_lines || !found) return true;
  end_joined_line(feed.join);
  return !feed.read_on.active || feed.join.previous_joins;
}

// A part of a line the run leaves unsearched: told unfed, and the feed
// goes on as if the line were not there (across pages, its form feeds
// break the page).
template <class Sink>
inline void skip_line_part(TextFeed& feed, const unsigned char* bytes, std::size_t length,
                           Sink& sink) {
  sink.unfed(bytes, length);
  if (feed.settings.join_pages) page_break(feed.join, count_form_feeds(bytes, bytes + length));
}

// Feeds piece `number`: length.stored bytes at `piece`, its text the first
// length.text of them.
template <class Sink>
inline void feed_piece(TextFeed& feed, const unsigned char* piece, PieceLength length,
                       std::uint64_t number, Sink& sink) {
  feed.line = number;
  feed.state = SCAN_START;
  const unsigned char* text = piece;
  std::size_t text_length = length.text;
  if (feed.settings.unicode_case) {
    text_length = fold_case(piece, length.text, feed.folded, feed.settings.fold_rules);
    text = feed.folded;
  }
  walk_run(feed, text, text_length, 0, sink,
           [&](std::uint32_t word, const unsigned char* end, std::uint64_t end_at) {
             const auto at = static_cast<std::size_t>(end_at);
             if (!feed.settings.whole_words ||
                 is_whole_in_text(text, text_length, at - hit_length(feed, word), at)) {
               sink.hit(word, end, feed.line);
             }
           });
  sink.unfed(piece + length.text, length.stored - length.text);
}

}  // namespace locatrix
