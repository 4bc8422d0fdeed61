#include "sys/temp_file.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace locatrix {
namespace {

constexpr const char* FALLBACK_DIRECTORY = "/tmp";

// An anonymous file in `dir`; -1 when none can be made there.
int anonymous_file_in(const char* dir) {
  int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string path = std::string(dir) + "/locatrix.XXXXXX";
  fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(path.c_str());
  return fd;
}

// False when the file system of `fd` is known to have no block left.
bool has_room(int fd) {
  struct statvfs info {};
  return ::fstatvfs(fd, &info) != 0 || info.f_bavail > 0;
}

}  // namespace

UniqueFd open_anonymous_file() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && *dir != '\0') {
    UniqueFd fd(anonymous_file_in(dir));
    if (fd.is_open() && has_room(fd.get())) return fd;
  }
  return UniqueFd(anonymous_file_in(FALLBACK_DIRECTORY));
}

}  // namespace locatrix
