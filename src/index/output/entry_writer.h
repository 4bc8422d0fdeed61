// The entries of one batch, written from its hit store by several threads.
//
// The partitions of the words are taken in waves: the spilled hits of a
// wave's partitions are read back into memory at once, then each thread
// takes the next unit of the wave not yet taken (entry_units.h), joins its
// hits and formats its entries through the format (index_format.h) into
// blocks of its own. The blocks reach the index in one of two ways, with
// the same bytes: in order (ordered_entries.h), or at offsets in a
// replacement index (placed_entries.h). A format that is a later stage in
// place of the text takes the entries in words-file order from one thread.
//
// The threads that cannot be started leave their share to the others; the
// calling thread always writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "index/hits/hit_store.h"
#include "index/output/index_format.h"
#include "index/output/index_writer.h"
#include "index/output/word_texts.h"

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

struct EntryWriterSettings {
  std::size_t threads = 1;                      // at most
  std::size_t buffer_size = ENTRY_BUFFER_MIN;   // of each buffer, at least ENTRY_BUFFER_MIN
  std::size_t wave_size = 0;                    // bytes of spilled hits a wave holds at most
  EntryWriting writing = EntryWriting::chosen;  // in order or at offsets
  IndexFormat* format = nullptr;                // what the entries become; never null
};

// Bytes one writing thread needs for a store of `runs` runs and blocks of
// `buffer_size` bytes.
std::size_t entry_thread_bytes(std::size_t runs, std::size_t buffer_size);

// Bytes the writing threads share for a store of `partitions` partitions,
// whatever their number.
std::size_t entry_shared_bytes(std::size_t partitions);

// Writes the entries of every word of `words` from the ordered `store` to
// `index`, as `settings` ask: with at most `threads` threads, each
// formatting into blocks cut from its buffers, waves of at most
// `wave_size` bytes of spilled hits (at least one partition a wave), in
// order or at offsets. False when hits could not be read back; write
// errors are the index's.
bool write_entries(IndexWriter& index, const WordTexts& words, const HitStore& store,
                   const std::vector<std::uint64_t>& chunk_offset,
                   const EntryWriterSettings& settings);

}  // namespace locatrix
