#include "index/word_matcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// operator new adds up what is requested while counting_allocations is on,
// so that a test can check built_size_bound against what build_matcher asks
// for. Out of line, or the optimizer sees free() meet operator new and warns.
namespace {
bool counting_allocations = false;
std::size_t counted_bytes = 0;
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  if (counting_allocations) counted_bytes += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace locatrix {
namespace {

using Words = std::vector<std::string>;

struct Built {
  MatcherBuilder builder;
  std::vector<std::uint32_t> ids;  // id of words[i]
  WordMatcher matcher;
};

Built build(const Words& words, Fold fold) {
  Built b;
  for (const std::string& word : words) b.ids.push_back(add_word(b.builder, word));
  b.matcher = build_matcher(b.builder, fold);
  return b;
}

// How often each id was reported for `piece`, indexed by id.
std::vector<std::size_t> scan_counts(const Built& b, std::string_view piece) {
  std::vector<std::size_t> counts(word_count(b.builder), 0);
  scan_piece(b.matcher, reinterpret_cast<const unsigned char*>(piece.data()), piece.size(),
             [&](std::uint32_t id) {
               ASSERT_LT(id, counts.size());
               ++counts[id];
             });
  return counts;
}

std::set<std::string> found_words(const Words& words, const Built& b, std::string_view piece) {
  const std::vector<std::size_t> counts = scan_counts(b, piece);
  std::set<std::string> found;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (counts[b.ids[i]] > 0) found.insert(words[i]);
  }
  return found;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 0x20);
  }
  return out;
}

// Occurrences of `word` in `piece` (overlapping ones too), the naive way.
std::size_t reference_count(std::string_view word, std::string_view piece) {
  std::size_t count = 0;
  for (std::size_t at = piece.find(word); at != std::string_view::npos;
       at = piece.find(word, at + 1)) {
    ++count;
  }
  return count;
}

std::string printable(std::string_view s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : s) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 15];
    }
  }
  return out;
}

// 254 bytes running through 0x01-0xFF.
std::string long_text() {
  std::string s;
  for (std::size_t i = 0; i < 254; ++i) s += static_cast<char>(i % 255 + 1);
  return s;
}

TEST(AddWord, IdsAreDenseInOrderOfFirstAddition) {
  MatcherBuilder builder;
  EXPECT_EQ(word_count(builder), 0u);
  EXPECT_EQ(add_word(builder, "abc"), 0u);
  EXPECT_EQ(add_word(builder, "ab"), 1u);  // a prefix of an earlier word
  EXPECT_EQ(add_word(builder, "abc"), 0u);
  EXPECT_EQ(add_word(builder, "b"), 2u);
  EXPECT_EQ(add_word(builder, "abcd"), 3u);
  EXPECT_EQ(add_word(builder, "ab"), 1u);
  EXPECT_EQ(add_word(builder, "\xE1"), 4u);
  EXPECT_EQ(add_word(builder, "\xC1"), 5u);
  EXPECT_EQ(word_count(builder), 6u);
}

struct MatchCase {
  const char* name;
  Words words;
  Fold fold;
  std::string piece;
  std::set<std::string> expected;
};

const std::vector<MatchCase>& match_cases() {
  const std::string text = long_text();
  static const std::vector<MatchCase> cases = {
      {"empty piece", {"a", "ab"}, Fold::none, "", {}},
      {"no words", {}, Fold::none, "abc", {}},
      {"word is the piece", {"abc"}, Fold::none, "abc", {"abc"}},
      {"piece ends inside the word", {"abc"}, Fold::none, "xab", {}},
      {"byte of no word between", {"ab"}, Fold::none, "a-b", {}},
      {"prefixes of each other",
       {"he", "her", "hers", "hero"},
       Fold::none,
       "hers",
       {"he", "her", "hers"}},
      {"suffixes of each other",
       {"hers", "ers", "rs", "s", "x"},
       Fold::none,
       "hers",
       {"hers", "ers", "rs", "s"}},
      {"contained in each other",
       {"he", "she", "his", "hers"},
       Fold::none,
       "ushers",
       {"he", "she", "hers"}},
      {"failure into another branch", {"abcd", "bce"}, Fold::none, "abce", {"bce"}},
      {"failure over two steps", {"abcx", "bcy", "cz"}, Fold::none, "abcz", {"cz"}},
      {"suffix word found inside a longer path", {"abcdef", "cd"}, Fold::none, "abcdx", {"cd"}},
      {"overlapping occurrences", {"aa", "aba", "bab"}, Fold::none, "aabaa", {"aa", "aba"}},
      {"repeated word", {"ab", "ab", "b"}, Fold::none, "xab", {"ab", "b"}},
      {"bytes 0x80-0xFF exactly",
       {"\xC3\xA9t\xC3\xA9", "\xC3\x89"},
       Fold::none,
       "l'\xC3\xA9t\xC3\xA9",
       {"\xC3\xA9t\xC3\xA9"}},
      {"bytes 0x01 and 0xFF",
       {"\x01\xFF", "\xFF\xFF"},
       Fold::none,
       "\xFF\x01\xFF\x01",
       {"\x01\xFF"}},
      {"ascii letters fold", {"abc", "az"}, Fold::ascii, "xAbCx AZ", {"abc", "az"}},
      {"lower piece under ascii", {"abc"}, Fold::ascii, "abc", {"abc"}},
      {"no folding under none", {"abc"}, Fold::none, "ABC", {}},
      {"upper word under none", {"ABC", "abc"}, Fold::none, "xABC", {"ABC"}},
      {"upper word never matches under ascii", {"Ab", "b"}, Fold::ascii, "Ab", {"b"}},
      {"0xC1 does not fold to 0xE1", {"\xE1"}, Fold::ascii, "\xC1", {}},
      {"0xE1 does not fold to 0xC1", {"\xC1"}, Fold::ascii, "\xE1", {}},
      {"high letters beside folded ones", {"caf\xE9"}, Fold::ascii, "CAF\xC9 CAF\xE9", {"caf\xE9"}},
      {"neighbours of A-Z do not fold", {"`", "{", "@", "["}, Fold::ascii, "@[", {"@", "["}},
      {"neighbours of a-z do not fold", {"`", "{", "@", "["}, Fold::ascii, "`{", {"`", "{"}},
      {"254-byte word and piece",
       {text, text.substr(0, 253), text.substr(1), text.substr(100, 1)},
       Fold::none,
       text,
       {text, text.substr(0, 253), text.substr(1), text.substr(100, 1)}},
      {"254-byte word longer than the piece",
       {text, text.substr(0, 253)},
       Fold::none,
       text.substr(0, 253),
       {text.substr(0, 253)}},
  };
  return cases;
}

TEST(ScanPiece, TableOfCases) {
  for (const MatchCase& c : match_cases()) {
    SCOPED_TRACE(c.name);
    const Built b = build(c.words, c.fold);
    EXPECT_EQ(found_words(c.words, b, c.piece), c.expected);
  }
}

// One word per byte value, one piece holding every byte value once.
TEST(ScanPiece, EveryByteValue) {
  Words words;
  std::string piece;
  for (int byte = 1; byte < 256; ++byte) {
    words.emplace_back(1, static_cast<char>(byte));
    piece += static_cast<char>(byte);
  }
  for (const Fold fold : {Fold::none, Fold::ascii}) {
    SCOPED_TRACE(fold == Fold::ascii ? "ascii" : "none");
    const Built b = build(words, fold);
    const std::vector<std::size_t> counts = scan_counts(b, piece);
    for (int byte = 1; byte < 256; ++byte) {
      SCOPED_TRACE(byte);
      std::size_t expected = 1;
      if (fold == Fold::ascii && byte >= 'A' && byte <= 'Z') expected = 0;
      if (fold == Fold::ascii && byte >= 'a' && byte <= 'z') expected = 2;
      EXPECT_EQ(counts[b.ids[static_cast<std::size_t>(byte - 1)]], expected);
    }
  }
}

struct RandomSetup {
  const char* name;
  std::string alphabet;  // bytes of the pieces and of the random words
  Fold fold;
  std::size_t max_word_length;
  bool words_from_pieces;  // else random strings over the alphabet
};

std::string full_range() {
  std::string s;
  for (int byte = 1; byte < 256; ++byte) s += static_cast<char>(byte);
  return s;
}

// The matcher against reference_count, over many random word sets: every
// occurrence must be reported exactly once, and the size bound must hold.
TEST(ScanPiece, MatchesNaiveSearchOnRandomInput) {
  const std::vector<RandomSetup> setups = {
      {"two letters", "ab", Fold::none, 6, false},
      {"three letters folded", "abcABC", Fold::ascii, 5, false},
      {"case pairs exact", "aAbB", Fold::none, 5, false},
      {"fold neighbours", "aAzZ@[`{\xC1\xE1", Fold::ascii, 4, false},
      {"full byte range", full_range(), Fold::none, 12, true},
      {"full byte range folded", full_range(), Fold::ascii, 12, true},
  };
  std::mt19937 rng(20240611);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };

  for (const RandomSetup& setup : setups) {
    SCOPED_TRACE(setup.name);
    for (int round = 0; round < 150; ++round) {
      std::vector<std::string> pieces(8);
      for (std::string& piece : pieces) {
        const std::size_t length = below(4) == 0 ? below(255) : below(40);
        for (std::size_t i = 0; i < length; ++i)
          piece += setup.alphabet[below(setup.alphabet.size())];
      }
      Words words(1 + below(40));
      for (std::string& word : words) {
        const std::size_t length = 1 + below(setup.max_word_length);
        const std::string& source = pieces[below(pieces.size())];
        if (setup.words_from_pieces && source.size() >= length) {
          word = source.substr(below(source.size() - length + 1), length);
        } else {
          for (std::size_t i = 0; i < length; ++i)
            word += setup.alphabet[below(setup.alphabet.size())];
        }
        // The caller lowers the words; now and then one is left as it came.
        if (setup.fold == Fold::ascii && below(8) != 0) word = lowered(word);
      }

      const Built b = build(words, setup.fold);
      ASSERT_GE(built_size_bound(b.builder), matcher_bytes(b.matcher));
      for (const std::string& piece : pieces) {
        const std::string seen = setup.fold == Fold::ascii ? lowered(piece) : piece;
        const std::vector<std::size_t> counts = scan_counts(b, piece);
        for (std::size_t i = 0; i < words.size(); ++i) {
          if (counts[b.ids[i]] != reference_count(words[i], seen)) {
            ADD_FAILURE() << "word \"" << printable(words[i]) << "\" in piece \""
                          << printable(piece) << "\": " << counts[b.ids[i]] << " vs "
                          << reference_count(words[i], seen);
          }
        }
      }
    }
  }
}

// Large random builds, whatever the number of classes (odd, even, a power of
// two): the bound covers every byte build_matcher requests and what the
// matcher holds, and tracks the latter within a small factor.
TEST(BuiltSizeBound, CoversRandomBuilds) {
  std::mt19937 rng(7);
  for (const std::size_t alphabet_size : {1u, 2u, 26u, 31u, 64u, 255u}) {
    SCOPED_TRACE(alphabet_size);
    for (const Fold fold : {Fold::none, Fold::ascii}) {
      MatcherBuilder builder;
      for (int i = 0; i < 2000; ++i) {
        std::string word(1 + rng() % 20, '\0');
        for (char& ch : word) ch = static_cast<char>(1 + rng() % alphabet_size);
        add_word(builder, word);
      }
      const std::size_t bound = built_size_bound(builder);
      counted_bytes = 0;
      counting_allocations = true;
      const WordMatcher m = build_matcher(builder, fold);
      counting_allocations = false;
      EXPECT_GE(bound, counted_bytes);
      EXPECT_GE(bound, matcher_bytes(m));
      EXPECT_LE(bound, 2 * matcher_bytes(m));
    }
  }
}

}  // namespace
}  // namespace locatrix
