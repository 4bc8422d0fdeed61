// Lines joined for phrases that run across a line end (/j).
//
// The joined text of a run of lines: where a line's text ends at its line
// end, and it and the next line's text both hold a character other than a
// blank or a tab, the
// blanks and tabs at the end of the first, the line end and the blanks and
// tabs at the start of the second become one blank (0x20), so that a word
// finds them only as that one blank: `burnt offering` finds "burnt \n
// offering", `burnt  offering` (two blanks) and `burnt\toffering` do not.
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
// the phrase, so that the two lines join as if nothing stood between them.
// The lines the caller takes out (running heads and feet) are never handed
// over; the form feeds before a line's first character, and those of the
// lines taken out, are not in the joined text, and the caller tells them
// here (page_break): they count in LineStart::unjoined, so that a hit
// knows the form feeds that stand inside it but not in its text. Blank
// lines on one page end phrases as before; so does a zero byte.
//
// LineJoin turns the bytes of lines, handed over as they are read, into
// the bytes of the joined text, told to a sink as (bytes, length) at the
// joined position `position`; it holds no line whole. The blanks and tabs
// at the end of what it was handed wait until a character of the same line
// follows them: of those, it keeps PENDING the longest word's length and
// one (line_join_pending_bytes), since a run of blanks longer than every
// word can be in no hit and leaves the matcher at its start whatever its
// length, so that what is dropped of it changes no hit. It also keeps
// where each of the last lines starts in the joined text, enough of them
// for a hit of the longest word (line_join_starts), so that a hit, known
// by its end, is given the line where its first character stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace locatrix {

// Bytes of waiting blanks and tabs that a LineJoin keeps for words of at
// most `longest` bytes.
std::size_t line_join_pending_bytes(std::size_t longest);

// Line starts that a LineJoin keeps for words of at most `longest` bytes:
// a hit of `longest` bytes runs over at most longest / 2 line ends, each
// joined line giving it a character and the blank.
std::size_t line_join_starts(std::size_t longest);

// Where a line starts in the joined text, its number, and the form feeds
// told to page_break before it.
struct LineStart {
  std::uint64_t position = 0;
  std::uint64_t number = 0;
  std::uint64_t unjoined = 0;
};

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
  bool previous_joins = false;  // the line before holds a character other than a blank or tab
  bool line_has_text = false;   // the current line does, so far
  bool line_cut = false;        // a zero byte has ended the current line's text
  // Across pages: blank lines stand after the last line with text, a form
  // feed after its first character, and the form feeds told so far.
  bool join_pages = false;
  bool blank_between = false;
  bool page_broken = false;
  std::uint64_t unjoined = 0;
};

inline bool is_join_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// Forgets every line: the next line starts a segment.
void reset_line_join(LineJoin& join);

// A line starts.
void start_joined_line(LineJoin& join);

// The current line has ended at its line end: what waits of it is dropped,
// and it joins the next line when it holds a character other than a blank
// or a tab.
void end_joined_line(LineJoin& join);

// The current line's text has ended at a zero byte, before its line end:
// what waits of it is dropped, and it joins nothing after it (the bytes
// after the zero byte are not its text, so no line end follows its text).
void cut_joined_line(LineJoin& join);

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

// Records that a line numbered `number` starts at the current position.
void add_line_start(LineJoin& join, std::uint64_t number);

// Hands over text[0, length), bytes of the text of the line numbered
// `number` (no CR, no zero byte). Calls on_segment() when the line starts a
// new segment, before its bytes are told; then sink(bytes, length) for the
// joined text, join.position being the position of bytes[0] during the
// call and advancing after it.
template <class OnSegment, class Sink>
void join_line_bytes(LineJoin& join, const unsigned char* text, std::size_t length,
                     std::uint64_t number, OnSegment&& on_segment, Sink&& sink) {
  static constexpr unsigned char BLANK[1] = {' '};
  auto tell = [&](const unsigned char* bytes, std::size_t count) {
    if (count == 0) return;
    sink(bytes, count);
    join.position += count;
  };
  if (!join.line_has_text) {
    while (length > 0 && is_join_blank(*text)) {
      ++text;
      --length;
    }
    if (length == 0) return;
    join.line_has_text = true;
    const bool joins = join.previous_joins && (!join.blank_between || join.page_broken);
    join.blank_between = false;
    join.page_broken = false;
    if (joins) {
      tell(BLANK, 1);
    } else {
      reset_line_join(join);
      on_segment();
    }
    add_line_start(join, number);
  }
  std::size_t kept = length;
  while (kept > 0 && is_join_blank(text[kept - 1])) --kept;
  if (kept > 0) {
    tell(join.pending, join.pending_length);
    join.pending_length = 0;
    tell(text, kept);
  }
  const std::size_t room = join.pending_capacity - join.pending_length;
  const std::size_t wait = length - kept < room ? length - kept : room;
  std::memcpy(join.pending + join.pending_length, text + kept, wait);
  join.pending_length += wait;
}

}  // namespace locatrix
