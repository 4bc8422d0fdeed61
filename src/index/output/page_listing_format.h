// The index as the program writes it when its pages are shown by labels
// or numbered from a first number, as a format of the seam
// (index_format.h): the header, the entries and "[not found]" as in the
// listing format (listing_format.h), each number of an entry being a page
// position (from 1, as the form feeds count the pages) shown as its page's
// text:
// - under "/n:N" (`numbered`), the decimal N + position - 1;
// - else, with labels, the label of its position, as given ("iv", "12",
//   "A-3"); a position past the last label shows as its decimal;
// - else the position's decimal, as the listing format shows it.
// In the ranges style, a run of three or more pages of an entry whose
// texts are consecutive numbers of one style and one prefix is one item
// "first-last" (output/page_labels.h gives the rule); of numbers alone
// that is the listing format's rule. Items stand NUMBERS_PER_ROW to a row.
//
// A step takes as many numbers as the room holds; with labels longer than
// a few bytes a step of STEP_NUMBERS numbers may outgrow STEP_ROOM, and
// the writer goes on in a fresh buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "index/output/index_format.h"

namespace locatrix {

// How the pages of a run are shown.
struct PageNumbers {
  std::span<const std::string> labels;  // the label of each page position from 1; may be empty
  bool numbered = false;                // "/n:N": from `first`, in place of the labels
  std::uint64_t first = 0;
};

// The bytes of a page's text shown in decimal.
inline constexpr std::size_t PAGE_DIGITS = 20;

// The text of page position `position` (from 1) under `pages`; `digits`
// holds it when it is a decimal.
std::string_view page_text(const PageNumbers& pages, std::uint64_t position,
                           char (&digits)[PAGE_DIGITS]);

struct PageListingFormat final : IndexFormat {
  PageNumbers pages;
  bool ranges = false;  // consecutive pages as one range item

  PageListingFormat(const PageNumbers& shown, bool ranges_style)
      : pages(shown), ranges(ranges_style) {}

  // As the listing format: only the plain style is cut, at row starts.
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
