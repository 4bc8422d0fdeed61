#include "index/scan/line_join.h"

namespace locatrix {

std::size_t line_join_pending_bytes(std::size_t longest) { return longest + 1; }

std::size_t line_join_starts(std::size_t longest) { return longest / 2 + 2; }

void reset_line_join(LineJoin& join) {
  join.position = 0;
  join.pending_length = 0;
  join.start_count = 0;
  join.start_next = 0;
  join.previous_joins = false;
}

void start_joined_line(LineJoin& join) {
  join.line_has_text = false;
  join.line_cut = false;
  join.pending_length = 0;
}

void end_joined_line(LineJoin& join) {
  // Across pages a blank line waits for the next line with text to tell
  // whether it ends the phrase.
  if (join.join_pages && !join.line_has_text && !join.line_cut) {
    join.blank_between = true;
  } else {
    join.previous_joins = join.line_has_text;
  }
  join.line_has_text = false;
  join.pending_length = 0;
}

void cut_joined_line(LineJoin& join) {
  join.line_has_text = false;
  join.line_cut = true;
  join.pending_length = 0;
}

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

void add_line_start(LineJoin& join, std::uint64_t number) {
  join.starts[join.start_next] = LineStart{join.position, number, join.unjoined};
  join.start_next = join.start_next + 1 == join.starts_capacity ? 0 : join.start_next + 1;
  if (join.start_count < join.starts_capacity) ++join.start_count;
}

}  // namespace locatrix
