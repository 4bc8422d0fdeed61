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
//   state started afresh with each segment, each character handed to the
//   join whole (a sequence split between two parts is handed over with the
//   second); a hit is on the line of its first character. Where lines are
//   joined at a hyphen, the matcher is also fed the joined text without the
//   hyphens of its hyphen joins (UnhyphenatedText): from such a hyphen on,
//   a second state walks the same bytes but the hyphens', byte by byte
//   beside the first, until it is the first's or no hit of that text can
//   run over a hyphen left out; of its hits only those that run over one
//   are new, and they are handed on in the order of their ends among the
//   others. A hit of either text is on the line of its first character;
//   across pages (join_pages, "/h"), a line's form feeds before its first
//   character other than a blank, a tab or a form feed are none of its
//   joined text, and blank lines between two pages' text are looked
//   through (line_join.h), a hyphen join's too;
// - under Unicode case, that text folded (match/case_fold.h) under the
//   settings' rules before the lines are joined, a sequence split between
//   two parts folded as one; the blanks the typographic rules make are
//   blanks of the text, around a line end too. Whether a line ends in a
//   hyphen or starts with a lower-case letter is read from its text before
//   the folding (LineEdges); a soft hyphen that the folding takes out
//   leaves its hyphen join with nothing between and nothing to leave out.
// Under whole words only a hit between non-word characters
// (match/word_chars.h) is kept, the edges of a piece or of a line's text
// counting as such, each text's hits by that text's own characters; over
// whole lines a line's last bytes wait in a window (line_window.h), so
// that the characters on both sides of a hit are at hand wherever the
// parts end, and the last bytes of a line that ends in a hyphen wait for
// the line after it. The text without hyphens keeps its own last bytes
// for the character before its hits; the character after one that ends
// right before a hyphen left out is the next line's first, a letter. With
// word checks (WordChecks), whole words are the feed's way of keeping a
// hit's bytes and its neighbours at hand, and each word's hits are tested
// only as its flags say: between non-word characters, and with the bytes
// the word was typed with.
//
// A chunk whose last line joins the next reads on past its end (read_on),
// as far as a hit that starts in it can run, in either text, and keeps
// only the hits that start in it. Under whole words over joined lines the
// character before a chunk's first one depends on the line before the
// chunk, which the chunk does not read: when the chunk's first line starts
// with a lower-case letter, the hits that start at its first character
// and whose whole-word test may turn on it (those of the text without
// hyphens, and under Unicode case, where a soft hyphen joins with nothing
// between, those of both texts) are the chunk before's: that chunk reads
// on into the line even when its own last line joins nothing, and keeps
// them. Across pages the chunk's first line is its first line with text
// (the lines taken out aside), and the chunk before reads on through the
// lines without text before it; a chunk without a line with text leaves
// the first one after it to the chunk before it, which reads on to it.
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

// Tests of a hit word by word, beyond the switches, for the lines of a
// book index that ask for them (book/concordance_line.h): a hit of a word
// flagged CHECK_WHOLE is kept only between non-word characters, as under
// whole words; one flagged CHECK_CASE only where its bytes are the word's
// as typed, case_bytes[case_starts[id], case_starts[id + 1]), for a
// case-insensitive matcher of ASCII letters, whose text is the text read
// (no Unicode case). The arrays are indexed by the word ids of the
// batch's matcher.
inline constexpr std::uint8_t CHECK_WHOLE = 1;
inline constexpr std::uint8_t CHECK_CASE = 2;

struct WordChecks {
  const std::uint8_t* flags = nullptr;         // per word; null: no checks
  const std::uint64_t* case_starts = nullptr;  // per word and one more, where CHECK_CASE is used
  const char* case_bytes = nullptr;
};

// What the switches of a run ask of the feed, and what it must know of the
// words for them.
struct FeedSettings {
  // Whole words; with `checks`, the whole-word test only for the words
  // flagged CHECK_WHOLE.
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
  WordChecks checks = {};   // with whole_words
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
  std::unique_ptr<unsigned char[]> unhyphenated;  // under whole words over joined lines
  std::unique_ptr<unsigned char[]> folded;
};

// Allocates `buffers` for `settings` in `sizes`; false when there is no
// memory for them.
bool equip_feed(FeedBuffers& buffers, const FeedSettings& settings, const FeedSizes& sizes);

// No position: of a hit kept or dropped for the chunk before.
inline constexpr std::uint64_t NO_POSITION = UINT64_MAX;

// Reading on past the end of a chunk whose last line joins the next.
struct ReadOn {
  bool active = false;
  bool done = false;          // the text a hit kept can run over is all fed
  std::uint64_t own_end = 0;  // joined position of the chunk's end: a hit kept starts before
  std::uint64_t limit = 0;    // ... and ends at the latest here
  // The first character of the line after the chunk, where the hits that
  // the next chunk leaves to this one start.
  std::uint64_t kept_at = NO_POSITION;
};

// The joined text with the hyphens of its hyphen joins left out, walked
// beside the text that keeps them from such a hyphen on.
struct UnhyphenatedText {
  bool active = false;     // walked beside the other
  bool converged = false;  // its matcher state is the other's: it finds nothing new
  std::uint32_t state = SCAN_START;
  std::uint64_t removed = 0;    // bytes of the hyphens left out that the walk has passed
  std::uint64_t until = 0;      // its own position up to which it is walked
  std::size_t hyphen_left = 0;  // bytes of a hyphen that the walk is in
  // Under whole words its last bytes, from its own position p at
  // bytes[p % size] (a LineWindow's bytes and size only).
  LineWindow kept;
};

// Which line is the first of a chunk, or the first after its end, while
// it is fed.
enum class FirstLine : std::uint8_t { none, next, current };

// The feed of one chunk.
struct TextFeed {
  const WordMatcher* matcher = nullptr;
  FeedSettings settings;
  unsigned char* folded = nullptr;   // room for the folding of a step
  std::size_t fold_step = 0;         // bytes of a line folded at a time
  std::uint64_t line = 0;            // the current line or piece
  std::uint32_t state = SCAN_START;  // the matcher's, in the current line or segment
  bool text_cut = false;             // a zero byte has ended the current line's text
  // An unfinished sequence of the line's text: folded, or under joined
  // lines handed over, with the next part.
  FoldCarry carry{};
  LineWindow window;
  LineJoin join{};  // under joined lines; position 0 otherwise
  LineEdges edges;  // of the current line, under joined lines
  UnhyphenatedText unhyphenated;
  std::uint64_t next_hyphen = NO_HYPHEN;  // where the next hyphen left out starts
  std::size_t next_hyphen_bytes = 0;
  FirstLine first_line = FirstLine::none;
  // The first character of the chunk's first line, where the hits that
  // the chunk leaves to the one before start.
  std::uint64_t dropped_at = NO_POSITION;
  ReadOn read_on;
  std::uint64_t hit_unjoined = 0;  // while a hit is told (see above)
};

// A feed of `matcher` under `settings`, in `buffers` of `sizes`.
TextFeed start_feed(const WordMatcher& matcher, const FeedSettings& settings,
                    const FeedSizes& sizes, const FeedBuffers& buffers);

// The chunk fed follows another one.
void follow_chunk(TextFeed& feed);

// Line `number` starts, under whole lines.
void start_line(TextFeed& feed, std::uint64_t number);

// The matcher starts afresh: a line, or a segment of joined lines, starts.
void restart_matcher(TextFeed& feed);

// A segment of joined lines starts.
void start_segment(TextFeed& feed);

// False once the feed reads on and has fed as far as a hit it keeps can
// run: the rest of the line and the lines after it are not wanted.
inline bool takes_more(const TextFeed& feed) { return !feed.read_on.done; }

// True when the last line handed over joins the next: a chunk that ends
// there has to read on.
bool joins_next_line(const TextFeed& feed);

// True when a chunk that ends after the last line handed over reads on:
// it joins the next line, or under whole words over joined lines it may
// keep hits of the next line's first character.
bool reads_on(const TextFeed& feed);

// The lines that follow are past the chunk's end: only the hits that start
// before them are kept, and they are fed as far as such a hit can run.
void read_on(TextFeed& feed);

// The form feeds of the bytes of the line window not yet walked.
std::uint64_t unwalked_form_feeds(const TextFeed& feed);

// True when a hit stands between non-word characters: the `before_length`
// bytes at `before`, right before its first byte, do not end with a word
// character, and the `after_length` bytes at `after`, right after its last
// byte, do not start with one; none stand beyond the edges of the text.
bool is_whole_hit(const unsigned char* before, std::size_t before_length,
                  const unsigned char* after, std::size_t after_length);

// is_whole_hit for the hit text[start, end) of text[0, length).
bool is_whole_in_text(const unsigned char* text, std::size_t length, std::size_t start,
                      std::size_t end);

// True when the window's text before line position `start`, which stands
// at window.bytes[start_offset], ends with a word character.
bool window_ends_with_word(const LineWindow& window, std::uint64_t start, std::size_t start_offset);

// True when the window's text from line position `end`, which stands at
// window.bytes[end_offset] (below window.size), starts with a word
// character; false at the end of the text.
bool window_starts_with_word(const LineWindow& window, std::uint64_t end, std::size_t end_offset);

// is_whole_hit for the hit at [start, end) of the window's text, which
// ends at its `filled` bytes, the hit's end standing at
// window.bytes[end_offset] (at most window.size). An ASCII byte next to the
// hit decides by itself, read where it stands, so that the common hit
// costs no copy and no division.
inline bool is_whole_in_window(const LineWindow& window, std::uint64_t start, std::uint64_t end,
                               std::size_t end_offset) {
  if (start > 0) {
    const auto length = static_cast<std::size_t>(end - start);
    const std::size_t start_offset =
        end_offset >= length ? end_offset - length : end_offset + window.size - length;
    const unsigned char before = window.bytes[(start_offset == 0 ? window.size : start_offset) - 1];
    if (before < 0x80 ? is_ascii_word_byte(before)
                      : window_ends_with_word(window, start, start_offset)) {
      return false;
    }
  }
  if (end < window.filled) {
    const std::size_t after_offset = end_offset == window.size ? 0 : end_offset;
    const unsigned char after = window.bytes[after_offset];
    if (after < 0x80 ? is_ascii_word_byte(after)
                     : window_starts_with_word(window, end, after_offset)) {
      return false;
    }
  }
  return true;
}

// True when the `length` bytes at `bytes` are the bytes `word` was typed
// with under `checks`.
bool has_typed_bytes(const WordChecks& checks, std::uint32_t word, const unsigned char* bytes,
                     std::size_t length);

// has_typed_bytes for the bytes at [start, start + length) of the
// window's text.
bool has_typed_bytes_in_window(const WordChecks& checks, std::uint32_t word,
                               const LineWindow& window, std::uint64_t start, std::size_t length);
// is_whole_hit for the hit of the text without hyphens that starts at its
// own position `own_start` and ends at the joined position `end`.
bool is_whole_unhyphenated(const TextFeed& feed, std::uint64_t own_start, std::uint64_t end);

// The bytes, as handed to the join, of the hyphen that the line's text seen
// so far ends in after a letter; false when it does not end so.
bool ends_in_hyphen(const TextFeed& feed, std::size_t& bytes);

// What the feed tells the join of the text it hands over now: the case of
// the line's first letter only where the join or the feed asks for it.
inline JoinedText joined_text(const TextFeed& feed) {
  JoinedText text;
  const LineEdges& edges = feed.edges;
  // A hyphen ends in one of these bytes.
  const unsigned char last = edges.last_length > 1 ? edges.last[edges.last_length - 1] : 0;
  if (last == '-' || last == 0xAD || last == 0x90) {
    text.ends_in_hyphen = ends_in_hyphen(feed, text.hyphen_bytes);
  }
  if (!feed.join.line_has_text &&
      (feed.join.previous_hyphen || feed.first_line == FirstLine::current)) {
    text.starts_lower = starts_with_lower_case(edges);
  }
  return text;
}

// The line's text starts at the join's position; `lower`: with a
// lower-case letter.
void line_text_starts(TextFeed& feed, bool lower);

// A hyphen of `bytes` bytes that the text without hyphens leaves out is
// told next.
void hyphen_told(TextFeed& feed, std::size_t bytes);

// The bytes at the end of text[0, length) that start a sequence it does not
// finish.
std::size_t unfinished_sequence(const unsigned char* text, std::size_t length);

// Starts the text without hyphens beside the other, at joined position
// `at` where a hyphen starts.
void start_unhyphenated(TextFeed& feed, std::uint64_t at);

// Keeps the bytes[0, length), at its own position `own`, of the text
// without hyphens, under whole words.
void keep_unhyphenated(UnhyphenatedText& text, std::uint64_t own, const unsigned char* bytes,
                       std::size_t length);

// The steps of the feed, and last the feeding of a piece, of a line's
// part and of a line's end.

inline std::size_t hit_length(const TextFeed& feed, std::uint32_t word) {
  const std::uint32_t* ends = feed.settings.word_ends;
  return ends[word] - (word == 0 ? 0 : ends[word - 1]);
}

// Whether the hit of `word` at text[start, end) of text[0, length) is
// kept under whole words and the word checks.
inline bool keeps_in_text(const TextFeed& feed, std::uint32_t word, const unsigned char* text,
                          std::size_t length, std::size_t start, std::size_t end) {
  if (!feed.settings.whole_words) return true;
  const WordChecks& checks = feed.settings.checks;
  if (checks.flags == nullptr) return is_whole_in_text(text, length, start, end);
  const std::uint8_t flags = checks.flags[word];
  if ((flags & CHECK_CASE) != 0 && !has_typed_bytes(checks, word, text + start, end - start)) {
    return false;
  }
  return (flags & CHECK_WHOLE) == 0 || is_whole_in_text(text, length, start, end);
}

// Whether the hit of `word` at [start, end) of the window's text, its end
// at window.bytes[end_offset], is kept under whole words and the word
// checks.
inline bool keeps_in_window(const TextFeed& feed, std::uint32_t word, std::uint64_t start,
                            std::uint64_t end, std::size_t end_offset) {
  const WordChecks& checks = feed.settings.checks;
  if (checks.flags == nullptr) return is_whole_in_window(feed.window, start, end, end_offset);
  const std::uint8_t flags = checks.flags[word];
  if ((flags & CHECK_CASE) != 0 &&
      !has_typed_bytes_in_window(checks, word, feed.window, start,
                                 static_cast<std::size_t>(end - start))) {
    return false;
  }
  return (flags & CHECK_WHOLE) == 0 || is_whole_in_window(feed.window, start, end, end_offset);
}

// Whether the hit of `word` of the text without hyphens that starts at its
// own position `own_start` and ends at the joined position `end` is kept
// under whole words and the word checks.
inline bool keeps_unhyphenated(const TextFeed& feed, std::uint32_t word, std::uint64_t own_start,
                               std::uint64_t end) {
  const WordChecks& checks = feed.settings.checks;
  if (checks.flags == nullptr) return is_whole_unhyphenated(feed, own_start, end);
  const std::uint8_t flags = checks.flags[word];
  if ((flags & CHECK_CASE) != 0 && !has_typed_bytes_in_window(checks, word, feed.unhyphenated.kept,
                                                              own_start, hit_length(feed, word))) {
    return false;
  }
  return (flags & CHECK_WHOLE) == 0 || is_whole_unhyphenated(feed, own_start, end);
}

// True when a hit of the joined text that starts at `start` is kept: it
// starts in the chunk, or is one of those (`left` says whether it may be)
// that the next chunk leaves to this one, and is not one this chunk leaves
// to the one before.
inline bool keeps_joined_hit(const TextFeed& feed, std::uint64_t start, bool left) {
  if (left && start == feed.dropped_at) return false;
  if (!feed.read_on.active) return true;
  return start < feed.read_on.own_end || (left && start == feed.read_on.kept_at);
}

// Tells the sink the hit of `word` of the joined text that ends at `end`
// and starts at the joined position `start`, on the line there, with the
// form feeds told outside the joined text since that line started.
template <class Sink>
inline void tell_joined_hit(TextFeed& feed, std::uint32_t word, const unsigned char* end,
                            std::uint64_t start, Sink& sink) {
  const LineStart line = joined_start_of(feed.join, start);
  feed.hit_unjoined = feed.join.unjoined - line.unjoined;
  sink.hit(word, end, line.number);
}

// Tells the sink the hit of `word` that ends at `end`, at line (or joined)
// position `end_at`, unless it is not kept.
template <class Sink>
inline void hand_on(TextFeed& feed, std::uint32_t word, const unsigned char* end,
                    std::uint64_t end_at, Sink& sink) {
  if (!feed.settings.join_lines) {
    sink.hit(word, end, feed.line);
    return;
  }
  const std::uint64_t start = end_at - hit_length(feed, word);
  const bool left = feed.settings.whole_words && feed.settings.unicode_case;
  if (!keeps_joined_hit(feed, start, left)) return;
  tell_joined_hit(feed, word, end, start, sink);
}

// A hit of `word` of the text without hyphens that ends at `end`, at the
// joined position `end_at` and its own `own_end`: handed on when it runs
// over a hyphen left out, and is whole under whole words.
template <class Sink>
inline void hand_on_unhyphenated(TextFeed& feed, std::uint32_t word, const unsigned char* end,
                                 std::uint64_t end_at, std::uint64_t own_end, Sink& sink) {
  const std::size_t length = hit_length(feed, word);
  bool spans = false;
  const std::uint64_t start = unhyphenated_start(feed.join, end_at, length, spans);
  if (!spans) return;
  if (feed.settings.whole_words && !keeps_unhyphenated(feed, word, own_end - length, end_at)) {
    return;
  }
  if (!keeps_joined_hit(feed, start, feed.settings.whole_words)) return;
  tell_joined_hit(feed, word, end, start, sink);
}

// walk_run where a hyphen left out lies ahead or the text without hyphens
// is walked: the bytes up to a hyphen and those of the text without
// hyphens that may give new hits are walked one at a time by both states,
// the latter's hits after the former's at each byte.
template <class Sink, class OnHit>
[[gnu::noinline]] void walk_beside_unhyphenated(TextFeed& feed, const unsigned char* bytes,
                                                std::size_t length, std::uint64_t at, Sink& sink,
                                                OnHit& on_hit) {
  UnhyphenatedText& text = feed.unhyphenated;
  const WordMatcher& matcher = *feed.matcher;
  auto walk = [&](std::size_t from, std::size_t to) {
    feed.state = scan_bytes(matcher, feed.state, bytes + from, to - from,
                            [&](std::uint32_t word, const unsigned char* end) {
                              on_hit(word, end, at + static_cast<std::uint64_t>(end - bytes));
                            });
  };
  std::size_t i = 0;
  while (i < length) {
    const std::uint64_t p = at + i;
    if (text.hyphen_left > 0) {
      // The hyphen is walked by the text that keeps it.
      const std::size_t n = std::min(text.hyphen_left, length - i);
      walk(i, i + n);
      i += n;
      text.hyphen_left -= n;
      text.removed += n;
      if (text.hyphen_left == 0) {
        feed.next_hyphen = next_hyphen_start(feed.join, at + i, feed.next_hyphen_bytes);
        const std::uint64_t reach = feed.settings.whole_words ? MAX_CHARACTER_BYTES : 0;
        text.until = at + i - text.removed + feed.settings.longest + reach;
      }
      continue;
    }
    if (p == feed.next_hyphen) {
      if (!text.active) {
        start_unhyphenated(feed, p);
      } else if (text.converged) {
        text.state = feed.state;
        text.converged = false;
      }
      text.hyphen_left = feed.next_hyphen_bytes;
      continue;
    }
    std::size_t stop = length;
    if (feed.next_hyphen < at + length) stop = static_cast<std::size_t>(feed.next_hyphen - at);
    if (!text.active) {
      walk(i, stop);
      i = stop;
      continue;
    }
    const std::uint64_t own = p - text.removed;
    if (own >= text.until) {
      text.active = false;
      continue;
    }
    stop = static_cast<std::size_t>(std::min<std::uint64_t>(stop, i + (text.until - own)));
    if (text.converged) {
      walk(i, stop);
      keep_unhyphenated(text, own, bytes + i, stop - i);
      i = stop;
      continue;
    }
    walk(i, i + 1);
    keep_unhyphenated(text, own, bytes + i, 1);
    text.state = scan_bytes(matcher, text.state, bytes + i, 1,
                            [&](std::uint32_t word, const unsigned char* end) {
                              hand_on_unhyphenated(feed, word, end, p + 1, own + 1, sink);
                            });
    if (text.state == feed.state) {
      text.converged = true;
      if (!feed.settings.whole_words) text.active = false;
    }
    ++i;
  }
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
  if (feed.unhyphenated.active || at + length > feed.next_hyphen) [[unlikely]] {
    walk_beside_unhyphenated(feed, bytes, length, at, sink, on_hit);
  } else {
    feed.state = scan_bytes(*feed.matcher, feed.state, bytes, length,
                            [&](std::uint32_t word, const unsigned char* end) {
                              on_hit(word, end, at + static_cast<std::uint64_t>(end - bytes));
                            });
  }
  sink.run_ends(bytes + length);
}

// Walks the window's bytes up to line position `target`.
template <class Sink>
inline void feed_window(TextFeed& feed, std::uint64_t target, Sink& sink) {
  walk_window(
      feed.window, target, [&](const unsigned char* bytes, std::size_t length, std::uint64_t at) {
        walk_run(feed, bytes, length, at, sink,
                 [&](std::uint32_t word, const unsigned char* end, std::uint64_t end_at) {
                   const auto end_offset = static_cast<std::size_t>(end - feed.window.bytes);
                   if (keeps_in_window(feed, word, end_at - hit_length(feed, word), end_at,
                                       end_offset)) {
                     hand_on(feed, word, end, end_at, sink);
                   }
                 });
      });
}

// Walks the whole window under whole words.
template <class Sink>
inline void walk_window_out(TextFeed& feed, Sink& sink) {
  if (feed.settings.whole_words) feed_window(feed, feed.window.filled, sink);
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

// What the join tells the feed (line_join.h), fed on to `sink`.
template <class Sink>
struct JoinEvents {
  TextFeed& feed;
  Sink& sink;

  void segment_ends() { walk_window_out(feed, sink); }
  void segment() { start_segment(feed); }
  void hyphen(std::size_t bytes) { hyphen_told(feed, bytes); }
  void text_starts(bool lower) { line_text_starts(feed, lower); }
  void tell(const unsigned char* joined, std::size_t count) {
    ReadOn& on = feed.read_on;
    if (on.active) {
      if (feed.join.position >= on.limit) {
        on.done = true;
        return;
      }
      count =
          static_cast<std::size_t>(std::min<std::uint64_t>(count, on.limit - feed.join.position));
    }
    feed_placed(feed, joined, count, sink);
  }
};

inline bool is_page_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\f'; }

// Bytes of the line's text, whole characters, joined to the lines before
// it. Across pages, the blanks, tabs and form feeds before its first
// character are told unfed, and a form feed after it breaks the page for
// the next line.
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
  JoinEvents<Sink> events{feed, sink};
  join_line_bytes(feed.join, bytes, length, feed.line, joined_text(feed), events);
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

// Bytes of the line's text as read, whole characters, seen by the line's
// edges and joined.
template <class Sink>
inline void feed_seen(TextFeed& feed, const unsigned char* bytes, std::size_t length, Sink& sink) {
  if (length == 0) return;
  watch_line_text(feed.edges, bytes, length);
  feed_joined(feed, bytes, length, sink);
}

// Bytes of the line's text under joined lines without folding: the
// unfinished sequence at their end waits for the next bytes.
template <class Sink>
inline void feed_whole_characters(TextFeed& feed, const unsigned char* bytes, std::size_t length,
                                  Sink& sink) {
  FoldCarry& carry = feed.carry;
  if (carry.length > 0) {
    unsigned char whole[MAX_CHARACTER_BYTES];
    const std::size_t needed = utf8_sequence_length(carry.bytes[0]);
    const std::size_t take = std::min(needed - carry.length, length);
    std::memcpy(whole, carry.bytes, carry.length);
    std::memcpy(whole + carry.length, bytes, take);
    bytes += take;
    length -= take;
    if (carry.length + take < needed) {
      std::memcpy(carry.bytes, whole, carry.length + take);
      carry.length += take;
      return;
    }
    carry.length = 0;
    feed_seen(feed, whole, needed, sink);
  }
  const std::size_t open = unfinished_sequence(bytes, length);
  feed_seen(feed, bytes, length - open, sink);
  std::memcpy(carry.bytes, bytes + length - open, open);
  carry.length = open;
}

// Bytes of the line's text, folded under Unicode case a step at a time; a
// sequence that the bytes end in the middle of waits for the next.
template <class Sink>
inline void feed_line_text(TextFeed& feed, const unsigned char* bytes, std::size_t length,
                           Sink& sink) {
  if (!feed.settings.unicode_case) {
    if (feed.settings.join_lines) {
      feed_whole_characters(feed, bytes, length, sink);
    } else {
      feed_text(feed, bytes, length, sink);
    }
    return;
  }
  while (length > 0) {
    const std::size_t take = std::min(length, feed.fold_step);
    if (feed.settings.join_lines) watch_line_text(feed.edges, bytes, take);
    const std::size_t folded =
        fold_case_part(feed.carry, bytes, take, feed.folded, feed.settings.fold_rules);
    feed_text(feed, feed.folded, folded, sink);
    bytes += take;
    length -= take;
  }
}

// The line's text is all in: the sequence held back of it is fed.
template <class Sink>
inline void end_line_characters(TextFeed& feed, Sink& sink) {
  if (feed.carry.length == 0) return;
  if (feed.settings.unicode_case) {
    const std::size_t folded = fold_case_end(feed.carry, feed.folded, feed.settings.fold_rules);
    feed_text(feed, feed.folded, folded, sink);
  } else {
    const FoldCarry carry = feed.carry;
    feed.carry.length = 0;
    feed_seen(feed, carry.bytes, carry.length, sink);
  }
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
  end_line_characters(feed, sink);
  if (feed.settings.join_lines) {
    JoinEvents<Sink> events{feed, sink};
    cut_joined_line(feed.join, events);
  }
  walk_window_out(feed, sink);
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

// The current line's parts are all handed over: what waits of it is fed,
// but for the last bytes of a line that ends in a hyphen, which wait for
// the next line. `found`: the reader found the line (a read that fails, or
// meets the end of the chunk, finds none, which changes nothing). False
// when the feed takes no more lines: it reads on, and the line joins none
// after it.
template <class Sink>
inline bool end_line(TextFeed& feed, bool found, Sink& sink) {
  if (!feed.text_cut) end_line_characters(feed, sink);
  if (!feed.settings.join_lines) {
    if (!feed.text_cut) walk_window_out(feed, sink);
    return true;
  }
  if (!found) return true;
  JoinEvents<Sink> events{feed, sink};
  end_joined_line(feed.join, joined_text(feed), events);
  if (!feed.join.previous_hyphen) walk_window_out(feed, sink);
  // Across pages the lines without text before the first with text after
  // the chunk are read on through.
  const bool first_ahead = feed.settings.join_pages && feed.first_line == FirstLine::current;
  return !feed.read_on.active || feed.join.previous_joins || first_ahead;
}

// The chunk's lines are all handed over, and those read on: what waits is
// fed.
template <class Sink>
inline void end_feed(TextFeed& feed, Sink& sink) {
  if (!feed.settings.join_lines) return;
  JoinEvents<Sink> events{feed, sink};
  end_joined_text(feed.join, events);
  walk_window_out(feed, sink);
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
             if (keeps_in_text(feed, word, text, text_length, at - hit_length(feed, word), at)) {
               sink.hit(word, end, feed.line);
             }
           });
  sink.unfed(piece + length.text, length.stored - length.text);
}

}  // namespace locatrix
