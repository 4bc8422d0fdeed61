// What the matcher is fed of pieces and lines under each rule, and which
// hits are kept, for every way the reader may cut a line into parts and
// every size of line window and folding step.
#include "index/scan/text_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "index/match/matcher_builder.h"
#include "index/match/word_matcher.h"

namespace locatrix {
namespace {

using namespace std::string_literals;

// The pointer borrows the string's own bytes, so the string must outlive every use of it and stay
// unchanged meanwhile. Unsigned bytes keep those from 0x80 up, which UTF-8 uses for its longer
// characters, from turning negative.
const unsigned char* bytes_of(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// What a feed tells: the runs walked one after another, with a '|' for
// each start of a piece or line between them; the bytes not fed; the hits
// kept, as "word@line".
struct Recorder {
  // Lets hit turn a word's number back into its text, so it must be set before the feed reports a
  // hit; run_case sets it right after making the recorder.
  const MatcherBuilder* builder = nullptr;
  std::string fed;
  std::size_t breaks = 0;  // starts of pieces or lines since the last run
  std::string unfed_bytes;
  std::vector<std::string> hits;
  const unsigned char* run = nullptr;
  std::vector<const unsigned char*> ends;  // of the hits in the run

  // Bars are written only when another run begins. Starts before the first byte fed leave none, as
  // fed is still empty, and so do starts after the last run: "burnt" and a blank line give
  // "burnt", not "burnt|". Further runs of the same line find breaks at 0 and follow on without a
  // bar, so the way a line was cut does not show in fed.
  void run_starts(const unsigned char* bytes) {
    if (!fed.empty()) fed.append(breaks, '|');
    breaks = 0;
    run = bytes;
  }
  void hit(std::uint32_t word, const unsigned char* end, std::uint64_t line) {
    // Hits are kept in the order the feed reports them and compared in that order, so the tables
    // fix the order too. For a hit over several lines the number is that of the line it starts on:
    // "burnt offering@1".
    hits.push_back(std::string(word_text(*builder, word)) + "@" + std::to_string(line));
    // The end of the run is not known yet, so the check that the hit lies inside it waits for
    // run_ends.
    ends.push_back(end);
  }
  void run_ends(const unsigned char* end) {
    // A hit's end stands just past its last byte. It may therefore equal the run's end, but never
    // the run's start, which would make the hit empty.
    for (const unsigned char* at : ends)
      EXPECT_TRUE(at > run && at <= end) << "a hit out of its run";
    ends.clear();
    // The bytes are copied here, while the run is still valid; it may lie in a buffer that the
    // feed fills again afterwards.
    fed.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(end - run));
  }
  void unfed(const unsigned char* bytes, std::size_t length) {
    // Unfed bytes of all lines are strung together without marks. Their order is checked, but not
    // which line they came from.
    unfed_bytes.append(reinterpret_cast<const char*>(bytes), length);
  }
};

// The rules of a feed, as bits.
enum Rule : unsigned { WHOLE_WORDS = 1, WHOLE_LINES = 2, JOINED = 4, UNICODE = 8 };

// Settings with the rules of `bits`; joined lines are whole lines.
FeedSettings rules(unsigned bits) {
  // Settings without a bit here keep their defaults. The helpers further down set join_pages and
  // the typographic rule on top of this result.
  FeedSettings settings;
  settings.whole_words = (bits & WHOLE_WORDS) != 0;
  settings.whole_lines = (bits & (WHOLE_LINES | JOINED)) != 0;
  settings.join_lines = (bits & JOINED) != 0;
  settings.unicode_case = (bits & UNICODE) != 0;
  return settings;
}

// The tables fill these fields by position, so their order must stay and a new field belongs at
// the end with a default. A row may stop after hits, but one that needs a later field has to spell
// out those before it: skipped comes only after joins_next and follows.
struct Case {
  const char* name;
  FeedSettings settings;
  std::vector<std::string> words;  // as the run takes them: folded under Unicode case
  std::vector<std::string> text;   // pieces as the reader stores them, or lines
  std::vector<std::string> after;  // lines past the chunk's end, read on when it joins them
  std::string fed;
  std::string unfed;
  std::vector<std::string> hits;
  // What joins_next_line must answer once text has been fed and before any line of after is.
  bool joins_next = false;
  bool follows = false;  // the chunk follows another
  // Lines taken out (running heads and feet), numbered from 1 over `text`
  // and `after`.
  std::vector<std::uint64_t> skipped = {};
  // Word checks: each word's flags and the bytes it was typed with, for a
  // matcher of `fold`; no flags: none.
  std::vector<std::uint8_t> flags = {};
  // One entry for each word, with "" for a word that has no case check. It stays empty when no
  // word of the case has CHECK_CASE.
  std::vector<std::string> typed = {};
  Fold fold = Fold::none;
};

// How the bytes of a line reach the feed and what it works in.
struct Cut {
  // SIZE_MAX hands over a line in one part: the length is cut down to the line's size, and the
  // first step of the loop already leaves the line.
  std::size_t part = SIZE_MAX;  // bytes of each part of a line
  std::size_t window_step = 0;
  std::size_t fold_step = 0;
};

// Feeds the lines `lines`, numbered on from `number`, in parts of
// cut.part bytes, as long as the feed takes them; those `skipped` are
// handed over as taken out.
void feed_lines(TextFeed& feed, const std::vector<std::string>& lines, std::uint64_t& number,
                std::size_t part, const std::vector<std::uint64_t>& skipped, Recorder& recorder) {
  for (const std::string& line : lines) {
    // Asked before the line is counted, so that a line the feed no longer wants does not advance
    // number.
    if (!takes_more(feed)) return;
    // number counts the lines handed over so far, so the line at hand is number + 1.
    if (std::find(skipped.begin(), skipped.end(), number + 1) != skipped.end()) {
      ++number;
      for (std::size_t at = 0; at < line.size(); at += part) {
        skip_line_part(feed, bytes_of(line) + at, std::min(part, line.size() - at), recorder);
      }
      continue;
    }
    // Counted for every line started, even one that feeds nothing: an empty line between two
    // others shows as "||".
    ++recorder.breaks;
    start_line(feed, ++number);
    // takes_more is asked again before each part because reading on may end inside a line. Bytes
    // after that point are neither fed nor told as unfed.
    for (std::size_t at = 0; at < line.size() && takes_more(feed); at += part) {
      feed_line_part(feed, bytes_of(line) + at, std::min(part, line.size() - at), recorder);
    }
    if (!end_line(feed, true, recorder)) return;
  }
}

// Runs `c` with `cut`: the recorder, and whether the chunk joins the next.
Recorder run_case(const Case& c, const Cut& cut, bool& joins_next) {
  // Words are added in the order of c.words, and the flags and typed bytes of a case follow the
  // same order. The builder must live until end_feed, since the feed's settings and the recorder
  // both point to it.
  MatcherBuilder builder;
  for (const std::string& word : c.words) add_word(builder, word);
  const WordMatcher matcher = build_matcher(builder, c.fold);
  FeedSettings settings = c.settings;
  // Borrowed from the builder, so it is taken only after the last add_word, when the array no
  // longer grows.
  settings.word_ends = builder.ends.data();
  settings.longest = builder.longest;
  // Where each word's typed bytes start in case_bytes, with one more entry for the end of the
  // last. "Katze" and "" give the bytes "Katze" and the starts 0, 5, 5, so a word's length is the
  // next start less its own.
  std::vector<std::uint64_t> case_starts{0};
  std::string case_bytes;
  for (const std::string& typed : c.typed) {
    case_bytes += typed;
    case_starts.push_back(case_bytes.size());
  }
  // Without flags the checks stay at their default. With them the settings point into c and the
  // two locals above, none of which may change or go away while the feed runs.
  if (!c.flags.empty()) {
    settings.checks = {c.flags.data(), case_starts.data(), case_bytes.data()};
  }
  // The window gets room for the longest word, two characters of the greatest length and the step
  // under test. The fold buffer is sized for one step plus the bytes that can be carried over from
  // a sequence split between parts, as those are folded together with the next ones.
  const FeedSizes sizes =
      feed_sizes(settings, builder.longest + 2 * MAX_CHARACTER_BYTES + cut.window_step,
                 folded_size_bound(cut.fold_step + sizeof FoldCarry{}.bytes));
  FeedBuffers buffers;
  EXPECT_TRUE(equip_feed(buffers, settings, sizes));
  TextFeed feed = start_feed(matcher, settings, sizes, buffers);
  // Told before the first line, because it changes which hits at the start of the chunk are kept.
  if (c.follows) follow_chunk(feed);
  Recorder recorder;
  recorder.builder = &builder;
  // Runs on from text into after, so the first line read on is numbered one past the chunk's last.
  std::uint64_t number = 0;
  if (!settings.whole_lines) {
    for (const std::string& piece : c.text) {
      ++recorder.breaks;
      // The first length ends at the first zero byte, the second covers every byte stored.
      // "cat\0cat" gives 3 and 7; without a zero byte find returns npos, the largest value, and
      // both are the piece's size.
      const PieceLength length{std::min(piece.find('\0'), piece.size()), piece.size()};
      feed_piece(feed, bytes_of(piece), length, ++number, recorder);
    }
  } else {
    feed_lines(feed, c.text, number, cut.part, c.skipped, recorder);
  }
  // Asked before read_on, while the feed still stands at the end of the chunk.
  joins_next = joins_next_line(feed);
  // Reading on is a question of its own, not the same as joining the next line. Under whole words
  // the chunk "x", "" joins nothing and still reads on, for the hits of the next line's first
  // character.
  if (reads_on(feed) && !c.after.empty()) {
    read_on(feed);
    feed_lines(feed, c.after, number, cut.part, c.skipped, recorder);
  }
  // The recorder is passed once more because bytes may still be held back, such as a last hyphen
  // that was waiting for the next line's first letter.
  end_feed(feed, recorder);
  return recorder;
}

// Checks each of `cases` for every cut of its lines and every size of the
// feed's buffers: the same text fed and hits kept, and every form feed of
// a chunk read told once.
void expect_feeds(std::span<const Case> cases) {
  // Parts of one byte split every character of several bytes, and parts of two and three split the
  // longer ones at other places; SIZE_MAX does not split at all.
  const std::size_t parts[] = {1, 2, 3, SIZE_MAX};
  // A step of 1 leaves the window almost no slack, so it wraps often, while 4096 is longer than
  // any line in the tables.
  const std::size_t steps[] = {1, 3, 4096};
  for (const Case& c : cases) {
    for (const std::size_t part : parts) {
      for (const std::size_t step : steps) {
        // A piece is folded whole: the step holds the longest.
        const Cut cut{part, step, c.settings.whole_lines ? step : PIECE_MAX};
        SCOPED_TRACE(std::string(c.name) + ", parts of " + std::to_string(part) + ", steps of " +
                     std::to_string(step));
        bool joins_next = false;
        const Recorder recorder = run_case(c, cut, joins_next);
        EXPECT_EQ(recorder.fed, c.fed);
        EXPECT_EQ(recorder.unfed_bytes, c.unfed);
        EXPECT_EQ(recorder.hits, c.hits);
        EXPECT_EQ(joins_next, c.joins_next);
        // Left out when lines follow the chunk, because the feed may stop in the midst of those
        // and never see their form feeds. For "\fa\f", "\f\0\f" and "  \f  " the sum is 4 fed and
        // 1 unfed, which matches the 5 in the text.
        if (c.after.empty()) {
          std::string text;
          for (const std::string& line : c.text) text += line;
          EXPECT_EQ(std::count(recorder.fed.begin(), recorder.fed.end(), '\f') +
                        std::count(recorder.unfed_bytes.begin(), recorder.unfed_bytes.end(), '\f'),
                    std::count(text.begin(), text.end(), '\f'));
        }
      }
    }
  }
}

TEST(TextFeed, Pieces) {
  const Case cases[] = {
      {"no pieces", rules(0), {"cat"}, {}, {}, "", "", {}},
      {"a piece as the reader gives it", rules(0), {"cat"}, {"a cat"}, {}, "a cat", "", {"cat@1"}},
      {"a piece's text ends at its zero byte",
       rules(0),
       {"cat"},
       {"cat\0cat"s, "cat"},
       {},
       "cat|cat",
       "\0cat"s,
       {"cat@1", "cat@2"}},
      {"each piece from the matcher's start", rules(0), {"cat"}, {"ca", "t"}, {}, "ca|t", "", {}},
      {"whole words in pieces, the piece's edges non-word",
       rules(WHOLE_WORDS),
       {"cat"},
       {"concatenate cat", "cat_ cat", "-cat-", "\u00e9cat", "cat\u2013x"},
       {},
       "concatenate cat|cat_ cat|-cat-|\u00e9cat|cat\u2013x",
       "",
       {"cat@1", "cat@2", "cat@3", "cat@5"}},
      {"pieces folded under Unicode case",
       rules(UNICODE),
       {"\u00e9cole", "strasse"},
       {"\u00c9COLE", "Stra\u00dfe"},
       {},
       "\u00e9cole|strasse",
       "",
       {"\u00e9cole@1", "strasse@2"}},
      {"whole words of the folded piece, the bytes after its zero byte as read",
       rules(WHOLE_WORDS | UNICODE),
       {"strasse"},
       {"STRA\u00dfE\0\u00c9"s, "STRASSEN"},
       {},
       "strasse|strassen",
       "\0\u00c9"s,
       {"strasse@1"}},
  };
  expect_feeds(cases);
}

TEST(TextFeed, WholeLines) {
  const Case cases[] = {
      {"no lines", rules(WHOLE_LINES), {"cat"}, {}, {}, "", "", {}},
      {"CRs dropped from a line",
       rules(WHOLE_LINES),
       {"cat"},
       {"c\ra\r\rt\r"},
       {},
       "cat",
       "",
       {"cat@1"}},
      {"a line's text ends at its zero byte, what follows unfed without its CRs",
       rules(WHOLE_LINES),
       {"cat"},
       {"cat\0c\rat"s, "\0cat"s, "cat"},
       {},
       "cat||cat",
       "\0cat\0cat"s,
       {"cat@1", "cat@3"}},
      {"the state runs on across a line's parts and starts afresh with each line",
       rules(WHOLE_LINES),
       {"cat"},
       {"concat", "ca", "t"},
       {},
       "concat|ca|t",
       "",
       {"cat@1"}},
      {"whole words over whole lines",
       rules(WHOLE_LINES | WHOLE_WORDS),
       {"cat", "abcdefghij"},
       {"concatenate cat", "cat_ x", "x -cat", "xabcdefghij", " abcdefghij.", "x catsup cat"},
       {},
       "concatenate cat|cat_ x|x -cat|xabcdefghij| abcdefghij.|x catsup cat",
       "",
       {"cat@1", "cat@3", "abcdefghij@5", "cat@6"}},
      {"whole words over whole lines, next to characters of two to four bytes",
       rules(WHOLE_LINES | WHOLE_WORDS),
       {"cat"},
       {"\u00e9cat", "cat\u2013", "cat\u00e9", "\U0001d400cat", "\U0001f600cat"},
       {},
       "\u00e9cat|cat\u2013|cat\u00e9|\U0001d400cat|\U0001f600cat",
       "",
       {"cat@2", "cat@5"}},
      {"a line folded part by part, a sequence split between parts folded as one",
       rules(WHOLE_LINES | UNICODE),
       {"strasse"},
       {"STRA\u1e9eE", "Stra\u00dfe"},
       {},
       "strasse|strasse",
       "",
       {"strasse@1", "strasse@2"}},
  };
  expect_feeds(cases);
}

TEST(TextFeed, WholeWordsAtEveryPlaceOfTheWindow) {
  // The same line shifted by 0 to 15 bytes, so that under every window the
  // bytes on both sides of its hits stand at every place of the window,
  // across its wrap too: ASCII word and non-word bytes, word characters of
  // two and four bytes, non-word ones of three, and the line's edges.
  // Of each line: `.cat`, `(cat)`, the one between dashes, the last.
  constexpr std::size_t KEPT_A_LINE = 4;
  std::vector<std::string> text;
  std::vector<std::string> kept;
  std::string fed;
  for (std::size_t shift = 0; shift < 16; ++shift) {
    // Dots are no word characters, so the padding moves the line through the window without
    // changing which of its hits are kept.
    text.push_back(std::string(shift, '.') +
                   ".cat xcat cat_ (cat) \u00e9cat cat\u00e9 \U0001d400cat \u2013cat\u2013 cat");
    fed += (shift == 0 ? "" : "|") + text.back();
    kept.insert(kept.end(), KEPT_A_LINE, "cat@" + std::to_string(shift + 1));
  }
  // A line that is the word alone, and one of the word twice.
  text.insert(text.end(), {"cat", "catcat"});
  fed += "|cat|catcat";
  kept.push_back("cat@17");
  // Both cases share one expected text, as folding changes nothing in these lines. The second
  // sends them through the fold buffer as well as the window.
  const Case cases[] = {
      {"every place of the window",
       rules(WHOLE_LINES | WHOLE_WORDS),
       {"cat"},
       text,
       {},
       fed,
       "",
       kept},
      {"every place of the window, the text folded",
       rules(WHOLE_LINES | WHOLE_WORDS | UNICODE),
       {"cat"},
       text,
       {},
       fed,
       "",
       kept},
  };
  expect_feeds(cases);
}

// Blanks at a line's end are held back until the next line shows whether it joins, and the single
// blank that replaces them is fed with that line. It therefore stands after the bar: "the burnt|
// offering". Where a phrase ends, no blank is put in, as in "burnt||offering". The last line joins
// the next chunk when it has text and no zero byte.
TEST(TextFeed, JoinedLines) {
  const Case cases[] = {
      {"joined lines: the blanks and tabs around a line end are one blank",
       rules(JOINED),
       {"burnt offering", "burnt  offering", "burnt\toffering"},
       {"the burnt  ", " \toffering"},
       {},
       "the burnt| offering",
       "",
       {"burnt offering@1"},
       true},
      {"joined lines: a blank line ends the phrase",
       rules(JOINED),
       {"burnt offering"},
       {"burnt", " \t", "offering"},
       {},
       "burnt||offering",
       "",
       {},
       true},
      {"joined lines: a zero byte joins the line before, not the one after",
       rules(JOINED),
       {"burnt offering"},
       {"a burnt", "offering\0x"s, "burnt", "offering"},
       {},
       "a burnt| offering|burnt| offering",
       "\0x"s,
       {"burnt offering@1", "burnt offering@3"},
       true},
      {"joined lines under whole words: the joined text's neighbours",
       rules(JOINED | WHOLE_WORDS),
       {"burnt offering"},
       {"xburnt", "offering", "burnt", "offering."},
       {},
       "xburnt| offering| burnt| offering.",
       "",
       {"burnt offering@3"},
       true},
      {"joined lines folded, under whole words",
       rules(JOINED | WHOLE_WORDS | UNICODE),
       {"\u00e9cole normale"},
       {"l'\u00c9COLE  ", "NORMALE."},
       {},
       "l'\u00e9cole| normale.",
       "",
       {"\u00e9cole normale@1"},
       true},
      {"every form feed fed or unfed once",
       rules(JOINED | WHOLE_WORDS | UNICODE),
       {"a"},
       {"\fa\f", "\f\0\f"s, "  \f  "},
       {},
       "\fa\f| \f|\f",
       "\0\f"s,
       {"a@1"},
       true},
  };
  expect_feeds(cases);
}

// Joined lines across pages, as under running heads.
FeedSettings across_pages(unsigned bits) {
  FeedSettings settings = rules(bits | JOINED);
  // No bit of Rule stands for this setting, so it is set here, and always together with joined
  // lines.
  settings.join_pages = true;
  return settings;
}

// Whether blank lines are looked through depends on a form feed between the two texts: with one
// "burnt" and "offering" join over any blank lines, without one the phrase ends there. Form feeds
// and blanks before a line's first character come back as unfed, whereas after that character a
// form feed is fed as text. A zero byte ends the phrase even when a page break follows.
TEST(TextFeed, JoinedAcrossPages) {
  const Case cases[] = {
      {"a line's leading form feeds are none of its joined text",
       across_pages(0),
       {"burnt offering"},
       {"burnt", "\f  offering"},
       {},
       "burnt| offering",
       "\f  ",
       {"burnt offering@1"},
       true},
      {"blank lines between two pages' text are looked through",
       across_pages(WHOLE_WORDS),
       {"burnt offering"},
       {"the burnt", "", " \t", "\f", "offering."},
       {},
       "the burnt|||| offering.",
       " \t\f",
       {"burnt offering@1"},
       true},
      {"the page breaks before the next line's first character",
       across_pages(UNICODE),
       {"burnt offering"},
       {"BURNT", "", "  \f OFFERING"},
       {},
       "burnt|| offering",
       "  \f ",
       {"burnt offering@1"},
       true},
      {"blank lines on one page end the phrase",
       across_pages(0),
       {"burnt offering"},
       {"burnt", "", " ", "offering"},
       {},
       "burnt|||offering",
       " ",
       {},
       true},
      {"a form feed after a line's first character is its text, and breaks the page",
       across_pages(0),
       {"burnt offering", "burnt\f offering"},
       {"burnt\f", "", "offering"},
       {},
       "burnt\f|| offering",
       "",
       {"burnt\f offering@1"},
       true},
      {"a zero byte still ends the phrase",
       across_pages(0),
       {"burnt offering"},
       {"burnt", "\0"s, "\foffering"},
       {},
       "burnt||offering",
       "\0\f"s,
       {},
       true},
  };
  expect_feeds(cases);
}

// Settings with the rules of `bits` and, under Unicode case, the
// typographic rules.
FeedSettings typeset(unsigned bits) {
  FeedSettings settings = rules(bits);
  // Typographic rules belong to the Unicode fold, so without the UNICODE bit this gives the same
  // settings as rules.
  settings.fold_rules.typographic = settings.unicode_case;
  return settings;
}

// A joined hyphen is matched in two texts, with the hyphen and without it. Hits of the second text
// count only when they run over a join, which gives "captions@2" beside "cap-tions@2", and a word
// over several joins must drop all their hyphens or none. A hyphen after a letter is held until
// the next line's first character is known, so it stands after the bar in "well|-known"; one after
// a digit is fed at once, as in "9-| z".
TEST(TextFeed, HyphenJoins) {
  const Case cases[] = {
      {"a hyphen join finds the word with the hyphen kept and taken out",
       rules(JOINED),
       {"well-known", "captions", "well- known", "cap-tions", "cap- tions", "knowncap"},
       {"the well-  ", "  known cap-\r ", "tions"},
       {},
       "the well|-known cap|-tions",
       "",
       {"well-known@1", "cap-tions@2", "captions@2"},
       true},
      {"each hyphen: kept as read, and taken out",
       rules(JOINED),
       {"cap\u00adtions", "captions", "x\u2010y", "xy", "\u00e9-\u00df", "\u00e9\u00df"},
       {"cap\u00ad", "tions x\u2010", "y \u00e9-", "\u00df"},
       {},
       "cap|\u00adtions x|\u2010y \u00e9|-\u00df",
       "",
       {"cap\u00adtions@1", "captions@1", "x\u2010y@2", "xy@2", "\u00e9-\u00df@3",
        "\u00e9\u00df@3"},
       true},
      {"no hyphen join: an upper-case letter or a digit next, no letter before the hyphen, "
       "another hyphen",
       rules(JOINED),
       {"well- Known", "wellKnown", "x- 1y", "x1y", "9- z", "9z", "a\u2011 b", "ab", "_- c", "_c"},
       {"well-", "Known x-", "1y 9-", "z a\u2011", "b _-", "c"},
       {},
       "well|- Known x|- 1y 9-| z a\u2011| b _-| c",
       "",
       {"well- Known@1", "x- 1y@2", "9- z@3", "a\u2011 b@4", "_- c@5"},
       true},
      {"no hyphen join: a blank between, a blank line, a zero byte",
       rules(JOINED),
       {"a - b", "a -b", "c-d", "cd", "e-f", "ef"},
       {"a -", "b c-", "", "d e-\0x"s, "f"},
       {},
       "a -| b c|-|d e-|f",
       "\0x"s,
       {"a - b@1"},
       true},
      {"whole words by each text's own characters",
       rules(JOINED | WHOLE_WORDS),
       {"inter", "ternational", "international", "in-ter-national", "ter", "national", "in"},
       {"x in-", "ter-", "national y"},
       {},
       "x in|-ter-national y",
       "",
       {"in@1", "ter@2", "in-ter-national@1", "national@3", "international@1"},
       true},
      {"the hyphen's own hits",
       rules(JOINED),
       {"well-", "-known", "well", "lk"},
       {"well-", "known"},
       {},
       "well|-known",
       "",
       {"well@1", "well-@1", "lk@1", "-known@1"},
       true},
      {"the hyphen's own hits under whole words",
       rules(JOINED | WHOLE_WORDS),
       {"well-", "-known", "well", "known"},
       {"well-", "known"},
       {},
       "well-known",
       "",
       {"well@1", "known@2"},
       true},
      {"a soft hyphen under Unicode case: nothing between, nothing to take out",
       typeset(JOINED | WHOLE_WORDS | UNICODE),
       {"captions", "cap", "tions", "well-known", "wellknown", "known"},
       {"cap\u00ad", "tions well\u2010", "known"},
       {},
       "captions |well-known",
       "",
       {"captions@1", "well-known@2", "known@3", "wellknown@2"},
       true},
      {"a soft hyphen kept without the typographic rules is no word character",
       rules(JOINED | WHOLE_WORDS | UNICODE),
       {"captions", "cap", "tions"},
       {"cap\u00ad", "tions"},
       {},
       "cap\u00adtions",
       "",
       {"cap@1", "tions@2", "captions@1"},
       true},
      {"the case of the next line's letter as read, before folding",
       rules(JOINED | UNICODE),
       {"x-\u00e9cole", "x\u00e9cole", "x- \u00e9cole", "y-\u00e9t\u00e9", "y\u00e9t\u00e9"},
       {"x-", "\u00c9cole y-", "\u00e9t\u00e9"},
       {},
       "x|- \u00e9cole y|-\u00e9t\u00e9",
       "",
       {"x- \u00e9cole@1", "y-\u00e9t\u00e9@2", "y\u00e9t\u00e9@2"},
       true},
      {"a word over several hyphen joins keeps all their hyphens or none",
       rules(JOINED),
       {"self-con-tained", "selfcontained", "self-contained", "selfcon-tained"},
       {"self-", "con-", "tained"},
       {},
       "self|-con|-tained",
       "",
       {"self-con-tained@1", "selfcontained@1"},
       true},
      {"a no-break space after the hyphen, a blank under Unicode case, keeps the line from a "
       "hyphen join",
       typeset(JOINED | UNICODE),
       {"well-known", "well- known", "wellknown"},
       {"well-\u00a0", "known"},
       {},
       "well-| known",
       "",
       {"well- known@1"},
       true},
      {"a hyphen that ends the text",
       rules(JOINED | WHOLE_WORDS),
       {"a-", "a"},
       {"a-"},
       {},
       "a-",
       "",
       {"a@1", "a-@1"},
       true},
  };
  expect_feeds(cases);
}

// The form feed decides how far reading on goes. With it the blank line is looked through and
// "burnt offering@1" is found; without it "offering" begins a new segment, so nothing more is run
// and no bar is written.
TEST(TextFeed, ReadingOnAcrossPages) {
  const Case cases[] = {
      {"reading on through the blank lines of a page break",
       across_pages(0),
       {"burnt offering"},
       {"the burnt"},
       {"", "\foffering more", "x"},
       "the burnt|| offering more| x",
       "\f",
       {"burnt offering@1"},
       true},
      {"reading on stops at a line that starts a segment",
       across_pages(0),
       {"burnt offering"},
       {"burnt"},
       {"", "offering", "more"},
       "burnt",
       "",
       {},
       true},
  };
  expect_feeds(cases);
}

// Neighbouring chunks share out the hits at their border so that none is told twice. Reading on
// from "x", "" reports "cdef" over the hyphen but not "cd"; the chunk that begins with "cd-"
// reports "cd" and "ef" but not "cdef". The reach must count hyphens as read: after "ab" the word
// "b cdefg" needs 6 more bytes, but with three hyphens of 3 bytes each the text holds 15.
TEST(TextFeed, HyphenJoinsAtChunkEdges) {
  const Case cases[] = {
      {"reading on: both texts' hits that start in the chunk, its last hyphen too",
       rules(JOINED),
       {"cap-tions", "captions", "more", "-tions"},
       {"the cap-"},
       {"tions more", "x"},
       "the cap|-tions more| x",
       "",
       {"cap-tions@1", "-tions@1", "captions@1"},
       true},
      {"reading on: the hyphens left out past the chunk's end lengthen the reach",
       rules(JOINED),
       {"b cdefg"},
       {"ab"},
       {"c\u2010", "d\u2010", "e\u2010", "fg"},
       "ab| c|\u2010d|\u2010e|\u2010fg",
       "",
       {"b cdefg@1"},
       true},
      {"reading on past a line that joins nothing: the hits of the next line's first character",
       rules(JOINED | WHOLE_WORDS),
       {"cdef", "cd", "ef"},
       {"x", ""},
       {"cd-", "ef y"},
       "x|||cd-ef y",
       "",
       {"cdef@3"}},
      {"the chunk's first line: the hits of its first character left to the chunk before",
       rules(JOINED | WHOLE_WORDS),
       {"cdef", "cd", "ef"},
       {"cd-", "ef y"},
       {},
       "cd-ef y",
       "",
       {"cd@1", "ef@2"},
       true,
       true},
      {"the chunk's first line under Unicode case",
       rules(JOINED | WHOLE_WORDS | UNICODE),
       {"cdef", "cd", "ef"},
       {"cd-", "ef y"},
       {},
       "cd-ef y",
       "",
       {"ef@2"},
       true,
       true},
  };
  expect_feeds(cases);
}

// Joined lines across pages under the typographic rules of Unicode case.
FeedSettings typeset_across_pages(unsigned bits) {
  FeedSettings settings = across_pages(bits);
  // Set after across_pages, which copies the UNICODE bit into unicode_case but leaves the
  // typographic rule alone.
  settings.fold_rules.typographic = settings.unicode_case;
  return settings;
}

// Lines without text do not count as the chunk's first line. A following chunk "", "\f", "tions x"
// leaves "tions" to the chunk before and keeps "x@3"; the chunk before reads on through the same
// lines and reports that word as "tions@4". A chunk with no text at all reads nothing on, since
// the chunk before it reaches through it.
TEST(TextFeed, HyphenJoinsAcrossPages) {
  const Case cases[] = {
      {"a hyphen join across a page break, a line taken out and a blank line",
       across_pages(0),
       {"well-known", "wellknown", "well- known", "head"},
       {"the well-", "\fhead 2", "", " known"},
       {},
       "the well||-known",
       "\fhead 2 ",
       {"well-known@1", "wellknown@1"},
       true,
       false,
       {2}},
      {"the next page's first letter after its form feeds decides the join",
       across_pages(WHOLE_WORDS),
       {"captions", "cap", "tions", "cap- Tions"},
       {"cap-", "\f tions", "cap-", "\fTions"},
       {},
       "cap-tions|| cap- Tions",
       "\f \f",
       {"cap@1", "tions@2", "captions@1", "cap@3", "cap- Tions@3"},
       true},
      {"blank lines on one page keep the hyphen from joining",
       across_pages(WHOLE_WORDS),
       {"well-known", "wellknown", "well-", "known"},
       {"well-", " ", "known"},
       {},
       "well-known",
       " ",
       {"well-@1", "known@3"},
       true},
      {"a zero byte after a hyphen line ends the phrase",
       across_pages(0),
       {"well-known", "wellknown", "well-"},
       {"well-", "\0x"s, "\fknown"},
       {},
       "well|-|known",
       "\0x\f"s,
       {"well-@1"},
       true},
      {"under Unicode case a soft hyphen across a page joins with nothing between",
       typeset_across_pages(WHOLE_WORDS | UNICODE),
       {"captions", "tions"},
       {"cap\u00ad", "", "\f", "tions."},
       {},
       "captions.",
       "\f",
       {"captions@1"},
       true},
      {"the chunk's first line is its first with text: the hits of its first character left to "
       "the chunk before",
       across_pages(WHOLE_WORDS | UNICODE),
       {"tions", "x"},
       {"", "\f", "tions x"},
       {},
       "tions x",
       "\f",
       {"x@3"},
       true,
       true},
      {"reading on through lines without text to the first line with text after the chunk",
       across_pages(WHOLE_WORDS | UNICODE),
       {"tions", "x"},
       {"x\0"s},
       {"", "\f", "tions x", "tions"},
       "x|||tions x| t",
       "\0\f"s,
       {"x@1", "tions@4"}},
      {"a chunk without text leaves the first line with text after it to the chunk before",
       across_pages(WHOLE_WORDS),
       {"tions"},
       {"", "\f"},
       {"tions", "x"},
       "",
       "\f",
       {},
       false,
       true},
  };
  expect_feeds(cases);
}

TEST(TextFeed, ReadingOnPastTheChunk) {
  const Case cases[] = {
      {"reading on: only the hits that start in the chunk, fed as far as they can run",
       rules(JOINED),
       {"burnt offering", "more"},
       {"the burnt"},
       {"offering more", "more", "x", "burnt offering"},
       "the burnt| offering more| mor",
       "",
       {"burnt offering@1"},
       true},
      {"reading on stops at a line that joins no more",
       rules(JOINED | WHOLE_WORDS),
       {"burnt offering"},
       {"burnt"},
       {"offering", "", "burnt offering"},
       "burnt| offering",
       "",
       {"burnt offering@1"},
       true},
      {"a chunk whose last line is blank reads nothing on",
       rules(JOINED),
       {"burnt offering"},
       {"burnt", " "},
       {"offering"},
       "burnt",
       "",
       {}},
      {"a chunk whose last line a zero byte cuts reads nothing on",
       rules(JOINED),
       {"burnt offering"},
       {"burnt\0"s},
       {"offering"},
       "burnt",
       "\0"s,
       {}},
  };
  expect_feeds(cases);
}

// The rule whole_words turns the checks on, and a word's flags then say which apply to it; with
// flags of 0 "dog" is kept inside "dogma". In the case checks the matcher ignores case but the
// text is fed as read, so of "KATZE Katze katze" only the hit with the typed bytes stays. For
// joined text those bytes are compared across the line end with its one blank: "New  " and "
// York" match "New York".
TEST(TextFeed, WordChecks) {
  // Each word tested as its flags say, the others kept wherever they are
  // found: in pieces, in lines whose parts fall anywhere (the window), in
  // joined text and in folded text; a case check against the bytes as
  // typed, CRs dropped.
  const std::vector<std::uint8_t> cat_whole = {CHECK_WHOLE, 0};
  const Case cases[] = {
      {"whole words for one word, in pieces",
       rules(WHOLE_WORDS),
       {"cat", "dog"},
       {"concatenate cat", "dogma"},
       {},
       "concatenate cat|dogma",
       "",
       {"cat@1", "dog@2"},
       false,
       false,
       {},
       cat_whole},
      {"whole words for one word, over whole lines",
       rules(WHOLE_WORDS | WHOLE_LINES),
       {"cat", "dog"},
       {"concatenate", "xcat cat_ dogma cat."},
       {},
       "concatenate|xcat cat_ dogma cat.",
       "",
       {"dog@2", "cat@2"},
       false,
       false,
       {},
       cat_whole},
      {"a case check in pieces, the matcher case-insensitive",
       rules(WHOLE_WORDS),
       {"katze", "hund"},
       {"KATZE Katze katze", "HUND"},
       {},
       "KATZE Katze katze|HUND",
       "",
       {"katze@1", "hund@2"},
       false,
       false,
       {},
       {CHECK_CASE, 0},
       {"Katze", ""},
       Fold::ascii},
      {"a case check over whole lines, CRs dropped, with whole words",
       rules(WHOLE_WORDS | WHOLE_LINES),
       {"katze"},
       {"Kat\rze", "Katzen Katze", "KATZE"},
       {},
       "Katze|Katzen Katze|KATZE",
       "",
       {"katze@1", "katze@2"},
       false,
       false,
       {},
       {CHECK_CASE | CHECK_WHOLE},
       {"Katze"},
       Fold::ascii},
      {"a case check of joined text",
       rules(WHOLE_WORDS | JOINED),
       {"new york"},
       {"new", "York NEW", "york New  ", "  York"},
       {},
       "new| York NEW| york New| York",
       "",
       {"new york@3"},
       true,
       false,
       {},
       {CHECK_CASE},
       {"New York"},
       Fold::ascii},
      {"whole words for one word of folded text",
       rules(WHOLE_WORDS | UNICODE),
       {"strasse", "\u00e9cole"},
       {"STRASSEN \u00c9COLES"},
       {},
       "strassen \u00e9coles",
       "",
       {"\u00e9cole@1"},
       false,
       false,
       {},
       {CHECK_WHOLE, 0}},
  };
  expect_feeds(cases);
}

// Each rule is set alone, so a rule that the function overlooked fails in its own case. The case
// without rules keeps an answer of false for everything from passing.
TEST(FeedsPiecesAsRead, EveryRuleOfTheFeed) {
  struct AsRead {
    const char* name;
    FeedSettings settings;
    bool as_read;
  };
  const AsRead cases[] = {
      {"no rule", rules(0), true},
      {"whole words", rules(WHOLE_WORDS), false},
      {"Unicode case", rules(UNICODE), false},
      {"whole lines", rules(WHOLE_LINES), false},
      {"joined lines", rules(JOINED), false},
  };
  for (const AsRead& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(feeds_pieces_as_read(c.settings), c.as_read);
  }
}

}  // namespace
}  // namespace locatrix
