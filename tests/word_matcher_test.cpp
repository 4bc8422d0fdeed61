#include "index/match/word_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "counting_allocator.h"
#include "index/match/matcher_layout.h"
#include "index/text_match.h"

namespace locatrix {
namespace {

using Words = std::vector<std::string>;

// Dense parts from the root alone to the default: small ones put most
// states, and the failure chains across the border, in the compact form.
const std::size_t dense_limits[] = {0, 100, 1000, DENSE_TABLE_BYTES};

struct Built {
  MatcherBuilder builder;
  WordMatcher matcher;
};

// A builder of `words`, in order, with `dense_limit` bytes of dense rows.
MatcherBuilder builder_of(const Words& words, std::size_t dense_limit = DENSE_TABLE_BYTES) {
  MatcherBuilder builder;
  builder.dense_limit = dense_limit;
  for (const std::string& word : words) add_word(builder, word);
  return builder;
}

Built build(const Words& words, Fold fold, std::size_t dense_limit = DENSE_TABLE_BYTES) {
  Built b;
  b.builder = builder_of(words, dense_limit);
  b.matcher = build_matcher(b.builder, fold);
  return b;
}

// The ids reported for `piece`, in the order of the calls.
std::vector<std::uint32_t> scan_ids(const Built& b, std::string_view piece) {
  std::vector<std::uint32_t> ids;
  scan_piece(b.matcher, reinterpret_cast<const unsigned char*>(piece.data()), piece.size(),
             [&](std::uint32_t id) { ids.push_back(id); });
  return ids;
}

// How often each id was reported for `piece`, indexed by id.
std::vector<std::size_t> scan_counts(const Built& b, std::string_view piece) {
  std::vector<std::size_t> counts(word_count(b.builder), 0);
  for (const std::uint32_t id : scan_ids(b, piece)) {
    EXPECT_LT(id, counts.size());
    if (id < counts.size()) ++counts[id];
  }
  return counts;
}

// The words reported for `piece`, a word added twice counted twice.
std::multiset<std::string> found_words(const Words& words, const Built& b, std::string_view piece) {
  const std::vector<std::size_t> counts = scan_counts(b, piece);
  std::multiset<std::string> found;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (counts[i] > 0) found.insert(words[i]);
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

// The ids of `words` found in `piece` by find_text at each end position,
// ends ascending, ids ascending within one end: what scan_piece reports,
// up to the order among words that end together.
std::vector<std::uint32_t> reference_ids(const Words& words, const std::string& piece) {
  std::vector<std::uint32_t> ids;
  for (std::size_t end = 1; end <= piece.size(); ++end) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& word = words[i];
      if (word.size() > end) continue;
      const std::string window = piece.substr(end - word.size(), word.size());
      if (find_text(window.c_str(), word.c_str()) == 1)
        ids.push_back(static_cast<std::uint32_t>(i));
    }
  }
  return ids;
}

// `reported` with the ids of each run of words ending together sorted, the
// runs taken from `expected`; equal to `expected` when scan_piece reported
// every occurrence once, in order of end position.
std::vector<std::uint32_t> sorted_by_end(std::vector<std::uint32_t> reported, const Words& words,
                                         const std::string& piece) {
  std::size_t at = 0;
  for (std::size_t end = 1; end <= piece.size() && at < reported.size(); ++end) {
    std::size_t run = 0;
    for (const std::string& word : words) {
      if (word.size() <= end && piece.compare(end - word.size(), word.size(), word) == 0) ++run;
    }
    run = std::min(run, reported.size() - at);
    std::sort(reported.begin() + static_cast<std::ptrdiff_t>(at),
              reported.begin() + static_cast<std::ptrdiff_t>(at + run));
    at += run;
  }
  return reported;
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

TEST(AddWord, IdsAreDenseInCallOrder) {
  MatcherBuilder builder;
  EXPECT_EQ(word_count(builder), 0u);
  const Words words = {"abc", "ab", "abc", "b", "abcd", "ab", "\xE1", "\xC1"};
  for (std::size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(add_word(builder, words[i]), i);  // a repeated word gets a new id
    EXPECT_EQ(word_count(builder), i + 1);
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(word_text(builder, static_cast<std::uint32_t>(i)), words[i]);
  }
}

// The bytes the builder counts as used are those of the words it holds,
// after every addition and every word taken back: a word's bytes after
// the prefix it shares with the word before it, or with an earlier word of
// its prefix slot, are counted as well as its own, and a word taken back
// shares no prefix with the next.
TEST(AddWord, CountsTheBytesOfTheWordsHeld) {
  struct Step {
    std::string word;
    bool taken_back;
  };
  // Enough words first for the builder to start its prefix tables.
  std::vector<Step> filler;
  for (std::size_t i = 0; i < RECENT_FROM; ++i) filler.push_back({"f" + std::to_string(i), false});
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"none", {}},
      {"a new byte after the prefix of the word before",
       {{"abcdefgh", false}, {"abcdefghZ", false}}},
      {"a new byte after the prefix of a far word",
       {{"ponmlkjiX", false}, {"other", false}, {"ponmlkjiY", false}}},
      {"the word before taken back",
       {{"abc", false}, {"\xF0\xF1\xF2", true}, {"\xF0\xF1\xF2\xF3", false}}},
      {"the far word taken back", {{"qrstuvwxQ", true}, {"other", false}, {"qrstuvwxR", false}}},
      {"blanks only", {{" ", false}, {"  ", false}, {"\t", true}}},
  };
  for (const bool with_tables : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (with_tables ? ", with prefix tables" : ""));
      MatcherBuilder builder;
      std::vector<std::string> held;
      std::vector<Step> steps = with_tables ? filler : std::vector<Step>{};
      steps.insert(steps.end(), c.steps.begin(), c.steps.end());
      for (const Step& step : steps) {
        add_word(builder, step.word);
        held.push_back(step.word);
        if (step.taken_back) {
          remove_last_word(builder);
          held.pop_back();
        }
        std::array<bool, 256> used{};
        for (const std::string& word : held) {
          for (const char ch : word) used[static_cast<unsigned char>(ch)] = true;
        }
        ASSERT_EQ(builder.byte_used, used) << "after " << printable(step.word);
        EXPECT_EQ(builder.distinct_bytes,
                  static_cast<std::uint32_t>(std::count(used.begin(), used.end(), true)));
      }
    }
  }
}

TEST(CommonPrefix, EveryLengthAndPlaceOfTheFirstDifference) {
  // Around the eight-byte steps: every length up to 20, the first
  // difference at every place or none, and a byte that differs in its high
  // bit only.
  for (std::size_t length = 0; length <= 20; ++length) {
    const std::string a = long_text().substr(0, length);
    for (std::size_t at = 0; at <= length; ++at) {
      SCOPED_TRACE(std::to_string(length) + " bytes, differing at " + std::to_string(at));
      std::string b = a;
      if (at < length) b[at] = static_cast<char>(b[at] ^ 0x80);
      EXPECT_EQ(common_prefix(a, b), at);
      EXPECT_EQ(common_prefix(b, a), at);
      EXPECT_EQ(common_prefix(a, b.substr(0, at)), at);  // one is a prefix of the other
    }
  }
  EXPECT_EQ(common_prefix("", ""), 0u);
  EXPECT_EQ(common_prefix("   ", "    "), 3u);
}

TEST(RemoveLastWord, AsIfNeverAdded) {
  // Each word of `kept` is followed by a word that is added and taken back:
  // one with bytes of no other word, a repeat, a longer form, past the
  // RECENT_FROM words where the builder starts its prefix tables.
  Words kept;
  for (std::size_t i = 0; i < RECENT_FROM + 40; ++i) kept.push_back("w" + std::to_string(i % 300));
  const Words taken_back = {"\xF0\xF1zz", "w1", "w12345", "q", "w2w2w2w2w2w2w2w2w2w2"};
  Built with;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    add_word(with.builder, kept[i]);
    add_word(with.builder, taken_back[i % taken_back.size()]);
    remove_last_word(with.builder);
  }
  with.matcher = build_matcher(with.builder, Fold::none);
  const Built without = build(kept, Fold::none);
  ASSERT_EQ(word_count(with.builder), kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(word_text(with.builder, static_cast<std::uint32_t>(i)), kept[i]);
  }
  EXPECT_EQ(with.builder.distinct_bytes, without.builder.distinct_bytes);
  EXPECT_GE(built_size_bound(with.builder), matcher_bytes(with.matcher));
  for (const std::string piece : {"w1w12 w299", "\xF0\xF1zz q", "w2w2w2w2w2w2w2w2w2w2"}) {
    SCOPED_TRACE(printable(piece));
    EXPECT_EQ(scan_ids(with, piece), scan_ids(without, piece));
  }
}

struct MatchCase {
  const char* name;
  Words words;
  Fold fold;
  std::string piece;
  std::multiset<std::string> expected;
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
      {"failure chain down to the root", {"aaab", "aab", "ab", "c"}, Fold::none, "aaac", {"c"}},
      {"suffix word found inside a longer path", {"abcdef", "cd"}, Fold::none, "abcdx", {"cd"}},
      {"suffix words without a word between",
       {"abcde", "bcde", "e", "xe"},
       Fold::none,
       "abcde",
       {"abcde", "bcde", "e"}},
      {"overlapping occurrences", {"aa", "aba", "bab"}, Fold::none, "aabaa", {"aa", "aba"}},
      {"repeated word, both ids", {"ab", "ab", "b"}, Fold::none, "xab", {"ab", "ab", "b"}},
      {"repeated suffix word, all ids",
       {"b", "abb", "b", "bb", "b"},
       Fold::none,
       "abb",
       {"b", "abb", "b", "bb", "b"}},
      {"repeated word not found", {"q", "q", "a"}, Fold::none, "a", {"a"}},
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
      {"high bytes deep in the trie",
       {"\x80\x81\x82\xFE\xFF", "\x82\xFE", "\xFF"},
       Fold::none,
       "\x80\x81\x82\xFE\xFF",
       {"\x80\x81\x82\xFE\xFF", "\x82\xFE", "\xFF"}},
      {"ascii letters fold", {"abc", "az"}, Fold::ascii, "xAbCx AZ", {"abc", "az"}},
      {"capitals deep in a piece fold",
       {"abcdefgh", "efgh", "h"},
       Fold::ascii,
       "xABCDEFGH",
       {"abcdefgh", "efgh", "h"}},
      {"lower piece under ascii", {"abc"}, Fold::ascii, "abc", {"abc"}},
      {"no folding under none", {"abc"}, Fold::none, "ABC", {}},
      {"upper word under none", {"ABC", "abc"}, Fold::none, "xABC", {"ABC"}},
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
  for (const std::size_t limit : dense_limits) {
    SCOPED_TRACE(limit);
    for (const MatchCase& c : match_cases()) {
      SCOPED_TRACE(c.name);
      const Built b = build(c.words, c.fold, limit);
      EXPECT_EQ(found_words(c.words, b, c.piece), c.expected);
    }
  }
}

// One word per byte value, one piece holding every byte value once; then
// every pair of byte values, so that states have 255 children.
TEST(ScanPiece, EveryByteValue) {
  std::string piece;
  for (int byte = 1; byte < 256; ++byte) piece += static_cast<char>(byte);
  for (const std::size_t limit : dense_limits) {
    SCOPED_TRACE(limit);
    for (const Fold fold : {Fold::none, Fold::ascii}) {
      SCOPED_TRACE(fold == Fold::ascii ? "ascii" : "none");
      Words words;
      for (int byte = 1; byte < 256; ++byte) {
        if (fold == Fold::ascii && byte >= 'A' && byte <= 'Z') continue;  // words are lowered
        words.emplace_back(1, static_cast<char>(byte));
      }
      const Built b = build(words, fold, limit);
      const std::vector<std::size_t> counts = scan_counts(b, piece);
      for (std::size_t i = 0; i < words.size(); ++i) {
        const auto byte = static_cast<unsigned char>(words[i][0]);
        SCOPED_TRACE(int{byte});
        const bool folds = fold == Fold::ascii && byte >= 'a' && byte <= 'z';
        EXPECT_EQ(counts[i], folds ? 2u : 1u);
      }
    }

    Words pairs;
    for (int first = 1; first < 256; ++first) {
      for (int second = 1; second < 256; ++second) {
        pairs.push_back({static_cast<char>(first), static_cast<char>(second)});
      }
    }
    const Built b = build(pairs, Fold::none, limit);
    const std::vector<std::size_t> counts = scan_counts(b, piece + piece);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const auto first = static_cast<unsigned char>(pairs[i][0]);
      const auto second = static_cast<unsigned char>(pairs[i][1]);
      const bool adjacent = second == first + 1 || (first == 0xFF && second == 0x01);
      if (counts[i] != (adjacent ? (first == 0xFF ? 1u : 2u) : 0u)) {
        ADD_FAILURE() << "pair \"" << printable(pairs[i]) << "\": " << counts[i];
      }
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

// 1 to 40 random words for `setup`: cut from `pieces` where it asks for
// that and a piece is long enough, else random strings over its alphabet;
// lowered when it folds. `below(n)` gives a random number below n.
template <class Below>
Words random_words(const RandomSetup& setup, const std::vector<std::string>& pieces, Below& below) {
  Words words(1 + below(40));
  for (std::string& word : words) {
    const std::size_t length = 1 + below(setup.max_word_length);
    const std::string& source = pieces[below(pieces.size())];
    if (setup.words_from_pieces && source.size() >= length) {
      word = source.substr(below(source.size() - length + 1), length);
    } else {
      for (std::size_t i = 0; i < length; ++i) word += setup.alphabet[below(setup.alphabet.size())];
    }
    if (setup.fold == Fold::ascii) word = lowered(word);
  }
  return words;
}

// The matcher against find_text, over many random word sets (with repeated
// words) and every dense limit: every occurrence must be reported exactly
// once, in order of end position.
TEST(ScanPiece, MatchesFindTextOnRandomInput) {
  const std::vector<RandomSetup> setups = {
      {"two letters", "ab", Fold::none, 6, false},
      {"three letters folded", "abcABC", Fold::ascii, 5, false},
      {"case pairs exact", "aAbB", Fold::none, 5, false},
      {"fold neighbours", "aAzZ@[`{\xC1\xE1", Fold::ascii, 4, false},
      {"high bytes", "\x80\xFE\xFF", Fold::none, 8, false},
      {"full byte range", full_range(), Fold::none, 12, true},
      {"full byte range folded", full_range(), Fold::ascii, 12, true},
  };
  std::mt19937 rng(20240611);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };

  for (const RandomSetup& setup : setups) {
    SCOPED_TRACE(setup.name);
    for (int round = 0; round < 100; ++round) {
      std::vector<std::string> pieces(8);
      for (std::string& piece : pieces) {
        const std::size_t length = below(4) == 0 ? below(255) : below(40);
        for (std::size_t i = 0; i < length; ++i)
          piece += setup.alphabet[below(setup.alphabet.size())];
      }
      const Words words = random_words(setup, pieces, below);

      for (const std::size_t limit : dense_limits) {
        const Built b = build(words, setup.fold, limit);
        for (const std::string& piece : pieces) {
          const std::string seen = setup.fold == Fold::ascii ? lowered(piece) : piece;
          const std::vector<std::uint32_t> expected = reference_ids(words, seen);
          if (sorted_by_end(scan_ids(b, piece), words, seen) != expected) {
            std::string list;
            for (const std::string& word : words) list += " \"" + printable(word) + "\"";
            ADD_FAILURE() << "dense limit " << limit << ", piece \"" << printable(piece)
                          << "\", words" << list;
          }
        }
      }
    }
  }
}

// The ids reported for each of `pieces`, walked by scan_streams in order:
// a stream that is at its end takes the next piece, but where `refuse`
// says so it is left idle, as long as another stream walks, to be asked
// again later.
std::vector<std::vector<std::uint32_t>> stream_ids(const Built& b,
                                                   const std::vector<std::string>& pieces,
                                                   const std::function<bool()>& refuse) {
  constexpr std::size_t NONE = SIZE_MAX;
  std::vector<std::vector<std::uint32_t>> ids(pieces.size());
  std::size_t owner[SCAN_STREAMS];
  for (std::size_t& piece : owner) piece = NONE;
  std::size_t next = 0;
  scan_streams(
      b.matcher,
      [&](std::size_t k, std::uint32_t id) {
        EXPECT_NE(owner[k], NONE) << "an idle stream reported";
        if (owner[k] != NONE) ids[owner[k]].push_back(id);
      },
      [&](std::size_t k, ScanStream& stream) {
        owner[k] = NONE;
        const bool others = std::any_of(std::begin(owner), std::end(owner),
                                        [&](std::size_t piece) { return piece != NONE; });
        if (next == pieces.size() || (others && refuse())) return false;
        owner[k] = next++;
        const auto* bytes = reinterpret_cast<const unsigned char*>(pieces[owner[k]].data());
        stream = ScanStream{bytes, bytes + pieces[owner[k]].size(), SCAN_START};
        return true;
      });
  EXPECT_EQ(next, pieces.size()) << "scan_streams ended with pieces left";
  return ids;
}

// The streams walked side by side against scan_piece: every piece must
// report the same ids in the same order, whatever the pieces beside it and
// however long a stream stays idle,
// over random word sets, both folds and every dense limit, with empty
// pieces and pieces of every length up to PIECE_MAX among them.
TEST(ScanStreams, SameHitsAsScanPiece) {
  const std::vector<RandomSetup> setups = {
      {"two letters", "ab", Fold::none, 6, false},
      {"three letters folded", "abcABC", Fold::ascii, 5, false},
      {"full byte range", full_range(), Fold::none, 12, true},
      {"full byte range folded", full_range(), Fold::ascii, 12, true},
  };
  std::mt19937 rng(20261223);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (const RandomSetup& setup : setups) {
    SCOPED_TRACE(setup.name);
    for (int round = 0; round < 60; ++round) {
      std::vector<std::string> pieces(1 + below(12));
      for (std::string& piece : pieces) {
        const std::size_t roll = below(6);
        const std::size_t length = roll == 0 ? 0 : roll == 1 ? below(255) : below(40);
        for (std::size_t i = 0; i < length; ++i)
          piece += setup.alphabet[below(setup.alphabet.size())];
      }
      const Words words = random_words(setup, pieces, below);
      for (const std::size_t limit : dense_limits) {
        const Built b = build(words, setup.fold, limit);
        const std::vector<std::vector<std::uint32_t>> walked =
            stream_ids(b, pieces, [&] { return below(3) == 0; });
        for (std::size_t i = 0; i < pieces.size(); ++i) {
          if (walked[i] != scan_ids(b, pieces[i])) {
            ADD_FAILURE() << "dense limit " << limit << ", piece " << i << " \""
                          << printable(pieces[i]) << "\"";
          }
        }
      }
    }
  }
}

// Peak bytes live during build_matcher, and the built matcher's size.
struct Measured {
  std::size_t peak;
  std::size_t held;
};

Measured measure_build(const MatcherBuilder& builder, Fold fold) {
  testing::start_counting();
  WordMatcher m = build_matcher(builder, fold);
  const std::size_t peak = testing::stop_counting();
  return {peak, matcher_bytes(m)};
}

struct BoundCase {
  const char* name;
  Words words;
  std::size_t threads = 1;  // build_threads
};

std::vector<BoundCase> bound_cases() {
  std::vector<BoundCase> cases;
  std::mt19937 rng(7);
  for (const std::size_t alphabet : {1u, 2u, 26u, 31u, 64u, 255u}) {
    BoundCase c{"random words", {}};
    for (int i = 0; i < 2000; ++i) {
      std::string word(1 + rng() % 20, '\0');
      for (char& ch : word) ch = static_cast<char>(1 + rng() % alphabet);
      c.words.push_back(word);
    }
    cases.push_back(c);
  }
  BoundCase short_words{"every word of 1 to 3 letters, sorted", {}};
  for (char a = 'a'; a <= 'z'; ++a) {
    short_words.words.emplace_back(1, a);
    for (char b = 'a'; b <= 'z'; ++b) {
      short_words.words.push_back({a, b});
      for (char c = 'a'; c <= 'z'; ++c) short_words.words.push_back({a, b, c});
    }
  }
  cases.push_back(short_words);
  BoundCase reversed = short_words;
  reversed.name = "every word of 1 to 3 letters, reversed";
  std::reverse(reversed.words.begin(), reversed.words.end());
  cases.push_back(reversed);
  cases.push_back({"one huge word", {std::string(1u << 20, 'x')}});
  cases.push_back({"a huge word and its prefixes",
                   {std::string(1u << 18, 'y'), "y", "yy", std::string(1000, 'y'), "z"}});
  cases.push_back({"one byte, many times", Words(5000, "q")});
  cases.push_back({"no words", {}});
  return cases;
}

// The bound covers the peak of live bytes during build_matcher and what the
// matcher holds, for both folds and every dense limit, also where several
// threads sort the words in buckets.
TEST(BuiltSizeBound, CoversThePeakOfTheBuild) {
  std::vector<BoundCase> cases = bound_cases();
  std::mt19937 rng(11);
  BoundCase many{"40000 random words over every byte, 4 threads", {}, 4};
  for (int i = 0; i < 40000; ++i) {
    std::string word(1 + rng() % 8, '\0');
    for (char& ch : word) ch = static_cast<char>(1 + rng() % 255);
    many.words.push_back(word);
  }
  cases.push_back(many);
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t limit : dense_limits) {
      SCOPED_TRACE(limit);
      for (const Fold fold : {Fold::none, Fold::ascii}) {
        MatcherBuilder builder;
        builder.dense_limit = limit;
        builder.build_threads = c.threads;
        for (const std::string& word : c.words) {
          add_word(builder, fold == Fold::ascii ? lowered(word) : word);
        }
        const std::size_t bound = built_size_bound(builder);
        const Measured measured = measure_build(builder, fold);
        EXPECT_GE(bound, measured.peak);
        EXPECT_GE(bound, measured.held);
      }
    }
  }
}

// The output entries take the most where every word has an equal beside
// it: a pair takes an entry of owned and two of repeated. The bound covers
// the peak for words alone, in pairs and in threes, also where two threads
// lay the trie out by ranges.
TEST(BuiltSizeBound, CoversRunsOfEqualWords) {
  Words letters;  // every word of 1 to 3 letters, sorted
  for (char a = 'a'; a <= 'z'; ++a) {
    letters.emplace_back(1, a);
    for (char b = 'a'; b <= 'z'; ++b) {
      letters.push_back({a, b});
      for (char c = 'a'; c <= 'z'; ++c) letters.push_back({a, b, c});
    }
  }
  for (const std::size_t copies : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
      for (const std::size_t limit : dense_limits) {
        SCOPED_TRACE(std::to_string(copies) + " of each word, " + std::to_string(threads) +
                     " threads, dense limit " + std::to_string(limit));
        MatcherBuilder builder;
        builder.dense_limit = limit;
        builder.build_threads = threads;
        for (const std::string& word : letters) {
          for (std::size_t k = 0; k < copies; ++k) add_word(builder, word);
        }
        const Measured measured = measure_build(builder, Fold::none);
        EXPECT_GE(built_size_bound(builder), measured.peak);
        EXPECT_GE(built_size_bound(builder), measured.held);
      }
    }
  }
}

// The bound with more words and states bounds the builder after that many
// words or fewer, none longer than the longest and none with a new byte:
// across the counts where the sort and the layout take more threads and
// where the states outgrow the dense rows.
TEST(BuiltSizeBound, WithMoreWordsBoundsTheBuilderAfterThem) {
  constexpr std::size_t AHEAD[] = {1, 7, 300};
  struct Shape {
    std::string longest;  // added first: the longest word, with every byte
    std::size_t letters;  // the later words: over that many letters
    std::size_t length;   // ... of 1 to that many bytes
  };
  std::string every_byte;
  for (int byte = 1; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  // Long words with many states each; short ones with few; short ones
  // beside every byte, where the sort's bucket tables hold more than the
  // matcher.
  const Shape shapes[] = {{"abcdefghijklmnop", 16, 12}, {"abcd", 4, 3}, {every_byte, 4, 3}};
  for (const Shape& shape : shapes) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
      for (const std::size_t limit : {std::size_t{4096}, DENSE_TABLE_BYTES}) {
        SCOPED_TRACE(std::to_string(shape.longest.size()) + " bytes first, " +
                     std::to_string(threads) + " threads, dense limit " + std::to_string(limit));
        MatcherBuilder builder;
        builder.build_threads = threads;
        builder.dense_limit = limit;
        add_word(builder, shape.longest);
        std::mt19937 rng(3);
        struct Promise {
          std::size_t until;  // word count
          std::size_t bound;
        };
        std::vector<Promise> promises;
        for (std::size_t n = 1; n < 40000; ++n) {
          if (n % 97 == 0) {
            EXPECT_EQ(built_size_bound(builder, 0, 0), built_size_bound(builder));
            for (const std::size_t ahead : AHEAD) {
              promises.push_back({word_count(builder) + ahead,
                                  built_size_bound(builder, ahead, ahead * builder.longest)});
            }
          }
          std::string word(1 + rng() % shape.length, 'a');
          for (char& ch : word) ch = static_cast<char>('a' + rng() % shape.letters);
          add_word(builder, word);
          const std::size_t bound = built_size_bound(builder);
          std::erase_if(promises, [&](const Promise& p) { return p.until < word_count(builder); });
          for (const Promise& p : promises) ASSERT_LE(bound, p.bound) << word_count(builder);
        }
      }
    }
  }
}

// Every array of two matchers, field by field.
void expect_same_matcher(const WordMatcher& a, const WordMatcher& b) {
  EXPECT_EQ(a.byte_class, b.byte_class);
  EXPECT_EQ(a.classes, b.classes);
  EXPECT_EQ(a.dense_end, b.dense_end);
  EXPECT_EQ(a.dense, b.dense);
  EXPECT_EQ(a.dense_head, b.dense_head);
  EXPECT_EQ(a.label, b.label);
  EXPECT_EQ(a.repeated, b.repeated);
  auto pairs = [](const auto& items, auto first, auto second) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    out.reserve(items.size());
    for (const auto& item : items) out.emplace_back(item.*first, item.*second);
    return out;
  };
  EXPECT_EQ(pairs(a.compact, &CompactState::first_child, &CompactState::fail),
            pairs(b.compact, &CompactState::first_child, &CompactState::fail));
  EXPECT_EQ(pairs(a.blocks, &OwnBlock::own_rank, &OwnBlock::owns),
            pairs(b.blocks, &OwnBlock::own_rank, &OwnBlock::owns));
  EXPECT_EQ(pairs(a.owned, &OwnEntry::word, &OwnEntry::next),
            pairs(b.owned, &OwnEntry::word, &OwnEntry::next));
}

// The threads of a build sort the words in buckets and link the states
// depth by depth; whatever their number, the matcher is the one that one
// thread builds. The sets are large enough for several threads at every
// step, with repeated words and the failure chains across the dense border.
TEST(BuildMatcher, EveryThreadCountBuildsTheSameMatcher) {
  std::mt19937 rng(5);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  struct ThreadCase {
    const char* name;
    Words words;
    Fold fold;
  };
  std::vector<ThreadCase> cases;
  ThreadCase letters{"letters, lowered, some repeated", {}, Fold::ascii};
  for (int i = 0; i < 60000; ++i) {
    if (i > 0 && below(20) == 0) {
      letters.words.push_back(letters.words[below(letters.words.size())]);
      continue;
    }
    std::string word(1 + below(12), 'a');
    for (char& ch : word) ch = static_cast<char>('a' + below(26));
    letters.words.push_back(word);
  }
  cases.push_back(letters);
  const Words vocabulary = {"the", "and", "of", "lord", "unto", "he", "shall", "thee", "a", "i"};
  ThreadCase phrases{"phrases of one to four words", {}, Fold::none};
  for (int i = 0; i < 60000; ++i) {
    std::string phrase = vocabulary[below(vocabulary.size())];
    for (std::size_t n = below(4); n > 0; --n) phrase += " " + vocabulary[below(vocabulary.size())];
    phrases.words.push_back(phrase + std::to_string(below(50)));
  }
  cases.push_back(phrases);
  ThreadCase bytes{"every byte value", {}, Fold::none};
  for (int i = 0; i < 60000; ++i) {
    std::string word(1 + below(7), '\0');
    for (char& ch : word) ch = static_cast<char>(1 + below(255));
    bytes.words.push_back(word);
  }
  cases.push_back(bytes);
  // One bucket of nearly every word, cut byte by byte down to the keys'
  // end, with words that end at each depth of the cuts and repeat.
  ThreadCase deep{"one long shared prefix, words ending at every depth", {}, Fold::none};
  const std::string stem = "abcdefghijkl";
  for (int i = 0; i < 60000; ++i) {
    std::string word = stem.substr(0, 1 + below(stem.size()));
    if (below(3) != 0) word += static_cast<char>('a' + below(3));
    if (below(2) != 0) word += std::to_string(below(100));
    deep.words.push_back(word);
  }
  cases.push_back(deep);

  for (const ThreadCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t limit : {std::size_t{100}, DENSE_TABLE_BYTES}) {
      SCOPED_TRACE(limit);
      MatcherBuilder builder = builder_of(c.words, limit);
      const WordMatcher alone = build_matcher(builder, c.fold);
      for (const std::size_t threads : {std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
        SCOPED_TRACE(threads);
        builder.build_threads = threads;
        expect_same_matcher(build_matcher(builder, c.fold), alone);
      }
      builder.build_threads = 1;
    }
  }
}

// The threads lay the trie out in ranges of sorted words, each starting
// on the path its first word shares with the range before: wherever the
// ranges are cut, the matcher is the one that one thread builds. Each set
// repeats one shape throughout, so that every cut falls inside it: a
// shared prefix, a word that the next extends, a run of one word, a run
// longer than a range; the dense limits put the dense border in the
// ranges and make almost every state compact or every state dense.
TEST(BuildMatcher, RangesOfTheLayoutCutAnywhere) {
  std::mt19937 rng(13);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto letters = [&](std::size_t n) {
    std::string s(n, 'a');
    for (char& ch : s) ch = static_cast<char>('a' + below(26));
    return s;
  };
  struct RangeCase {
    const char* name;
    Words words;
    std::size_t all_dense;  // a dense limit that makes every state dense
  };
  std::vector<RangeCase> cases;
  RangeCase stems{"one long prefix, then a few letters", {}, 0};
  const std::string stem = letters(40);
  for (int i = 0; i < 70000; ++i) stems.words.push_back(stem + letters(1 + below(4)));
  cases.push_back(stems);
  RangeCase chains{"chains of words, each the one before and a letter", {}, 0};
  while (chains.words.size() < 70000) {
    std::string word = letters(1 + below(3));
    for (std::size_t n = 10 + below(30); n > 0; --n) {
      chains.words.push_back(word);
      word += letters(1);
    }
  }
  cases.push_back(chains);
  RangeCase runs{"runs of one word, two to nine long", {}, std::size_t{8} << 20};
  while (runs.words.size() < 70000) {
    const std::string word = letters(1 + below(4));
    for (std::size_t n = 2 + below(8); n > 0; --n) runs.words.push_back(word);
  }
  std::shuffle(runs.words.begin(), runs.words.end(), rng);
  cases.push_back(runs);
  RangeCase long_run{"a run of one word longer than a range, words ending at each depth",
                     {},
                     std::size_t{8} << 20};
  for (int i = 0; i < 30000; ++i) long_run.words.push_back(letters(1 + below(3)));
  for (int i = 0; i < 40000; ++i) long_run.words.push_back("mmm");
  cases.push_back(long_run);

  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::size_t> limits = {0, 100, 4000, 60000, DENSE_TABLE_BYTES};
    if (c.all_dense != 0) limits.push_back(c.all_dense);
    for (const std::size_t limit : limits) {
      SCOPED_TRACE(limit);
      MatcherBuilder builder = builder_of(c.words, limit);
      const WordMatcher alone = build_matcher(builder, Fold::none);
      for (const std::size_t threads : {std::size_t{2}, std::size_t{4}, std::size_t{16}}) {
        SCOPED_TRACE(threads);
        builder.build_threads = threads;
        expect_same_matcher(build_matcher(builder, Fold::none), alone);
      }
      builder.build_threads = 1;
    }
  }
}

// Sorted words give the exact number of states, so the bound is near the
// peak; what stays is room for repeated words, which the bound assumes.
TEST(BuiltSizeBound, IsTightForSortedWords) {
  const std::vector<BoundCase> cases = bound_cases();
  const auto sorted = std::find_if(cases.begin(), cases.end(), [](const BoundCase& c) {
    return std::string_view(c.name) == "every word of 1 to 3 letters, sorted";
  });
  ASSERT_NE(sorted, cases.end());
  const BoundCase& c = *sorted;
  for (const std::size_t limit : dense_limits) {
    SCOPED_TRACE(limit);
    const MatcherBuilder builder = builder_of(c.words, limit);
    const Measured measured = measure_build(builder, Fold::none);
    EXPECT_LE(built_size_bound(builder), measured.peak + measured.peak / 4);
  }
}

}  // namespace
}  // namespace locatrix
