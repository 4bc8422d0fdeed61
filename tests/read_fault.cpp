// A library the tests preload into the built program (LD_PRELOAD) to make
// one of its reads of a chosen file fail, as a damaged disk would, or one
// of its writes to the files of a chosen directory, as a full disk would.
//
// It stands in for read(2), pread(2) and their 64-bit and fortified forms,
// and for write(2), pwrite(2) and pwrite64, in every thread. The
// environment says which read fails:
//   LOCATRIX_TEST_FAIL_READ_PATH   the descriptors whose reads count: those
//                                  whose /proc/self/fd link ends in "/" and
//                                  this name, or, for "pipe", every pipe;
//   LOCATRIX_TEST_FAIL_READ_AT     N: the Nth read of those, counted from 1
//                                  over all threads, fails before it reads;
//                                  "end": the first that finds the end of
//                                  the file fails instead;
//   LOCATRIX_TEST_FAIL_READ_ERRNO  the errno it fails with (EIO when unset);
// and which write fails:
//   LOCATRIX_TEST_FAIL_WRITE_DIR   the descriptors whose writes count: those
//                                  whose /proc/self/fd link starts with this
//                                  directory and "/" (an unnamed file made
//                                  there too);
//   LOCATRIX_TEST_FAIL_WRITE_AT    N: the Nth write of those, counted from 1
//                                  over all threads, fails with ENOSPC
//                                  before it writes.
// Without a path or a directory every read or write goes through
// untouched. Built without the sanitizers, so that it loads into any
// program.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

struct Fault {
  std::string_view path;  // empty: no read fails
  long at = 0;            // 0: the read that finds the end of the file
  int error = EIO;
};

const Fault& fault() {
  static const Fault chosen = [] {
    Fault made;
    const char* path = std::getenv("LOCATRIX_TEST_FAIL_READ_PATH");
    const char* at = std::getenv("LOCATRIX_TEST_FAIL_READ_AT");
    const char* error = std::getenv("LOCATRIX_TEST_FAIL_READ_ERRNO");
    if (path == nullptr || at == nullptr) return made;
    made.path = path;
    made.at = std::string_view(at) == "end" ? 0 : std::strtol(at, nullptr, 10);
    if (error != nullptr) made.error = static_cast<int>(std::strtol(error, nullptr, 10));
    return made;
  }();
  return chosen;
}

// The write chosen to fail.
struct WriteFault {
  std::string_view dir;  // empty: no write fails
  long at = 0;
};

const WriteFault& write_fault() {
  static const WriteFault chosen = [] {
    WriteFault made;
    const char* dir = std::getenv("LOCATRIX_TEST_FAIL_WRITE_DIR");
    const char* at = std::getenv("LOCATRIX_TEST_FAIL_WRITE_AT");
    if (dir == nullptr || at == nullptr) return made;
    made.dir = dir;
    made.at = std::strtol(at, nullptr, 10);
    return made;
  }();
  return chosen;
}

std::atomic<long> writes_counted{0};

std::atomic<long> reads_counted{0};
std::atomic<bool> end_failed{false};

// Whether the reads of `fd` count.
bool counts(int fd, std::string_view path) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target);
  if (n <= 0) return false;
  const std::string_view name(target, static_cast<std::size_t>(n));
  if (path == "pipe") return name.starts_with("pipe:");
  return name.size() > path.size() && name.ends_with(path) &&
         name[name.size() - path.size() - 1] == '/';
}

// Whether the writes of `fd` count: its file stands in `dir`.
bool in_dir(int fd, std::string_view dir) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target);
  if (n <= 0) return false;
  const std::string_view name(target, static_cast<std::size_t>(n));
  return name.size() > dir.size() && name.starts_with(dir) && name[dir.size()] == '/';
}

// `write` (a call of the real function) on `fd`, or the failure chosen.
template <class Write>
ssize_t faulty_write(int fd, Write write) {
  const WriteFault& chosen = write_fault();
  if (chosen.dir.empty() || !in_dir(fd, chosen.dir)) return write();
  if (writes_counted.fetch_add(1) + 1 == chosen.at) {
    errno = ENOSPC;
    return -1;
  }
  return write();
}

// `read` (a call of the real function) on `fd`, or the failure chosen.
template <class Read>
ssize_t faulty(int fd, Read read) {
  const Fault& chosen = fault();
  if (chosen.path.empty() || !counts(fd, chosen.path)) return read();
  if (chosen.at > 0) {
    if (reads_counted.fetch_add(1) + 1 == chosen.at) {
      errno = chosen.error;
      return -1;
    }
    return read();
  }
  const ssize_t n = read();
  if (n == 0 && !end_failed.exchange(true)) {
    errno = chosen.error;
    return -1;
  }
  return n;
}

// The next definition of `name` after this library's.
template <class Function>
Function* real(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

using WriteFunction = ssize_t(int, const void*, std::size_t);
using PwriteFunction = ssize_t(int, const void*, std::size_t, off_t);
using Pwrite64Function = ssize_t(int, const void*, std::size_t, off64_t);
using ReadFunction = ssize_t(int, void*, std::size_t);
using PreadFunction = ssize_t(int, void*, std::size_t, off_t);
using Pread64Function = ssize_t(int, void*, std::size_t, off64_t);
using ReadCheckFunction = ssize_t(int, void*, std::size_t, std::size_t);
using PreadCheckFunction = ssize_t(int, void*, std::size_t, off_t, std::size_t);
using Pread64CheckFunction = ssize_t(int, void*, std::size_t, off64_t, std::size_t);

}  // namespace

// unistd.h names the parameters otherwise.
extern "C" {

ssize_t read(int fd, void* data,  // NOLINT(readability-inconsistent-declaration-parameter-name)
             std::size_t length) {
  static ReadFunction* const next = real<ReadFunction>("read");
  return faulty(fd, [&] { return next(fd, data, length); });
}

ssize_t pread(int fd, void* data,  // NOLINT(readability-inconsistent-declaration-parameter-name)
              std::size_t length, off_t offset) {
  static PreadFunction* const next = real<PreadFunction>("pread");
  return faulty(fd, [&] { return next(fd, data, length, offset); });
}

ssize_t pread64(int fd,  // NOLINT(readability-inconsistent-declaration-parameter-name)
                void* data, std::size_t length, off64_t offset) {
  static Pread64Function* const next = real<Pread64Function>("pread64");
  return faulty(fd, [&] { return next(fd, data, length, offset); });
}

// The fortified forms the program calls where it knows the buffer's size.
ssize_t __read_chk(int fd, void* data, std::size_t length,  // NOLINT(bugprone-reserved-identifier)
                   std::size_t size) {
  static ReadCheckFunction* const next = real<ReadCheckFunction>("__read_chk");
  return faulty(fd, [&] { return next(fd, data, length, size); });
}

ssize_t __pread_chk(int fd, void* data,  // NOLINT(bugprone-reserved-identifier)
                    std::size_t length, off_t offset, std::size_t size) {
  static PreadCheckFunction* const next = real<PreadCheckFunction>("__pread_chk");
  return faulty(fd, [&] { return next(fd, data, length, offset, size); });
}

ssize_t __pread64_chk(int fd, void* data,  // NOLINT(bugprone-reserved-identifier)
                      std::size_t length, off64_t offset, std::size_t size) {
  static Pread64CheckFunction* const next = real<Pread64CheckFunction>("__pread64_chk");
  return faulty(fd, [&] { return next(fd, data, length, offset, size); });
}

ssize_t write(int fd,  // NOLINT(readability-inconsistent-declaration-parameter-name)
              const void* data, std::size_t length) {
  static WriteFunction* const next = real<WriteFunction>("write");
  return faulty_write(fd, [&] { return next(fd, data, length); });
}

ssize_t pwrite(int fd,  // NOLINT(readability-inconsistent-declaration-parameter-name)
               const void* data, std::size_t length, off_t offset) {
  static PwriteFunction* const next = real<PwriteFunction>("pwrite");
  return faulty_write(fd, [&] { return next(fd, data, length, offset); });
}

ssize_t pwrite64(int fd,  // NOLINT(readability-inconsistent-declaration-parameter-name)
                 const void* data, std::size_t length, off64_t offset) {
  static Pwrite64Function* const next = real<Pwrite64Function>("pwrite64");
  return faulty_write(fd, [&] { return next(fd, data, length, offset); });
}

}  // extern "C"
