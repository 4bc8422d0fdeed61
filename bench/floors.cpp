// The floors the benchmark sets locatrix's times against: what the cores
// and the disk allow for the same input and output, with no indexing.
//
//   floors lines DOC THREADS   counts the line feeds of DOC, mapped, with
//                              THREADS threads, and prints the count
//   floors commit BYTES DIR    writes BYTES bytes to a new file in DIR,
//                              syncs it and renames it over DIR/floor.idx
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The line feeds of bytes [begin, end).
std::size_t count_feeds(const char* begin, const char* end) {
  std::size_t count = 0;
  while (begin < end) {
    const void* hit = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin));
    if (hit == nullptr) break;
    ++count;
    begin = static_cast<const char*>(hit) + 1;
  }
  return count;
}

int count_lines(const char* path, std::size_t threads) {
  const int fd = ::open(path, O_RDONLY);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return 1;
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size == 0) {
    std::printf("0\n");
    return 0;
  }
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return 1;
  const char* bytes = static_cast<const char*>(map);
  threads = std::max<std::size_t>(1, threads);
  std::vector<std::size_t> counts(threads);
  std::vector<std::thread> team;
  for (std::size_t t = 0; t < threads; ++t) {
    team.emplace_back([&, t] {
      counts[t] = count_feeds(bytes + size * t / threads, bytes + size * (t + 1) / threads);
    });
  }
  std::size_t total = 0;
  for (std::size_t t = 0; t < threads; ++t) {
    team[t].join();
    total += counts[t];
  }
  std::printf("%zu\n", total);
  ::munmap(map, size);
  ::close(fd);
  return 0;
}

int commit(std::size_t bytes, const std::string& dir) {
  const std::string fresh = dir + "/floor.new";
  const std::string final_name = dir + "/floor.idx";
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  std::vector<char> block(std::size_t{256} * 1024, 'x');
  while (bytes > 0) {
    const std::size_t want = std::min(bytes, block.size());
    const ssize_t n = ::write(fd, block.data(), want);
    if (n <= 0) return 1;
    bytes -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return 1;
  return ::rename(fresh.c_str(), final_name.c_str()) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "lines") == 0) {
    return count_lines(argv[2], std::strtoull(argv[3], nullptr, 10));
  }
  if (argc == 4 && std::strcmp(argv[1], "commit") == 0) {
    return commit(std::strtoull(argv[2], nullptr, 10), argv[3]);
  }
  std::fprintf(stderr, "usage: floors lines DOC THREADS | floors commit BYTES DIR\n");
  return 2;
}
