/*
 * Tests page positions against sorted ranges, by binary search for single questions or a forward
 * cursor for scans.
 */
#include "index/excluded_pages.h"

#include <algorithm>
#include <iterator>

namespace locatrix {

bool is_excluded(const ExcludedPages& pages, std::uint64_t position) {
  const auto after =
      std::upper_bound(pages.ranges.begin(), pages.ranges.end(), position,
                       [](std::uint64_t at, PageRange range) { return at < range.first; });
  // With ranges 3–5 and 9–9, position 7 gives `after` = 9–9; the range before ends at 5, so 7
  // stays in.
  return after != pages.ranges.begin() && position <= std::prev(after)->last;
}

bool is_excluded_next(const ExcludedPages& pages, ExcludedCursor& cursor, std::uint64_t position) {
  // Ranges passed are not revisited, hence the ascending positions.
  while (cursor.next < pages.ranges.size() && pages.ranges[cursor.next].last < position) {
    ++cursor.next;
  }
  return cursor.next < pages.ranges.size() && pages.ranges[cursor.next].first <= position;
}

}  // namespace locatrix
