// The records of a book index (heading_record.h) sorted by their
// heading's key, then by their line's place, within a memory share:
// records are held while they and their places fit the share, sorted and
// written out as a run to a spill (book_spill.h) when they no longer do,
// and the runs are merged, at most MAX_MERGE_RUNS at a time, while they are
// read back in order. A concordance whose records fit is sorted in memory
// and never touches a file.
//
// The places held are sorted by up to `threads` threads: cut, in place,
// into buckets by their keys' first bytes, in order, and the buckets
// sorted side by side; the order is the one a single sort gives.
//
// add_sorted_record takes the records in any order; start_sorted ends the
// adding and next_sorted gives them back one by one in order. A failed
// spill write or read ends the records early with `failed` set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "index/book/book_spill.h"

namespace locatrix {

// Runs merged at once; more are merged in rounds.
inline constexpr std::size_t MAX_MERGE_RUNS = 64;

// The least bytes a sort holds records and their places in.
inline constexpr std::size_t MIN_SORT_SHARE = std::size_t{16} * 1024;

// A record held, by where its bytes stand and what orders it.
struct SortPlace {
  std::uint64_t prefix = 0;  // the key's first eight bytes, big-endian, zero-filled
  std::size_t at = 0;        // of the record's bytes in the arena
  std::uint32_t size = 0;    // of the record
  std::uint32_t key_at = 0;  // of its key, from its start
  std::uint32_t key_size = 0;
  std::uint64_t place = 0;
};

// A sorted run written out: bytes [begin, end) of the spill, each record
// its size as a varint and its bytes.
struct SortRun {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// Places held below which one thread sorts them.
inline constexpr std::size_t PARALLEL_SORT_PLACES = 16384;

struct HeadingSort {
  std::size_t share = MIN_SORT_SHARE;  // bytes of records and places held at most
  std::size_t threads = 1;             // that sort the places held
  std::string arena;                   // the records held, back to back
  std::vector<SortPlace> places;
  BookSpill runs;                   // the runs written out
  std::vector<SortRun> run_ranges;  // in the order written
  bool failed = false;              // a record was not one, or a spill failed
};

// Adds the encoded record `record`; false once the sort has failed.
bool add_sorted_record(HeadingSort& sort, std::string_view record);

// One run being merged: its reader and its current record.
struct MergeInput {
  SpillReader reader;
  std::string record;
  std::string_view key;
  std::uint64_t place = 0;
};

// The records of a sort given back in order.
struct SortedRecords {
  HeadingSort* sort = nullptr;
  bool merging = false;        // from runs, else from the places held
  std::size_t next_place = 0;  // held: the next place to give
  std::vector<MergeInput> inputs;
  std::vector<std::size_t> heap;  // merging: the inputs with a record, the first the least
  std::size_t taken = SIZE_MAX;   // merging: the input whose record was given last
  bool failed = false;
};

// Ends the adding and starts giving the records of `sort` back in order,
// into `sorted`; the readers of the runs merged take at most
// `read_share` bytes between them. False when the sort has failed or its
// runs could not be merged.
bool start_sorted(HeadingSort& sort, SortedRecords& sorted, std::size_t read_share);

// The next record in order into `record`, valid until the next call; false
// after the last, and when a read failed (`failed` then tells).
bool next_sorted(SortedRecords& sorted, std::string_view& record);

}  // namespace locatrix
