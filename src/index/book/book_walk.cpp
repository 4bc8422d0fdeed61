#include "index/book/book_walk.h"

#include <algorithm>
#include <string>
#include <vector>

#include "index/book/heading_record.h"
#include "index/book/number_lists.h"

namespace locatrix {
namespace {

// The lines of one heading, gathered.
struct Entry {
  std::string key;
  std::vector<std::string> levels;
  std::vector<std::string> see;
  std::vector<std::string> see_also;
  std::vector<std::string> searches;
  std::vector<NumberList> lists;
};

// What the walk has written so far.
struct Written {
  std::string out;                  // the format's bytes not yet drained
  std::vector<std::string> levels;  // of the entry written last
  bool has_group = false;
  std::string group_key;    // of the group begun last
  std::string first_level;  // of the entry written last
  std::vector<std::string_view> views;
};

void add_once(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

// Adds the line `record` to `entry`.
void gather(Entry& entry, HeadingRecord& record) {
  for (const std::string& target : record.see) add_once(entry.see, target);
  for (const std::string& target : record.see_also) add_once(entry.see_also, target);
  if (!record.search.empty()) add_once(entry.searches, record.search);
  if (record.numbers_size > 0) entry.lists.push_back({record.numbers_at, record.numbers_size});
}

// `entry` started from the line `record`.
void start_entry(Entry& entry, HeadingRecord& record) {
  entry.key = std::move(record.key);
  entry.levels = std::move(record.levels);
  entry.see.clear();
  entry.see_also.clear();
  entry.searches.clear();
  entry.lists.clear();
  gather(entry, record);
}

std::span<const std::string_view> views_of(Written& written, const std::vector<std::string>& texts,
                                           std::size_t count) {
  written.views.assign(texts.begin(), texts.begin() + static_cast<long>(count));
  return written.views;
}

void drain(Written& written, IndexWriter& index, bool always) {
  if (!always && written.out.size() < BOOK_DRAIN_BYTES) return;
  append_text(index, written.out);
  written.out.clear();
}

// Begins the letter group of `first_level` unless it is the one begun
// last; false when ICU failed.
bool enter_group(Written& written, const BookWalk& walk, const std::string& first_level) {
  if (walk.collator == nullptr) return true;
  if (written.has_group && first_level == written.first_level) return true;
  LetterGroup group;
  if (!letter_group(*walk.collator, first_level, group)) return false;
  written.first_level = first_level;
  if (written.has_group && group.key == written.group_key) return true;
  written.has_group = true;
  written.group_key = group.key;
  walk.format->begin_group(written.out, BookGroup{group.label, group.symbols});
  return true;
}

// Writes the heading levels[0, depth) as a parent without numbers.
bool write_parent(Written& written, const BookWalk& walk, const std::vector<std::string>& levels,
                  std::size_t depth) {
  if (!enter_group(written, walk, levels[0])) return false;
  BookFormat& format = *walk.format;
  format.open_entry(written.out, views_of(written, levels, depth));
  format.close_entry(written.out, {}, {}, {});
  written.levels.assign(levels.begin(), levels.begin() + static_cast<long>(depth));
  return true;
}

// Writes `entry`, after the parents it needs.
bool write_entry(Written& written, const BookWalk& walk, Entry& entry, BookSpill& numbers,
                 IndexWriter& index) {
  const std::vector<std::string>& levels = entry.levels;
  std::size_t same = 0;
  while (same + 1 < levels.size() && same < written.levels.size() &&
         written.levels[same] == levels[same]) {
    ++same;
  }
  for (std::size_t depth = same + 1; depth < levels.size(); ++depth) {
    if (!write_parent(written, walk, levels, depth)) return false;
  }
  if (!enter_group(written, walk, levels[0])) return false;
  BookFormat& format = *walk.format;
  format.open_entry(written.out, views_of(written, levels, levels.size()));
  NumberMerge merge;
  if (!start_number_merge(numbers, std::move(entry.lists), walk.read_share, merge)) return false;
  std::uint64_t number = 0;
  char digits[PAGE_DIGITS];
  while (next_merged_number(merge, number)) {
    format.put_number(written.out, page_text(walk.pages, number, digits));
    drain(written, index, false);
  }
  if (merge.failed) return false;
  const std::vector<std::string_view> see(entry.see.begin(), entry.see.end());
  const std::vector<std::string_view> see_also(entry.see_also.begin(), entry.see_also.end());
  const std::vector<std::string_view> searches(entry.searches.begin(), entry.searches.end());
  format.close_entry(written.out, see, see_also, searches);
  written.levels = levels;
  drain(written, index, false);
  return true;
}

std::string joined(const std::vector<std::string>& levels) {
  std::string heading;
  for (const std::string& level : levels) {
    if (!heading.empty()) heading += ": ";
    heading += level;
  }
  return heading;
}

// Writes `entry`, or names it when it is left out.
bool finish_entry(Written& written, const BookWalk& walk, Entry& entry, BookSpill& numbers,
                  IndexWriter& index) {
  if (entry.lists.empty() && entry.see.empty() && entry.see_also.empty()) {
    if (walk.not_found) walk.not_found(joined(entry.levels));
    return true;
  }
  return write_entry(written, walk, entry, numbers, index);
}

}  // namespace

bool write_book(SortedRecords& sorted, BookSpill& numbers, const BookWalk& walk,
                IndexWriter& index) {
  Written written;
  walk.format->begin(written.out, walk.document_name);
  Entry entry;
  bool has_entry = false;
  HeadingRecord record;
  std::string_view bytes;
  while (!index.failed && next_sorted(sorted, bytes)) {
    if (!decode_record(bytes, record)) return false;
    if (has_entry && record.key == entry.key) {
      gather(entry, record);
      continue;
    }
    if (has_entry && !finish_entry(written, walk, entry, numbers, index)) return false;
    start_entry(entry, record);
    has_entry = true;
  }
  if (sorted.failed) return false;
  if (has_entry && !finish_entry(written, walk, entry, numbers, index)) return false;
  walk.format->end(written.out);
  drain(written, index, true);
  return true;
}

}  // namespace locatrix
