/*
 * Moves bytes through POSIX descriptors and closes the ones UniqueFd holds. The functions that
 * must move a whole buffer pass transfer_all a lambda making one system call, and it repeats that
 * call over what is left. The single reads go through retried instead, so a short count reaches
 * the caller as it is.
 */
#include "sys/io.h"

#include <unistd.h>

#include <cerrno>

namespace locatrix {
namespace {

// Calls `transfer(position, length, done)` (a read or a write of at most
// `length` bytes at `position`, `done` bytes in) until `length` bytes are
// through; false when one fails or moves nothing.
template <class Byte, class Transfer>
bool transfer_all(Byte* position, std::size_t length, Transfer transfer) {
  std::uint64_t done = 0;
  while (length > 0) {
    const ssize_t n = transfer(position, length, done);
    if (n < 0 && errno == EINTR) continue;
    // Zero ends the loop too: for a read it is the end of the file, and a write that moves nothing
    // could otherwise repeat forever.
    if (n <= 0) return false;
    position += n;
    length -= static_cast<std::size_t>(n);
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

// A call of `call` retried while a signal interrupts it.
template <class Call>
ssize_t retried(Call call) {
  ssize_t n = 0;
  do {
    n = call();
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool UniqueFd::close() {
  if (fd_ < 0) return false;
  // release() empties fd_ first, so even after a failed close the destructor cannot close the same
  // number again.
  return ::close(release()) == 0;
}

bool write_all(int fd, const void* data, std::size_t length) {
  return transfer_all(static_cast<const unsigned char*>(data), length,
                      [fd](const unsigned char* at, std::size_t left, std::uint64_t) {
                        return ::write(fd, at, left);
                      });
}

bool write_all(int fd, std::string_view bytes) { return write_all(fd, bytes.data(), bytes.size()); }

bool pwrite_all(int fd, const void* data, std::size_t length, std::uint64_t offset) {
  return transfer_all(static_cast<const unsigned char*>(data), length,
                      [fd, offset](const unsigned char* at, std::size_t left, std::uint64_t done) {
                        // With 10 bytes for offset 100 and 4 already written, the next call puts
                        // the remaining 6 at 104.
                        return ::pwrite(fd, at, left, static_cast<off_t>(offset + done));
                      });
}

ssize_t read_some(int fd, void* data, std::size_t length) {
  return retried([&] { return ::read(fd, data, length); });
}

ssize_t pread_some(int fd, void* data, std::size_t length, std::uint64_t offset) {
  return retried([&] { return ::pread(fd, data, length, static_cast<off_t>(offset)); });
}

bool pread_all(int fd, void* data, std::size_t length, std::uint64_t offset) {
  return transfer_all(static_cast<unsigned char*>(data), length,
                      [fd, offset](unsigned char* at, std::size_t left, std::uint64_t done) {
                        return ::pread(fd, at, left, static_cast<off_t>(offset + done));
                      });
}

}  // namespace locatrix
