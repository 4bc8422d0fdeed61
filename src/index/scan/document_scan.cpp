#include "index/scan/document_scan.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "sys/thread_team.h"

namespace locatrix {
namespace {

struct SharedScan {
  const std::vector<Chunk>* chunks = nullptr;
  const WordMatcher* matcher = nullptr;
  HitStore* store = nullptr;
  std::size_t log_events = 0;
  std::atomic<std::size_t> next_chunk{0};
  std::atomic<std::size_t> first_early{SIZE_MAX};  // first chunk that ended early
  std::atomic<bool> failed{false};
  std::vector<std::uint64_t> pieces;  // per chunk, written by the thread that scans it
};

// What one thread owns: its reader and its log.
struct ScanThread {
  SharedScan* shared = nullptr;
  TextInput reader;  // the caller's document for the calling thread
  TextInput* text = nullptr;
  std::unique_ptr<HitEvent[]> log;
  std::unique_ptr<HitEvent[]> scratch;  // add_run's working space
};

bool scan_chunk(ScanThread& thread, std::size_t chunk) {
  SharedScan& shared = *thread.shared;
  TextInput& text = *thread.text;
  restrict_text(text, (*shared.chunks)[chunk].begin, (*shared.chunks)[chunk].end);
  char piece[LINE_BUFFER_SIZE];
  std::uint64_t number = 0;
  std::size_t logged = 0;
  std::uint32_t sequence = 0;
  HitEvent* log = thread.log.get();
  const auto chunk_id = static_cast<std::uint32_t>(chunk);
  while (!is_failed(text)) {
    const std::size_t length = read_piece(text, piece);
    ++number;
    if (number >= PIECE_LIMIT) return false;
    scan_piece(
        *shared.matcher, reinterpret_cast<const unsigned char*>(piece), length,
        [&](std::uint32_t word) {
          if (logged == shared.log_events) {
            if (!add_run(*shared.store, chunk_id, sequence++, log, logged, thread.scratch.get())) {
              shared.failed = true;
            }
            logged = 0;
          }
          log[logged++] = hit_event(word, number);
        });
    if (shared.failed) return false;
  }
  if (logged > 0 &&
      !add_run(*shared.store, chunk_id, sequence, log, logged, thread.scratch.get())) {
    return false;
  }
  // The last read found the end of the chunk and no piece.
  shared.pieces[chunk] = number - 1;
  if (ended_early(text)) {
    std::size_t first = shared.first_early.load();
    while (chunk < first && !shared.first_early.compare_exchange_weak(first, chunk)) {
    }
  }
  return true;
}

void scan_chunks(ScanThread& thread) {
  SharedScan& shared = *thread.shared;
  try {
    for (;;) {
      const std::size_t chunk = shared.next_chunk.fetch_add(1);
      if (chunk >= shared.chunks->size() || shared.failed) return;
      if (chunk > shared.first_early.load()) return;
      if (!scan_chunk(thread, chunk)) {
        shared.failed = true;
        return;
      }
    }
  } catch (const std::bad_alloc&) {
    shared.failed = true;
  }
}

// Gives `thread` its log and block; false when there is no memory for them.
bool equip(ScanThread& thread, std::size_t log_events) {
  try {
    thread.log = std::make_unique_for_overwrite<HitEvent[]>(log_events);
    thread.scratch = std::make_unique_for_overwrite<HitEvent[]>(log_events);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

std::size_t scan_thread_bytes(const ScanPlan& plan) {
  return sizeof(ScanThread) + READ_BLOCK_SIZE + 2 * plan.log_events * sizeof(HitEvent) +
         team_member_bytes();
}

ScanOutcome scan_document(TextInput& document, const std::vector<Chunk>& chunks,
                          const WordMatcher& matcher, HitStore& store, const ScanPlan& plan) {
  ScanOutcome outcome;
  SharedScan shared;
  shared.chunks = &chunks;
  shared.matcher = &matcher;
  shared.store = &store;
  shared.log_events = plan.log_events == 0 ? 1 : plan.log_events;
  shared.pieces.assign(chunks.size(), 0);

  const std::size_t helpers = std::min(plan.threads == 0 ? 0 : plan.threads - 1, chunks.size() - 1);
  std::vector<ScanThread> threads(helpers + 1);
  threads[0].shared = &shared;
  threads[0].text = &document;
  if (!equip(threads[0], shared.log_events)) return outcome;

  // Every thread takes the next chunk not taken, so one that has no reader
  // or log, or does not start, leaves its chunks to the others.
  std::size_t equipped = 1;
  for (; equipped <= helpers; ++equipped) {
    ScanThread& thread = threads[equipped];
    thread.shared = &shared;
    thread.reader = share_text(document);
    thread.text = &thread.reader;
    if (is_failed(thread.reader) || !equip(thread, shared.log_events)) break;
  }
  auto scan = [&](const TeamMember& member) { scan_chunks(threads[member.index]); };
  run_team(equipped, scan);
  restrict_text(document, 0, FILE_END);
  if (shared.failed) return outcome;

  const std::size_t first_early = shared.first_early.load();
  outcome.chunk_limit = first_early < chunks.size() ? first_early + 1 : chunks.size();
  outcome.chunk_offset.resize(chunks.size());
  std::uint64_t before = 0;
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    outcome.chunk_offset[c] = before;
    before += shared.pieces[c];
  }
  outcome.complete = true;
  return outcome;
}

}  // namespace locatrix
