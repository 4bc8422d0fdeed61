// The words of a batch, taken from the words file in its order while they
// fit the memory budget.
//
// A word is taken trimmed of its blanks and tabs, empty ones skipped: a
// piece of the words file, read as word_reader.h does, or under whole lines
// a line of any length; lowered in the case-insensitive mode, or folded
// under Unicode case (match/case_fold.h) and trimmed again, since the
// typographic rules make blanks of no-break spaces and take soft hyphens
// out; a word that folds to nothing is skipped. A WordQueue holds the words read
// ahead of the builder, so that what each one's add_word meets far back in
// the builder's arena is fetched while the words before it are added.
// fill_batch adds the queue's words to a builder until the next one would
// not fit the budget beside what the batch holds (run_plan.h), or the batch
// holds HIT_WORD_LIMIT words; a batch always takes its first word, whatever
// it needs. The words not taken stay in the queue for the next batch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "index/match/case_fold.h"
#include "index/match/matcher_builder.h"
#include "index/run_plan.h"
#include "index/text_input.h"
#include "index/word_reader.h"

namespace locatrix {

// How the words are taken.
struct WordRules {
  bool whole_lines = false;  // a word is a line of any length, not a piece
  bool lower = false;        // 'A'-'Z' lowered (case-insensitive, without Unicode case)
  bool fold = false;         // folded (case-insensitive, under Unicode case)
  FoldRules fold_rules;      // the rules of that folding
};

// The words a queue reads ahead at most.
inline constexpr std::size_t WORDS_AHEAD = 16;

// The words read ahead of the builder: add_word meets a word named by a
// prefix far back in its arena, and knowing the next words lets those be
// fetched while the words between are added. A ring of WORDS_AHEAD words
// (one under whole lines, whose words have no bound, and when folding,
// whose folded words are held on the heap) with each one's slot of the
// builder's prefix table and the word it names, fetched in stages.
struct WordQueue {
  struct Entry {
    std::string_view word;  // in `piece` or in `text`
    char piece[LINE_BUFFER_SIZE];
    std::string text;  // a whole line, or a folded word
    std::size_t slot = NO_SLOT;
    std::uint32_t named = NO_INDEX;
  };
  WordRules rules;
  std::array<Entry, WORDS_AHEAD> ring;
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t ahead = WORDS_AHEAD;
  bool file_done = false;
  WordReader reader;  // not started: the words are read on the caller's thread

  explicit WordQueue(const WordRules& word_rules);
  Entry& at(std::size_t place) { return ring[(first + place) % WORDS_AHEAD]; }
};

// Reads words into `queue` until it holds queue.ahead or the words file is
// done, fetching the slot of each in `builder`; through queue.reader when
// it is started.
void top_up(WordQueue& queue, TextInput& words, const MatcherBuilder& builder);

// Fills `builder`, to be built by up to `threads` threads, with the words
// of `queue` and of the file while they fit `budget` beside the bytes that
// `extra` adds. Leaves in the queue the words not taken; it is empty when
// the words file is done.
void fill_batch(MatcherBuilder& builder, TextInput& words, const BatchSwitches& extra,
                std::size_t budget, std::size_t threads, WordQueue& queue);

// Whether the words file is done because a read of it failed. Once the
// reader has handed out its last word, its thread touches the file no more.
bool words_unread(const WordQueue& queue, const TextInput& words);

}  // namespace locatrix
