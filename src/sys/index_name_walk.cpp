#include "sys/index_name_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

namespace locatrix {
namespace {

// Symbolic links followed on the way to the index file; one more is taken
// for a loop, as the kernel does.
constexpr int MAX_LINK_HOPS = 40;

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

// The text of the symbolic link `name` in `dir`; empty when it cannot be
// read.
std::string link_text(int dir, const char* name) {
  std::string text(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(dir, name, text.data(), text.size());
  if (n <= 0 || n >= PATH_MAX) return {};
  text.resize(static_cast<std::size_t>(n));
  return text;
}

bool on_proc(int fd) {
  struct statfs info {};
  return ::fstatfs(fd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// The directory `name` in `dir`, not through a symbolic link; none when
// it is no directory or cannot be looked up.
UniqueFd open_directory(int dir, const char* name) {
  return UniqueFd(::openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
  const UniqueFd proc = open_directory(AT_FDCWD, root.c_str());
  return proc.is_open() && on_proc(proc.get()) && link_text(proc.get(), "self") == pid;
}

// Whether `first` and `second`, each in `dir` unless absolute, name the
// same file, links followed.
bool same_file(int dir, const std::string& first, const std::string& second) {
  struct stat one {};
  struct stat other {};
  return ::fstatat(dir, first.c_str(), &one, 0) == 0 &&
         ::fstatat(dir, second.c_str(), &other, 0) == 0 && one.st_dev == other.st_dev &&
         one.st_ino == other.st_ino;
}

// Ends the walk at `base` in `directory`, `path` as text.
IndexName ends_at(IndexName::Kind kind, UniqueFd directory, const std::string& base,
                  const std::string& path) {
  IndexName end;
  end.kind = kind;
  end.directory = std::move(directory);
  end.base = base;
  end.path = path;
  return end;
}

}  // namespace

bool link_may_be_followed(uid_t link_owner, uid_t directory_owner, mode_t directory_mode,
                          uid_t user) {
  const bool sticky_and_open = (directory_mode & S_ISVTX) != 0 && (directory_mode & S_IWOTH) != 0;
  return link_owner == user || !sticky_and_open || link_owner == directory_owner;
}

// A link of /proc that stands for an open file rather than a name (a
// pipe, a deleted file) ends the walk as the last component; on the way it
// is followed only when its text names the same directory.
IndexName walk_index_name(const char* name) {
  const bool absolute = name[0] == '/';
  std::string dir_path = absolute ? "/" : "";
  UniqueFd dir = open_directory(AT_FDCWD, absolute ? "/" : ".");
  if (!dir.is_open()) return {};
  std::deque<std::string> pending;
  for (std::string& part : components(name)) pending.push_back(std::move(part));
  int hops = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    if (part.empty() || part == "." || part == "..") {
      if (last) return {};  // a directory
      if (part == "..") {
        dir = open_directory(dir.get(), "..");
        if (!dir.is_open()) return {};
        go_up(dir_path);
      }
      continue;
    }
    const std::string path = joined(dir_path, part);
    struct stat info {};
    if (::fstatat(dir.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && last)
        return ends_at(IndexName::Kind::entry, std::move(dir), part, path);
      return {};
    }
    if (!S_ISLNK(info.st_mode)) {
      if (last) return ends_at(IndexName::Kind::entry, std::move(dir), part, path);
      if (!S_ISDIR(info.st_mode)) return {};
      // Refused when it is no longer the directory just looked at.
      dir = open_directory(dir.get(), part.c_str());
      if (!dir.is_open()) return {};
      dir_path = path;
      continue;
    }
    if (++hops > MAX_LINK_HOPS) return {};
    struct stat holder {};
    if (::fstat(dir.get(), &holder) != 0 ||
        !link_may_be_followed(info.st_uid, holder.st_uid, holder.st_mode, ::geteuid())) {
      return {};
    }
    const bool in_proc = on_proc(dir.get());
    if (in_proc && last) {
      if (own_descriptor_directory(dir_path) && all_digits(part) && part.size() < 10) {
        IndexName end = ends_at(IndexName::Kind::descriptor, UniqueFd(), part, path);
        end.descriptor = std::stoi(part);
        return end;
      }
      return ends_at(IndexName::Kind::proc_link, std::move(dir), part, path);
    }
    const std::string text = link_text(dir.get(), part.c_str());
    if (text.empty()) return {};
    if (in_proc && !same_file(dir.get(), part, text)) return {};
    if (text[0] == '/') {
      dir = open_directory(AT_FDCWD, "/");
      if (!dir.is_open()) return {};
      dir_path.assign(1, '/');
    }
    std::vector<std::string> parts = components(text);
    pending.insert(pending.begin(), std::make_move_iterator(parts.begin()),
                   std::make_move_iterator(parts.end()));
  }
  return {};
}

}  // namespace locatrix
