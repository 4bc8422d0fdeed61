// The entries placed at offsets (entry_writer.h), in a replacement index
// (index_writer.h): the threads first measure every unit of a wave, the
// lengths become offsets, then each thread formats its units again and
// writes them where they go, and none waits for another. The measuring
// costs a second join of the hits, which pays where a batch's text is many
// times what the blocks hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/output/entry_threads.h"
#include "index/output/index_writer.h"

namespace locatrix {

// Readies `shared`, whose units are planned, to place them in `index`;
// false when the index has failed.
bool start_placed(SharedWrite& shared, IndexWriter& index);

// Sets the length of the text of unit `u` as its placement.
bool measure_unit(WriteThread& thread, std::size_t u);

// Turns the measured lengths of units [first, end) into their offsets, the
// first at `offset`; gives where the text after them goes.
std::uint64_t place_units(SharedWrite& shared, std::size_t first, std::size_t end,
                          std::uint64_t offset);

// Formats unit `u` and writes it at its placement, which its text must
// fill exactly.
bool place_unit(WriteThread& thread, std::size_t u);

}  // namespace locatrix
