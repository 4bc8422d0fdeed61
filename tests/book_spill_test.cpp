// The spills of a book index and what is read back from them: bytes held
// and written out, read by offset across the two; records sorted in memory,
// in runs and in rounds of merges; number lists with their cuts, and their
// union.
#include "index/book/book_spill.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "index/book/heading_record.h"
#include "index/book/heading_sort.h"
#include "index/book/number_lists.h"
#include "index/hits/varint.h"

namespace locatrix {
namespace {

// Bytes 0, 1, 2, ... of a spill, by their offset.
unsigned char byte_at(std::size_t offset) { return static_cast<unsigned char>(offset * 7 % 251); }

TEST(BookSpill, BytesReadBackWhereverTheyStand) {
  struct Case {
    std::size_t hold;
    std::size_t size;
    bool written_out;
  };
  const Case cases[] = {{16, 0, false},
                        {16, 15, false},
                        {16, 16, true},
                        {16, 1000, true},
                        {SPILL_BLOCK, 5000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("hold " + std::to_string(c.hold) + ", " + std::to_string(c.size) + " bytes");
    BookSpill spill;
    spill.hold = c.hold;
    std::string bytes;
    for (std::size_t i = 0; i < c.size; ++i) bytes += static_cast<char>(byte_at(i));
    // Half a byte at a time, half appended at once.
    for (std::size_t i = 0; i < c.size / 2; ++i) put_spill_byte(spill, byte_at(i));
    append_spill(spill, std::string_view(bytes).substr(c.size / 2));
    EXPECT_EQ(spill_size(spill), c.size);
    EXPECT_EQ(spill.fd.is_open(), c.written_out);
    EXPECT_FALSE(spill.failed);
    // Every range: in the file, held, and across the two.
    for (std::size_t from = 0; from <= c.size; from += 1 + c.size / 17) {
      for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{9}, c.size}) {
        const std::size_t take = std::min(length, c.size - from);
        std::string got(take, '\0');
        ASSERT_TRUE(read_spill(spill, from, reinterpret_cast<unsigned char*>(got.data()), take));
        EXPECT_EQ(got, bytes.substr(from, take)) << "from " << from;
      }
    }
    unsigned char one = 0;
    EXPECT_FALSE(read_spill(spill, c.size, &one, 1));
  }
}

TEST(BookSpill, ValuesReadAcrossTheReadersBlocks) {
  BookSpill spill;
  spill.hold = 7;
  SpillSink sink{spill};
  std::vector<std::uint64_t> values;
  for (std::uint64_t v = 0; v < 3000; v += 1 + v / 3) values.push_back(v * v * 977);
  for (const std::uint64_t v : values) {
    put_varint(sink, v);
    append_spill(spill, "xy");
  }
  for (const std::size_t block : {MAX_VARINT_BYTES, std::size_t{11}, SPILL_BLOCK}) {
    SCOPED_TRACE("block " + std::to_string(block));
    SpillReader reader = read_spill_range(spill, 0, spill_size(spill), block);
    std::string text;
    for (const std::uint64_t v : values) {
      std::uint64_t got = 0;
      ASSERT_TRUE(next_spill_varint(reader, got));
      EXPECT_EQ(got, v);
      ASSERT_TRUE(next_spill_bytes(reader, 2, text));
      EXPECT_EQ(text, "xy");
    }
    EXPECT_TRUE(reader_done(reader));
    std::uint64_t past = 0;
    EXPECT_FALSE(next_spill_varint(reader, past));
    EXPECT_TRUE(reader.failed);
  }
}

TEST(BookSpill, FailedWriteFailsTheSpill) {
  // A file that takes no writes, as a full disk would.
  BookSpill spill;
  spill.hold = 4;
  spill.fd = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(spill.fd.is_open());
  append_spill(spill, "abc");
  EXPECT_FALSE(spill.failed);
  append_spill(spill, "defgh");
  EXPECT_TRUE(spill.failed);
  EXPECT_FALSE(take_spill_file(spill).is_open());
}

// A record with key `key` and place `place` whose levels make it `size`
// bytes or so.
std::string record_bytes(const std::string& key, std::uint64_t place, std::size_t size) {
  HeadingRecord record;
  record.key = key;
  record.place = place;
  record.levels = {std::string(size, 'x')};
  std::string bytes;
  encode_line(record, bytes);
  encode_numbers({}, {}, bytes);
  return bytes;
}

TEST(HeadingSort, RecordsByKeyThenPlaceHeldRunsAndRounds) {
  struct Case {
    const char* name;
    std::size_t records;
    std::size_t size;   // of a record's levels
    std::size_t share;  // of the sort
    std::size_t read_share;
  };
  const Case cases[] = {
      {"none", 0, 10, MIN_SORT_SHARE, 0},
      {"held", 500, 10, std::size_t{1} << 20, 0},
      {"a few runs", 500, 100, MIN_SORT_SHARE, 0},
      {"more runs than one merge takes: rounds", 2000, 600, MIN_SORT_SHARE, 1 << 16},
  };
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadingSort sort;
    sort.share = c.share;
    std::vector<std::pair<std::string, std::uint64_t>> expected;
    for (std::uint64_t place = 0; place < c.records; ++place) {
      // Keys that share long prefixes, equal ones, and ones that are
      // prefixes of others.
      std::string key = std::string(random() % 12, 'k');
      key += static_cast<char>('a' + random() % 3);
      if (random() % 4 == 0) key += '\0';
      expected.emplace_back(key, place);
      ASSERT_TRUE(add_sorted_record(sort, record_bytes(key, place, c.size)));
    }
    std::sort(expected.begin(), expected.end());
    if (c.read_share > 0) {
      EXPECT_GT(sort.run_ranges.size(), MAX_MERGE_RUNS);
    }
    SortedRecords sorted;
    ASSERT_TRUE(start_sorted(sort, sorted, c.read_share));
    if (c.share == MIN_SORT_SHARE && c.records > 0) {
      EXPECT_TRUE(sorted.merging);
      EXPECT_LE(sort.run_ranges.size(), MAX_MERGE_RUNS);
    }
    std::string_view bytes;
    std::size_t i = 0;
    HeadingRecord record;
    while (next_sorted(sorted, bytes)) {
      ASSERT_LT(i, expected.size());
      ASSERT_TRUE(decode_record(bytes, record));
      EXPECT_EQ(record.key, expected[i].first) << "record " << i;
      EXPECT_EQ(record.place, expected[i].second) << "record " << i;
      ++i;
    }
    EXPECT_FALSE(sorted.failed);
    EXPECT_EQ(i, expected.size());
  }
}

TEST(HeadingSort, ThreadsSortAsOneSortDoes) {
  // Enough records held for the sort by several threads, whose buckets
  // are cut by the keys' first bytes: keys that differ only after them,
  // keys shorter than them, equal keys told apart by their places, and
  // keys over every byte.
  struct Case {
    const char* name;
    std::function<std::string(std::mt19937&)> key;
  };
  const Case cases[] = {
      {"one prefix, differing after it",
       [](std::mt19937& random) {
         return "\x01"
                "abcdefg" +
                std::string(1, static_cast<char>('a' + random() % 20));
       }},
      {"short, empty and equal keys",
       [](std::mt19937& random) {
         return std::string(random() % 3, static_cast<char>('a' + random() % 2));
       }},
      {"every byte",
       [](std::mt19937& random) {
         std::string key;
         for (std::size_t n = random() % 12; n > 0; --n) key += static_cast<char>(random() % 256);
         return key;
       }},
      {"spread over a few buckets",
       [](std::mt19937& random) {
         return std::string(1, static_cast<char>(random() % 2 == 0 ? 0x00 : 0xFF)) +
                static_cast<char>(random() % 256);
       }},
  };
  constexpr std::size_t RECORDS = PARALLEL_SORT_PLACES + 5000;
  for (const Case& c : cases) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      std::mt19937 random(9);
      HeadingSort sort;
      sort.share = std::size_t{16} << 20;
      sort.threads = threads;
      std::vector<std::pair<std::string, std::uint64_t>> expected;
      for (std::uint64_t place = 0; place < RECORDS; ++place) {
        expected.emplace_back(c.key(random), place);
        ASSERT_TRUE(add_sorted_record(sort, record_bytes(expected.back().first, place, 1)));
      }
      std::sort(expected.begin(), expected.end());
      SortedRecords sorted;
      ASSERT_TRUE(start_sorted(sort, sorted, 0));
      EXPECT_FALSE(sorted.merging);
      std::string_view bytes;
      std::size_t i = 0;
      std::string_view key;
      std::uint64_t place = 0;
      while (next_sorted(sorted, bytes)) {
        ASSERT_LT(i, expected.size());
        ASSERT_TRUE(record_order(bytes, key, place));
        ASSERT_EQ(key, expected[i].first) << "record " << i;
        ASSERT_EQ(place, expected[i].second) << "record " << i;
        ++i;
      }
      EXPECT_EQ(i, expected.size());
    }
  }
}

// The lists that NumberLists makes of `words`, read back.
struct Lists {
  BookSpill numbers;
  BookSpill sizes;
  std::vector<NumberList> lists;
  std::vector<std::vector<NumberCut>> cuts;
};

void make_lists(const std::vector<std::vector<std::uint64_t>>& words, Lists& out) {
  out.numbers.hold = 100;
  NumberLists lists;
  lists.spill = &out.numbers;
  lists.sizes = &out.sizes;
  for (const std::vector<std::uint64_t>& numbers : words) {
    lists.word("w");
    // In calls of a few numbers, as the run hands them on.
    for (std::size_t at = 0; at < numbers.size(); at += 5) {
      lists.numbers(numbers.data() + at, std::min<std::size_t>(5, numbers.size() - at));
    }
  }
  end_number_lists(lists);
  SpillReader sizes = read_spill_range(out.sizes, 0, spill_size(out.sizes));
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    NumberList list;
    std::vector<NumberCut> cuts;
    ASSERT_TRUE(next_list_size(sizes, list.size, cuts));
    list.at = at;
    at += list.size;
    out.lists.push_back(list);
    out.cuts.push_back(cuts);
  }
  EXPECT_TRUE(reader_done(sizes));
}

std::vector<std::uint64_t> merged(BookSpill& spill, std::vector<NumberList> lists) {
  EXPECT_TRUE(reduce_number_lists(spill, lists, 1 << 16));
  NumberMerge merge;
  EXPECT_TRUE(start_number_merge(spill, lists, 1 << 16, merge));
  std::vector<std::uint64_t> numbers;
  std::uint64_t number = 0;
  while (next_merged_number(merge, number)) numbers.push_back(number);
  EXPECT_FALSE(merge.failed);
  return numbers;
}

TEST(NumberLists, EachWordsListAndTheirUnion) {
  // No numbers, one, a long list with cuts, and lists that overlap.
  std::vector<std::vector<std::uint64_t>> words = {{}, {7}, {}, {}, {}};
  for (std::uint64_t n = 1; n <= 3 * LIST_CUT_NUMBERS + 5; ++n) words[2].push_back(n * 3);
  for (std::uint64_t n = 2; n < 900; n += 2) words[3].push_back(n);
  for (std::uint64_t n = 3; n < 900; n += 3) words[4].push_back(n);
  Lists lists;
  make_lists(words, lists);
  for (std::size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE("word " + std::to_string(i));
    EXPECT_EQ(lists.lists[i].size == 0, words[i].empty());
    EXPECT_EQ(merged(lists.numbers, {lists.lists[i]}), words[i]);
  }
  // The long list's cuts stand before every LIST_CUT_NUMBERS-th number, and
  // each part read from its cut is that part.
  const std::vector<NumberCut>& cuts = lists.cuts[2];
  ASSERT_EQ(cuts.size(), 3u);
  const NumberList& list = lists.lists[2];
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const std::uint64_t end = k + 1 < cuts.size() ? cuts[k + 1].at : list.size;
    const std::vector<std::uint64_t> part =
        merged(lists.numbers, {{list.at + cuts[k].at, end - cuts[k].at, cuts[k].before}});
    const auto first = words[2].begin() + static_cast<long>((k + 1) * LIST_CUT_NUMBERS);
    const auto last =
        k + 1 < cuts.size() ? first + static_cast<long>(LIST_CUT_NUMBERS) : words[2].end();
    EXPECT_EQ(part, std::vector<std::uint64_t>(first, last)) << "part " << k + 1;
  }
  // The union of overlapping lists, each number once.
  std::set<std::uint64_t> both(words[3].begin(), words[3].end());
  both.insert(words[4].begin(), words[4].end());
  both.insert(7);
  EXPECT_EQ(merged(lists.numbers, {lists.lists[3], lists.lists[1], lists.lists[4]}),
            std::vector<std::uint64_t>(both.begin(), both.end()));
}

TEST(NumberLists, MoreListsThanOneMergeTakes) {
  // Lists past MAX_NUMBER_LISTS are merged in rounds appended to the
  // spill; the union is the same.
  std::vector<std::vector<std::uint64_t>> words;
  std::set<std::uint64_t> all;
  for (std::size_t w = 0; w < 3 * MAX_NUMBER_LISTS + 7; ++w) {
    words.emplace_back();
    for (std::uint64_t n = w % 11 + 1; n < 400; n += w % 13 + 1) {
      words.back().push_back(n);
      all.insert(n);
    }
  }
  Lists lists;
  make_lists(words, lists);
  const std::uint64_t before = spill_size(lists.numbers);
  EXPECT_EQ(merged(lists.numbers, lists.lists), std::vector<std::uint64_t>(all.begin(), all.end()));
  EXPECT_GT(spill_size(lists.numbers), before);
}

TEST(NumberLists, TheSameListsHoweverTheNumbersAreHandedOn) {
  // The run hands a word's numbers on in calls of any size, up to whole
  // lists far longer than what a list gathers before appending; the lists,
  // their sizes and their cuts come out the same, byte for byte.
  std::vector<std::vector<std::uint64_t>> words = {{}, {3}, {}, {}};
  for (std::uint64_t n = 1; n <= 2 * LIST_CUT_NUMBERS + 3; ++n) words[2].push_back(n * n);
  for (std::uint64_t n = 1; n <= 5000; ++n) words[3].push_back(n << 40);
  const auto spills = [&](std::size_t call) {
    BookSpill numbers;
    BookSpill sizes;
    numbers.hold = 1000;
    NumberLists lists;
    lists.spill = &numbers;
    lists.sizes = &sizes;
    for (const std::vector<std::uint64_t>& list : words) {
      lists.word("w");
      for (std::size_t at = 0; at < list.size(); at += call) {
        lists.numbers(list.data() + at, std::min(call, list.size() - at));
      }
    }
    end_number_lists(lists);
    std::string bytes[2];
    const BookSpill* spill[2] = {&numbers, &sizes};
    for (int k = 0; k < 2; ++k) {
      bytes[k].resize(static_cast<std::size_t>(spill_size(*spill[k])));
      EXPECT_TRUE(read_spill(*spill[k], 0, reinterpret_cast<unsigned char*>(bytes[k].data()),
                             bytes[k].size()));
    }
    return std::make_pair(bytes[0], bytes[1]);
  };
  const auto one_at_a_time = spills(1);
  Lists lists;
  make_lists(words, lists);
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(merged(lists.numbers, {lists.lists[i]}), words[i]) << "word " << i;
  }
  EXPECT_EQ(lists.cuts[2].size(), 2u);
  for (const std::size_t call : {std::size_t{5}, std::size_t{512}, std::size_t{1} << 20}) {
    SCOPED_TRACE("calls of " + std::to_string(call));
    const auto made = spills(call);
    EXPECT_TRUE(made.first == one_at_a_time.first);
    EXPECT_EQ(made.second, one_at_a_time.second);
  }
}

}  // namespace
}  // namespace locatrix
