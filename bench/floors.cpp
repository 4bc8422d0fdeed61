// The floor the benchmark sets locatrix's times against: the least this
// machine needs to read a document and durably replace an index of a given
// size, its parts overlapped as a program can overlap them, with no
// indexing.
//
//   floors floor DOC BYTES DIR  at the same time: 15 threads count the line
//                               feeds of DOC, mapped, with vector
//                               instructions; one thread writes BYTES bytes
//                               to DIR/floor.new in 1 MiB pieces while
//                               another fdatasyncs it every 4 MiB written.
//                               Then fsync, close, and a rename over
//                               DIR/floor.idx. Prints the line count.
//   floors file BYTES PATH      makes PATH a file of BYTES bytes, synced:
//                               the earlier index a floor's rename frees
//   floors lines DOC THREADS    counts the line feeds of DOC alone, mapped,
//                               with THREADS threads, and prints the count
//
// Each exits 1 on a failed call, with its message.
#include <emmintrin.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t COUNTING_THREADS = 15;
constexpr std::size_t PIECE = std::size_t{1} << 20;          // one write
constexpr std::uint64_t SYNC_STEP = std::uint64_t{4} << 20;  // bytes between two fdatasyncs

bool fail(const char* what) {
  std::perror(what);
  return false;
}

// The line feeds of bytes [begin, end): sixteen bytes compared at a time,
// the matches summed per byte lane and folded every 255 vectors.
std::size_t count_feeds(const char* begin, const char* end) {
  std::size_t count = 0;
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  while (end - begin >= 16) {
    const auto vectors = std::min<std::size_t>(255, static_cast<std::size_t>(end - begin) / 16);
    __m128i lanes = zero;
    for (std::size_t i = 0; i < vectors; ++i, begin += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, feed));
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
  for (; begin < end; ++begin) count += *begin == '\n' ? 1 : 0;
  return count;
}

// A document mapped read-only, unmapped and closed on destruction.
struct Mapping {
  int fd = -1;
  const char* bytes = nullptr;
  std::size_t size = 0;
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (bytes != nullptr) ::munmap(const_cast<char*>(bytes), size);
    if (fd >= 0) ::close(fd);
  }
};

// Maps PATH whole; false with its message when a call fails.
bool map_document(const char* path, Mapping& mapping) {
  mapping.fd = ::open(path, O_RDONLY);
  struct stat info {};
  if (mapping.fd < 0 || ::fstat(mapping.fd, &info) != 0) return fail(path);
  mapping.size = static_cast<std::size_t>(info.st_size);
  if (mapping.size == 0) return true;
  void* map = ::mmap(nullptr, mapping.size, PROT_READ, MAP_PRIVATE, mapping.fd, 0);
  if (map == MAP_FAILED) return fail("mmap");
  mapping.bytes = static_cast<const char*>(map);
  return true;
}

// Starts THREADS threads that count the line feeds of equal shares of the
// mapping into counts.
void start_counting(const Mapping& mapping, std::size_t threads, std::vector<std::size_t>& counts,
                    std::vector<std::thread>& team) {
  counts.assign(threads, 0);
  for (std::size_t t = 0; t < threads; ++t) {
    team.emplace_back([&mapping, &counts, threads, t] {
      const std::size_t size = mapping.size;
      counts[t] =
          count_feeds(mapping.bytes + size * t / threads, mapping.bytes + size * (t + 1) / threads);
    });
  }
}

std::size_t join_counting(std::vector<std::size_t>& counts, std::vector<std::thread>& team) {
  std::size_t total = 0;
  for (std::size_t t = 0; t < team.size(); ++t) {
    team[t].join();
    total += counts[t];
  }
  team.clear();
  return total;
}

// Writes BYTES bytes of BLOCK's repeats to FD, BLOCK.size() at a time,
// calling WRITTEN(total) after each piece; false with its message when a
// write fails.
template <typename Written>
bool write_bytes(int fd, std::uint64_t bytes, const std::vector<char>& block, Written written) {
  std::uint64_t total = 0;
  while (total < bytes) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes - total, block.size()));
    const ssize_t n = ::write(fd, block.data(), want);
    if (n <= 0) return fail("write");
    total += static_cast<std::uint64_t>(n);
    written(total);
  }
  return true;
}

// The syncing thread's side: the bytes written so far and when to stop.
struct SyncState {
  std::mutex mutex;
  std::condition_variable wake;
  std::uint64_t written = 0;
  std::uint64_t synced = 0;  // bytes written when the last sync began
  bool stopping = false;
  bool failed = false;
};

// fdatasyncs FD each time SYNC_STEP more bytes have been written, until
// stopped; a step due when stopped is synced too.
void sync_while_written(int fd, SyncState& state) {
  std::unique_lock lock(state.mutex);
  while (true) {
    const auto due = [&] { return state.written - state.synced >= SYNC_STEP; };
    state.wake.wait(lock, [&] { return state.stopping || due(); });
    if (!due()) return;
    state.synced = state.written;
    lock.unlock();
    const bool synced = ::fdatasync(fd) == 0;
    lock.lock();
    if (!synced) state.failed = true;
  }
}

// The writer and its syncing thread: BYTES bytes to a new DIR/floor.new,
// then fsync, close and a rename over DIR/floor.idx.
bool replace_index(std::uint64_t bytes, const std::string& dir) {
  const std::string fresh = dir + "/floor.new";
  const std::string final_name = dir + "/floor.idx";
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return fail(fresh.c_str());
  const std::vector<char> block(PIECE, 'x');
  SyncState state;
  std::thread syncer([fd, &state] { sync_while_written(fd, state); });
  const bool wrote = write_bytes(fd, bytes, block, [&state](std::uint64_t total) {
    bool due = false;
    {
      const std::lock_guard lock(state.mutex);
      state.written = total;
      due = total - state.synced >= SYNC_STEP;
    }
    if (due) state.wake.notify_one();
  });
  {
    const std::lock_guard lock(state.mutex);
    state.stopping = true;
  }
  state.wake.notify_one();
  syncer.join();
  if (!wrote) return false;
  if (state.failed) return fail("fdatasync");
  if (::fsync(fd) != 0) return fail("fsync");
  if (::close(fd) != 0) return fail("close");
  if (::rename(fresh.c_str(), final_name.c_str()) != 0) return fail("rename");
  return true;
}

int floor(const char* doc, std::uint64_t bytes, const std::string& dir) {
  Mapping mapping;
  if (!map_document(doc, mapping)) return 1;
  std::vector<std::size_t> counts;
  std::vector<std::thread> team;
  if (mapping.size > 0) start_counting(mapping, COUNTING_THREADS, counts, team);
  const bool replaced = replace_index(bytes, dir);
  const std::size_t lines = join_counting(counts, team);
  if (!replaced) return 1;
  std::printf("%zu\n", lines);
  return 0;
}

bool make_file(std::uint64_t bytes, const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return fail(path);
  const std::vector<char> block(PIECE, 'x');
  if (!write_bytes(fd, bytes, block, [](std::uint64_t) {})) return false;
  if (::fsync(fd) != 0) return fail("fsync");
  return ::close(fd) == 0 || fail("close");
}

int count_lines(const char* doc, std::size_t threads) {
  Mapping mapping;
  if (!map_document(doc, mapping)) return 1;
  std::vector<std::size_t> counts;
  std::vector<std::thread> team;
  if (mapping.size > 0) start_counting(mapping, std::max<std::size_t>(1, threads), counts, team);
  std::printf("%zu\n", join_counting(counts, team));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "floor") == 0) {
    return floor(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4]);
  }
  if (argc == 4 && std::strcmp(argv[1], "file") == 0) {
    return make_file(std::strtoull(argv[2], nullptr, 10), argv[3]) ? 0 : 1;
  }
  if (argc == 4 && std::strcmp(argv[1], "lines") == 0) {
    return count_lines(argv[2], std::strtoull(argv[3], nullptr, 10));
  }
  std::fprintf(stderr,
               "usage: floors floor DOC BYTES DIR | floors file BYTES PATH | "
               "floors lines DOC THREADS\n");
  return 2;
}
