// The index as the program writes it, as a format of the seam
// (index_format.h): the header naming the document and the time it was
// made, then one entry a word in words-file order, its numbers
// NUMBERS_PER_ROW to a row, or "[not found]"; in the ranges style of /r
// when asked. entry_format.h gives the text; there is no footer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "index/output/index_format.h"

namespace locatrix {

struct ListingFormat final : IndexFormat {
  bool ranges = false;  // three or more consecutive numbers as one range item

  explicit ListingFormat(bool ranges_style) : ranges(ranges_style) {}

  // Entries are any threads' at once; in the ranges style an item may run
  // across the numbers, so only the plain style is cut, at row starts.
  bool in_words_order() const override { return false; }
  std::uint64_t numbers_per_cut() const override;

  std::size_t header_size(std::string_view document_name) const override;
  bool put_header(ByteBuffer& out, std::string_view document_name, const Stamp& when) override;
  std::size_t opening_size(std::string_view word) const override;
  bool open_entry(EntryState& entry, ByteBuffer& out, std::string_view word) override;
  void resume_entry(EntryState& entry, bool found) override;
  std::size_t put_numbers(EntryState& entry, ByteBuffer& out, const std::uint64_t* numbers,
                          std::size_t count) override;
  std::size_t numbers_size(EntryState& entry, const std::uint64_t* numbers,
                           std::size_t count) const override;
  std::size_t closing_size(const EntryState& entry) const override;
  bool close_entry(const EntryState& entry, ByteBuffer& out) override;
  std::size_t footer_size() const override { return 0; }
  bool put_footer(ByteBuffer&) override { return true; }
};

}  // namespace locatrix
