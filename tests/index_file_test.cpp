// The index file on disk: which names are replaced and which written in
// place, and that a replacement takes the name only when committed.
#include "sys/index_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sys/io.h"
#include "test_files.h"

namespace locatrix {
namespace {

using testing::names_in;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

const std::string EARLIER = "Index source: old.txt\r\n";
const std::string NEW_INDEX = "Index source: new.txt\r\n";

using testing::inode_of;
using testing::mode_of;

TEST(OpenIndexFile, ReplacedOrInPlace) {
  struct Case {
    const char* name;
    const char* index;  // in the scratch directory, or absolute
    bool unnamed_allowed;
    IndexPlacement placement;
    const char* target;  // relative to the scratch directory, "" for `index`
  };
  const Case cases[] = {
      {"new name", "new.idx", true, IndexPlacement::unnamed, "new.idx"},
      {"new name, no O_TMPFILE", "new.idx", false, IndexPlacement::named, "new.idx"},
      {"regular file", "old.idx", true, IndexPlacement::unnamed, "old.idx"},
      {"regular file, no O_TMPFILE", "old.idx", false, IndexPlacement::named, "old.idx"},
      {"link to a regular file", "link.idx", true, IndexPlacement::unnamed, "old.idx"},
      {"link to a link", "link2.idx", false, IndexPlacement::named, "old.idx"},
      {"link to a missing file", "dangling.idx", true, IndexPlacement::unnamed, "sub/missing.idx"},
      {"file with two links", "hard.idx", true, IndexPlacement::in_place, ""},
      {"FIFO", "fifo", true, IndexPlacement::in_place, ""},
      {"/dev/null", "/dev/null", true, IndexPlacement::in_place, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("old.idx"), EARLIER);
    write_file(dir.file("hard.idx"), EARLIER);
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(::link(dir.file("hard.idx").c_str(), dir.file("hard2.idx").c_str()), 0);
    ASSERT_EQ(::symlink("old.idx", dir.file("link.idx").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("link.idx").c_str(), dir.file("link2.idx").c_str()), 0);
    ASSERT_EQ(::symlink("sub/missing.idx", dir.file("dangling.idx").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    // A reader, so that opening the FIFO for writing does not wait.
    const int reader = ::open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string index = c.index[0] == '/' ? c.index : dir.file(c.index);
    const std::vector<std::string> before = names_in(dir.path);

    IndexFile file = open_index_file(index.c_str(), c.unnamed_allowed);
    ASSERT_GE(file.fd.get(), 0);
    EXPECT_EQ(file.placement, c.placement);
    EXPECT_EQ(file.target, *c.target == '\0' ? index : dir.file(c.target));
    if (c.placement != IndexPlacement::in_place) {
      EXPECT_EQ(read_file(dir.file("old.idx")), EARLIER);
    }
    if (std::string(c.index) == "hard.idx") {
      EXPECT_EQ(read_file(index), "");  // emptied at once, as before
    }
    discard_index_file(file);
    EXPECT_EQ(names_in(dir.path), before);
    ::close(reader);
  }
}

TEST(CommitIndexFile, NameTakenOnlyWhenCommitted) {
  for (const bool unnamed_allowed : {true, false}) {
    SCOPED_TRACE(unnamed_allowed ? "O_TMPFILE" : "temporary name");
    ScratchDir dir;
    write_file(dir.file("old.idx"), EARLIER);
    ASSERT_EQ(::chmod(dir.file("old.idx").c_str(), 0604), 0);
    const ino_t earlier_inode = inode_of(dir.file("old.idx"));

    IndexFile file = open_index_file(dir.file("old.idx").c_str(), unnamed_allowed);
    ASSERT_GE(file.fd.get(), 0);
    ASSERT_TRUE(write_all(file.fd.get(), NEW_INDEX));
    EXPECT_EQ(read_file(dir.file("old.idx")), EARLIER);
    // A temporary name is hidden and next to the index.
    const std::vector<std::string> during = names_in(dir.path);
    ASSERT_EQ(during.size(), unnamed_allowed ? 1u : 2u);
    if (!unnamed_allowed) {
      EXPECT_TRUE(during[0].starts_with(".old.idx.")) << during[0];
    }

    ASSERT_TRUE(commit_index_file(file));
    EXPECT_EQ(read_file(dir.file("old.idx")), NEW_INDEX);
    EXPECT_NE(inode_of(dir.file("old.idx")), earlier_inode);
    EXPECT_EQ(mode_of(dir.file("old.idx")), 0604u);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"old.idx"});
  }
}

TEST(CommitIndexFile, NewFileModeFollowsTheUmask) {
  for (const bool unnamed_allowed : {true, false}) {
    SCOPED_TRACE(unnamed_allowed ? "O_TMPFILE" : "temporary name");
    ScratchDir dir;
    const mode_t mask = ::umask(027);
    IndexFile file = open_index_file(dir.file("new.idx").c_str(), unnamed_allowed);
    ::umask(mask);
    ASSERT_GE(file.fd.get(), 0);
    ASSERT_TRUE(commit_index_file(file));
    EXPECT_EQ(mode_of(dir.file("new.idx")), 0640u);
  }
}

TEST(CommitIndexFile, OwnerOfTheEarlierFileKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  ScratchDir dir;
  write_file(dir.file("old.idx"), EARLIER);
  ASSERT_EQ(::chown(dir.file("old.idx").c_str(), 65534, 65534), 0);
  IndexFile file = open_index_file(dir.file("old.idx").c_str());
  ASSERT_GE(file.fd.get(), 0);
  EXPECT_EQ(file.placement, IndexPlacement::unnamed);
  ASSERT_TRUE(commit_index_file(file));
  struct stat info {};
  ASSERT_EQ(::stat(dir.file("old.idx").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
}

// However a replacement is given up, the earlier index stays whole and no
// temporary file is left beside it.
TEST(AbandonedReplacement, EarlierIndexStaysAndNoTemporaryIsLeft) {
  struct Case {
    const char* name;
    // Gives up `file`, which replaces old.idx in `dir`.
    std::function<void(IndexFile& file, const ScratchDir& dir)> abandon;
    bool earlier_left = true;  // false: the case took old.idx away itself
  };
  const Case cases[] = {
      {"the rename fails",
       [](IndexFile& file, const ScratchDir& dir) {
         // The name became a directory meanwhile.
         ASSERT_EQ(::unlink(dir.file("old.idx").c_str()), 0);
         ASSERT_EQ(::mkdir(dir.file("old.idx").c_str(), 0755), 0);
         EXPECT_FALSE(commit_index_file(file));
         EXPECT_EQ(file.fd.get(), -1);
       },
       false},
      {"discarded", [](IndexFile& file, const ScratchDir&) { discard_index_file(file); }},
      {"destroyed uncommitted, after a move",
       [](IndexFile& file, const ScratchDir&) { IndexFile moved = std::move(file); }},
  };
  for (const Case& c : cases) {
    for (const bool unnamed_allowed : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (unnamed_allowed ? ", O_TMPFILE" : ", temporary name"));
      ScratchDir dir;
      write_file(dir.file("old.idx"), EARLIER);
      IndexFile file = open_index_file(dir.file("old.idx").c_str(), unnamed_allowed);
      ASSERT_GE(file.fd.get(), 0);
      ASSERT_TRUE(write_all(file.fd.get(), NEW_INDEX));
      c.abandon(file, dir);
      if (c.earlier_left) {
        EXPECT_EQ(read_file(dir.file("old.idx")), EARLIER);
      }
      EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"old.idx"});
    }
  }
}

// An index file given another discards its own replacement first, while
// its directory is still open to remove the temporary name from.
TEST(IndexFile, GivenAnotherDiscardsItsReplacement) {
  ScratchDir dir;
  write_file(dir.file("old.idx"), EARLIER);
  IndexFile file = open_index_file(dir.file("old.idx").c_str(), false);
  ASSERT_TRUE(file.fd.is_open());
  IndexFile other = open_index_file(dir.file("new.idx").c_str(), false);
  ASSERT_TRUE(other.fd.is_open());
  ASSERT_EQ(names_in(dir.path).size(), 3u);
  file = std::move(other);
  ASSERT_TRUE(write_all(file.fd.get(), NEW_INDEX));
  ASSERT_TRUE(commit_index_file(file));
  EXPECT_EQ(read_file(dir.file("old.idx")), EARLIER);
  EXPECT_EQ(read_file(dir.file("new.idx")), NEW_INDEX);
  EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"new.idx", "old.idx"}));
}

extern "C" void remove_and_exit(int /*signal*/) {
  remove_index_temporary();
  ::_exit(3);
}

TEST(RemoveIndexTemporary, FromASignalHandler) {
  ScratchDir dir;
  write_file(dir.file("old.idx"), EARLIER);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An earlier test's commit leaves the interrupts blocked in this
    // process, and the child inherits the mask.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
    std::signal(SIGINT, remove_and_exit);
    IndexFile file = open_index_file(dir.file("old.idx").c_str(), false);
    if (file.fd.get() < 0 || ::write(file.fd.get(), NEW_INDEX.data(), NEW_INDEX.size()) < 0)
      ::_exit(1);
    if (::write(ready[1], "r", 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(names_in(dir.path).size(), 2u);
  ASSERT_EQ(::kill(child, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
  EXPECT_EQ(read_file(dir.file("old.idx")), EARLIER);
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"old.idx"});
}

TEST(LinkMayBeFollowed, OnlyOwnOrTheDirectoryOwnersInStickyWorldWritable) {
  struct Case {
    const char* name;
    uid_t link_owner;
    uid_t directory_owner;
    mode_t directory_mode;
    uid_t user;
    bool followed;
  };
  const Case cases[] = {
      {"another's link, sticky world-writable", 65534, 0, S_IFDIR | 01777, 0, false},
      {"another's link, sticky world-writable, setgid too", 65534, 0, S_IFDIR | 03777, 1000, false},
      {"another's link, mode bits only", 65534, 0, 01777, 0, false},
      {"the user's own link", 1000, 0, S_IFDIR | 01777, 1000, true},
      {"the directory owner's link", 0, 0, S_IFDIR | 01777, 1000, true},
      {"link and directory of the same other user", 65534, 65534, S_IFDIR | 01777, 0, true},
      {"not sticky", 65534, 0, S_IFDIR | 0777, 0, true},
      {"sticky, writable by the group only", 65534, 0, S_IFDIR | 01775, 0, true},
      {"sticky, not writable by others", 65534, 0, S_IFDIR | 01755, 0, true},
      {"world-writable bit without sticky", 65534, 0, S_IFDIR | 0002, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(link_may_be_followed(c.link_owner, c.directory_owner, c.directory_mode, c.user),
              c.followed);
  }
}

TEST(OpenIndexFile, LinksWalkedComponentByComponent) {
  ScratchDir dir;
  write_file(dir.file("old.idx"), EARLIER);
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("sub/deeper").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("sub/deeper", dir.file("up").c_str()), 0);
  ASSERT_EQ(::symlink("sub", dir.file("subl").c_str()), 0);
  ASSERT_EQ(::symlink("deeper/y.idx", dir.file("sub/inner").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("sub").c_str(), dir.file("abs").c_str()), 0);
  ASSERT_EQ(::symlink("loop2", dir.file("loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", dir.file("loop2").c_str()), 0);
  ASSERT_EQ(::symlink("../../old.idx", dir.file("sub/deeper/back").c_str()), 0);
  // c0 -> c1 -> ... -> c40 -> old.idx: 41 links from c0, 40 from c1.
  for (int i = 0; i <= 40; ++i) {
    const std::string next = i == 40 ? "old.idx" : "c" + std::to_string(i + 1);
    ASSERT_EQ(::symlink(next.c_str(), dir.file("c" + std::to_string(i)).c_str()), 0);
  }
  struct Case {
    const char* name;    // in the scratch directory
    const char* target;  // in the scratch directory; nullptr: no file
  };
  const Case cases[] = {
      {"up/../x.idx", "sub/x.idx"},        // ".." of the link's target, not of the name
      {"subl/inner", "sub/deeper/y.idx"},  // a relative link from its own directory
      {"abs/x.idx", "sub/x.idx"},
      {"up/back", "old.idx"},
      {"./sub/./x.idx", "sub/x.idx"},
      {"c1", "old.idx"},
      {"c0", nullptr},  // more links than MAX_LINK_HOPS
      {"loop1", nullptr},
      {"missing/x.idx", nullptr},
      {"old.idx/x.idx", nullptr},
      {"sub/", nullptr},
      {"up/..", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = names_in(dir.path);
    IndexFile file = open_index_file(dir.file(c.name).c_str());
    if (c.target == nullptr) {
      EXPECT_FALSE(file.fd.is_open());
    } else {
      ASSERT_TRUE(file.fd.is_open());
      EXPECT_EQ(file.target, dir.file(c.target));
      EXPECT_NE(file.placement, IndexPlacement::in_place);
    }
    discard_index_file(file);
    EXPECT_EQ(names_in(dir.path), before);
    EXPECT_EQ(read_file(dir.file("old.idx")), EARLIER);
  }
}

TEST(OpenIndexFile, RelativeNameFromTheWorkingDirectory) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("sub/x.idx", dir.file("link").c_str()), 0);
  char working[4096];
  ASSERT_NE(::getcwd(working, sizeof working), nullptr);
  ASSERT_EQ(::chdir(dir.file("sub").c_str()), 0);
  IndexFile file = open_index_file("../link");
  IndexFile parent_name = open_index_file("../sub/../new.idx");
  ASSERT_EQ(::chdir(working), 0);
  ASSERT_TRUE(file.fd.is_open());
  EXPECT_EQ(file.target, "../sub/x.idx");
  ASSERT_TRUE(parent_name.fd.is_open());
  EXPECT_EQ(parent_name.target, "../new.idx");
}

// A directory "d" that holds the earlier index old.idx and a file with two
// links, beside "other", whose files are not the run's to touch. swap()
// does what the owner of d can do while a run is under way: d is renamed
// "moved" and a link to other takes its name.
struct SwappableDirectory : ScratchDir {
  SwappableDirectory() {
    for (const char* sub : {"d", "other"}) {
      if (::mkdir(file(sub).c_str(), 0755) != 0) ADD_FAILURE() << "mkdir " << sub;
    }
    write_file(file("d/old.idx"), EARLIER);
    write_file(file("d/hard.idx"), EARLIER);
    if (::link(file("d/hard.idx").c_str(), file("d/hard2.idx").c_str()) != 0) {
      ADD_FAILURE() << "link";
    }
    write_file(file("other/old.idx"), "not an index\n");
    write_file(file("other/hard.idx"), "not an index either\n");
  }
  void swap() const {
    ASSERT_EQ(::rename(file("d").c_str(), file("moved").c_str()), 0);
    ASSERT_EQ(::symlink("other", file("d").c_str()), 0);
  }
};

// The names in `dir` with their contents.
std::vector<std::pair<std::string, std::string>> contents_of(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : names_in(dir)) {
    std::string path = dir;
    files.emplace_back(name, read_file(path.append("/").append(name)));
  }
  return files;
}

// A directory of the index name swapped for a link to another directory,
// after the walk or before the commit: the index goes to the directory
// that was checked, or nowhere, and the other directory stays as it was;
// a replacement given up leaves no temporary file in either.
TEST(OpenIndexFile, DirectorySwappedForALinkChangesNothingElsewhere) {
  enum class Swap { never, after_walk, before_commit };
  enum class End {
    commit,
    rename_fails,  // the index name in the checked directory became a directory
    interrupted,   // remove_index_temporary, as a signal handler calls it, then a discard
  };
  struct Case {
    const char* name;
    const char* index;  // in d
    bool unnamed_allowed;
    Swap swap;
    End end;
  };
  const Case cases[] = {
      {"not swapped", "x.idx", true, Swap::never, End::commit},
      {"new name, unnamed, after the walk", "x.idx", true, Swap::after_walk, End::commit},
      {"new name, temporary name, after the walk", "x.idx", false, Swap::after_walk, End::commit},
      {"earlier index, unnamed, after the walk", "old.idx", true, Swap::after_walk, End::commit},
      {"earlier index, temporary name, after the walk", "old.idx", false, Swap::after_walk,
       End::commit},
      {"two links, in place, after the walk", "hard.idx", true, Swap::after_walk, End::commit},
      {"new name, unnamed, before the commit", "x.idx", true, Swap::before_commit, End::commit},
      {"earlier index, temporary name, before the commit", "old.idx", false, Swap::before_commit,
       End::commit},
      {"rename fails, unnamed", "old.idx", true, Swap::before_commit, End::rename_fails},
      {"rename fails, temporary name", "old.idx", false, Swap::before_commit, End::rename_fails},
      {"interrupted, temporary name", "old.idx", false, Swap::before_commit, End::interrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwappableDirectory dir;
    const auto others = contents_of(dir.file("other"));
    const std::string index = c.index;
    const std::vector<std::string> names = names_in(dir.file("d"));

    IndexName walked = walk_index_name(dir.file("d/" + index).c_str());
    if (c.swap == Swap::after_walk) dir.swap();
    IndexFile file = open_walked_index_file(std::move(walked), c.unnamed_allowed);
    const bool opened = file.fd.is_open() && write_all(file.fd.get(), NEW_INDEX);
    // A swap after the walk may stop the open; nothing else may.
    if (c.swap != Swap::after_walk) {
      ASSERT_TRUE(opened);
    }
    if (c.swap == Swap::before_commit) dir.swap();
    const std::string checked = dir.file(c.swap == Swap::never ? "d" : "moved");
    std::string checked_index = checked;
    checked_index.append("/").append(index);
    bool committed = false;
    switch (c.end) {
      case End::commit:
        committed = opened && commit_index_file(file);
        break;
      case End::rename_fails:
        ASSERT_EQ(::unlink(checked_index.c_str()), 0);
        ASSERT_EQ(::mkdir(checked_index.c_str(), 0755), 0);
        EXPECT_FALSE(commit_index_file(file));
        break;
      case End::interrupted:
        remove_index_temporary();
        discard_index_file(file);
        break;
    }

    if (c.swap == Swap::never) {
      EXPECT_TRUE(committed);
    }
    EXPECT_EQ(contents_of(dir.file("other")), others);
    std::vector<std::string> top = {"d", "other"};
    if (c.swap != Swap::never) top = {"d", "moved", "other"};
    EXPECT_EQ(names_in(dir.path), top);
    std::vector<std::string> left = names;
    if (committed && index == "x.idx") left = {"hard.idx", "hard2.idx", "old.idx", "x.idx"};
    EXPECT_EQ(names_in(checked), left);
    if (c.end == End::rename_fails) continue;
    bool exists = false;
    const std::string bytes = read_file(checked_index, &exists);
    if (committed) {
      EXPECT_EQ(bytes, NEW_INDEX);
    } else if (index == "x.idx") {
      EXPECT_FALSE(exists);
    } else {
      EXPECT_EQ(bytes, EARLIER);
    }
  }
}

// How the caller's own open file of a case is opened: after "head" at its
// offset, appending, or removed from its directory.
struct CallerFile {
  const char* name;
  int flags;
  bool removed;
};

TEST(OpenIndexFile, OwnDescriptorWrittenThroughADuplicate) {
  std::string own_pid = "/proc/";
  own_pid += std::to_string(::getpid());
  std::string own_task = own_pid;
  own_task.append("/task/").append(std::to_string(::gettid())).append("/fd/");
  own_pid += "/fd/";
  // Where the descriptor's number goes after; "" for a chain of links.
  const std::string forms[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                               own_pid,    own_task,         ""};
  const CallerFile files[] = {
      {"at the offset after head", O_WRONLY, false},
      {"appending", O_WRONLY | O_APPEND, false},
      {"removed", O_RDWR, true},
  };
  for (const CallerFile& f : files) {
    for (const std::string& form : forms) {
      SCOPED_TRACE(std::string(f.name) + ", " + (form.empty() ? "chain of links" : form));
      ScratchDir dir;
      write_file(dir.file("t"), "head");
      UniqueFd caller(::open(dir.file("t").c_str(), f.flags | O_CLOEXEC));
      ASSERT_TRUE(caller.is_open());
      ASSERT_EQ(::lseek(caller.get(), 0, SEEK_END), 4);
      if (f.removed) {
        ASSERT_EQ(::unlink(dir.file("t").c_str()), 0);
      }
      const std::string number = std::to_string(caller.get());
      std::string name = form + number;
      if (form.empty()) {
        ASSERT_EQ(::symlink(("/dev/fd/" + number).c_str(), dir.file("hop").c_str()), 0);
        ASSERT_EQ(::symlink("hop", dir.file("chain").c_str()), 0);
        name = dir.file("chain");
      }
      const std::vector<std::string> before = names_in(dir.path);

      IndexFile file = open_index_file(name.c_str());
      ASSERT_TRUE(file.fd.is_open());
      EXPECT_NE(file.fd.get(), caller.get());
      EXPECT_EQ(file.placement, IndexPlacement::in_place);
      ASSERT_TRUE(write_all(file.fd.get(), NEW_INDEX));
      ASSERT_TRUE(commit_index_file(file));
      // The same open file: its offset moved on for the caller.
      EXPECT_EQ(::lseek(caller.get(), 0, SEEK_CUR), static_cast<off_t>(4 + NEW_INDEX.size()));
      // Read through the descriptor: a removed file has no other name.
      UniqueFd reader(::open(("/proc/self/fd/" + number).c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(reader.is_open());
      std::string bytes(64, '\0');
      const ssize_t n = ::read(reader.get(), bytes.data(), bytes.size());
      ASSERT_GE(n, 0);
      bytes.resize(static_cast<std::size_t>(n));
      EXPECT_EQ(bytes, "head" + NEW_INDEX);
      EXPECT_EQ(names_in(dir.path), before);
    }
  }
}

TEST(OpenIndexFile, OwnPipeAndReadOnlyDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  IndexFile file = open_index_file(("/dev/fd/" + std::to_string(write_end.get())).c_str());
  ASSERT_TRUE(file.fd.is_open());
  ASSERT_TRUE(write_all(file.fd.get(), NEW_INDEX));
  ASSERT_TRUE(commit_index_file(file));
  std::string bytes(64, '\0');
  const ssize_t n = ::read(read_end.get(), bytes.data(), bytes.size());
  ASSERT_GE(n, 0);
  bytes.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(bytes, NEW_INDEX);

  // Open only for reading: nothing to write the index to.
  IndexFile reading = open_index_file(("/dev/fd/" + std::to_string(read_end.get())).c_str());
  EXPECT_FALSE(reading.fd.is_open());
}

}  // namespace
}  // namespace locatrix
