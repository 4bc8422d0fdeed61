// The entries of one batch, written from its hit store by several threads.
//
// The partitions of the words are taken in waves: the spilled hits of a
// wave's partitions are read back into memory at once, then each thread
// takes the next unit of the wave not yet taken, joins its hits and
// formats its entries (entry_format.h) into blocks of its own. A unit is a
// partition, or part of one: the entry of a word with tens of thousands
// of hits in the store (its heavy words, hits/hit_store.h) is cut at the
// first numbers of rows, so that threads format its parts side by side
// (not in the ranges style, whose items run across the numbers). The
// blocks reach the index in one of two ways, with the same bytes:
//
//  - in order, through an ordered output (ordered_output.h): the file
//    reads as if one thread had written every entry in words-file order. A
//    thread whose unit's turn has not come queues its blocks, and waits
//    once the blocks are all queued: a unit far larger than the blocks is
//    then written by its one thread while the others wait.
//  - at offsets, in a replacement index (index_writer.h): the threads
//    first measure every unit of the wave, then each formats its units
//    again and writes them at their offsets, and none waits for another. The measuring costs a
//    second join of the hits, which pays where a batch's text is many times what the blocks hold.
//
// The threads that cannot be started leave their share to the others; the
// calling thread always writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "index/hits/hit_store.h"
#include "index/match/matcher_builder.h"
#include "index/output/index_writer.h"

namespace locatrix {

// The least block a writing thread formats into.
inline constexpr std::size_t ENTRY_BUFFER_MIN = std::size_t{64} * 1024;

// Buffers per writing thread, cut into the blocks it formats into and
// those that hold the bytes of partitions whose turn has not come.
inline constexpr std::size_t ENTRY_BLOCKS = 4;

// Blocks a buffer is cut into: a partition's last block is only part full,
// and the smaller the blocks, the less of the budget those waste while
// they wait for their turn.
inline constexpr std::size_t BLOCKS_PER_BUFFER = 2;

enum class EntryWriting {
  chosen,      // at offsets when the index takes them and the text is large
  in_order,    // always in order
  at_offsets,  // at offsets whenever the index takes them
};

// Bytes one writing thread needs for a store of `runs` runs and blocks of
// `buffer_size` bytes.
std::size_t entry_thread_bytes(std::size_t runs, std::size_t buffer_size);

// Bytes the writing threads share for a store of `partitions` partitions,
// whatever their number.
std::size_t entry_shared_bytes(std::size_t partitions);

// Writes the entries of every word of `builder` from the ordered `store`,
// with at most `threads` threads, each formatting into blocks cut from
// buffers of `buffer_size` bytes (at least ENTRY_BUFFER_MIN), and waves of at most
// `wave_size` bytes of spilled hits (at least one partition a wave), in the
// ranges style of entry_format.h when `ranges`, in order or at offsets as
// `writing` asks. False when hits could not be read back; write errors are
// the index's.
bool write_entries(IndexWriter& index, const MatcherBuilder& builder, const HitStore& store,
                   const std::vector<std::uint64_t>& chunk_offset, std::size_t threads,
                   std::size_t buffer_size, std::size_t wave_size, bool ranges,
                   EntryWriting writing = EntryWriting::chosen);

}  // namespace locatrix
