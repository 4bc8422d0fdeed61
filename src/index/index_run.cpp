#include "index/index_run.h"

#include <cstdint>
#include <string>
#include <vector>

#include "index/text_match.h"
#include "index/word_matcher.h"

namespace locatrix {
namespace {

// The words read from the words file and not yet entered, in order.
struct WordQueue {
  std::vector<std::string> words;
  bool exhausted = false;  // the words file has no more words
};

// Reads the next non-empty word, trimmed, lowered in the case-insensitive
// mode; false once the words file is done.
bool read_word(TextInput& words, CaseMode mode, std::string& word) {
  char piece[LINE_BUFFER_SIZE];
  do {
    read_piece(words, piece);
    trim_blanks(piece);
  } while (piece[0] == '\0' && !is_failed(words));
  if (is_failed(words)) return false;
  if (mode == CaseMode::insensitive) lower_ascii(piece);
  word.assign(piece);
  return true;
}

// Makes sure the queue holds a word at `position`; false when the words
// file has run out before.
bool have_word(WordQueue& queue, std::size_t position, TextInput& words, CaseMode mode) {
  while (queue.words.size() <= position) {
    std::string word;
    if (queue.exhausted || !read_word(words, mode, word)) {
      queue.exhausted = true;
      return false;
    }
    queue.words.push_back(std::move(word));
  }
  return true;
}

// A batch of the first queued words: the automaton's builder and the id of
// every entry's word (entry i has id i).
struct Batch {
  MatcherBuilder builder;
  std::vector<std::uint32_t> entry_word;
  std::size_t word_bytes = 0;  // of the batch's queued words
};

void add_to_batch(Batch& batch, const std::string& word) {
  batch.entry_word.push_back(add_word(batch.builder, word));
  batch.word_bytes += word.size();
}

// Bytes a batch holds besides its automaton and hit lists: the builder, the
// queued words and the per-word arrays.
std::size_t batch_bytes(const Batch& batch) {
  return builder_bytes(batch.builder) + batch.word_bytes +
         batch.entry_word.size() * (sizeof(std::string) + sizeof(std::uint32_t) +
                                    sizeof(std::uint64_t) + sizeof(std::vector<unsigned char>));
}

Batch batch_of(const WordQueue& queue, std::size_t count) {
  Batch batch;
  batch.entry_word.reserve(count);
  for (std::size_t i = 0; i < count; ++i) add_to_batch(batch, queue.words[i]);
  return batch;
}

// Takes as many queued or unread words as fit the budget, at least one;
// an empty batch means the words are done.
Batch next_batch(WordQueue& queue, TextInput& words, CaseMode mode, std::size_t budget) {
  Batch batch;
  while (have_word(queue, batch.entry_word.size(), words, mode)) {
    add_to_batch(batch, queue.words[batch.entry_word.size()]);
    const std::size_t need = batch_bytes(batch) + built_size_bound(batch.builder);
    if (need > budget && batch.entry_word.size() > 1) {
      return batch_of(queue, batch.entry_word.size() - 1);
    }
  }
  return batch;
}

// The pieces each word of a batch occurs in: per word, the differences of
// its ascending piece numbers, seven bits a byte, the high bit set on every
// byte of a difference but its last.
struct HitLists {
  std::vector<std::uint64_t> last_piece;
  std::vector<std::vector<unsigned char>> deltas;
  std::size_t bytes = 0;  // capacity of all lists together
};

void add_hit(HitLists& hits, std::uint32_t word, std::uint64_t piece) {
  std::uint64_t delta = piece - hits.last_piece[word];
  if (delta == 0) return;
  hits.last_piece[word] = piece;
  std::vector<unsigned char>& list = hits.deltas[word];
  const std::size_t capacity = list.capacity();
  for (; delta >= 0x80; delta >>= 7) list.push_back(static_cast<unsigned char>(delta | 0x80));
  list.push_back(static_cast<unsigned char>(delta));
  if (list.capacity() != capacity) hits.bytes += list.capacity() - capacity;
}

// Scans the whole document once with `matcher`. False, with the lists
// incomplete, as soon as they outgrow `hit_budget`.
bool scan_document(TextInput& document, const WordMatcher& matcher, HitLists& hits,
                   std::size_t hit_budget) {
  char piece[LINE_BUFFER_SIZE];
  rewind(document);
  std::uint64_t piece_number = 0;
  while (!is_failed(document)) {
    const std::size_t length = read_piece(document, piece);
    ++piece_number;
    scan_piece(matcher, reinterpret_cast<const unsigned char*>(piece), length,
               [&](std::uint32_t word) { add_hit(hits, word, piece_number); });
    if (hits.bytes > hit_budget) return false;
  }
  return true;
}

void write_entries(IndexWriter& index, const WordQueue& queue, const Batch& batch,
                   const HitLists& hits) {
  for (std::size_t i = 0; i < batch.entry_word.size(); ++i) {
    begin_entry(index, queue.words[i].c_str());
    std::uint64_t piece = 0;
    std::uint64_t delta = 0;
    int shift = 0;
    for (const unsigned char byte : hits.deltas[batch.entry_word[i]]) {
      delta |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      shift += 7;
      if ((byte & 0x80) == 0) {
        piece += delta;
        add_line_number(index, piece);
        delta = 0;
        shift = 0;
      }
    }
    end_entry(index);
  }
}

}  // namespace

bool run_index(TextInput& document, TextInput& words, IndexWriter& index, const char* document_name,
               const Stamp& when, CaseMode mode, const IndexLimits& limits) {
  const Fold fold = mode == CaseMode::insensitive ? Fold::ascii : Fold::none;
  write_header(index, document_name, when);
  WordQueue queue;
  while (!index.failed) {
    Batch batch = next_batch(queue, words, mode, limits.memory_budget);
    if (batch.entry_word.empty()) break;
    for (;;) {
      const WordMatcher matcher = build_matcher(batch.builder, fold);
      const std::size_t distinct = word_count(batch.builder);
      HitLists hits;
      hits.last_piece.assign(distinct, 0);
      hits.deltas.resize(distinct);
      // A single word is scanned whatever its hit list needs.
      const std::size_t held = matcher_bytes(matcher) + batch_bytes(batch);
      std::size_t hit_budget = limits.memory_budget > held ? limits.memory_budget - held : 0;
      if (batch.entry_word.size() == 1) hit_budget = SIZE_MAX;
      // Hit lists too large for the budget: half the words now, the rest in
      // later batches.
      if (!scan_document(document, matcher, hits, hit_budget)) {
        batch = batch_of(queue, batch.entry_word.size() / 2);
        continue;
      }
      write_entries(index, queue, batch, hits);
      break;
    }
    queue.words.erase(queue.words.begin(),
                      queue.words.begin() + static_cast<std::ptrdiff_t>(batch.entry_word.size()));
  }
  close_text(document);
  close_text(words);
  return finish_index(index);
}

}  // namespace locatrix
