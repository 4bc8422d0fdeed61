#include "index/word_batch.h"

#include "index/hits/hit_store.h"
#include "index/match/case_fold.h"
#include "index/match/word_matcher.h"
#include "index/text_match.h"

namespace locatrix {
namespace {

// Queue places where the word named by an entry's slot has its end
// fetched, and then its bytes.
constexpr std::size_t FETCH_NAMED_AT = 10;
constexpr std::size_t FETCH_BYTES_AT = 5;

// Reads the next non-empty word into `entry`, trimmed and lowered as
// `rules` say, through `reader` when it is started; false once the words
// file is done. A word is a piece, or under whole lines a line of any
// length.
bool read_trimmed_word(TextInput& words, WordReader& reader, const WordRules& rules,
                       WordQueue::Entry& entry) {
  if (rules.whole_lines) {
    std::string& word = entry.text;
    do {
      read_line(words, word);
      const std::string_view kept = trimmed(word);
      const auto begin = static_cast<std::size_t>(kept.data() - word.data());
      word.erase(begin + kept.size());
      word.erase(0, begin);
    } while (word.empty() && !is_failed(words));
    if (is_failed(words)) return false;
    if (!rules.fold && rules.lower) lower_ascii(word.data(), word.size());
    entry.word = word;
    return true;
  }
  return next_word(reader, words, rules.lower, entry.piece, entry.word);
}

// read_trimmed_word, then folded and trimmed again when `rules` fold; a
// word that folds to nothing is skipped.
bool read_word(TextInput& words, WordReader& reader, const WordRules& rules,
               WordQueue::Entry& entry) {
  for (;;) {
    if (!read_trimmed_word(words, reader, rules, entry)) return false;
    if (!rules.fold) return true;
    entry.text = trimmed(fold_case(entry.word, rules.fold_rules));
    entry.word = entry.text;
    if (!entry.word.empty()) return true;
  }
}

// Words added between two checks of the budget at most. One check of the
// bound with that many more words, each as long as the longest, covers
// them all while the batch keeps its byte set, its longest word and its
// allocations: the bound grows with the words and their states alone.
constexpr std::size_t WORDS_PER_CHECK = 256;

// What a check covers: the words up to `words_until`, while the rest stays.
struct CheckCover {
  std::size_t words_until = 0;
  std::uint32_t distinct_bytes = 0;
  std::size_t longest = 0;
  std::size_t builder_bytes = 0;  // allocations only grow: the same sum, the same each
};

bool covers(const CheckCover& cover, const MatcherBuilder& builder) {
  return word_count(builder) <= cover.words_until &&
         builder.distinct_bytes == cover.distinct_bytes && builder.longest == cover.longest &&
         builder_bytes(builder) == cover.builder_bytes;
}

}  // namespace

WordQueue::WordQueue(const WordRules& word_rules) : rules(word_rules) {
  // Whole lines have no bound, and folded words live on the heap, beside
  // what a batch is counted: those are read one at a time.
  if (rules.whole_lines || rules.fold) ahead = 1;
}

void top_up(WordQueue& queue, TextInput& words, const MatcherBuilder& builder) {
  while (queue.count < queue.ahead && !queue.file_done) {
    WordQueue::Entry& entry = queue.at(queue.count);
    if (!read_word(words, queue.reader, queue.rules, entry)) {
      queue.file_done = true;
      return;
    }
    entry.slot = recent_slot(entry.word);
    entry.named = NO_INDEX;
    prefetch_slot(builder, entry.slot);
    ++queue.count;
  }
}

void fill_batch(MatcherBuilder& builder, TextInput& words, const BatchSwitches& extra,
                std::size_t budget, std::size_t threads, WordQueue& queue) {
  const BatchPlan plan = plan_batch(budget);
  builder.build_threads = threads;
  if (!plan.prefix_tables) builder.recent_from = SIZE_MAX;
  builder.dense_limit = plan.dense_limit;
  // Whether the batch with `more_words` more words making `more_states`
  // more states would not fit the budget.
  const auto overflows = [&](std::size_t more_words, std::size_t more_states) {
    return batch_overflows(
        plan, budget,
        builder_bytes(builder) +
            batch_switch_bytes(extra, word_count(builder) + more_words, builder.longest),
        built_size_bound(builder, more_words, more_states));
  };
  CheckCover cover;
  std::size_t lookahead = WORDS_PER_CHECK;
  for (;;) {
    top_up(queue, words, builder);
    if (queue.count == 0) return;
    if (queue.count > FETCH_NAMED_AT) {
      WordQueue::Entry& entry = queue.at(FETCH_NAMED_AT);
      entry.named = prefetch_slot_word(builder, entry.slot);
    }
    if (queue.count > FETCH_BYTES_AT) prefetch_word(builder, queue.at(FETCH_BYTES_AT).named);
    add_word(builder, queue.at(0).word);
    if (!covers(cover, builder)) {
      if (overflows(0, 0) && word_count(builder) > 1) {
        remove_last_word(builder);
        return;
      }
      // Near the end of the budget a check covers fewer words, and at last
      // only its own.
      while (lookahead > 0 && overflows(lookahead, lookahead * builder.longest)) lookahead /= 2;
      cover = {word_count(builder) + lookahead, builder.distinct_bytes, builder.longest,
               builder_bytes(builder)};
    }
    queue.first = (queue.first + 1) % WORDS_AHEAD;
    --queue.count;
    if (word_count(builder) == HIT_WORD_LIMIT) return;
  }
}

bool words_unread(const WordQueue& queue, const TextInput& words) {
  return queue.file_done && words.read_error != 0;
}

}  // namespace locatrix
