// Reads and writes on file descriptors, and the ownership of a descriptor.
//
// Every call here retries a read or a write that a signal interrupted
// (EINTR). The writes go on after a short write until every byte is
// written or a write fails or writes nothing; the reads make one transfer.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace locatrix {

// An open descriptor that is closed when its UniqueFd is destroyed or is
// given another one; -1 holds none. Move-only; a moved-from UniqueFd holds
// none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held, if any, and holds `fd` instead.
  void reset(int fd = -1);
  // Closes the descriptor held; true when there was one and close(2)
  // succeeded. Holds none afterwards either way.
  [[nodiscard]] bool close();

 private:
  int fd_ = -1;
};

// Writes the `length` bytes at `data` to `fd`; true when all were written.
[[nodiscard]] bool write_all(int fd, const void* data, std::size_t length);
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

// As write_all, at `offset` of the file, leaving the file position alone.
[[nodiscard]] bool pwrite_all(int fd, const void* data, std::size_t length, std::uint64_t offset);

// One read(2) of at most `length` bytes: the bytes read, 0 at the end of
// the file, -1 on an error.
[[nodiscard]] ssize_t read_some(int fd, void* data, std::size_t length);

// As read_some, from `offset` of the file.
[[nodiscard]] ssize_t pread_some(int fd, void* data, std::size_t length, std::uint64_t offset);

// Reads exactly `length` bytes from `offset`; false on an error or when
// the file ends first.
[[nodiscard]] bool pread_all(int fd, void* data, std::size_t length, std::uint64_t offset);

}  // namespace locatrix
