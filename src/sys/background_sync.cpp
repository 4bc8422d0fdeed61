#include "sys/background_sync.h"

#include <unistd.h>

#include <new>
#include <utility>

#include "sys/thread_team.h"

namespace locatrix {
namespace {

void* sync_main(void* argument) {
  BackgroundSyncState& state = *static_cast<BackgroundSyncState*>(argument);
  std::unique_lock lock(state.mutex);
  while (true) {
    const auto due = [&] { return state.written - state.synced >= BACKGROUND_SYNC_STEP; };
    state.wake.wait(lock, [&] { return state.stopping || due(); });
    // A step that is due is synced even when stopping: the commit's own
    // sync would wait for it as long.
    if (!due()) return nullptr;
    state.synced = state.written;
    lock.unlock();
    const bool synced = ::fdatasync(state.fd) == 0;
    lock.lock();
    if (!synced) state.failed = true;
  }
}

bool start(BackgroundSync& sync, int fd) {
  std::unique_ptr<BackgroundSyncState> state;
  try {
    state = std::make_unique<BackgroundSyncState>();
  } catch (const std::bad_alloc&) {
    return false;  // the commit's own sync does it all
  }
  state->fd = fd;
  const bool started = start_thread(state->thread, BACKGROUND_SYNC_STACK, sync_main, state.get());
  if (started) sync.state = std::move(state);
  return started;
}

}  // namespace

BackgroundSync& BackgroundSync::operator=(BackgroundSync&& other) noexcept {
  if (this != &other) {
    stop_background_sync(*this);
    state = std::move(other.state);
  }
  return *this;
}

BackgroundSync::~BackgroundSync() { stop_background_sync(*this); }

void note_written(BackgroundSync& sync, int fd, std::uint64_t written) {
  if (!sync.state) {
    // Started once, at the first step; a file that stays small is synced
    // at the end alone.
    if (written < BACKGROUND_SYNC_STEP || fd < 0 || !start(sync, fd)) return;
  }
  BackgroundSyncState& state = *sync.state;
  bool due = false;
  {
    const std::lock_guard lock(state.mutex);
    state.written = written;
    due = written - state.synced >= BACKGROUND_SYNC_STEP;
  }
  if (due) state.wake.notify_one();
}

bool stop_background_sync(BackgroundSync& sync) {
  if (!sync.state) return true;
  BackgroundSyncState& state = *sync.state;
  {
    const std::lock_guard lock(state.mutex);
    state.stopping = true;
  }
  state.wake.notify_one();
  ::pthread_join(state.thread, nullptr);
  const bool failed = state.failed;
  sync.state.reset();
  return !failed;
}

}  // namespace locatrix
