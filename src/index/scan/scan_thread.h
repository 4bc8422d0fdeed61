// What the threads of a scan share, what each one owns, and the log each
// keeps of a chunk's hits (document_scan.h).
//
// A thread logs (word, number) for every hit it hands on; a full log is
// handed to the store as a run (chunk, sequence), the runs of a chunk
// numbered from 0 in the order of its hits. A chunk scanned records what
// it adds to the numbers of the chunks after it and the errno of a read
// that ended it; of the chunks that ended early only the first counts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "index/hits/hit_store.h"
#include "index/match/word_matcher.h"
#include "index/scan/document_chunks.h"
#include "index/scan/document_scan.h"
#include "index/scan/plain_scan.h"
#include "index/scan/text_feed.h"
#include "index/text_input.h"
#include "sys/thread_team.h"

namespace locatrix {

// What the threads of one scan share.
struct SharedScan {
  const std::vector<Chunk>* chunks = nullptr;
  const WordMatcher* matcher = nullptr;
  HitStore* store = nullptr;
  std::size_t log_events = 0;
  std::size_t sort_counts = 0;
  ScanRules rules;
  FeedSizes feed_sizes;
  bool plain = false;  // no rule changes the scan (plain_scan.h)
  std::atomic<std::size_t> next_chunk{0};
  std::atomic<std::size_t> first_early{SIZE_MAX};  // first chunk that ended early
  std::atomic<bool> failed{false};
  // Per chunk, written by the thread that scans it: what it adds to the
  // numbers after it, and the errno of the read that ended it, or 0.
  std::vector<std::uint64_t> numbers;
  std::vector<int> read_errors;
};

// What one thread owns: its reader, its log and the buffers of its scans.
struct alignas(CACHE_LINE_SIZE) ScanThread {
  SharedScan* shared = nullptr;
  TextInput reader;  // the caller's document for the calling thread
  TextInput* text = nullptr;
  std::unique_ptr<HitEvent[]> log;
  // add_run's working space: as many events as the log, then the count by
  // word when the plan has one.
  std::unique_ptr<HitEvent[]> scratch;
  FeedBuffers feed;
  PlainStreams streams;
};

// Gives `thread` its log and its buffers; false when there is no memory
// for them.
bool equip(ScanThread& thread);

// Events of working space that hold `counts` counts by word.
std::size_t count_events(std::size_t counts);

// Hands the `count` events of the thread's log over as run (chunk,
// sequence); false when the store could not take it.
bool hand_over(ScanThread& thread, std::uint32_t chunk, std::uint32_t sequence, std::size_t count);

// The log of the chunk a thread scans.
struct HitLog {
  ScanThread* thread = nullptr;
  HitEvent* events = nullptr;
  std::size_t capacity = 0;
  std::uint32_t chunk = 0;
  std::uint32_t sequence = 0;  // of the next run
  std::size_t logged = 0;
};

// The log of chunk `chunk`, empty, in the thread's buffer.
inline HitLog start_log(ScanThread& thread, std::size_t chunk) {
  return HitLog{&thread, thread.log.get(), thread.shared->log_events,
                static_cast<std::uint32_t>(chunk)};
}

// Logs a hit of `word` numbered `number`, inlined where the hits are found;
// a full log that the store cannot take fails the scan. The hits counted
// choose the plain scan's walk (plain_scan.h).
[[gnu::always_inline]] inline void log_hit(HitLog& log, std::uint32_t word, std::uint64_t number) {
  if (log.logged == log.capacity) {
    if (!hand_over(*log.thread, log.chunk, log.sequence++, log.logged)) {
      log.thread->shared->failed = true;
    }
    log.logged = 0;
  }
  log.events[log.logged++] = hit_event(word, number);
  ++log.thread->streams.hits;
}

// Hands the events still logged over; false when the store could not take
// them.
bool hand_over_rest(HitLog& log);

// Records that chunk `chunk` was scanned: it adds `numbers` to the numbers
// after it, `read_error` ended it (or 0), and `early` whether it ended
// before its end.
void end_chunk(SharedScan& shared, std::size_t chunk, std::uint64_t numbers, int read_error,
               bool early);

}  // namespace locatrix
