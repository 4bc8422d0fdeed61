/*
 * Gathers a line's first character and last bytes part by part, tells from them whether it starts
 * in lower case or ends in a hyphen, and keeps a ring of line starts that maps positions in the
 * joined text back to lines. Starts must be added in rising position, because the lookups walk
 * from newest to oldest and stop early. A full ring overwrites its oldest start, so older
 * positions can no longer be placed exactly.
 */
#include "index/scan/line_join.h"

#include <utf8proc.h>

#include <algorithm>

namespace locatrix {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of text[0, length) when it is exactly one valid UTF-8
// sequence, else -1.
utf8proc_int32_t whole_code_point(const unsigned char* text, std::size_t length) {
  utf8proc_int32_t c = -1;
  const utf8proc_ssize_t read = utf8proc_iterate(text, static_cast<utf8proc_ssize_t>(length), &c);
  return read == static_cast<utf8proc_ssize_t>(length) ? c : -1;
}

// True when text[0, length) ends with a whole valid UTF-8 sequence of a
// letter.
bool ends_with_letter(const unsigned char* text, std::size_t length) {
  if (length > 0 && text[length - 1] < 0x80) {
    const unsigned char c = text[length - 1];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  // Steps back to the lead byte; the sequence from there must fill exactly k bytes, so a stray
  // continuation byte after a letter gives false.
  for (std::size_t k = 1; k <= MAX_CHARACTER_BYTES && k <= length; ++k) {
    if (is_continuation(text[length - k])) continue;
    const utf8proc_int32_t c = whole_code_point(text + length - k, k);
    if (c < 0) return false;
    const utf8proc_category_t category = utf8proc_category(c);
    return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
  }
  return false;
}

}  // namespace

std::size_t line_join_pending_bytes(std::size_t longest) { return longest + 1; }

std::size_t line_join_starts(std::size_t longest) {
  return longest + 2 * (MAX_CHARACTER_BYTES + MAX_HYPHEN_BYTES) + 2;
}

std::size_t line_join_unhyphenated_bytes(std::size_t longest) {
  return longest + MAX_CHARACTER_BYTES;
}

void watch_line_edges(LineEdges& edges, const unsigned char* text, std::size_t length) {
  if (!edges.first_known) {
    std::size_t at = 0;
    // Once part of the first character is held, its remaining bytes must be taken as they come,
    // even from the next call.
    if (edges.first_length == 0) {
      while (at < length &&
             (is_join_blank(text[at]) || (edges.skips_form_feeds && text[at] == '\f'))) {
        ++at;
      }
    }
    while (at < length && !edges.first_known) {
      edges.first[edges.first_length++] = text[at++];
      edges.first_known = edges.first_length == utf8_sequence_length(edges.first[0]);
    }
  }
  std::size_t end = length;
  while (end > 0 && is_join_blank(text[end - 1])) --end;
  // Blanks alone leave the last bytes standing, since they may yet prove to be the line's trailing
  // blanks.
  if (end == 0) {
    edges.blanks_after = edges.blanks_after || length > 0;
    return;
  }
  const bool blanks_before = edges.blanks_after;
  constexpr std::size_t LAST = LineEdges::LAST_BYTES;
  edges.blanks_after = end < length;
  if (end >= LAST) {
    std::memcpy(edges.last, text + end - LAST, LAST);
    edges.last_length = LAST;
    return;
  }
  // The bytes seen before, a blank for the blanks between, and these.
  unsigned char joined[2 * LAST + 1];
  std::size_t count = edges.last_length;
  std::memcpy(joined, edges.last, count);
  // Parts "co " and "-" thus give "co -", whose hyphen does not follow a letter.
  if (blanks_before && count > 0) joined[count++] = ' ';
  std::memcpy(joined + count, text, end);
  count += end;
  edges.last_length = std::min(count, LAST);
  std::memcpy(edges.last, joined + count - edges.last_length, edges.last_length);
}

bool starts_with_lower_case(const LineEdges& edges) {
  if (!edges.first_known) return false;
  if (edges.first[0] < 0x80) return edges.first[0] >= 'a' && edges.first[0] <= 'z';
  const utf8proc_int32_t c = whole_code_point(edges.first, edges.first_length);
  return c >= 0 && utf8proc_category(c) == UTF8PROC_CATEGORY_LL;
}

std::size_t line_end_hyphen(const LineEdges& edges) {
  static constexpr struct {
    unsigned char bytes[MAX_HYPHEN_BYTES];
    std::size_t length;
  } HYPHENS[] = {{{'-'}, 1}, {{0xC2, 0xAD}, 2}, {{0xE2, 0x80, 0x90}, 3}};
  for (const auto& hyphen : HYPHENS) {
    if (edges.last_length <= hyphen.length) continue;
    const std::size_t before = edges.last_length - hyphen.length;
    if (std::memcmp(edges.last + before, hyphen.bytes, hyphen.length) != 0) continue;
    // "co-" gives 1, while "3-" and "--" give 0.
    return ends_with_letter(edges.last, before) ? hyphen.length : 0;
  }
  return 0;
}

void reset_line_join(LineJoin& join) {
  join.position = 0;
  join.pending_length = 0;
  join.start_count = 0;
  join.start_next = 0;
  join.previous_joins = false;
  join.previous_hyphen = false;
  join.held_length = 0;
}

// Clears only what belongs to one line; the position and the ring of starts carry on, unlike in
// reset_line_join.
void start_joined_line(LineJoin& join) {
  join.line_has_text = false;
  join.line_cut = false;
  join.pending_length = 0;
}

// Finds the newest start at or before `position`: with starts at 0, 10 and 25, position 12 gives
// 10. A position before all those kept gives the oldest, an empty ring a default start.
LineStart joined_start_of(const LineJoin& join, std::uint64_t position) {
  std::size_t at = join.start_next;
  for (std::size_t n = 0; n < join.start_count; ++n) {
    at = at == 0 ? join.starts_capacity - 1 : at - 1;
    if (join.starts[at].position <= position || n + 1 == join.start_count) return join.starts[at];
  }
  return LineStart{};
}

std::uint64_t joined_line_of(const LineJoin& join, std::uint64_t position) {
  return joined_start_of(join, position).number;
}

void add_line_start(LineJoin& join, std::uint64_t position, std::uint64_t number,
                    std::uint64_t hyphen) {
  // The number keeps 62 bits and the hyphen two, enough for lengths 0 to 3.
  constexpr std::uint64_t NUMBER_BITS = (std::uint64_t{1} << 62) - 1;
  join.starts[join.start_next] =
      LineStart{position, number & NUMBER_BITS, hyphen & 3, join.unjoined};
  join.start_next = join.start_next + 1 == join.starts_capacity ? 0 : join.start_next + 1;
  if (join.start_count < join.starts_capacity) ++join.start_count;
}

// Finds the earliest line-end hyphen beginning at or after `from`: with 1-byte hyphens before
// starts 10 and 20, 9 gives 9 and 10 gives 19. `bytes` is set only when one is found.
std::uint64_t next_hyphen_start(const LineJoin& join, std::uint64_t from, std::size_t& bytes) {
  std::uint64_t next = NO_HYPHEN;
  std::size_t at = join.start_next;
  for (std::size_t n = 0; n < join.start_count; ++n) {
    at = at == 0 ? join.starts_capacity - 1 : at - 1;
    const LineStart& start = join.starts[at];
    if (start.position < from + start.hyphen) break;
    if (start.hyphen > 0) {
      next = start.position - start.hyphen;
      bytes = static_cast<std::size_t>(start.hyphen);
    }
  }
  return next;
}

// Widens a match whose `length` leaves out line-end hyphens: with `end` 20, `length` 8 and a
// 1-byte hyphen before a start at 15, 12 becomes 11.
std::uint64_t unhyphenated_start(const LineJoin& join, std::uint64_t end, std::size_t length,
                                 bool& spans) {
  spans = false;
  std::uint64_t start = end - length;
  std::size_t at = join.start_next;
  for (std::size_t n = 0; n < join.start_count; ++n) {
    at = at == 0 ? join.starts_capacity - 1 : at - 1;
    const LineStart& line = join.starts[at];
    if (line.position > end) continue;
    // Each hyphen moves `start` back, which may bring an older line start inside, so the walk must
    // go newest first.
    if (line.position <= start) break;
    if (line.hyphen > 0) {
      start -= line.hyphen;
      spans = true;
    }
  }
  return start;
}

}  // namespace locatrix
