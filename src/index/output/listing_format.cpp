/*
 * Adapts the text functions of entry_format.h to the IndexFormat steps. Each entry step builds an
 * EntryFormat from the carried EntryState and the style, lets the text function work on that copy,
 * and stores it back where the entry goes on. Only `ranges`, which no step changes, lives in the
 * format itself, so threads can format different entries side by side.
 */
#include "index/output/listing_format.h"

#include "index/output/entry_format.h"

namespace locatrix {
namespace {

// Checks the promise of STEP_ROOM at compile time: 513 numbers of 31 bytes take 15903 of the 16384
// bytes, while 32 bytes each would need 16416 and stop the build.
static_assert(STEP_ROOM >= (STEP_NUMBERS + 1) * MAX_NUMBER_BYTES);
static_assert(STEP_ROOM >= CLOSING_BYTES);

// The entry's state as entry_format.h keeps it, in the style `ranges`.
EntryFormat text_entry(const EntryState& entry, bool ranges) {
  // Filled by position, so the order must match the fields of EntryFormat; `ranges` sits third and
  // has no counterpart in EntryState.
  return {entry.row_count, entry.found, ranges, entry.held, entry.first, entry.last};
}

void keep_entry(EntryState& entry, const EntryFormat& text) {
  entry = {text.row_count, text.found, text.held, text.first, text.last};
}

}  // namespace

// With 4, 5, 6 cut after 5, neither part would see the three consecutive numbers that make one
// range item.
std::uint64_t ListingFormat::numbers_per_cut() const { return ranges ? 0 : NUMBERS_PER_ROW; }

std::size_t ListingFormat::header_size(std::string_view document_name) const {
  return header_bytes(document_name);
}

bool ListingFormat::put_header(ByteBuffer& out, std::string_view document_name, const Stamp& when) {
  return format_header(out, document_name, when);
}

std::size_t ListingFormat::opening_size(std::string_view word) const { return opening_bytes(word); }

bool ListingFormat::open_entry(EntryState& entry, ByteBuffer& out, std::string_view word) {
  EntryFormat text = text_entry(entry, ranges);
  // On failure `entry` is not stored back, so the caller can make room and open it again.
  if (!begin_entry(text, out, word)) return false;
  keep_entry(entry, text);
  return true;
}

void ListingFormat::resume_entry(EntryState& entry, bool found) {
  // The cut falls at the first number of a row.
  entry = EntryState{};
  // Carried over because a fresh state would read as an entry that has no number yet.
  entry.found = found;
}

std::size_t ListingFormat::put_numbers(EntryState& entry, ByteBuffer& out,
                                       const std::uint64_t* numbers, std::size_t count) {
  EntryFormat text = text_entry(entry, ranges);
  const std::size_t taken = add_line_numbers(text, out, numbers, count);
  keep_entry(entry, text);
  return taken;
}

std::size_t ListingFormat::numbers_size(EntryState& entry, const std::uint64_t* numbers,
                                        std::size_t count) const {
  EntryFormat text = text_entry(entry, ranges);
  const std::size_t bytes = measure_line_numbers(text, numbers, count);
  // Stored although nothing is written: the size of the next call depends on where in a row or a
  // held run this one stopped.
  keep_entry(entry, text);
  return bytes;
}

std::size_t ListingFormat::closing_size(const EntryState& entry) const {
  return closing_bytes(text_entry(entry, ranges));
}

bool ListingFormat::close_entry(const EntryState& entry, ByteBuffer& out) {
  return end_entry(text_entry(entry, ranges), out);
}

}  // namespace locatrix
