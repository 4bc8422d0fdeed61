// The numbers hits are given, by line or by page, from the text the
// numbering is told as the feed tells it.
#include "index/scan/hit_numbering.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace locatrix {
namespace {

using namespace std::string_literals;

// A hit found in a run: its word, the offset in the run just past it, and
// the line it starts on.
struct Hit {
  std::uint32_t word = 0;
  std::size_t end = 0;
  std::uint64_t line = 0;
};

// What the feed tells: a run walked, with the hits found in it, or bytes
// not fed.
struct Told {
  bool fed = true;
  std::string text;
  std::vector<Hit> hits;
};

using Logged = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// Tells `numbering` of `told`, and gives what it logs.
Logged number_all(HitNumbering& numbering, const std::vector<Told>& told) {
  Logged logged;
  auto log = [&](std::uint32_t word, std::uint64_t number) { logged.emplace_back(word, number); };
  for (const Told& t : told) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(t.text.data());
    if (!t.fed) {
      number_unfed(numbering, bytes, t.text.size());
      continue;
    }
    number_run_starts(numbering, bytes);
    for (const Hit& hit : t.hits) number_hit(numbering, hit.word, bytes + hit.end, hit.line, log);
    number_run_ends(numbering, bytes + t.text.size());
  }
  return logged;
}

TEST(NumberHit, ByLineOrByPage) {
  // Word 1 holds two form feeds, word 0 none.
  const std::uint32_t form_feeds[] = {0, 2};
  const NumberingSettings lines{};
  const NumberingSettings pages{true, form_feeds};
  const NumberingSettings pages_of_words_without_form_feeds{true, nullptr};
  struct Case {
    const char* name;
    NumberingSettings settings;
    std::vector<Told> told;
    Logged logged;
    std::uint64_t chunk_numbers;  // of a chunk of 7 lines
  };
  const Case cases[] = {
      {"lines, no text", lines, {}, {}, 7},
      {"pages, no text", pages, {}, {}, 0},
      {"lines: the line a hit starts on, whatever the form feeds",
       lines,
       {{true, "\f\fab", {{0, 4, 2}}}, {false, "\f"s, {}}, {true, "c", {{0, 1, 5}}}},
       {{0, 2}, {0, 5}},
       7},
      {"pages: 1 and the form feeds before the hit",
       pages,
       {{true, "a\fb\f\fc", {{0, 1, 1}, {0, 3, 1}, {0, 6, 1}}}},
       {{0, 1}, {0, 2}, {0, 4}},
       3},
      {"pages: a form feed after a hit in its run is not before it",
       pages,
       {{true, "ab\f", {{0, 2, 1}}}, {true, "c", {{0, 1, 1}}}},
       {{0, 1}, {0, 2}},
       1},
      {"pages: the form feeds of earlier runs and of bytes not fed",
       pages,
       {{true, "\f", {}}, {false, "x\fy\f", {}}, {true, "z", {{0, 1, 1}}}},
       {{0, 4}},
       3},
      {"pages: a word's own form feeds are taken off",
       pages,
       {{true, "a\f\fb", {{1, 4, 1}, {0, 4, 1}}}},
       {{1, 1}, {0, 3}},
       2},
      {"pages: no word holds a form feed",
       pages_of_words_without_form_feeds,
       {{true, "\fa", {{1, 2, 1}}}},
       {{1, 2}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HitNumbering numbering = start_numbering(c.settings);
    EXPECT_EQ(number_all(numbering, c.told), c.logged);
    EXPECT_EQ(chunk_numbers(numbering, 7), c.chunk_numbers);
  }
}

TEST(NumberHitAcross, FormFeedsToldInsideAHitAreTakenOff) {
  // The text: "a", then "\f\f" told unfed (lines taken out), then "b c".
  // Hits in the last run: a word of 3 bytes from "a" ending at "b" with
  // the two form feeds inside it, then "c" alone, then again the word
  // across, found after a later hit as a longer word can be.
  const ExcludedPages first_page{{{1, 1}}};
  const ExcludedPages third_page{{{3, 3}}};
  const struct {
    const char* name;
    NumberingSettings settings;
    Logged logged;
  } cases[] = {
      {"pages: a hit is on the page of its first byte", {true, nullptr}, {{0, 1}, {1, 3}, {0, 1}}},
      {"lines: the line it starts on", {false, nullptr}, {{0, 1}, {1, 3}, {0, 1}}},
      {"its page left out, after a hit on a later page",
       {true, nullptr, &first_page, nullptr},
       {{1, 3}}},
      {"a later page left out", {true, nullptr, &third_page, nullptr}, {{0, 1}, {0, 1}}},
  };
  const std::string a = "a";
  const std::string unfed = "\f\f";
  const std::string bc = "b c";
  const auto* last = reinterpret_cast<const unsigned char*>(bc.data());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t chunk_form_feeds[] = {0};
    NumberingSettings settings = c.settings;
    if (settings.excluded != nullptr) settings.chunk_form_feeds = chunk_form_feeds;
    HitNumbering numbering = start_numbering(settings);
    Logged logged;
    auto log = [&](std::uint32_t word, std::uint64_t number) { logged.emplace_back(word, number); };
    const auto* first = reinterpret_cast<const unsigned char*>(a.data());
    number_run_starts(numbering, first);
    number_run_ends(numbering, first + 1);
    number_unfed(numbering, reinterpret_cast<const unsigned char*>(unfed.data()), unfed.size());
    number_run_starts(numbering, last);
    number_hit_across(numbering, 0, last + 1, 1, 2, log);
    number_hit_across(numbering, 1, last + 3, 3, 0, log);
    number_hit_across(numbering, 0, last + 3, 1, 2, log);
    number_run_ends(numbering, last + 3);
    EXPECT_EQ(logged, c.logged);
  }
}

TEST(NumbersByLine, PagesOrNot) {
  EXPECT_TRUE(numbers_by_line(NumberingSettings{}));
  EXPECT_FALSE(numbers_by_line(NumberingSettings{true, nullptr}));
}

}  // namespace
}  // namespace locatrix
