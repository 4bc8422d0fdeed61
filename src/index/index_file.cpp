#include "index/index_file.h"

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

// Links followed from the index name before the kernel's own limit applies.
constexpr int MAX_LINK_HOPS = 40;

// Characters of the index name kept in a temporary name, so that the
// temporary name stays within NAME_MAX.
constexpr std::size_t TEMPORARY_BASE_MAX = 200;

// Names tried for the link of an unnamed file before giving up.
constexpr int LINK_ATTEMPTS = 100;

constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t PERMISSION_BITS = 07777;

// The temporary name that a signal handler removes.
char pending_temporary[PATH_MAX];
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
void remember_temporary(const std::string& path) {
  if (path.size() >= sizeof pending_temporary) return;  // the kernel refuses such paths
  std::memcpy(pending_temporary, path.c_str(), path.size() + 1);
  temporary_pending = 1;
}

void forget_temporary(const std::string& path) {
  if (temporary_pending != 0 && path == pending_temporary) temporary_pending = 0;
}

// `name` with symbolic links in its last component followed, as far as
// they lead; a link to a missing file gives the missing file's name. Empty
// when a link leads into /proc, whose links (/dev/stdout, /dev/fd/N) stand
// for open descriptors, not for names in a directory.
std::string follow_links(const char* name) {
  std::string path = name;
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    if (path.starts_with("/proc/")) return {};
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n <= 0 || n >= PATH_MAX) break;
    link.resize(static_cast<std::size_t>(n));
    if (link[0] == '/') {
      path = std::move(link);
    } else {
      path.resize(path.rfind('/') + 1);  // npos + 1 is 0: no directory
      path += link;
    }
  }
  return path;
}

// The directory part of `path`, with its slash ("" for a bare name), and
// the rest.
std::pair<std::string, std::string> split_path(const std::string& path) {
  const std::size_t cut = path.rfind('/') + 1;  // npos + 1 is 0
  return {path.substr(0, cut), path.substr(cut)};
}

// ".NAME." in the directory of `target`, to be followed by six characters.
std::string temporary_prefix(const std::string& target) {
  const auto [directory, base] = split_path(target);
  return directory + "." + base.substr(0, TEMPORARY_BASE_MAX) + ".";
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

IndexFile open_in_place(const char* name) {
  IndexFile file;
  file.fd.reset(::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, NEW_FILE_MODE));
  file.target = name;
  return file;
}

// A new file in the directory of `target`, unnamed when it can be.
IndexFile open_replacement(const std::string& target, bool unnamed_allowed) {
  IndexFile file;
  file.target = target;
  // An unnamed file is linked through /proc at the end; without /proc it
  // could never get a name.
  if (unnamed_allowed && ::access("/proc/self/fd", X_OK) == 0) {
    const std::string directory = split_path(target).first;
    file.fd.reset(::open(directory.empty() ? "." : directory.c_str(),
                         O_TMPFILE | O_WRONLY | O_CLOEXEC, NEW_FILE_MODE));
    if (file.fd.is_open()) {
      file.placement = IndexPlacement::unnamed;
      return file;
    }
  }
  std::string path = temporary_prefix(target) + "XXXXXX";
  const sigset_t old = block_interrupts();
  file.fd.reset(::mkostemp(path.data(), O_CLOEXEC));
  const int error = errno;
  if (file.fd.is_open()) {
    file.placement = IndexPlacement::named;
    file.temporary.path = path;
    remember_temporary(path);
  }
  restore_signal_mask(old);
  errno = error;
  return file;
}

// Gives the unnamed `file` a temporary name in its directory.
bool link_unnamed(IndexFile& file) {
  const std::string source = "/proc/self/fd/" + std::to_string(file.fd.get());
  const std::string prefix = temporary_prefix(file.target);
  for (int attempt = 0; attempt < LINK_ATTEMPTS; ++attempt) {
    std::string candidate = prefix + name_suffix();
    // Through /proc; where that is refused, AT_EMPTY_PATH, which needs
    // privilege.
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno != EEXIST &&
         ::linkat(file.fd.get(), "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0)) {
      file.placement = IndexPlacement::named;
      file.temporary.path = std::move(candidate);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Removes the name `temporary` holds, if any.
void remove_name(TemporaryName& temporary) {
  if (temporary.path.empty()) return;
  ::unlink(temporary.path.c_str());
  forget_temporary(temporary.path);
  temporary.path.clear();
}

}  // namespace

TemporaryName& TemporaryName::operator=(TemporaryName&& other) noexcept {
  if (this != &other) {
    remove_name(*this);
    path = std::exchange(other.path, {});
  }
  return *this;
}

TemporaryName::~TemporaryName() { remove_name(*this); }

IndexFile open_index_file(const char* name, bool unnamed_allowed) {
  const std::string target = follow_links(name);
  if (target.empty()) return open_in_place(name);
  struct stat earlier {};
  bool replaces = false;
  if (::lstat(target.c_str(), &earlier) == 0) {
    // A file the user may not write stays protected: opening it fails.
    if (!S_ISREG(earlier.st_mode) || earlier.st_nlink > 1 || ::access(target.c_str(), W_OK) != 0) {
      return open_in_place(name);
    }
    replaces = true;
  } else if (errno != ENOENT) {
    return open_in_place(name);
  }
  if (split_path(target).second.empty()) return open_in_place(name);

  IndexFile file = open_replacement(target, unnamed_allowed);
  if (!file.fd.is_open()) {
    if (replaces && (errno == EACCES || errno == EPERM)) return open_in_place(name);
    return file;
  }
  if (replaces) {
    struct stat made {};
    if (::fstat(file.fd.get(), &made) != 0) return IndexFile{};
    if ((made.st_uid != earlier.st_uid || made.st_gid != earlier.st_gid) &&
        ::fchown(file.fd.get(), earlier.st_uid, earlier.st_gid) != 0) {
      discard_index_file(file);
      return open_in_place(name);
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
  if (::rename(file.temporary.path.c_str(), file.target.c_str()) != 0) return fail();
  forget_temporary(file.temporary.path);
  file.temporary.path.clear();
  return true;
}

void discard_index_file(IndexFile& file) {
  file.fd.reset();
  remove_name(file.temporary);
}

void remove_index_temporary() {
  if (temporary_pending != 0) ::unlink(pending_temporary);
  temporary_pending = 0;
}

}  // namespace locatrix
