// Lines joined for phrases that run across a line end (/j).
//
// The joined text of a run of lines: where a line's text ends at its line
// end, and it and the next line's text both hold a character other than a
// blank or a tab, the two are joined in one of two ways.
// - A hyphen join, where the first line's text, as it stands in the
//   document (CRs dropped, before any folding), ends in a letter (Unicode
//   L*) and a hyphen ('-', the soft hyphen U+00AD or the hyphen U+2010)
//   with only blanks and tabs after it, and the next line's text, after its
//   blanks and tabs, starts with a lower-case letter (Ll), each as a whole
//   valid UTF-8 sequence (LineEdges). The two texts are joined with nothing
//   between, the hyphen kept as it is handed over (folded under Unicode
//   case, where the soft hyphen is no byte at all): `well-` / `known` is
//   "well-known". The line that starts there records the bytes of that
//   hyphen (LineStart::hyphen), which the same text without its hyphens
//   leaves out: `cap-` / `tions` is "captions" there (text_feed.h walks
//   both). A segment is so two texts, one that keeps every hyphen of its
//   hyphen joins and one that leaves every one out, and a hit is of the one
//   or the other: a word over several such line ends keeps all their
//   hyphens or none. Blanks or tabs after the hyphen are the line's
//   trailing ones; any other character there, the no-break space that
//   Unicode case makes a blank too, keeps the line from a hyphen join.
// - Otherwise the blanks and tabs at the end of the first, the line end and
//   the blanks and tabs at the start of the second become one blank (0x20),
//   so that a word finds them only as that one blank: `burnt offering`
//   finds "burnt \n offering", `burnt  offering` (two blanks) and
//   `burnt\toffering` do not; a hyphen that ends a line and joins no line so
//   stands before that blank.
// A line's text is what the reader gives of it (CRs dropped, up to its
// first zero byte), so a line whose text is empty or blank, such as one
// that starts with a zero byte, joins nothing, and ends every phrase; a
// line whose text a zero byte ends joins the line before it, not the one
// after it. Under whole words the blank of a line end is a non-word
// character, as a line end is.
// Inside a line nothing changes. A text that joins no more is a segment of
// its own: the next one starts afresh.
//
// Across pages (join_pages, under "/h"), the lines that stand between the
// last line with text of one page and the first of a later page are
// looked through: a line is on the page of its first character other than
// a blank, a tab or a form feed, and when a form feed stands between the
// first characters of two lines with text, the empty and blank lines
// between them (those holding only blanks, tabs and form feeds) do not end
// the phrase, so that the two lines join as if nothing stood between them,
// at a hyphen too: the hyphen that ends the last line of a page waits
// through them for the first letter of the next page's text. The lines
// the caller takes out (running heads and feet) are never handed over;
// the form feeds before a line's first character, and those of the lines
// taken out, are not in the joined text, and the caller tells them here
// (page_break): they count in LineStart::unjoined, so that a hit knows the
// form feeds that stand inside it but not in its text. Blank lines on one
// page end phrases as before; so does a zero byte.
//
// LineJoin turns the bytes of lines, handed over as they are read, into
// the bytes of the joined text, told as (bytes, length) at the joined
// position `position`; it holds no line whole. The blanks and tabs at the
// end of what it was handed wait until a character of the same line
// follows them: of those, it keeps PENDING the longest word's length and
// one (line_join_pending_bytes), since a run of blanks longer than every
// word can be in no hit and leaves the matcher at its start whatever its
// length, so that what is dropped of it changes no hit. A hyphen that
// ends what it was handed after a letter (the caller says so) waits as
// well, until the line goes on or the next line's first letter decides
// the join. It also keeps where each of the last lines starts in the
// joined text, enough of them for a hit of the longest word in either
// text (line_join_starts), so that a hit, known by its end, is given the
// line where its first character stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "index/match/word_chars.h"

namespace locatrix {

// The bytes of the longest hyphen that may end a line ('-', U+00AD,
// U+2010).
inline constexpr std::size_t MAX_HYPHEN_BYTES = 3;

// Bytes of waiting blanks and tabs that a LineJoin keeps for words of at
// most `longest` bytes.
std::size_t line_join_pending_bytes(std::size_t longest);

// Line starts that a LineJoin keeps for words of at most `longest` bytes:
// a hit of `longest` bytes of the text without hyphens runs over at most
// `longest` line ends, each joined line giving it a character, and a few
// more lines may have started in the bytes that are read but not yet
// walked.
std::size_t line_join_starts(std::size_t longest);

// Bytes of the text without hyphens that a feed keeps under whole words
// for words of at most `longest` bytes: the character before a hit of the
// longest word (text_feed.h).
std::size_t line_join_unhyphenated_bytes(std::size_t longest);

// What the join must know of a line's text as it stands in the document:
// its first character other than a blank or tab (or, across pages, a form
// feed), and its last bytes up to the last that is not a blank or tab.
// Told the text's bytes in order, in parts that may end inside a
// character.
struct LineEdges {
  bool skips_form_feeds = false;  // across pages: form feeds before the first character
  unsigned char first[MAX_CHARACTER_BYTES] = {};
  std::size_t first_length = 0;
  bool first_known = false;  // the first character is all in `first`
  static constexpr std::size_t LAST_BYTES = MAX_CHARACTER_BYTES + MAX_HYPHEN_BYTES;
  unsigned char last[LAST_BYTES] = {};
  std::size_t last_length = 0;
  bool blanks_after = false;  // blanks or tabs followed the last bytes
};

inline bool is_join_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// A line starts: nothing of its text is seen; `across_pages`: its form
// feeds before its first character are none of its text.
inline void start_line_edges(LineEdges& edges, bool across_pages = false) {
  edges = LineEdges{};
  edges.skips_form_feeds = across_pages;
}

// watch_line_text where the first character is not yet known, the bytes
// are few, or they end in a blank or a tab.
void watch_line_edges(LineEdges& edges, const unsigned char* text, std::size_t length);

// Sees text[0, length), the next bytes of the line's text.
inline void watch_line_text(LineEdges& edges, const unsigned char* text, std::size_t length) {
  constexpr std::size_t LAST = LineEdges::LAST_BYTES;
  if (edges.first_known && length >= LAST && !is_join_blank(text[length - 1])) {
    std::memcpy(edges.last, text + length - LAST, LAST);
    edges.last_length = LAST;
    edges.blanks_after = false;
    return;
  }
  watch_line_edges(edges, text, length);
}

// True when the text seen starts, after its blanks and tabs (and form
// feeds across pages), with a whole valid UTF-8 sequence of a lower-case
// letter (Ll).
bool starts_with_lower_case(const LineEdges& edges);

// The bytes of the hyphen that the text seen ends in, before its trailing
// blanks and tabs, right after a letter (L*): 1 for '-', 2 for U+00AD, 3
// for U+2010; 0 when it does not end so. The hyphen's bytes are the last
// that many of edges.last.
std::size_t line_end_hyphen(const LineEdges& edges);

// What the caller tells the join of the text it hands over, from the
// line's edges: whether the line's text so far ends in a letter and a
// hyphen, and the bytes of that hyphen as it is handed over (0 when a
// folding took it out); whether the line's first character is a lower-case
// letter, known once its text starts, which the join reads only where the
// line before ends in a hyphen.
struct JoinedText {
  bool ends_in_hyphen = false;
  std::size_t hyphen_bytes = 0;
  bool starts_lower = false;
};

// Where a line starts in the joined text, its number, the bytes of the
// hyphen of a hyphen join right before it that the text without hyphens
// leaves out (0: none), and the form feeds told to page_break before it,
// in 24 bytes.
struct LineStart {
  std::uint64_t position = 0;
  std::uint64_t number : 62 = 0;
  std::uint64_t hyphen : 2 = 0;
  std::uint64_t unjoined = 0;
};
static_assert(MAX_HYPHEN_BYTES < 4 && sizeof(LineStart) == 24);

struct LineJoin {
  // Buffers, of line_join_pending_bytes and line_join_starts, owned by the
  // caller.
  unsigned char* pending = nullptr;
  std::size_t pending_capacity = 0;
  LineStart* starts = nullptr;
  std::size_t starts_capacity = 0;

  std::uint64_t position = 0;  // bytes of the current segment told so far
  std::size_t pending_length = 0;
  std::size_t start_count = 0;  // of `starts`, the newest at start_next - 1
  std::size_t start_next = 0;
  bool previous_joins = false;   // the line before holds a character other than a blank or tab
  bool previous_hyphen = false;  // ... and ends in a letter and the hyphen held
  bool line_has_text = false;    // the current line does, so far
  bool line_cut = false;         // a zero byte has ended the current line's text
  unsigned char held[MAX_HYPHEN_BYTES] = {};  // a hyphen that ends what was handed over
  std::size_t held_length = 0;
  // Across pages: blank lines stand after the last line with text, a form
  // feed after its first character, and the form feeds told so far.
  bool join_pages = false;
  bool blank_between = false;
  bool page_broken = false;
  std::uint64_t unjoined = 0;
};

// No hyphen (next_hyphen_start).
inline constexpr std::uint64_t NO_HYPHEN = UINT64_MAX;

// Forgets every line: the next line starts a segment.
void reset_line_join(LineJoin& join);

// A line starts.
void start_joined_line(LineJoin& join);

// The line whose character stands at `position` of the current segment.
std::uint64_t joined_line_of(const LineJoin& join, std::uint64_t position);

// The start of that line.
LineStart joined_start_of(const LineJoin& join, std::uint64_t position);

// `form_feeds` form feeds stand after the last line's first character,
// outside the joined text (across pages).
inline void page_break(LineJoin& join, std::uint64_t form_feeds) {
  if (form_feeds == 0) return;
  join.unjoined += form_feeds;
  join.page_broken = true;
}

// Records that a line numbered `number` starts at `position`, after a
// hyphen of `hyphen` bytes that the text without hyphens leaves out.
void add_line_start(LineJoin& join, std::uint64_t position, std::uint64_t number,
                    std::uint64_t hyphen = 0);

// The position of the first hyphen of a hyphen join that starts at or
// after `from`, its bytes in `bytes`; NO_HYPHEN when none is recorded.
std::uint64_t next_hyphen_start(const LineJoin& join, std::uint64_t from, std::size_t& bytes);

// Where a hit of `length` bytes of the text without hyphens that ends at
// joined position `end` starts in the joined text, counted over the
// hyphens it leaves out; `spans` tells whether it runs over one. Every
// hyphen it may run over is still recorded.
std::uint64_t unhyphenated_start(const LineJoin& join, std::uint64_t end, std::size_t length,
                                 bool& spans);

// What the join tells its caller (a class with these members):
//   segment_ends()     the segment ends before a line that starts a new
//                      one: what waits of it is walked;
//   segment()          the line starts a new segment, before it is told;
//   hyphen(bytes)      a hyphen join's hyphen of `bytes` bytes (at least
//                      1) is told next, at join.position;
//   text_starts(lower) the line's text starts at join.position, `lower`
//                      its first character being a lower-case letter;
//   tell(bytes, n)     the joined text goes on with bytes[0, n), at
//                      join.position, which advances after the call.
template <class Events>
void tell_joined(LineJoin& join, const unsigned char* bytes, std::size_t count, Events& events) {
  if (count == 0) return;
  events.tell(bytes, count);
  join.position += count;
}

// Tells the hyphen held, which joins no line.
template <class Events>
void tell_held_hyphen(LineJoin& join, Events& events) {
  const std::size_t held = join.held_length;
  join.held_length = 0;
  tell_joined(join, join.held, held, events);
}

// The current line has ended at its line end: what waits of it is
// dropped, but for a hyphen held when `text.ends_in_hyphen`, and it joins
// the next line when it holds a character other than a blank or a tab.
// Across pages a blank line changes nothing yet: it waits, with the hyphen
// held, for the next line with text to tell whether it ends the phrase.
template <class Events>
void end_joined_line(LineJoin& join, const JoinedText& text, Events& events) {
  join.pending_length = 0;
  if (join.join_pages && !join.line_has_text && !join.line_cut) {
    join.blank_between = true;
    return;
  }
  const bool holds = join.line_has_text && text.ends_in_hyphen;
  if (!holds) tell_held_hyphen(join, events);
  join.previous_joins = join.line_has_text;
  join.previous_hyphen = holds;
  join.line_has_text = false;
}

// The current line's text has ended at a zero byte, before its line end:
// what waits of it (or of the line before, when it had no text) is told or
// dropped, and it joins nothing after it (the bytes after the zero byte
// are not its text, so no line end follows its text).
template <class Events>
void cut_joined_line(LineJoin& join, Events& events) {
  tell_held_hyphen(join, events);
  join.line_has_text = false;
  join.line_cut = true;
  join.pending_length = 0;
}

// The text ends: the hyphen held is told.
template <class Events>
void end_joined_text(LineJoin& join, Events& events) {
  tell_held_hyphen(join, events);
}

// Hands over text[0, length), bytes of the text of the line numbered
// `number` (no CR, no zero byte), of which `facts` tells what the caller
// knows; `text.hyphen_bytes` are at most the bytes up to the last that is
// not a blank or tab.
template <class Events>
void join_line_bytes(LineJoin& join, const unsigned char* text, std::size_t length,
                     std::uint64_t number, const JoinedText& facts, Events& events) {
  static constexpr unsigned char BLANK[1] = {' '};
  if (!join.line_has_text) {
    while (length > 0 && is_join_blank(*text)) {
      ++text;
      --length;
    }
    if (length == 0) return;
    join.line_has_text = true;
    // Blank lines between stop the join unless a page breaks among them.
    const bool joins = join.previous_joins && (!join.blank_between || join.page_broken);
    join.blank_between = false;
    join.page_broken = false;
    if (!joins) {
      tell_held_hyphen(join, events);
      events.segment_ends();
      reset_line_join(join);
      events.segment();
      add_line_start(join, 0, number);
    } else if (join.previous_hyphen && facts.starts_lower) {
      const std::size_t hyphen = join.held_length;
      add_line_start(join, join.position + hyphen, number, hyphen);
      if (hyphen > 0) events.hyphen(hyphen);
      tell_joined(join, join.held, hyphen, events);
      join.held_length = 0;
    } else {
      tell_held_hyphen(join, events);
      tell_joined(join, BLANK, 1, events);
      add_line_start(join, join.position, number);
    }
    events.text_starts(facts.starts_lower);
  }
  std::size_t kept = length;
  while (kept > 0 && is_join_blank(text[kept - 1])) --kept;
  if (kept > 0) {
    tell_held_hyphen(join, events);
    tell_joined(join, join.pending, join.pending_length, events);
    join.pending_length = 0;
    const std::size_t hold =
        facts.ends_in_hyphen && facts.hyphen_bytes <= kept ? facts.hyphen_bytes : 0;
    tell_joined(join, text, kept - hold, events);
    std::memcpy(join.held, text + kept - hold, hold);
    join.held_length = hold;
  }
  const std::size_t room = join.pending_capacity - join.pending_length;
  const std::size_t wait = length - kept < room ? length - kept : room;
  std::memcpy(join.pending + join.pending_length, text + kept, wait);
  join.pending_length += wait;
}

}  // namespace locatrix
