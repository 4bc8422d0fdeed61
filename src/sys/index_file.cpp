#include "sys/index_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <utility>

namespace locatrix {
namespace {

// Characters of the index name kept in a temporary name, so that the
// temporary name stays within NAME_MAX.
constexpr std::size_t TEMPORARY_BASE_MAX = 200;

// Temporary names tried before giving up.
constexpr int NAME_ATTEMPTS = 100;

constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t TEMPORARY_FILE_MODE = 0600;
constexpr mode_t PERMISSION_BITS = 07777;

// The temporary name that a signal handler removes: pending_temporary in
// the directory pending_directory.
char pending_temporary[NAME_MAX + 1];
volatile int pending_directory = -1;
volatile std::sig_atomic_t temporary_pending = 0;

sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

sigset_t block_interrupts() {
  const sigset_t set = interrupt_signals();
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &set, &old);
  return old;
}

void restore_signal_mask(const sigset_t& old) { pthread_sigmask(SIG_SETMASK, &old, nullptr); }

// Called with the interrupts blocked.
void remember_temporary(int directory, const std::string& name) {
  if (name.size() >= sizeof pending_temporary) return;  // the kernel refuses such names
  std::memcpy(pending_temporary, name.c_str(), name.size() + 1);
  pending_directory = directory;
  temporary_pending = 1;
}

void forget_temporary(int directory, const std::string& name) {
  if (temporary_pending != 0 && pending_directory == directory && name == pending_temporary) {
    temporary_pending = 0;
  }
}

// Six characters for a temporary name, different on every call.
std::string name_suffix() {
  static constexpr char LETTERS[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static unsigned counter = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t mix = (static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u) ^
                      (static_cast<std::uint64_t>(::getpid()) << 32) ^
                      (std::uint64_t{++counter} * 0xBF58476D1CE4E5B9u);
  std::string suffix(6, 'x');
  for (char& c : suffix) {
    c = LETTERS[mix % (sizeof LETTERS - 1)];
    mix /= sizeof LETTERS - 1;
  }
  return suffix;
}

// Removes the name `temporary` holds, if any.
void remove_name(TemporaryName& temporary) {
  if (temporary.name.empty()) return;
  ::unlinkat(temporary.directory, temporary.name.c_str(), 0);
  forget_temporary(temporary.directory, temporary.name);
  temporary.name.clear();
}

// Opens `file`'s name in its directory itself, emptied, in place of any
// replacement; `follow` false refuses a symbolic link, which a name walked
// to an entry does not have.
void open_in_place(IndexFile& file, bool follow = false) {
  discard_index_file(file);
  file.placement = IndexPlacement::in_place;
  file.fd.reset(::openat(file.directory.get(), file.base.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW),
                         NEW_FILE_MODE));
  file.directory.reset();
}

// Writes through a duplicate of this process's own `descriptor`: the same
// open file, at its offset, not emptied. None for a descriptor not open
// for writing.
IndexFile open_own_descriptor(const std::string& link, int descriptor) {
  IndexFile file;
  file.target = link;
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || (flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_RDONLY) return file;
  file.fd.reset(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
  return file;
}

// Gives `file` a temporary name ".NAME.XXXXXX" in its directory, which
// `make(directory, name)` creates there, failing with EEXIST when the name
// is taken. The name is the signal handlers' to remove from then on. False
// with errno set when no name could be made.
template <class Make>
bool take_temporary_name(IndexFile& file, Make make) {
  TemporaryName temporary;
  temporary.directory = file.directory.get();
  const std::string prefix = "." + file.base.substr(0, TEMPORARY_BASE_MAX) + ".";
  const sigset_t old = block_interrupts();
  for (int attempt = 0; attempt < NAME_ATTEMPTS && temporary.name.empty(); ++attempt) {
    std::string candidate = prefix + name_suffix();
    if (make(temporary.directory, candidate)) {
      remember_temporary(temporary.directory, candidate);
      temporary.name = std::move(candidate);
    } else if (errno != EEXIST) {
      break;
    }
  }
  const int error = errno;
  const bool made = !temporary.name.empty();
  if (made) file.temporary = std::move(temporary);
  restore_signal_mask(old);
  errno = error;
  return made;
}

// A new file in `file`'s directory, unnamed when it can be.
void open_replacement(IndexFile& file, bool unnamed_allowed) {
  // An unnamed file is linked through /proc at the end; without /proc it
  // could never get a name.
  if (unnamed_allowed && ::access("/proc/self/fd", X_OK) == 0) {
    file.fd.reset(
        ::openat(file.directory.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, NEW_FILE_MODE));
    if (file.fd.is_open()) {
      file.placement = IndexPlacement::unnamed;
      return;
    }
  }
  if (take_temporary_name(file, [&file](int directory, const std::string& name) {
        file.fd.reset(::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                               TEMPORARY_FILE_MODE));
        return file.fd.is_open();
      })) {
    file.placement = IndexPlacement::named;
  }
}

// Gives the unnamed `file` a temporary name in its directory.
bool link_unnamed(IndexFile& file) {
  const int fd = file.fd.get();
  const std::string source = "/proc/self/fd/" + std::to_string(fd);
  // Through /proc; where that is refused, AT_EMPTY_PATH, which needs
  // privilege.
  const bool linked = take_temporary_name(file, [&](int directory, const std::string& name) {
    return ::linkat(AT_FDCWD, source.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
           (errno != EEXIST && ::linkat(fd, "", directory, name.c_str(), AT_EMPTY_PATH) == 0);
  });
  if (linked) file.placement = IndexPlacement::named;
  return linked;
}

}  // namespace

TemporaryName& TemporaryName::operator=(TemporaryName&& other) noexcept {
  if (this != &other) {
    remove_name(*this);
    directory = other.directory;
    name = std::exchange(other.name, {});
  }
  return *this;
}

TemporaryName::~TemporaryName() { remove_name(*this); }

IndexFile& IndexFile::operator=(IndexFile&& other) noexcept {
  if (this != &other) {
    // While this file's directory is still open.
    discard_index_file(*this);
    fd = std::move(other.fd);
    placement = other.placement;
    target = std::move(other.target);
    directory = std::move(other.directory);
    base = std::move(other.base);
    temporary = std::move(other.temporary);
  }
  return *this;
}

IndexFile open_index_file(const char* name, bool unnamed_allowed) {
  return open_walked_index_file(walk_index_name(name), unnamed_allowed);
}

IndexFile open_walked_index_file(IndexName name, bool unnamed_allowed) {
  if (name.kind == IndexName::Kind::none) return IndexFile{};
  if (name.kind == IndexName::Kind::descriptor) {
    return open_own_descriptor(name.path, name.descriptor);
  }
  IndexFile file;
  file.target = std::move(name.path);
  file.directory = std::move(name.directory);
  file.base = std::move(name.base);
  if (name.kind == IndexName::Kind::proc_link) {
    open_in_place(file, true);
    return file;
  }

  struct stat earlier {};
  bool replaces = false;
  if (::fstatat(file.directory.get(), file.base.c_str(), &earlier, AT_SYMLINK_NOFOLLOW) == 0) {
    // A file the user may not write stays protected: opening it fails.
    if (!S_ISREG(earlier.st_mode) || earlier.st_nlink > 1 ||
        ::faccessat(file.directory.get(), file.base.c_str(), W_OK, 0) != 0) {
      open_in_place(file);
      return file;
    }
    replaces = true;
  } else if (errno != ENOENT) {
    open_in_place(file);
    return file;
  }

  open_replacement(file, unnamed_allowed);
  if (!file.fd.is_open()) {
    if (replaces && (errno == EACCES || errno == EPERM)) open_in_place(file);
    return file;
  }
  if (replaces) {
    struct stat made {};
    if (::fstat(file.fd.get(), &made) != 0) return IndexFile{};
    if ((made.st_uid != earlier.st_uid || made.st_gid != earlier.st_gid) &&
        ::fchown(file.fd.get(), earlier.st_uid, earlier.st_gid) != 0) {
      open_in_place(file);
      return file;
    }
    if (::fchmod(file.fd.get(), earlier.st_mode & PERMISSION_BITS) != 0) return IndexFile{};
  } else if (file.placement == IndexPlacement::named) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(file.fd.get(), NEW_FILE_MODE & ~mask) != 0) return IndexFile{};
  }
  return file;
}

bool commit_index_file(IndexFile& file) {
  if (!file.fd.is_open()) return false;
  const sigset_t old = block_interrupts();
  const auto fail = [&] {
    discard_index_file(file);
    restore_signal_mask(old);
    return false;
  };
  if (file.placement == IndexPlacement::in_place) return file.fd.close() ? true : fail();
  // Synced before the rename, so that after a crash the name holds either
  // index whole.
  if (::fsync(file.fd.get()) != 0) return fail();
  if (file.placement == IndexPlacement::unnamed && !link_unnamed(file)) return fail();
  if (!file.fd.close()) return fail();
  TemporaryName& temporary = file.temporary;
  if (::renameat(temporary.directory, temporary.name.c_str(), file.directory.get(),
                 file.base.c_str()) != 0) {
    return fail();
  }
  forget_temporary(temporary.directory, temporary.name);
  temporary.name.clear();
  return true;
}

void discard_index_file(IndexFile& file) {
  file.fd.reset();
  remove_name(file.temporary);
}

void remove_index_temporary() {
  if (temporary_pending != 0) ::unlinkat(pending_directory, pending_temporary, 0);
  temporary_pending = 0;
}

}  // namespace locatrix
