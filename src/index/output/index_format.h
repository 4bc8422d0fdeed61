// The seam between the entry writer and what the entries of a run become:
// the index's text in one format (listing_format.h is the index as the
// program writes it), or a later stage of the run that takes every word's
// numbers in place of the text (entry_stage.h). A new format is one new
// implementation of IndexFormat.
//
// The header comes before the first entry and the footer after the last.
// Each entry is formatted in steps: open_entry with its word, put_numbers
// with its numbers in ascending order a few hundred at a time,
// close_entry; what the entry has written so far travels in its
// EntryState, not in the buffer, so that one entry may be spread over
// several buffers. Each step writes only into the room `out` has:
// open_entry, close_entry and the header and footer all or nothing,
// put_numbers as many numbers as fit. Given STEP_ROOM bytes of room, a
// put_numbers call of at most STEP_NUMBERS numbers takes them all and a
// close_entry fits.
//
// The writer may cut a long entry into parts that threads format side by
// side: after a multiple of numbers_per_cut numbers the part before ends
// without close_entry, and the part after starts with resume_entry in
// place of open_entry. Text placed at offsets is measured first: the
// sizes of opening_size, numbers_size and closing_size add up, step for
// step, to the bytes the steps write, however the numbers are cut into
// calls.
//
// Unless in_words_order, the steps of different entries come from several
// threads at once and not in words-file order, each entry's from one
// thread at a time: such a format keeps nothing of its own between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "index/output/byte_buffer.h"
#include "index/output/stamp.h"

namespace locatrix {

// Numbers the writer hands a put_numbers call at most.
inline constexpr std::size_t STEP_NUMBERS = 512;

// Room the writer keeps in a buffer for each step.
inline constexpr std::size_t STEP_ROOM = std::size_t{16} * 1024;

// What an entry has written so far, carried from one step to the next. The
// writer starts each entry's state as EntryState{}; the fields are the
// format's to use.
struct EntryState {
  int row_count = 0;   // items on the entry's current row
  bool found = false;  // the entry has a number
  bool held = false;   // a run of numbers first..last is taken but not written
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

struct IndexFormat {
  virtual ~IndexFormat() = default;

  // Whether the format is a stage that must take every step in words-file
  // order, one at a time: the writer then writes with one thread, in
  // order, and measures nothing.
  virtual bool in_words_order() const = 0;

  // The multiple of numbers after which an entry may be cut, so that the
  // text of its parts is the entry's; 0 when it may not be cut.
  virtual std::uint64_t numbers_per_cut() const = 0;

  // Bytes of the header for `document_name`.
  virtual std::size_t header_size(std::string_view document_name) const = 0;

  // Writes the header; false, with nothing written, when `out` has less
  // room than header_size.
  virtual bool put_header(ByteBuffer& out, std::string_view document_name, const Stamp& when) = 0;

  // Bytes of the opening of the entry of `word`.
  virtual std::size_t opening_size(std::string_view word) const = 0;

  // Opens the entry of `word` on the fresh `entry`; false, with nothing
  // written, when `out` has less room than opening_size.
  virtual bool open_entry(EntryState& entry, ByteBuffer& out, std::string_view word) = 0;

  // Starts the fresh `entry` as the part of an entry after a cut; `found`
  // when numbers came before it.
  virtual void resume_entry(EntryState& entry, bool found) = 0;

  // Adds the first of the `count` numbers to the entry, as many as the room
  // of `out` takes; gives how many.
  virtual std::size_t put_numbers(EntryState& entry, ByteBuffer& out, const std::uint64_t* numbers,
                                  std::size_t count) = 0;

  // The bytes put_numbers would write for all `count` numbers in one call,
  // given room enough, advancing `entry` as that call would.
  virtual std::size_t numbers_size(EntryState& entry, const std::uint64_t* numbers,
                                   std::size_t count) const = 0;

  // The bytes close_entry writes for `entry`.
  virtual std::size_t closing_size(const EntryState& entry) const = 0;

  // Closes the entry; false, with nothing written, when `out` has less room
  // than closing_size.
  virtual bool close_entry(const EntryState& entry, ByteBuffer& out) = 0;

  // Bytes of the footer.
  virtual std::size_t footer_size() const = 0;

  // Writes the footer; false, with nothing written, when `out` has less
  // room than footer_size.
  virtual bool put_footer(ByteBuffer& out) = 0;
};

}  // namespace locatrix
