#include "index/output/page_listing_format.h"

#include <charconv>

#include "index/output/entry_format.h"
#include "index/output/page_labels.h"

namespace locatrix {
namespace {

// The texts of two pages at once.
struct PageTexts {
  char first[PAGE_DIGITS];
  char last[PAGE_DIGITS];
};

// True when page `after` goes on a run whose last page is `before`.
bool continues_run(const PageNumbers& pages, std::uint64_t before, std::uint64_t after) {
  PageTexts texts;
  return is_next_label(read_page_label(page_text(pages, before, texts.first)),
                       read_page_label(page_text(pages, after, texts.last)));
}

// The run of pages first..last of an entry as items: one page, two, or
// three or more as one range. Calls item(first_text, last_text) for each,
// last_text empty but for a range.
template <class Item>
void run_items(const PageNumbers& pages, std::uint64_t first, std::uint64_t last, Item&& item) {
  PageTexts texts;
  const std::string_view first_text = page_text(pages, first, texts.first);
  if (first == last) {
    item(first_text, std::string_view{});
    return;
  }
  const std::string_view last_text = page_text(pages, last, texts.last);
  const std::uint64_t count =
      read_page_label(last_text).number - read_page_label(first_text).number + 1;
  if (count == 2) {
    item(first_text, std::string_view{});
    item(last_text, std::string_view{});
    return;
  }
  item(first_text, last_text);
}

// The bytes of the run first..last at place `row_count`, advancing it.
std::size_t run_bytes(const PageNumbers& pages, int& row_count, std::uint64_t first,
                      std::uint64_t last) {
  std::size_t bytes = 0;
  run_items(pages, first, last, [&](std::string_view a, std::string_view b) {
    bytes += text_item_bytes(row_count, a.size() + (b.empty() ? 0 : 1 + b.size()));
  });
  return bytes;
}

// Writes the run first..last, for which `out` has room.
void put_run(const PageNumbers& pages, ByteBuffer& out, int& row_count, std::uint64_t first,
             std::uint64_t last) {
  run_items(pages, first, last,
            [&](std::string_view a, std::string_view b) { put_text_item(out, row_count, a, b); });
}

// The items of `count` numbers of the entry, as many as the room of `out`
// takes when `out` is given, else all of them measured; gives how many
// were taken and adds the bytes to `bytes`.
std::size_t walk_numbers(const PageNumbers& pages, bool ranges, EntryState& entry, ByteBuffer* out,
                         const std::uint64_t* numbers, std::size_t count, std::size_t& bytes) {
  std::size_t taken = 0;
  for (; taken < count; ++taken) {
    const std::uint64_t page = numbers[taken];
    if (ranges && entry.held && continues_run(pages, entry.last, page)) {
      entry.last = page;
      continue;
    }
    // An item ready to be written: the held run in the ranges style, else
    // the page itself.
    const bool writes = !ranges || entry.held;
    if (writes) {
      const std::uint64_t first = ranges ? entry.first : page;
      const std::uint64_t last = ranges ? entry.last : page;
      int row_count = entry.row_count;
      const std::size_t need = run_bytes(pages, row_count, first, last);
      if (out != nullptr) {
        if (buffer_room(*out) < need) break;
        put_run(pages, *out, entry.row_count, first, last);
      }
      entry.row_count = row_count;
      bytes += need;
    }
    entry.found = true;
    entry.held = ranges;
    entry.first = page;
    entry.last = page;
  }
  return taken;
}

}  // namespace

std::string_view page_text(const PageNumbers& pages, std::uint64_t position,
                           char (&digits)[PAGE_DIGITS]) {
  std::uint64_t number = position;
  if (pages.numbered) {
    number = pages.first + position - 1;
  } else if (position - 1 < pages.labels.size()) {
    return pages.labels[position - 1];
  }
  const std::to_chars_result end = std::to_chars(digits, digits + PAGE_DIGITS, number);
  return {digits, static_cast<std::size_t>(end.ptr - digits)};
}

std::uint64_t PageListingFormat::numbers_per_cut() const { return ranges ? 0 : NUMBERS_PER_ROW; }

std::size_t PageListingFormat::header_size(std::string_view document_name) const {
  return header_bytes(document_name);
}

bool PageListingFormat::put_header(ByteBuffer& out, std::string_view document_name,
                                   const Stamp& when) {
  return format_header(out, document_name, when);
}

std::size_t PageListingFormat::opening_size(std::string_view word) const {
  return opening_bytes(word);
}

bool PageListingFormat::open_entry(EntryState& entry, ByteBuffer& out, std::string_view word) {
  EntryFormat text;
  if (!begin_entry(text, out, word)) return false;
  entry = EntryState{};
  return true;
}

void PageListingFormat::resume_entry(EntryState& entry, bool found) {
  // The cut falls at the first number of a row.
  entry = EntryState{};
  entry.found = found;
}

std::size_t PageListingFormat::put_numbers(EntryState& entry, ByteBuffer& out,
                                           const std::uint64_t* numbers, std::size_t count) {
  std::size_t bytes = 0;
  return walk_numbers(pages, ranges, entry, &out, numbers, count, bytes);
}

std::size_t PageListingFormat::numbers_size(EntryState& entry, const std::uint64_t* numbers,
                                            std::size_t count) const {
  std::size_t bytes = 0;
  walk_numbers(pages, ranges, entry, nullptr, numbers, count, bytes);
  return bytes;
}

std::size_t PageListingFormat::closing_size(const EntryState& entry) const {
  if (entry.held) {
    int row_count = entry.row_count;
    return run_bytes(pages, row_count, entry.first, entry.last);
  }
  return entry.found ? 0 : closing_bytes(EntryFormat{});
}

bool PageListingFormat::close_entry(const EntryState& entry, ByteBuffer& out) {
  if (entry.held) {
    if (buffer_room(out) < closing_size(entry)) return false;
    int row_count = entry.row_count;
    put_run(pages, out, row_count, entry.first, entry.last);
    return true;
  }
  if (entry.found) return true;
  return end_entry(EntryFormat{}, out);
}

}  // namespace locatrix
