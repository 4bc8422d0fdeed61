#include "index/stage_settings.h"

namespace locatrix {

StageSettings stage_settings(const RunSwitches& switches) {
  const bool insensitive = switches.mode == CaseMode::insensitive;
  // Unicode case folds both sides in the case-insensitive mode; without it
  // the matcher lowers ASCII letters itself.
  const bool folds_unicode = switches.unicode_case && insensitive;
  StageSettings settings;
  settings.words.whole_lines = switches.whole_lines;
  settings.words.lower = insensitive && !switches.unicode_case;
  settings.words.fold = folds_unicode;
  // Unicode case also reads the text as a typeset one prints it.
  const FoldRules fold_rules{.typographic = folds_unicode};
  settings.words.fold_rules = fold_rules;
  // Lines of any length are read on the run's own thread.
  settings.words_read_ahead = !switches.whole_lines;
  const bool leaves_out = !switches.excluded.ranges.empty();
  // The form feeds of the words place a hit on its page, for the numbers
  // and for the pages left out.
  settings.batch.pages = switches.pages || leaves_out;
  settings.batch.line_window = switches.whole_words && switches.whole_lines;
  settings.batch.line_join = switches.join_lines;
  settings.batch.fold_buffer = folds_unicode;
  settings.fold = insensitive ? Fold::ascii : Fold::none;
  settings.scan.feed.whole_words = switches.whole_words;
  settings.scan.feed.whole_lines = switches.whole_lines;
  settings.scan.feed.join_lines = switches.join_lines;
  // Running heads taken out join the pages' text across them.
  settings.running_heads = switches.running_heads;
  settings.scan.feed.join_pages = switches.running_heads && switches.join_lines;
  settings.scan.feed.unicode_case = folds_unicode;
  settings.scan.feed.fold_rules = fold_rules;
  settings.scan.numbering.pages = switches.pages;
  if (leaves_out) settings.scan.numbering.excluded = &switches.excluded;
  settings.ranges = switches.ranges;
  settings.numbered_pages = switches.pages && switches.numbered;
  settings.first_page_number = switches.first_number;
  return settings;
}

void add_word_checks(StageSettings& settings) {
  settings.scan.feed.whole_words = true;
  settings.batch.line_window = settings.scan.feed.whole_lines;
}

}  // namespace locatrix
