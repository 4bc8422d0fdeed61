// A thread that syncs a file's data to the disk while the file is still
// being written, so that the sync that commits the file waits only for
// the bytes written since the last one. On a disk whose cost is the flush
// of its write cache, a sync of the whole file at the end takes as long
// as the writing did; spread over it, the flushes overlap the writing.
//
// It is only a head start: the caller still syncs the file before it
// relies on it, and a sync that fails here is remembered so that the
// caller's own sync cannot hide it (a failed writeback is reported once
// per open file, to whichever sync asks first).
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace locatrix {

// Bytes written between two syncs of the thread.
inline constexpr std::uint64_t BACKGROUND_SYNC_STEP = std::uint64_t{4} << 20;

// The stack of the syncing thread, which only waits and syncs.
inline constexpr std::size_t BACKGROUND_SYNC_STACK = std::size_t{64} * 1024;

struct BackgroundSyncState {
  int fd = -1;
  std::mutex mutex;
  std::condition_variable wake;
  std::uint64_t written = 0;  // bytes the writer reported
  std::uint64_t synced = 0;   // bytes written when the last sync began
  bool stopping = false;
  bool failed = false;  // a sync failed
  pthread_t thread{};
};

// Owns the thread; stopping it (or destroying it) waits for the sync in
// progress. Move-only.
struct BackgroundSync {
  std::unique_ptr<BackgroundSyncState> state;  // none: not started
  BackgroundSync() = default;
  BackgroundSync(BackgroundSync&&) noexcept = default;
  BackgroundSync& operator=(BackgroundSync&& other) noexcept;
  ~BackgroundSync();
};

// Tells the thread that `written` bytes of the file `fd` are written,
// starting it once BACKGROUND_SYNC_STEP bytes are; it syncs whenever a step
// more is. When the thread cannot be started (no memory, no thread) the
// file is left to the caller's own sync, as without it.
void note_written(BackgroundSync& sync, int fd, std::uint64_t written);

// Stops the thread and waits for it; true unless one of its syncs failed.
// The descriptor may be closed only after this (or the destructor).
bool stop_background_sync(BackgroundSync& sync);

}  // namespace locatrix
