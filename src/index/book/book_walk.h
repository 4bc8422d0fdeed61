// The book written from its sorted records (heading_sort.h): the records
// of equal keys, whose headings are the same bytes level by level, are
// one entry; its numbers the union of their lists (number_lists.h), in
// document order, each once; its "see" and "see also" targets and its
// searches theirs, each once, in the order of their lines. Then, in the
// book's order:
// - an entry without numbers and without cross-references is left out,
//   and its heading is named (its levels joined by ": ");
// - before an entry, each of its parent headings that is not the heading
//   of the entry before it or of that entry's parents is written as an
//   entry of its own without numbers, so that every sub-entry follows its
//   parent (headings whose levels differ in bytes that collate alike may
//   each stand as such a parent);
// - a letter group begins before the first entry whose first level is
//   in it (heading_collation.h: letter_group), an entry synthesised as a
//   parent included.
// The format's bytes (book_format.h) are drained into the index file as
// they grow, and the numbers shown as the pages of a run show them
// (output/page_listing_format.h: page_text).
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "index/book/book_format.h"
#include "index/book/book_spill.h"
#include "index/book/heading_collation.h"
#include "index/book/heading_sort.h"
#include "index/output/index_writer.h"
#include "index/output/page_listing_format.h"

namespace locatrix {

// Bytes of the format's text gathered before they go to the index file.
inline constexpr std::size_t BOOK_DRAIN_BYTES = std::size_t{64} * 1024;

struct BookWalk {
  BookFormat* format = nullptr;
  std::string_view document_name;
  PageNumbers pages;  // how a number shows
  const HeadingCollator* collator = nullptr;
  std::size_t read_share = SPILL_BLOCK;  // bytes the readers of an entry's lists take at most
  // Told the heading of each entry left out, in the book's order.
  std::function<void(std::string_view heading)> not_found;
};

// Writes the book of the records `sorted`, whose numbers are in
// `numbers`, to `index` as `walk` says. False when a record or a list
// could not be read back, or ICU failed; the index's write errors are its
// own.
bool write_book(SortedRecords& sorted, BookSpill& numbers, const BookWalk& walk,
                IndexWriter& index);

}  // namespace locatrix
