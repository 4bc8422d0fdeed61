// The entries written in order (entry_writer.h): each unit formatted into
// blocks that go through an ordered output (ordered_output.h) to the end
// of the index, so that the file reads as if one thread had written every
// entry in words-file order. A thread whose unit's turn has not come
// queues its blocks, and waits once the blocks are all queued: a unit far
// larger than the blocks is then written by its one thread while the
// others wait.
#pragma once

#include <cstddef>

#include "index/output/entry_threads.h"
#include "index/output/index_writer.h"
#include "index/output/ordered_output.h"

namespace locatrix {

// Readies `output` for `units` units appended to `index`, with up to
// `spare_blocks` free blocks of `block_size` bytes, as many as there is
// memory for.
void start_in_order(OrderedOutput& output, IndexWriter& index, std::size_t units,
                    std::size_t spare_blocks, std::size_t block_size);

// Formats unit `u` into blocks handed over to the ordered output; false
// when the writing ended.
bool write_unit(WriteThread& thread, std::size_t u);

}  // namespace locatrix
