// What the switches of a run set in each of its stages: how the words are
// taken, what a batch holds besides its words, how the matcher compares,
// what it is fed, how a hit is numbered and how the entries are written.
//
// The one place where a switch reaches a stage: a new switch is a field
// of RunSwitches and a line here, and its stage reads its own settings.
// What the words of a batch give the stages (their ends, the longest, the
// form feeds in each) is filled in by the run, batch by batch.
#pragma once

#include "index/match/word_matcher.h"
#include "index/run_plan.h"
#include "index/run_switches.h"
#include "index/scan/document_scan.h"
#include "index/word_batch.h"

namespace locatrix {

struct StageSettings {
  WordRules words;                // how the words file's lines become words
  bool words_read_ahead = false;  // the words may be read on a thread of their own
  BatchSwitches batch;            // what a batch holds for the switches
  Fold fold = Fold::ascii;        // how the matcher compares the bytes
  ScanRules scan;                 // what the matcher is fed, and how a hit is numbered
  bool running_heads = false;     // the running heads and feet found before the scan, unsearched
  bool ranges = false;            // the entries in the ranges style
  // Under pages with "/n:N", the pages are shown numbered from
  // `first_page_number` (output/page_listing_format.h).
  bool numbered_pages = false;
  std::uint64_t first_page_number = 0;
};

// The settings of every stage under `switches`; a pure function. The pages
// left out are `switches`' own, which must outlive the settings.
StageSettings stage_settings(const RunSwitches& switches);

// `settings` for words with checks of their own (scan/text_feed.h:
// WordChecks): the feed keeps each hit's bytes and neighbours at hand, as
// under whole words, a line window over whole lines.
void add_word_checks(StageSettings& settings);

}  // namespace locatrix
