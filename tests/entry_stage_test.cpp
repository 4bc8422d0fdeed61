// The index run handing every word's numbers to a later stage in place of
// the entries' text: the stage gets the words in words-file order with the
// numbers the text index lists, however the run cuts its work.
#include "index/output/entry_stage.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/index_run.h"
#include "index_runs.h"

namespace locatrix {
namespace {

struct WordNumbers {
  std::string word;
  std::vector<std::uint64_t> numbers;
};

// A stage that keeps what it is given.
struct Collected {
  std::vector<WordNumbers> words;

  void word(std::string_view word) { words.push_back({std::string(word), {}}); }
  void numbers(const std::uint64_t* numbers, std::size_t count) {
    if (words.empty()) {
      ADD_FAILURE() << "numbers before the first word";
      return;
    }
    words.back().numbers.insert(words.back().numbers.end(), numbers, numbers + count);
  }
};

// The numbers of one entry's text: items ", "-separated in rows, "a-b"
// standing for a..b; none for "[not found]".
std::vector<std::uint64_t> numbers_in(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  if (text == "[not found]") return numbers;
  std::uint64_t value = 0;
  bool in_number = false;
  bool range = false;  // the number being read ends a range
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ',';
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      in_number = true;
      continue;
    }
    if (!in_number) continue;
    if (range) {
      for (std::uint64_t n = numbers.back() + 1; n <= value; ++n) numbers.push_back(n);
    } else {
      numbers.push_back(value);
    }
    range = c == '-';
    value = 0;
    in_number = false;
  }
  return numbers;
}

// The entries of a text index after its header.
std::vector<WordNumbers> entries_in(const std::string& index) {
  constexpr std::string_view ENTRY_START = "\r\n\r\n";
  constexpr std::string_view WORD_END = ":\r\n   ";
  std::vector<WordNumbers> entries;
  EXPECT_EQ(index.substr(0, testing::TEST_HEADER.size()), testing::TEST_HEADER);
  std::size_t at = testing::TEST_HEADER.size();
  while (at < index.size()) {
    EXPECT_EQ(index.compare(at, ENTRY_START.size(), ENTRY_START), 0) << "at " << at;
    const std::size_t word = at + ENTRY_START.size();
    const std::size_t word_end = index.find(WORD_END, word);
    if (word_end == std::string::npos) {
      ADD_FAILURE() << "an entry without its word's end at " << at;
      break;
    }
    const std::size_t text = word_end + WORD_END.size();
    at = std::min(index.find(ENTRY_START, text), index.size());
    entries.push_back({index.substr(word, word_end - word),
                       numbers_in(std::string_view(index).substr(text, at - text))});
  }
  return entries;
}

// Where `got` first differs from `expected`; empty when it does not.
std::string first_difference(const std::vector<WordNumbers>& got,
                             const std::vector<WordNumbers>& expected) {
  for (std::size_t i = 0; i < got.size() && i < expected.size(); ++i) {
    if (got[i].word != expected[i].word) {
      return "word " + std::to_string(i) + ": \"" + got[i].word + "\" for \"" + expected[i].word +
             "\"";
    }
    if (got[i].numbers != expected[i].numbers) {
      return "word " + std::to_string(i) + " (\"" + got[i].word +
             "\"): " + std::to_string(got[i].numbers.size()) + " numbers for " +
             std::to_string(expected[i].numbers.size());
    }
  }
  if (got.size() != expected.size()) {
    return std::to_string(got.size()) + " words for " + std::to_string(expected.size());
  }
  return "";
}

TEST(RunIndex, StageTakesEveryWordsNumbersInWordsFileOrder) {
  // Words with tens of thousands of numbers, whose entries the run cuts
  // into units; thousands of short entries over many partitions; repeats,
  // words not found, numbers past Ctrl-Z never given.
  std::string mixed;
  for (int i = 0; i < 90000; ++i) {
    mixed += i % 3 == 0 ? "a b c" : i % 3 == 1 ? "a a b" : "x a";
    mixed += " w" + std::to_string(i * 7 % 3000) + "\n";
  }
  std::string many_words = "a\nb\n";
  for (int i = 0; i < 3000; ++i) many_words += "w" + std::to_string(i * 11 % 3000) + "\n";
  many_words += "zz\nx a\n\nb\nc\n";
  std::string after_stop;
  for (int i = 0; i < 9000; ++i) after_stop += "a\n";
  after_stop += "\x1A";
  for (int i = 0; i < 90000; ++i) after_stop += "a q\n";
  const struct {
    const char* name;
    std::string document;
    std::string words;
    bool ranges;
  } cases[] = {
      {"no words", "a\n", "", false},
      {"an empty document", "", "a\nb\n", false},
      {"long and short entries", mixed, many_words, false},
      {"long and short entries, ranges", mixed, many_words, true},
      {"most hits after a Ctrl-Z", after_stop, "q\na\n", false},
  };
  // One thread or several; one batch held; hits that spill, with long
  // entries cut into units; many batches whose spilled hits are read back
  // in waves; in order or at offsets asked for.
  const IndexLimits limits[] = {
      {INDEX_MEMORY_BUDGET, 1, 0, EntryWriting::in_order},
      {INDEX_MEMORY_BUDGET, 4, 65536, EntryWriting::at_offsets},
      {std::size_t{2} << 20, 1, 0, EntryWriting::chosen},
      {std::size_t{2} << 20, 5, 65536, EntryWriting::at_offsets},
      {std::size_t{1} << 20, 1, 4096, EntryWriting::chosen},
      {std::size_t{512} << 10, 7, 4096, EntryWriting::in_order},
  };
  for (const auto& c : cases) {
    RunSwitches switches;
    switches.ranges = c.ranges;
    const IndexLimits text_limits{INDEX_MEMORY_BUDGET, 4, 0};
    const std::vector<WordNumbers> expected =
        entries_in(testing::index_with(c.document, c.words, switches, &text_limits));
    for (const IndexLimits& l : limits) {
      SCOPED_TRACE(std::string(c.name) + ", budget " + std::to_string(l.memory_budget) + ", " +
                   std::to_string(l.threads) + " threads");
      Collected collected;
      EntryStage<Collected> stage(collected);
      IndexLimits with_stage = l;
      with_stage.entries = &stage;
      EXPECT_EQ(testing::index_with(c.document, c.words, switches, &with_stage),
                testing::TEST_HEADER);
      EXPECT_EQ(first_difference(collected.words, expected), "");
    }
  }
}

}  // namespace
}  // namespace locatrix
