/*
 * Connects the unit formatter to the ordered output and that output to the index: format_unit
 * fills blocks, hand_over puts them in unit order, and a callback appends them to the index's
 * buffer.
 */
#include "index/output/ordered_entries.h"

#include <utility>

#include "index/output/unit_walk.h"

namespace locatrix {

void start_in_order(OrderedOutput& output, IndexWriter& index, std::size_t units,
                    std::size_t spare_blocks, std::size_t block_size) {
  // Captures nothing, so that it converts to a plain function pointer; `index` travels as the
  // context and must outlive the output's use.
  const BlockWrite to_index = [](void* context, const ByteBuffer& block) {
    IndexWriter& to = *static_cast<IndexWriter*>(context);
    append_buffered(to, block);
    return !to.failed;
  };
  start_output(output, units, to_index, &index);
  output.free_blocks.reserve(spare_blocks);
  for (std::size_t i = 0; i < spare_blocks; ++i) {
    ByteBuffer block = make_buffer(block_size);
    // Not an error: hand_over works with fewer free blocks or none, its threads just wait for
    // their turn more often.
    if (block.bytes == nullptr) break;
    add_free_block(output, std::move(block));
  }
}

bool write_unit(WriteThread& thread, std::size_t u) {
  OrderedOutput& output = *thread.shared->output;
  return format_unit(thread, thread.shared->plan.units[u], [&](ByteBuffer& block, bool last) {
    return hand_over(output, u, block, last);
  });
}

}  // namespace locatrix
