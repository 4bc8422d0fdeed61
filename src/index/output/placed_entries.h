// The entries placed at offsets (entry_writer.h), in a replacement index
// (index_writer.h): the threads measure the units of a wave, and a unit
// whose units before it are all measured has its offset; a thread then
// formats it again and hands its blocks to the placed output
// (placed_output.h), which writes them where they go. No thread waits for
// another's unit but for the measuring of the units before the one it
// would place, and it measures later units meanwhile. The measuring costs
// a second join of the hits, which pays where a batch's text is many times
// what the blocks hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/output/entry_threads.h"
#include "index/output/index_writer.h"

namespace locatrix {

// Readies `shared`, whose units are planned, to place them in `index`
// through its placed output, with up to `spare_blocks` free blocks of
// `block_size` bytes; false when the index has failed.
bool start_placed(SharedWrite& shared, IndexWriter& index, std::size_t spare_blocks,
                  std::size_t block_size);

// Gives the length of the text of unit `u`.
bool measure_unit(WriteThread& thread, std::size_t u, std::uint64_t& length);

// Records the measured `length` of unit `u`, and gives their offsets to the
// units that now have every unit before them measured.
void note_measured(SharedWrite& shared, std::size_t u, std::uint64_t length);

// Formats unit `u` and writes it at its placement, which its text must
// fill exactly.
bool place_unit(WriteThread& thread, std::size_t u);

}  // namespace locatrix
