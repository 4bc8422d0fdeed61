/*
 * Backs the fuzz targets' texts and outputs with memfd files. One path makes a new file and text
 * per call, the other refills a single static file and rewinds the text over it; both share the
 * fill and open steps. Failed checks abort the process.
 */
#include "memory_files.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace locatrix::fuzzing {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

int memory_file(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  require(fd >= 0, "memfd_create failed");
  return fd;
}

namespace {

// Makes the file `fd` hold exactly `bytes`.
void fill(int fd, std::string_view bytes) {
  // Without this, refilling a 10-byte file with 4 bytes would keep 6 old ones.
  require(::ftruncate(fd, 0) == 0, "ftruncate of the memory file failed");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    require(n > 0, "write to the memory file failed");
    done += static_cast<std::size_t>(n);
  }
}

TextInput open_fd_by_name(int fd) {
  // Opening this name gives a separate open file with its own offset, so `fd` can be closed
  // afterwards.
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  TextInput text = open_text(name.c_str());
  require(!is_failed(text), "open_text failed on a readable file");
  // The name goes with the descriptor, and a reused file is refilled
  // between runs: neither is a document changed under a run.
  text.opened_name.clear();
  return text;
}

}  // namespace

TextInput open_bytes(std::string_view bytes) {
  const int fd = memory_file("input");
  fill(fd, bytes);
  TextInput text = open_fd_by_name(fd);
  ::close(fd);
  return text;
}

TextInput& reused_text(std::string_view bytes) {
  // Kept open for the whole process, because each later call refills it.
  static const int fd = memory_file("reused");
  static TextInput text = open_fd_by_name(fd);
  fill(fd, bytes);
  rewind(text);
  require(!is_failed(text), "rewind failed on a memory file");
  return text;
}

std::string file_bytes(int fd) {
  struct stat info {};
  require(::fstat(fd, &info) == 0, "fstat failed");
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Reads by offset, so the position that writes left behind does not matter.
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    // Zero means the file ended before its fstat size; accepting it would loop forever.
    require(n > 0, "read of the file failed");
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace locatrix::fuzzing
