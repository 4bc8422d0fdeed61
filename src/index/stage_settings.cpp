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
  settings.batch.pages = switches.pages;
  settings.batch.line_window = switches.whole_words && switches.whole_lines;
  settings.batch.line_join = switches.join_lines;
  settings.batch.fold_buffer = folds_unicode;
  settings.fold = insensitive ? Fold::ascii : Fold::none;
  settings.scan.feed.whole_words = switches.whole_words;
  settings.scan.feed.whole_lines = switches.whole_lines;
  settings.scan.feed.join_lines = switches.join_lines;
  settings.scan.feed.unicode_case = folds_unicode;
  settings.scan.feed.fold_rules = fold_rules;
  settings.scan.numbering.pages = switches.pages;
  settings.ranges = switches.ranges;
  return settings;
}

}  // namespace locatrix
