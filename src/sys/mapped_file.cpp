/*
 * Maps a regular file read-only and hands the mapping from one owner to the next, a null pointer
 * standing for no mapping.
 */
#include "sys/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>

namespace locatrix {

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = other.data_;
    size_ = other.size_;
    // Left set, both objects would unmap the same pages.
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

void MappedFile::unmap() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool map_file(int fd, MappedFile& mapped) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return false;
  if (static_cast<std::uintmax_t>(status.st_size) > SIZE_MAX) return false;
  const auto size = static_cast<std::size_t>(status.st_size);
  // A refusal above leaves the old mapping in place; from here on it is gone, even when mmap
  // fails.
  mapped.unmap();
  // mmap refuses a length of 0.
  if (size == 0) return true;
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return false;
  mapped.data_ = data;
  mapped.size_ = size;
  return true;
}

}  // namespace locatrix
