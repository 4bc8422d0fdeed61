#include "index/match/word_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace locatrix {
namespace {

using Words = std::vector<std::string>;

// The sorted words as plain vectors, for comparing and printing.
struct Sorted {
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> shared;
  std::vector<std::uint32_t> length;
  std::string fresh;
};

// What sort_words must give: the ids by word and then id, and per word in
// that order its length, its common prefix with the word before and the
// bytes after it.
Sorted model_sort(const Words& words) {
  Sorted s;
  for (std::uint32_t id = 0; id < words.size(); ++id) s.order.push_back(id);
  std::sort(s.order.begin(), s.order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return words[a] != words[b] ? words[a] < words[b] : a < b;
  });
  std::string_view before;
  for (const std::uint32_t id : s.order) {
    const std::string_view w = words[id];
    std::size_t shared = 0;
    while (shared < before.size() && shared < w.size() && before[shared] == w[shared]) ++shared;
    s.shared.push_back(static_cast<std::uint32_t>(shared));
    s.length.push_back(static_cast<std::uint32_t>(w.size()));
    s.fresh += w.substr(shared);
    before = w;
  }
  return s;
}

// The word classes build_matcher gives: the bytes of the words from 1 in
// byte order.
std::array<std::uint8_t, 256> word_classes(const MatcherBuilder& builder) {
  std::array<std::uint8_t, 256> word_class{};
  std::uint8_t next = 1;
  for (std::size_t byte = 1; byte < 256; ++byte) {
    if (builder.byte_used[byte]) word_class[byte] = next++;
  }
  return word_class;
}

Sorted sorted_with(const Words& words, std::size_t threads) {
  MatcherBuilder builder;
  builder.build_threads = threads;
  for (const std::string& word : words) add_word(builder, word);
  const SortedWords got = sort_words(builder, word_classes(builder));
  return {{got.order.begin(), got.order.end()},
          {got.shared.begin(), got.shared.end()},
          {got.length.begin(), got.length.end()},
          {got.fresh.begin(), got.fresh.end()}};
}

struct SortCase {
  const char* name;
  Words words;
};

// Enough words for 7 threads to sort them (the sort takes a thread per
// 16384 words at most).
constexpr std::size_t MANY = 7 * 16384 + 1000;

std::vector<SortCase> sort_cases() {
  std::mt19937 rng(3);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto letters = [&](std::size_t n, std::size_t alphabet) {
    std::string s(n, 'a');
    for (char& ch : s) ch = static_cast<char>('a' + below(alphabet));
    return s;
  };
  std::vector<SortCase> cases;
  cases.push_back({"no words", {}});
  cases.push_back({"one word", {"word"}});
  cases.push_back({"a few words, one thread's worth", {"b", "ab", "a", "ab", "abcdefghij", "b"}});

  // Nearly all words in one bucket of their first two bytes, cut by the
  // next bytes, with words ending at every depth of the cuts.
  SortCase bucket{"one large bucket, words ending at every depth", {}};
  for (std::size_t i = 0; i < MANY; ++i) {
    bucket.words.push_back(below(50) == 0 ? letters(1 + below(12), 3)
                                          : "th" + letters(below(12), 1 + below(4)));
  }
  cases.push_back(bucket);

  // Few distinct words, each many times: equal words go in id order.
  SortCase equal{"many equal words, shorter than two, than eight and longer", {}};
  const Words few = {"a", "ab", "abcdefg", "abcdefgh", "abcdefghi", "abcdefghijklmnopq", "b"};
  for (std::size_t i = 0; i < MANY; ++i) equal.words.push_back(few[below(few.size())]);
  cases.push_back(equal);

  // Short words over two letters: most keys equal to many others, padded.
  SortCase short_words{"words of one to nine bytes over two letters", {}};
  for (std::size_t i = 0; i < MANY; ++i) short_words.words.push_back(letters(1 + below(9), 2));
  cases.push_back(short_words);

  // Every byte but zero, first and after: 255 classes, 65536 buckets.
  SortCase bytes{"every non-zero byte, first and after", {}};
  for (std::size_t i = 0; i < MANY; ++i) {
    std::string word(1 + below(10), '\0');
    for (char& ch : word) ch = static_cast<char>(1 + below(255));
    if (i < std::size_t{255} * 4) word[0] = static_cast<char>(1 + i % 255);
    bytes.words.push_back(word);
  }
  cases.push_back(bytes);

  // Words that share long prefixes, past where the sort stops taking keys
  // anew, and differ or end about there; some repeat.
  SortCase deep{"long shared prefixes, words that end or differ past 60 bytes", {}};
  const std::string stem = std::string(40, 'p') + letters(40, 26);
  for (std::size_t i = 0; i < MANY / 4; ++i) {
    std::string word = stem.substr(0, 50 + below(30));
    if (below(2) != 0) word += letters(below(6), 2);
    deep.words.push_back(word);
  }
  cases.push_back(deep);

  // Phrases from a small vocabulary: runs of equal first keys whose words
  // go on to differ at every later key.
  SortCase phrases{"phrases of a small vocabulary", {}};
  const Words vocabulary = {"the", "and", "of", "lord", "unto", "he", "shall", "thee", "a", "i"};
  for (std::size_t i = 0; i < MANY; ++i) {
    std::string phrase = vocabulary[below(vocabulary.size())];
    for (std::size_t n = below(6); n > 0; --n) phrase += " " + vocabulary[below(vocabulary.size())];
    phrases.words.push_back(phrase);
  }
  cases.push_back(phrases);
  return cases;
}

// Whatever the thread count, the sort gives the ids in word order (equal
// words in id order), and the lengths, shared prefixes and fresh bytes of
// the words in that order.
TEST(SortWords, EveryThreadCountGivesTheOrderOfThePlainSort) {
  for (const SortCase& c : sort_cases()) {
    SCOPED_TRACE(c.name);
    const Sorted expected = model_sort(c.words);
    for (const std::size_t threads : {1u, 2u, 3u, 7u, 15u}) {
      SCOPED_TRACE(threads);
      const Sorted got = sorted_with(c.words, threads);
      EXPECT_EQ(got.order, expected.order);
      EXPECT_EQ(got.shared, expected.shared);
      EXPECT_EQ(got.length, expected.length);
      EXPECT_EQ(got.fresh, expected.fresh);
    }
  }
}

}  // namespace
}  // namespace locatrix
