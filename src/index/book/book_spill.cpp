/*
 * Gathers appended bytes in memory and moves them to the end of an unnamed file whenever they
 * reach `hold`, so offsets below `written` lie in the file and the rest in `held`. Readers copy a
 * range through a block of their own, filled by read_spill, which joins both places. Failure
 * lasts: a failed spill drops what it is given, and a failed reader yields nothing until
 * restarted.
 */
#include "index/book/book_spill.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "index/hits/varint.h"
#include "sys/temp_file.h"

namespace locatrix {
namespace {

// Loads the next bytes of the range behind those the block still holds.
bool refill(SpillReader& reader) {
  const std::size_t kept = reader.len - reader.pos;
  // A varint may straddle the block's end, so its unread head moves to the front and the fetched
  // bytes land right behind it.
  std::memmove(reader.block.data(), reader.block.data() + reader.pos, kept);
  reader.pos = 0;
  reader.len = kept;
  const auto fetch = static_cast<std::size_t>(
      std::min<std::uint64_t>(reader.block.size() - kept, reader.end - reader.at));
  if (fetch == 0) return true;
  if (!read_spill(*reader.spill, reader.at, reader.block.data() + kept, fetch)) {
    reader.failed = true;
    return false;
  }
  reader.at += fetch;
  reader.len += fetch;
  return true;
}

}  // namespace

void write_out_spill(BookSpill& spill) {
  if (spill.failed) {
    spill.held.clear();
    return;
  }
  if (!spill.fd.is_open()) {
    spill.fd = open_anonymous_file();
    if (!spill.fd.is_open()) {
      spill.failed = true;
      spill.held.clear();
      return;
    }
  }
  if (!pwrite_all(spill.fd.get(), spill.held.data(), spill.held.size(), spill.written)) {
    spill.failed = true;
  }
  spill.written += spill.held.size();
  spill.held.clear();
}

void append_spill(BookSpill& spill, std::string_view bytes) {
  while (!bytes.empty()) {
    // With `hold` 10 and 8 bytes held, 5 new bytes split into 2, which fill and empty `held`, and
    // 3 that stay. A `hold` of at least 1 keeps `take` above zero, so the loop ends.
    const std::size_t take = std::min(bytes.size(), spill.hold - spill.held.size());
    spill.held.insert(spill.held.end(), bytes.begin(), bytes.begin() + static_cast<long>(take));
    bytes.remove_prefix(take);
    if (spill.held.size() >= spill.hold) write_out_spill(spill);
  }
}

UniqueFd take_spill_file(BookSpill& spill) {
  // A spill that never wrote out gets its file here too, even when empty.
  write_out_spill(spill);
  if (spill.failed) return UniqueFd{};
  spill.written = 0;
  return std::move(spill.fd);
}

bool read_spill(const BookSpill& spill, std::uint64_t offset, unsigned char* out,
                std::size_t length) {
  // Subtracting instead of adding keeps a huge length from wrapping past the check.
  if (offset > spill_size(spill) || length > spill_size(spill) - offset) return false;
  // With 100 bytes written and 20 held, 30 bytes from offset 90 are 10 from the file and 20 from
  // `held`.
  if (offset < spill.written) {
    const auto from_file =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, spill.written - offset));
    if (!pread_all(spill.fd.get(), out, from_file, offset)) return false;
    out += from_file;
    offset += from_file;
    length -= from_file;
  }
  if (length > 0) {
    std::memcpy(out, spill.held.data() + (offset - spill.written), length);
  }
  return true;
}

SpillReader read_spill_range(const BookSpill& spill, std::uint64_t begin, std::uint64_t end,
                             std::size_t block_size) {
  SpillReader reader;
  restart_spill_reader(reader, spill, begin, end, block_size);
  return reader;
}

void restart_spill_reader(SpillReader& reader, const BookSpill& spill, std::uint64_t begin,
                          std::uint64_t end, std::size_t block_size) {
  reader.spill = &spill;
  reader.at = begin;
  reader.end = end;
  reader.block.resize(std::max(block_size, MAX_VARINT_BYTES));
  reader.pos = 0;
  reader.len = 0;
  reader.failed = false;
}

bool next_spill_varint(SpillReader& reader, std::uint64_t& value) {
  if (reader.failed) return false;
  // Topping up whenever fewer than MAX_VARINT_BYTES are unread means a varint can be cut short
  // only by the range's end.
  if (reader.len - reader.pos < MAX_VARINT_BYTES && reader.at < reader.end && !refill(reader)) {
    return false;
  }
  const unsigned char* const start = reader.block.data() + reader.pos;
  const unsigned char* const after = get_varint(start, reader.block.data() + reader.len, value);
  if (after == nullptr) {
    reader.failed = true;
    return false;
  }
  reader.pos += static_cast<std::size_t>(after - start);
  return true;
}

bool next_spill_bytes(SpillReader& reader, std::size_t length, std::string& out) {
  out.clear();
  while (!reader.failed && out.size() < length) {
    // A length beyond the block is copied in several rounds, refilling only once the block is
    // drained; on failure `out` keeps what was copied so far.
    if (reader.pos == reader.len) {
      if (reader.at == reader.end) {
        reader.failed = true;
        break;
      }
      if (!refill(reader)) break;
    }
    const std::size_t take = std::min(length - out.size(), reader.len - reader.pos);
    out.append(reinterpret_cast<const char*>(reader.block.data() + reader.pos), take);
    reader.pos += take;
  }
  return !reader.failed;
}

}  // namespace locatrix
