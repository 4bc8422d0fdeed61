// A later stage of the run in place of the index's text: through the
// format seam (index_format.h), the stage `take` is given every word of
// the run and the word's numbers, in words-file order, one call at a
// time, and no text is written. take.word(word) starts the next word;
// take.numbers(numbers, count) adds the next of its numbers, ascending;
// a word without numbers was not found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "index/output/index_format.h"

namespace locatrix {

template <class Take>
struct EntryStage final : IndexFormat {
  Take& take;

  explicit EntryStage(Take& stage) : take(stage) {}

  bool in_words_order() const override { return true; }
  // Where a long entry is cut does not matter to the stage.
  std::uint64_t numbers_per_cut() const override { return 1; }
  std::size_t header_size(std::string_view) const override { return 0; }
  bool put_header(ByteBuffer&, std::string_view, const Stamp&) override { return true; }
  std::size_t opening_size(std::string_view) const override { return 0; }
  bool open_entry(EntryState&, ByteBuffer&, std::string_view word) override {
    take.word(word);
    return true;
  }
  void resume_entry(EntryState&, bool) override {}
  std::size_t put_numbers(EntryState&, ByteBuffer&, const std::uint64_t* numbers,
                          std::size_t count) override {
    take.numbers(numbers, count);
    return count;
  }
  std::size_t numbers_size(EntryState&, const std::uint64_t*, std::size_t) const override {
    return 0;
  }
  std::size_t closing_size(const EntryState&) const override { return 0; }
  bool close_entry(const EntryState&, ByteBuffer&) override { return true; }
  std::size_t footer_size() const override { return 0; }
  bool put_footer(ByteBuffer&) override { return true; }
};

}  // namespace locatrix
