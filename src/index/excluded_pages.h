// The pages a run leaves out ("/x:PAGES"): page positions counted from 1
// as the form feeds count pages, whatever the pages are labelled, held as
// ranges in ascending order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace locatrix {

// The page positions FIRST to LAST, both in.
struct PageRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

// The pages left out: ranges in ascending order, none overlapping or
// touching the next.
struct ExcludedPages {
  std::vector<PageRange> ranges;
};

// True when page position `position` (from 1) is left out.
bool is_excluded(const ExcludedPages& pages, std::uint64_t position);

// Where a scan that asks page after page stands in the ranges.
struct ExcludedCursor {
  std::size_t next = 0;  // the first range that does not end before the last position asked
};

// True when page position `position` is left out; the positions asked
// through one cursor never go down. Constant time over a scan's pages.
bool is_excluded_next(const ExcludedPages& pages, ExcludedCursor& cursor, std::uint64_t position);

}  // namespace locatrix
