// The index file on disk: which names are replaced and which written in
// place, and that a replacement takes the name only when committed.
#include "index/index_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "index/io.h"
#include "test_files.h"

namespace locatrix {
namespace {

using testing::names_in;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

const std::string EARLIER = "Index source: old.txt\r\n";
const std::string NEW_INDEX = "Index source: new.txt\r\n";

ino_t inode_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

mode_t mode_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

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

TEST(CommitIndexFile, FailureLeavesNoTemporary) {
  for (const bool unnamed_allowed : {true, false}) {
    SCOPED_TRACE(unnamed_allowed ? "O_TMPFILE" : "temporary name");
    ScratchDir dir;
    write_file(dir.file("old.idx"), EARLIER);
    IndexFile file = open_index_file(dir.file("old.idx").c_str(), unnamed_allowed);
    ASSERT_GE(file.fd.get(), 0);
    ASSERT_TRUE(write_all(file.fd.get(), NEW_INDEX));
    // The name became a directory meanwhile: the rename fails.
    ASSERT_EQ(::unlink(dir.file("old.idx").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("old.idx").c_str(), 0755), 0);
    EXPECT_FALSE(commit_index_file(file));
    EXPECT_EQ(file.fd.get(), -1);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"old.idx"});
  }
}

TEST(DiscardIndexFile, EarlierIndexStays) {
  for (const bool unnamed_allowed : {true, false}) {
    SCOPED_TRACE(unnamed_allowed ? "O_TMPFILE" : "temporary name");
    ScratchDir dir;
    write_file(dir.file("old.idx"), EARLIER);
    {
      IndexFile file = open_index_file(dir.file("old.idx").c_str(), unnamed_allowed);
      ASSERT_GE(file.fd.get(), 0);
      ASSERT_TRUE(write_all(file.fd.get(), NEW_INDEX));
      IndexFile moved = std::move(file);
      // Destroyed uncommitted.
    }
    EXPECT_EQ(read_file(dir.file("old.idx")), EARLIER);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"old.idx"});
  }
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

}  // namespace
}  // namespace locatrix
