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
// - a letter group begins before the first entry in it, an entry written
//   as a parent included: the group of a record's first level, which the
//   record carries.
// The numbers show as the pages of a run show them
// (output/page_listing_format.h: page_text).
//
// The walk decides the book's structure on the calling thread and cuts
// the book into units of about UNIT_LIST_BYTES of numbers' lists, a long
// entry's numbers at its lists' cuts (without ranges, and when the entry
// has one list), which threads write side by side, each unit through a
// copy of the format (book_format.h: clone) in the state the structure
// has reached there; the units' bytes go to the index file in order. At
// most a few units per thread wait to be written.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "index/book/book_format.h"
#include "index/book/book_spill.h"
#include "index/book/heading_sort.h"
#include "index/output/index_writer.h"
#include "index/output/page_listing_format.h"

namespace locatrix {

// Bytes of numbers' lists after which a unit takes no more entries.
inline constexpr std::size_t UNIT_LIST_BYTES = std::size_t{32} * 1024;

// Units that wait to be written, per writing thread.
inline constexpr std::size_t UNITS_PER_THREAD = 3;

struct BookWalk {
  BookFormat* format = nullptr;  // the structure's; each unit writes through a copy
  std::string_view document_name;
  PageNumbers pages;    // how a number shows
  bool ranges = false;  // the format gathers ranges: an entry is not cut
  std::size_t threads = 1;
  std::size_t read_share = SPILL_BLOCK;  // bytes the readers of the units' lists take at most
  // Told the heading of each entry left out, in the book's order.
  std::function<void(std::string_view heading)> not_found;
};

// Bytes the walk holds besides its read share: the units waiting and
// their text, for `threads` threads.
std::size_t book_walk_bytes(std::size_t threads);

// Writes the book of the records `sorted`, whose numbers are in
// `numbers`, to `index` as `walk` says. False when a record or a list
// could not be read back; the index's write errors are its own.
bool write_book(SortedRecords& sorted, BookSpill& numbers, const BookWalk& walk,
                IndexWriter& index);

}  // namespace locatrix
