// stage_settings: what each switch sets in each stage, and nothing else.
#include "index/stage_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace locatrix {
namespace {

// The settings as one line of flags, so that a row states every stage.
std::string flags(const StageSettings& s) {
  // Names are appended in the fixed order of the calls below, so the expected strings of the
  // tables must list them in that order. The running_heads, feed.join_pages and scan.skipped_lines
  // members are not printed; RunningHeadsReachTheScanAndTheJoin checks them directly.
  std::string out;
  const auto flag = [&](const char* name, bool on) {
    if (on) out += std::string(out.empty() ? "" : " ") + name;
  };
  flag("words.whole_lines", s.words.whole_lines);
  flag("words.lower", s.words.lower);
  flag("words.fold", s.words.fold);
  flag("words.typographic", s.words.fold_rules.typographic);
  flag("words_read_ahead", s.words_read_ahead);
  flag("batch.pages", s.batch.pages);
  flag("batch.line_window", s.batch.line_window);
  flag("batch.line_join", s.batch.line_join);
  flag("batch.fold_buffer", s.batch.fold_buffer);
  flag("fold.ascii", s.fold == Fold::ascii);
  flag("feed.whole_words", s.scan.feed.whole_words);
  flag("feed.whole_lines", s.scan.feed.whole_lines);
  flag("feed.join_lines", s.scan.feed.join_lines);
  flag("feed.unicode_case", s.scan.feed.unicode_case);
  flag("feed.typographic", s.scan.feed.fold_rules.typographic);
  flag("numbering.pages", s.scan.numbering.pages);
  // Shows only whether a set of left-out pages is attached; LeftOutPagesAreTheSwitches checks
  // which one it points to.
  flag("numbering.excluded", s.scan.numbering.excluded != nullptr);
  flag("ranges", s.ranges);
  flag("numbered_pages", s.numbered_pages);
  // The first number appears only when pages are numbered, so a row for "/n:5" without "/p" does
  // not show what first_page_number holds. A first number of 0 is still printed, as " from 0".
  if (s.numbered_pages) out += " from " + std::to_string(s.first_page_number);
  return out;
}

TEST(StageSettings, EachSwitchReachesItsStages) {
  struct Case {
    const char* name;
    RunSwitches switches;
    std::string expected;
  };
  // Starts from default switches and applies the setter, so that each row names just the switches
  // it turns on and stays a single expression.
  const auto with = [](auto set) {
    RunSwitches switches;
    set(switches);
    return switches;
  };
  // Rows with several switches pin down how they act together. "/w" alone keeps words_read_ahead
  // and "/l" drops it, but only the two together ask for batch.line_window. "/u" replaces
  // words.lower with words.fold while fold.ascii stays.
  const Case cases[] = {
      {"none", RunSwitches{}, "words.lower words_read_ahead fold.ascii"},
      {"/c", RunSwitches{CaseMode::sensitive}, "words_read_ahead"},
      {"/w", with([](RunSwitches& s) { s.whole_words = true; }),
       "words.lower words_read_ahead fold.ascii feed.whole_words"},
      {"/l", with([](RunSwitches& s) { s.whole_lines = true; }),
       "words.whole_lines words.lower fold.ascii feed.whole_lines"},
      {"/w /l", with([](RunSwitches& s) { s.whole_words = s.whole_lines = true; }),
       "words.whole_lines words.lower batch.line_window fold.ascii feed.whole_words "
       "feed.whole_lines"},
      {"/p", with([](RunSwitches& s) { s.pages = true; }),
       "words.lower words_read_ahead batch.pages fold.ascii numbering.pages"},
      {"/r", with([](RunSwitches& s) { s.ranges = true; }),
       "words.lower words_read_ahead fold.ascii ranges"},
      {"/u", with([](RunSwitches& s) { s.unicode_case = true; }),
       "words.fold words.typographic words_read_ahead batch.fold_buffer fold.ascii "
       "feed.unicode_case feed.typographic"},
      {"/u /w /l /j", with([](RunSwitches& s) {
         s.unicode_case = s.whole_words = s.whole_lines = s.join_lines = true;
       }),
       "words.whole_lines words.fold words.typographic batch.line_window batch.line_join "
       "batch.fold_buffer fold.ascii feed.whole_words feed.whole_lines feed.join_lines "
       "feed.unicode_case feed.typographic"},
      {"/u /c: nothing folded", with([](RunSwitches& s) {
         // Case-sensitive mode wins over unicode_case: every folding flag goes, in the words, the
         // batch and the feed, and the line equals that of "/c" alone.
         s.unicode_case = true;
         s.mode = CaseMode::sensitive;
       }),
       "words_read_ahead"},
      {"/j (which brings /l)", with([](RunSwitches& s) { s.join_lines = s.whole_lines = true; }),
       "words.whole_lines words.lower batch.line_join fold.ascii feed.whole_lines "
       "feed.join_lines"},
      {"/n:5 without /p: nothing", with([](RunSwitches& s) {
         // Numbering needs pages: with numbered set but pages off, the expected line is the same
         // as for no switch.
         s.numbered = true;
         s.first_number = 5;
       }),
       "words.lower words_read_ahead fold.ascii"},
      {"/p /n:5", with([](RunSwitches& s) {
         s.pages = s.numbered = true;
         s.first_number = 5;
       }),
       "words.lower words_read_ahead batch.pages fold.ascii numbering.pages numbered_pages from 5"},
      {"/p /n:0", with([](RunSwitches& s) { s.pages = s.numbered = true; }),
       "words.lower words_read_ahead batch.pages fold.ascii numbering.pages numbered_pages from 0"},
      {"/x:2-3: the form feeds counted without /p", with([](RunSwitches& s) {
         // Leaving pages out requires knowing where pages begin, so batch.pages comes on although
         // numbering.pages stays off.
         s.excluded.ranges = {{2, 3}};
       }),
       "words.lower words_read_ahead batch.pages fold.ascii numbering.excluded"},
      {"/p /x:1", with([](RunSwitches& s) {
         s.pages = true;
         s.excluded.ranges = {{1, 1}};
       }),
       "words.lower words_read_ahead batch.pages fold.ascii numbering.pages numbering.excluded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(flags(stage_settings(c.switches)), c.expected);
  }
}

TEST(StageSettings, RunningHeadsReachTheScanAndTheJoin) {
  const struct {
    const char* name;
    bool running_heads;
    bool join_lines;
    // Expected to be true only in the row where both other columns are; neither switch joins pages
    // by itself.
    bool join_pages;
  } cases[] = {
      {"none", false, false, false},
      {"/h", true, false, false},
      {"/j", false, true, false},
      {"/h /j: lines joined across pages", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSwitches switches;
    switches.running_heads = c.running_heads;
    // Both members are set because read_switches turns on whole_lines along with join_lines for
    // "/j"; stage_settings is given the same pair here.
    switches.join_lines = switches.whole_lines = c.join_lines;
    const StageSettings settings = stage_settings(switches);
    EXPECT_EQ(settings.running_heads, c.running_heads);
    EXPECT_EQ(settings.scan.feed.join_pages, c.join_pages);
    // The pointer stays null even with running heads on, so whoever wants lines skipped has to set
    // it after stage_settings returns.
    EXPECT_EQ(settings.scan.skipped_lines, nullptr);
    // Running heads change nothing else of a stage.
    RunSwitches without = switches;
    // The comparison can demand equality because flags prints neither running_heads nor
    // join_pages, the two members that may differ and that are checked above.
    without.running_heads = false;
    EXPECT_EQ(flags(settings), flags(stage_settings(without)));
  }
}

TEST(StageSettings, LeftOutPagesAreTheSwitches) {
  // A named variable rather than a temporary: the settings point into it, so the switches must
  // outlive every use of the settings made from them.
  RunSwitches switches;
  switches.excluded.ranges = {{4, 9}};
  // Compares addresses, not contents. Settings that held a pointer to a copy of the ranges would
  // fail, even with the same pages 4 to 9 in it.
  EXPECT_EQ(stage_settings(switches).scan.numbering.excluded, &switches.excluded);
}

TEST(StageSettings, WordChecksKeepTheHitsAtHand) {
  struct Case {
    const char* name;
    RunSwitches switches;
    std::string expected;
  };
  const auto with = [](auto set) {
    RunSwitches switches;
    set(switches);
    return switches;
  };
  // Against the rows of EachSwitchReachesItsStages, add_word_checks adds feed.whole_words in each
  // case, and batch.line_window once whole lines are on. The "/l" row thus ends up with exactly
  // the flags of "/w /l", while the row without switches gets no line window and keeps
  // words_read_ahead.
  const Case cases[] = {
      {"no switch: whole words in pieces", RunSwitches{},
       "words.lower words_read_ahead fold.ascii feed.whole_words"},
      {"/l: a line window", with([](RunSwitches& s) { s.whole_lines = true; }),
       "words.whole_lines words.lower batch.line_window fold.ascii feed.whole_words "
       "feed.whole_lines"},
      {"/j: a line window of the joined text",
       with([](RunSwitches& s) { s.join_lines = s.whole_lines = true; }),
       "words.whole_lines words.lower batch.line_window batch.line_join fold.ascii "
       "feed.whole_words feed.whole_lines feed.join_lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Not const, since add_word_checks changes the settings in place, on top of what
    // stage_settings chose.
    StageSettings settings = stage_settings(c.switches);
    add_word_checks(settings);
    EXPECT_EQ(flags(settings), c.expected);
  }
}

}  // namespace
}  // namespace locatrix
