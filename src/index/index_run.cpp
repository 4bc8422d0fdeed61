#include "index/index_run.h"

#include <algorithm>
#include <string>
#include <vector>

#include "index/document_chunks.h"
#include "index/document_scan.h"
#include "index/entry_writer.h"
#include "index/hit_store.h"
#include "index/memory_limit.h"
#include "index/text_match.h"
#include "index/word_matcher.h"

namespace locatrix {
namespace {

// What the caller has allocated for the run: the index file's buffer and
// the read blocks of the two input texts.
constexpr std::size_t CALLER_BYTES = INDEX_BUFFER_SIZE + 2 * READ_BLOCK_SIZE;

// A thread's log: the hits it collects before it hands them over as a run.
constexpr std::size_t MIN_LOG_EVENTS = 256;
constexpr std::size_t PREFERRED_LOG_EVENTS = std::size_t{1} << 17;
constexpr std::size_t MAX_LOG_EVENTS = std::size_t{1} << 20;

// How much budget each byte of the builder's prefix tables and of the
// matcher's dense rows asks for, and the dense rows a small budget keeps.
constexpr std::size_t BUDGET_PER_RECENT_BYTE = 16;
constexpr std::size_t BUDGET_PER_DENSE_BYTE = 16;
constexpr std::size_t MIN_DENSE_BYTES = 4096;

// Chunks per scanning thread when the run chooses their size, and the
// least size it chooses.
constexpr std::uint64_t CHUNKS_PER_THREAD = 4;
constexpr std::uint64_t MIN_CHUNK_BYTES = std::uint64_t{256} << 10;

// Partitions of a batch's words per thread, for writing their entries, and
// the most a writing thread buffers of them.
constexpr std::size_t PARTITIONS_PER_THREAD = 64;
constexpr std::size_t MIN_PARTITION_WORDS = 64;
constexpr std::size_t ENTRY_BUFFER_MAX = std::size_t{8} << 20;
constexpr std::size_t PREFERRED_ENTRY_BUFFER = std::size_t{2} << 20;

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

std::uint64_t chunk_size_for(const TextInput& document, const IndexLimits& limits) {
  if (limits.chunk_size != 0) return limits.chunk_size;
  if (limits.threads <= 1 || !document.regular || document.size < PARALLEL_MIN_BYTES) {
    return FILE_END;
  }
  return std::max(MIN_CHUNK_BYTES, document.size / (limits.threads * CHUNKS_PER_THREAD) + 1);
}

// The least a scan needs besides the automaton and the words.
std::size_t least_scan_bytes() {
  return scan_thread_bytes(ScanPlan{1, MIN_LOG_EVENTS}) + sizeof(HitStore);
}

// Fills `builder`, to be built by up to `threads` threads, with the next
// words: `next` first, then words from the file while they fit `budget`.
// Leaves in `next` the first word not taken; `have_next` false when the
// words file is done.
void fill_batch(MatcherBuilder& builder, TextInput& words, CaseMode mode, std::size_t budget,
                std::size_t threads, std::string& next, bool& have_next) {
  const std::size_t held = CALLER_BYTES + least_scan_bytes();
  builder.build_threads = threads;
  // The builder's prefix tables and the matcher's dense rows are for large
  // budgets; a small one keeps them small.
  if (budget < RECENT_BYTES * BUDGET_PER_RECENT_BYTE) builder.recent_from = SIZE_MAX;
  builder.dense_limit =
      std::clamp(budget / BUDGET_PER_DENSE_BYTE, MIN_DENSE_BYTES, DENSE_TABLE_BYTES);
  while (have_next) {
    add_word(builder, next);
    const std::size_t need = held + builder_bytes(builder) + built_size_bound(builder);
    if (need > budget && word_count(builder) > 1) {
      remove_last_word(builder);
      return;
    }
    have_next = read_word(words, mode, next);
    if (word_count(builder) == HIT_WORD_LIMIT) return;
  }
}

// Threads and log sizes for the memory left after the automaton and words;
// what the threads leave goes to the hit store.
ScanPlan plan_scan(std::size_t left, std::size_t max_threads, std::size_t chunks,
                   std::size_t& store_share) {
  ScanPlan plan;
  const std::size_t thread_share = left / 4 * 3;
  // Fewer threads rather than short logs: every log that fills becomes a
  // run, and the runs make the joining dearer. A handful of threads scan as
  // fast as the entries can be written.
  const std::size_t wanted = scan_thread_bytes(ScanPlan{1, PREFERRED_LOG_EVENTS});
  const std::size_t least = scan_thread_bytes(ScanPlan{1, MIN_LOG_EVENTS});
  plan.threads = std::min({max_threads, chunks, std::max<std::size_t>(1, thread_share / wanted)});
  plan.threads =
      std::clamp<std::size_t>(plan.threads, 1, std::max<std::size_t>(1, thread_share / least));
  const std::size_t fixed = scan_thread_bytes(ScanPlan{1, 0});
  const std::size_t per_thread = thread_share / plan.threads;
  // A thread holds its log and as much again to sort it.
  plan.log_events = per_thread > fixed ? (per_thread - fixed) / (2 * sizeof(HitEvent)) : 0;
  plan.log_events = std::clamp(plan.log_events, MIN_LOG_EVENTS, MAX_LOG_EVENTS);
  const std::size_t threads_bytes = plan.threads * scan_thread_bytes(plan);
  store_share = left > threads_bytes ? left - threads_bytes : 0;
  return plan;
}

// Looks the batch's words up in one scan of the document and writes their
// entries. False when hits were lost.
bool index_batch(TextInput& document, const std::vector<Chunk>& chunks,
                 const MatcherBuilder& builder, Fold fold, IndexWriter& index,
                 const IndexLimits& limits) {
  const std::size_t threads = std::max<std::size_t>(1, limits.threads);
  HitStore store;
  const std::size_t words = word_count(builder);
  store.partitions =
      std::clamp<std::size_t>(words / MIN_PARTITION_WORDS, 1, threads * PARTITIONS_PER_THREAD);
  store.partition_words = (words + store.partitions - 1) / store.partitions;
  ScanOutcome scan;
  {
    const WordMatcher matcher = build_matcher(builder, fold);
    const std::size_t held = CALLER_BYTES + builder_bytes(builder) + matcher_bytes(matcher);
    const std::size_t left = limits.memory_budget > held ? limits.memory_budget - held : 0;
    const ScanPlan plan = plan_scan(left, threads, chunks.size(), store.memory_share);
    // A run that does not spill has no use for it, and one that cannot
    // make it fails at its first spill as it would have failed here.
    static_cast<void>(open_spill_file(store));
    scan = scan_document(document, chunks, matcher, store, plan);
  }
  if (!scan.complete) return false;
  give_back_freed_memory();
  order_runs(store, scan.chunk_limit);
  // The automaton and the threads' logs are gone: what they held formats
  // the entries and reads the spilled runs back.
  const std::size_t held = CALLER_BYTES + builder_bytes(builder) + store.memory_bytes;
  const std::size_t left = limits.memory_budget > held ? limits.memory_budget - held : 0;
  // Half of it for the writing threads and their blocks, the rest for the
  // waves of spilled hits read back. Fewer threads rather than small
  // blocks: a large entry is formatted by one thread while the others queue
  // theirs in blocks, and with small ones they soon wait.
  const std::size_t writers = std::clamp<std::size_t>(
      left / (2 * entry_thread_bytes(store.runs.size(), PREFERRED_ENTRY_BUFFER)), 1, threads);
  const std::size_t fixed = entry_thread_bytes(store.runs.size(), 0);
  const std::size_t per_writer = left / (2 * writers);
  const std::size_t buffer_size =
      std::clamp(per_writer > fixed ? (per_writer - fixed) / ENTRY_BLOCKS : 0, ENTRY_BUFFER_MIN,
                 ENTRY_BUFFER_MAX);
  const std::size_t used = writers * entry_thread_bytes(store.runs.size(), buffer_size);
  const std::size_t waves = left > used ? left - used : 0;
  return write_entries(index, builder, store, scan.chunk_offset, writers, buffer_size, waves);
}

}  // namespace

bool run_index(TextInput& document, TextInput& words, IndexWriter& index, const char* document_name,
               const Stamp& when, CaseMode mode, const IndexLimits& limits) {
  const Fold fold = mode == CaseMode::insensitive ? Fold::ascii : Fold::none;
  write_header(index, document_name, when);
  const std::vector<Chunk> chunks = cut_document(document, chunk_size_for(document, limits));
  std::string next;
  bool have_next = read_word(words, mode, next);
  bool complete = true;
  while (have_next && !index.failed) {
    MatcherBuilder builder;
    fill_batch(builder, words, mode, limits.memory_budget, limits.threads, next, have_next);
    if (!index_batch(document, chunks, builder, fold, index, limits)) {
      complete = false;
      break;
    }
    give_back_freed_memory();
  }
  close_text(document);
  close_text(words);
  // Only a complete index takes the place of the earlier one.
  if (!complete) {
    discard_index(index);
    return false;
  }
  return finish_index(index);
}

}  // namespace locatrix
