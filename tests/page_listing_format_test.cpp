// The page listing format: pages shown by label or from a first number,
// their items and rows, and the same text however the room cuts the steps.
#include "index/output/page_listing_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace locatrix {
namespace {

struct Shown {
  std::vector<std::string> labels;
  bool numbered = false;
  std::uint64_t first = 0;
};

// The entry of "w" for page positions `pages`, written with a buffer of
// `room` bytes that is emptied whenever a step takes fewer numbers than
// given; checks that the measured size is the written one.
std::string entry_text(const Shown& shown, bool ranges, const std::vector<std::uint64_t>& pages,
                       std::size_t room) {
  PageListingFormat format(PageNumbers{shown.labels, shown.numbered, shown.first}, ranges);
  std::string text;
  ByteBuffer out = make_buffer(room);
  const auto drain = [&] {
    text.append(out.bytes.get(), out.used);
    out.used = 0;
  };
  EntryState entry;
  EXPECT_TRUE(format.open_entry(entry, out, "w"));
  EntryState measured = entry;
  std::size_t bytes = format.opening_size("w");
  bytes += format.numbers_size(measured, pages.data(), pages.size());
  bytes += format.closing_size(measured);
  std::size_t done = 0;
  while (done < pages.size()) {
    const std::size_t taken =
        format.put_numbers(entry, out, pages.data() + done, pages.size() - done);
    if (taken == 0 && out.used == 0) {
      ADD_FAILURE() << "a step took nothing in an empty buffer";
      return text;
    }
    done += taken;
    if (done < pages.size()) drain();
  }
  if (buffer_room(out) < format.closing_size(entry)) drain();
  EXPECT_TRUE(format.close_entry(entry, out));
  drain();
  EXPECT_EQ(text.size(), bytes);
  return text;
}

TEST(PageListingFormat, ItemsAndRows) {
  const std::vector<std::string> labels = {"i", "ii", "iii", "iv",  "1",
                                           "2", "3",  "A-1", "A-2", "A-3"};
  struct Case {
    const char* name;
    Shown shown;
    bool ranges;
    std::vector<std::uint64_t> pages;
    const char* expected;  // after the entry's opening
  };
  const Case cases[] = {
      {"no pages", {labels}, true, {}, "[not found]"},
      {"labels", {labels}, false, {1, 4, 5, 10}, "i, iv, 1, A-3"},
      {"label runs", {labels}, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "i-iv, 1-3, A-1-A-3"},
      {"two in a run stay two", {labels}, true, {2, 3, 5, 6}, "ii, iii, 1, 2"},
      {"no run across a style", {labels}, true, {4, 5, 6}, "iv, 1, 2"},
      {"past the labels", {labels}, true, {9, 10, 11, 12, 13}, "A-2, A-3, 11-13"},
      {"rows of seven",
       {labels},
       false,
       {1, 2, 3, 4, 5, 6, 7, 8},
       "i, ii, iii, iv, 1, 2, 3\r\n   A-1"},
      {"numbered", {{}, true, 5}, false, {1, 2, 4}, "5, 6, 8"},
      {"numbered from 0, ranges", {{}, true, 0}, true, {1, 2, 3, 5, 6, 9}, "0-2, 4, 5, 8"},
      {"numbered in place of labels", {labels, true, 998}, true, {1, 2, 3, 4}, "998-1001"},
      {"numbers past 999999999",
       {{}, true, 999999999},
       true,
       {1, 2, 3, 5},
       "999999999-1000000001, 1000000003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t room : {std::size_t{4096}, std::size_t{40}}) {
      SCOPED_TRACE(room);
      EXPECT_EQ(entry_text(c.shown, c.ranges, c.pages, room),
                "\r\n\r\nw:\r\n   " + std::string(c.expected));
    }
  }
}

}  // namespace
}  // namespace locatrix
