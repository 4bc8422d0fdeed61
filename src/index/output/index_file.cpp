#include "index/output/index_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

namespace locatrix {
namespace {

// Symbolic links followed on the way to the index file; one more is taken
// for a loop, as the kernel does.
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

// The components of `path` in order, "." and ".." kept; a path that ends
// in a slash ends in an empty component.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (begin < path.size()) {
    const std::size_t slash = std::min(path.find('/', begin), path.size());
    if (slash > begin) parts.emplace_back(path.substr(begin, slash - begin));
    begin = slash + 1;
  }
  if (!path.empty() && path.back() == '/') parts.emplace_back();
  return parts;
}

// `name` in the directory `dir` ("" for the working directory).
std::string joined(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Makes `dir`, a directory named without symbolic links, its parent.
void go_up(std::string& dir) {
  if (dir == "/") return;
  if (dir.empty() || dir == ".." || dir.ends_with("/..")) {
    dir = joined(dir, "..");
    return;
  }
  const std::size_t slash = dir.rfind('/');
  if (slash == std::string::npos) {
    dir.clear();
  } else {
    dir.resize(slash == 0 ? 1 : slash);
  }
}

bool all_digits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The text of the symbolic link `path`; empty when it cannot be read.
std::string link_text(const std::string& path) {
  std::string text(PATH_MAX, '\0');
  const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
  if (n <= 0 || n >= PATH_MAX) return {};
  text.resize(static_cast<std::size_t>(n));
  return text;
}

bool on_proc(int fd) {
  struct statfs info {};
  return ::fstatfs(fd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

UniqueFd open_directory(const std::string& dir) {
  return UniqueFd(::open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// True when `dir`, a directory of /proc, holds this process's own
// descriptors: ROOT/PID/fd or ROOT/PID/task/TID/fd, where ROOT/self names
// PID (which is how /proc/self/fd and /proc/thread-self/fd end up).
bool own_descriptor_directory(const std::string& dir) {
  char real[PATH_MAX];
  if (::realpath(dir.empty() ? "." : dir.c_str(), real) == nullptr) return false;
  std::vector<std::string> parts = components(real);
  if (parts.size() < 2 || parts.back() != "fd") return false;
  parts.pop_back();
  if (parts.size() >= 3 && all_digits(parts.back()) && parts[parts.size() - 2] == "task") {
    parts.resize(parts.size() - 2);
  }
  if (!all_digits(parts.back())) return false;
  const std::string pid = std::move(parts.back());
  parts.pop_back();
  std::string root = "/";
  for (const std::string& part : parts) root = joined(root, part);
  const UniqueFd proc = open_directory(root);
  return proc.is_open() && on_proc(proc.get()) && link_text(joined(root, "self")) == pid;
}

bool same_file(const std::string& first, const std::string& second) {
  struct stat one {};
  struct stat other {};
  return ::stat(first.c_str(), &one) == 0 && ::stat(second.c_str(), &other) == 0 &&
         one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Where the index name leads.
struct NameEnd {
  enum class Kind {
    none,        // nowhere a file can be written: a missing directory, a loop, a refused link
    path,        // `path`, a file or a new name, named without symbolic links
    descriptor,  // this process's own open `descriptor`
    proc_link,   // `path`, a link of /proc that stands for another process's descriptor
  };
  Kind kind = Kind::none;
  std::string path;
  int descriptor = -1;
};

// Walks `name` component by component and follows each symbolic link on
// the way where link_may_be_followed allows it, a relative one from the
// directory that holds it. A link of /proc that stands for an open file
// rather than a name (a pipe, a deleted file) ends the walk as the last
// component; on the way it is followed only when its text names the same
// directory.
NameEnd follow_name(const char* name) {
  NameEnd end;
  std::string dir = name[0] == '/' ? "/" : "";
  std::deque<std::string> pending;
  for (std::string& part : components(name)) pending.push_back(std::move(part));
  int hops = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    if (part.empty() || part == "." || part == "..") {
      if (last) return end;  // a directory
      if (part == "..") go_up(dir);
      continue;
    }
    const std::string path = joined(dir, part);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT && last) {
        end.kind = NameEnd::Kind::path;
        end.path = path;
      }
      return end;
    }
    if (!S_ISLNK(info.st_mode)) {
      if (last) {
        end.kind = NameEnd::Kind::path;
        end.path = path;
        return end;
      }
      if (!S_ISDIR(info.st_mode)) return end;
      dir = path;
      continue;
    }
    if (++hops > MAX_LINK_HOPS) return end;
    const UniqueFd holder = open_directory(dir);
    struct stat holder_info {};
    if (!holder.is_open() || ::fstat(holder.get(), &holder_info) != 0 ||
        !link_may_be_followed(info.st_uid, holder_info.st_uid, holder_info.st_mode, ::geteuid())) {
      return end;
    }
    const bool in_proc = on_proc(holder.get());
    if (in_proc && last) {
      end.path = path;
      if (own_descriptor_directory(dir) && all_digits(part) && part.size() < 10) {
        end.kind = NameEnd::Kind::descriptor;
        end.descriptor = std::stoi(part);
      } else {
        end.kind = NameEnd::Kind::proc_link;
      }
      return end;
    }
    const std::string text = link_text(path);
    if (text.empty()) return end;
    if (in_proc && !same_file(path, text[0] == '/' ? text : joined(dir, text))) return end;
    if (text[0] == '/') dir = "/";
    std::vector<std::string> parts = components(text);
    pending.insert(pending.begin(), std::make_move_iterator(parts.begin()),
                   std::make_move_iterator(parts.end()));
  }
  return end;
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

// Opens `name` itself, emptied; `follow` false refuses a symbolic link in
// its last component, which a name walked by follow_name no longer has.
IndexFile open_in_place(const std::string& name, bool follow = false) {
  IndexFile file;
  file.fd.reset(::open(name.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW),
                       NEW_FILE_MODE));
  file.target = name;
  return file;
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

bool link_may_be_followed(uid_t link_owner, uid_t directory_owner, mode_t directory_mode,
                          uid_t user) {
  const bool sticky_and_open = (directory_mode & S_ISVTX) != 0 && (directory_mode & S_IWOTH) != 0;
  return link_owner == user || !sticky_and_open || link_owner == directory_owner;
}

TemporaryName& TemporaryName::operator=(TemporaryName&& other) noexcept {
  if (this != &other) {
    remove_name(*this);
    path = std::exchange(other.path, {});
  }
  return *this;
}

TemporaryName::~TemporaryName() { remove_name(*this); }

IndexFile open_index_file(const char* name, bool unnamed_allowed) {
  const NameEnd end = follow_name(name);
  switch (end.kind) {
    case NameEnd::Kind::none:
      return IndexFile{};
    case NameEnd::Kind::descriptor:
      return open_own_descriptor(end.path, end.descriptor);
    case NameEnd::Kind::proc_link:
      return open_in_place(end.path, true);
    case NameEnd::Kind::path:
      break;
  }
  const std::string& target = end.path;
  struct stat earlier {};
  bool replaces = false;
  if (::lstat(target.c_str(), &earlier) == 0) {
    // A file the user may not write stays protected: opening it fails.
    if (!S_ISREG(earlier.st_mode) || earlier.st_nlink > 1 || ::access(target.c_str(), W_OK) != 0) {
      return open_in_place(target);
    }
    replaces = true;
  } else if (errno != ENOENT) {
    return open_in_place(target);
  }

  IndexFile file = open_replacement(target, unnamed_allowed);
  if (!file.fd.is_open()) {
    if (replaces && (errno == EACCES || errno == EPERM)) return open_in_place(target);
    return file;
  }
  if (replaces) {
    struct stat made {};
    if (::fstat(file.fd.get(), &made) != 0) return IndexFile{};
    if ((made.st_uid != earlier.st_uid || made.st_gid != earlier.st_gid) &&
        ::fchown(file.fd.get(), earlier.st_uid, earlier.st_gid) != 0) {
      discard_index_file(file);
      return open_in_place(target);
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
