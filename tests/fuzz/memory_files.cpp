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

TextInput open_bytes(std::string_view bytes) {
  const int fd = memory_file("input");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    require(n > 0, "write to the memory file failed");
    done += static_cast<std::size_t>(n);
  }
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  TextInput text = open_text(name.c_str());
  ::close(fd);
  require(!is_failed(text), "open_text failed on a readable file");
  return text;
}

std::string file_bytes(int fd) {
  struct stat info {};
  require(::fstat(fd, &info) == 0, "fstat failed");
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    require(n > 0, "read of the file failed");
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace locatrix::fuzzing
