#include "index/book/number_lists.h"

#include <algorithm>
#include <utility>

#include "index/hits/varint.h"

namespace locatrix {
namespace {

// The least block of a list's reader.
constexpr std::size_t MIN_LIST_BLOCK = 256;

// Numbers whose varints a list gathers before it appends them.
constexpr std::size_t LIST_BLOCK_NUMBERS = 256;

// Orders the heap so that its first input holds the least number.
struct HeapOrder {
  const std::vector<NumberMerge::Input>* inputs;
  bool operator()(std::size_t a, std::size_t b) const {
    return (*inputs)[a].value > (*inputs)[b].value;
  }
};

// Reads the next number of `input`: its gap added to the one before; false
// at the list's end or when a read failed (its reader then failed).
bool advance(NumberMerge::Input& input) {
  if (reader_done(input.reader)) return false;
  std::uint64_t gap = 0;
  if (!next_spill_varint(input.reader, gap)) return false;
  input.value += gap;
  return true;
}

// Starts the union of at most MAX_NUMBER_LISTS `lists`.
bool start_few(const BookSpill& spill, const std::vector<NumberList>& lists, std::size_t read_share,
               NumberMerge& merge) {
  merge.used = 0;
  merge.heap.clear();
  merge.started = false;
  merge.last = 0;
  merge.failed = false;
  const std::size_t block =
      std::clamp(read_share / std::max<std::size_t>(lists.size(), 1), MIN_LIST_BLOCK, SPILL_BLOCK);
  for (const NumberList& list : lists) {
    if (list.size == 0) continue;
    if (merge.used == merge.inputs.size()) merge.inputs.emplace_back();
    NumberMerge::Input& input = merge.inputs[merge.used++];
    restart_spill_reader(input.reader, spill, list.at, list.at + list.size, block);
    input.value = list.base;
  }
  for (std::size_t i = 0; i < merge.used; ++i) {
    if (advance(merge.inputs[i])) {
      merge.heap.push_back(i);
    } else if (merge.inputs[i].reader.failed) {
      merge.failed = true;
      return false;
    }
  }
  std::make_heap(merge.heap.begin(), merge.heap.end(), HeapOrder{&merge.inputs});
  return true;
}

}  // namespace

void NumberLists::word(std::string_view) {
  if (words > 0) end_number_lists(*this);
  ++words;
  list_start = spill_size(*spill);
  last = 0;
  in_list = 0;
  cuts.clear();
}

void NumberLists::numbers(const std::uint64_t* numbers, std::size_t count) {
  // The varints gather in a block of their own, appended a block at a time.
  unsigned char block[LIST_BLOCK_NUMBERS * MAX_VARINT_BYTES];
  struct Sink {
    unsigned char* at;
    void put(unsigned char byte) { *at++ = byte; }
  } sink{block};
  const auto append = [&] {
    append_spill(*spill, std::string_view(reinterpret_cast<const char*>(block),
                                          static_cast<std::size_t>(sink.at - block)));
    sink.at = block;
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (in_list > 0 && in_list % LIST_CUT_NUMBERS == 0) {
      append();
      cuts.push_back({spill_size(*spill) - list_start, last});
    }
    put_varint(sink, numbers[i] - last);
    last = numbers[i];
    ++in_list;
    if (sink.at - block > static_cast<std::ptrdiff_t>(sizeof block - MAX_VARINT_BYTES)) append();
  }
  append();
}

void end_number_lists(NumberLists& lists) {
  if (lists.words == 0) return;
  SpillSink sink{*lists.sizes};
  put_varint(sink, spill_size(*lists.spill) - lists.list_start);
  put_varint(sink, lists.cuts.size());
  for (const NumberCut& cut : lists.cuts) {
    put_varint(sink, cut.at);
    put_varint(sink, cut.before);
  }
  lists.cuts.clear();
  lists.list_start = spill_size(*lists.spill);
}

bool next_list_size(SpillReader& sizes, std::uint64_t& size, std::vector<NumberCut>& cuts) {
  std::uint64_t count = 0;
  if (!next_spill_varint(sizes, size) || !next_spill_varint(sizes, count)) return false;
  cuts.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    NumberCut& cut = cuts.emplace_back();
    if (!next_spill_varint(sizes, cut.at) || !next_spill_varint(sizes, cut.before)) return false;
  }
  return true;
}

bool reduce_number_lists(BookSpill& spill, std::vector<NumberList>& lists, std::size_t read_share) {
  NumberMerge merge;
  while (lists.size() > MAX_NUMBER_LISTS) {
    // The first lists become one at the end of the spill, which takes the
    // place of the last of them, so that the lists keep their order.
    const std::vector<NumberList> first(lists.begin(), lists.begin() + MAX_NUMBER_LISTS);
    if (!start_few(spill, first, read_share, merge)) return false;
    NumberList merged{spill_size(spill), 0};
    SpillSink sink{spill};
    std::uint64_t previous = 0;
    std::uint64_t number = 0;
    while (next_merged_number(merge, number)) {
      put_varint(sink, number - previous);
      previous = number;
    }
    if (merge.failed || spill.failed) return false;
    merged.size = spill_size(spill) - merged.at;
    lists.erase(lists.begin(), lists.begin() + (MAX_NUMBER_LISTS - 1));
    lists.front() = merged;
  }
  return true;
}

bool start_number_merge(const BookSpill& spill, const std::vector<NumberList>& lists,
                        std::size_t read_share, NumberMerge& merge) {
  if (lists.size() > MAX_NUMBER_LISTS) return false;
  return start_few(spill, lists, read_share, merge);
}

bool next_merged_number(NumberMerge& merge, std::uint64_t& number) {
  const HeapOrder order{&merge.inputs};
  while (!merge.heap.empty()) {
    std::pop_heap(merge.heap.begin(), merge.heap.end(), order);
    const std::size_t least = merge.heap.back();
    NumberMerge::Input& input = merge.inputs[least];
    const std::uint64_t value = input.value;
    if (advance(input)) {
      std::push_heap(merge.heap.begin(), merge.heap.end(), order);
    } else {
      merge.heap.pop_back();
      if (input.reader.failed) {
        merge.failed = true;
        return false;
      }
    }
    // A number in several lists is given once.
    if (merge.started && value == merge.last) continue;
    merge.started = true;
    merge.last = value;
    number = value;
    return true;
  }
  return false;
}

}  // namespace locatrix
