// The built program when a run fails or is cut short, end to end: the
// earlier index stays byte for byte, no temporary file is left beside it,
// and the run ends in its message and exit status, never in a signal of its
// own. Also the index files written in place, and the piped document's
// temporary copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "preloaded_fault.h"
#include "sanitizers.h"
#include "test_files.h"

namespace locatrix {
namespace {

using testing::ChildSetup;
using testing::finish_program;
using testing::names_in;
using testing::read_file;
using testing::RunResult;
using testing::ScratchDir;
using testing::start_program;
using testing::write_file;

const std::string PROGRAM = LOCATRIX_PROGRAM;

// Several case tables below hold their message by reference, so the messages are objects at
// namespace scope that outlive the tables.
const std::string DOCUMENT_NOT_OPENED = "ERROR: TEXT FILE NOT FOUND.  Type LOCATRIX /? for help.";
const std::string INDEX_NOT_WRITTEN =
    "ERROR: INDEX FILE COULD NOT BE WRITTEN.  Type LOCATRIX /? for help.";
const std::string SAME_AS_DOCUMENT = "Source filename and Index filename must be different!\r\n";
const std::string NONE;

// The index an earlier run left, which a failed run must not cost.
const std::string EARLIER =
    "Index source: doc.txt\r\nCompiled on:  03/15/94  09:05:07\r\n\r\n\r\n\r\ncat:\r\n   1";

// Set on the child process only, through ChildSetup::limits, so the test's own files may be
// larger.
constexpr rlim_t FILE_SIZE_LIMIT = rlim_t{16} * 1024;

// "cat" on every line: an index of well over FILE_SIZE_LIMIT bytes.
std::string cat_lines() {
  // 8000 lines of 4 bytes make 32000 bytes, so the temporary copy of a piped document passes the
  // limit of 16384 bytes as well as the index does.
  std::string document;
  for (int line = 0; line < 8000; ++line) document += "cat\n";
  return document;
}

// A scratch directory with doc.txt, words.txt and the earlier index old.idx,
// open to an unprivileged run.
struct Workspace : ScratchDir {
  explicit Workspace(const std::string& document = "cat\n", const std::string& words = "cat\n") {
    write_file(file("doc.txt"), document);
    write_file(file("words.txt"), words);
    write_file(file("old.idx"), EARLIER);
    ::chmod(path.c_str(), 0777);
    // The umask does not apply to chmod, so a run without privileges can open these files and
    // create others in the directory, whatever umask the tests run under.
    for (const char* name : {"doc.txt", "words.txt", "old.idx"}) {
      ::chmod(file(name).c_str(), 0666);
    }
  }
  // Each call gives a new setup with only the working directory filled in, which is why the tests
  // can pass relative names such as doc.txt. What one case adds to its setup does not reach the
  // next case.
  ChildSetup setup() const {
    ChildSetup child;
    child.dir = path;
    return child;
  }
};

// What a failed run must leave: the earlier index as it was and no other
// file than those there before.
void expect_left_as_before(const Workspace& work, const std::vector<std::string>& names) {
  // Both checks are needed: the first catches an index that was cut short or overwritten, the
  // second a temporary file left under some other name.
  EXPECT_EQ(read_file(work.file("old.idx")), EARLIER);
  EXPECT_EQ(names_in(work.path), names);
}

// For runs that need nothing done to them on the way. Tests that send a signal or change files
// during the run call start_program and finish_program themselves.
RunResult run(const std::vector<std::string>& arguments, const ChildSetup& setup) {
  return finish_program(start_program(PROGRAM, arguments, setup));
}

// The index without its second line, the time stamp.
std::string without_stamp(const std::string& index) {
  // Cuts from after the first line feed up to and including the second, so "A\nB\nC" becomes
  // "A\nC". With no line feed at all, `first` is npos, `first + 1` wraps to 0, the second search
  // fails too, and the text comes back unchanged, as it does with a single line feed.
  const std::size_t first = index.find('\n');
  const std::size_t second = index.find('\n', first + 1);
  return second == std::string::npos ? index
                                     : index.substr(0, first + 1) + index.substr(second + 1);
}

// Each case makes the run fail for a different reason and then asks for the same outcome: exit
// status 1, no signal, the expected output and an untouched directory.
TEST(FailedRun, EarlierIndexStays) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool piped_document;
    // Pairs of a resource and its limit in the child.
    std::vector<std::pair<int, rlim_t>> limits;
    bool stdout_closed;
    bool unprivileged;
    const std::string& message;
  };
  const Case cases[] = {
      {"file size limit, index",
       {"doc.txt", "words.txt", "old.idx"},
       false,
       {{RLIMIT_FSIZE, FILE_SIZE_LIMIT}},
       false,
       false,
       INDEX_NOT_WRITTEN},
      {"file size limit, copy of a piped document",
       {"/dev/stdin", "words.txt", "old.idx"},
       true,
       {{RLIMIT_FSIZE, FILE_SIZE_LIMIT}},
       false,
       false,
       DOCUMENT_NOT_OPENED},
      {"index read-only",
       {"doc.txt", "words.txt", "ro.idx"},
       false,
       {},
       false,
       true,
       INDEX_NOT_WRITTEN},
      {"refusal, standard output a closed pipe",
       {"doc.txt", "words.txt", "doc.txt"},
       false,
       {},
       true,
       false,
       NONE},
      {"write failure, standard output a closed pipe",
       {"doc.txt", "words.txt", "old.idx"},
       false,
       {{RLIMIT_FSIZE, FILE_SIZE_LIMIT}},
       true,
       false,
       NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work(cat_lines());
    // The file is made in every case, but only the "index read-only" case names it. Its directory
    // is open to new files, so renaming a new file over it would be possible; the case expects the
    // run to respect the file's own mode and refuse. That case runs without privileges because
    // root is not held back by mode 0444.
    write_file(work.file("ro.idx"), EARLIER);
    ASSERT_EQ(::chmod(work.file("ro.idx").c_str(), 0444), 0);
    // Listed after the last file is made, so that any further name found after the run comes from
    // the program.
    const std::vector<std::string> before = names_in(work.path);
    ChildSetup setup = work.setup();
    setup.stdin_piped = c.piped_document;
    setup.stdin_bytes = cat_lines();
    setup.limits = c.limits;
    setup.stdout_closed_pipe = c.stdout_closed;
    setup.unprivileged = c.unprivileged;
    const RunResult result = run(c.arguments, setup);
    // By default a write past RLIMIT_FSIZE raises SIGXFSZ and a write to a closed pipe raises
    // SIGPIPE, and both end the process. A signal of 0 with status 1 shows that the program takes
    // them as ordinary write errors.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, c.message);
    expect_left_as_before(work, before);
    EXPECT_EQ(read_file(work.file("ro.idx")), EARLIER);
  }
}

// Random lower-case words: a document and a words file that keep the
// program busy for a while, its index file open.
struct BusyInput {
  std::string document;
  std::string words;
};

const BusyInput& busy_input() {
  // Built on the first call and shared by the tests after that. The seed is fixed and the output
  // of mt19937 is set by the standard, so each run of the tests gets the same words.
  static const BusyInput input = [] {
    std::mt19937 random(7);
    const auto word = [&](std::size_t length) {
      std::string text(length, 'a');
      for (char& c : text) c = static_cast<char>('a' + random() % 26);
      return text;
    };
    BusyInput made;
    // 400000 lines of ten words, each word 5 letters and one separator, make 24,000,000 bytes.
    for (int line = 0; line < 400000; ++line) {
      for (int i = 0; i < 10; ++i) made.document += word(5) + (i < 9 ? " " : "\n");
    }
    // 100000 lines of 8 bytes make 800,000 bytes. A listed word has 7 letters and a document word
    // 5, so no listed word can equal one of the document.
    for (int i = 0; i < 100000; ++i) made.words += word(7) + "\n";
    return made;
  }();
  return input;
}

// True once `pid` has a file open in `dir` other than the inputs there: its
// index file.
bool has_index_open(pid_t pid, const std::string& dir) {
  // Each entry of this directory is a symbolic link named after a descriptor number and pointing
  // to the open file.
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  bool found = false;
  for (const std::string& name : names_in(fds)) {
    char link[4096];
    std::string fd = fds;
    fd.append("/").append(name);
    // readlink writes no terminating null, so the string is built from the returned length. A
    // descriptor closed between the listing and this call gives -1 and is skipped.
    const ssize_t n = ::readlink(fd.c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    const std::string target(link, static_cast<std::size_t>(n));
    // The slash after `dir` keeps a sibling such as /tmp/ab from matching /tmp/a. Any name besides
    // the two inputs counts, because the index may be written under a temporary name or none
    // before it is put in place.
    if (target.starts_with(dir + "/") && target != dir + "/doc.txt" &&
        target != dir + "/words.txt") {
      found = true;
    }
  }
  return found;
}

// Bytes `pid` has read so far, pread and all its threads included.
std::size_t bytes_read(pid_t pid) {
  // The file holds lines of a name and a number, such as "rchar: 1234", which the loop reads in
  // pairs. It counts what read calls returned, so data already in the page cache is included.
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string field;
  std::size_t value = 0;
  while (io >> field >> value) {
    if (field == "rchar:") return value;
  }
  // When the file cannot be read or lacks the field, 0 keeps wait_until_scanning waiting.
  return 0;
}

// Waits, a minute at most, until `pid` runs over busy_input() in `dir`
// with its index file open and the scan of the document begun.
void wait_until_scanning(pid_t pid, const std::string& dir) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // 800,000 bytes of words plus 1,048,576 make 1,848,576. Reading the words file once cannot reach
  // that, so the document must have been begun, and most of its 24 MB is still to come.
  const std::size_t scanning = busy_input().words.size() + (std::size_t{1} << 20);
  // Running out of time is not reported here. The caller goes on to its signal or file change, and
  // its own checks on the result decide.
  while (!(has_index_open(pid, dir) && bytes_read(pid) > scanning) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

using testing::SANITIZED;
using testing::THREAD_SANITIZED;

// Ends the program by a signal in the middle of its work. Three of the signals can be handled, and
// for them the program is expected to report the unwritten index and exit with 1.
TEST(InterruptedRun, EarlierIndexStays) {
  struct Case {
    int signal;
    int exit_status;  // -1: ended by the signal
    const std::string& message;
  };
  // SIGKILL cannot be handled, so the program gets no chance to tidy up. That case holds only if
  // the unfinished index has no name of its own in the directory at that moment.
  const Case cases[] = {
      {SIGKILL, -1, NONE},
      {SIGINT, 1, INDEX_NOT_WRITTEN},
      {SIGTERM, 1, INDEX_NOT_WRITTEN},
      {SIGHUP, 1, INDEX_NOT_WRITTEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    Workspace work(busy_input().document, busy_input().words);
    const std::vector<std::string> before = names_in(work.path);
    ChildSetup setup = work.setup();
    if (THREAD_SANITIZED) {
      // A signal ends the run from its handler while the scan threads are
      // still at work; they are never joined, which is no leak here.
      const char* options = std::getenv("TSAN_OPTIONS");
      // Options already in the environment are kept in front, with a colon between them and the
      // added one.
      setup.environment.emplace_back(
          "TSAN_OPTIONS",
          std::string(options == nullptr ? "" : options) + ":report_thread_leaks=0");
    }
    const testing::StartedProgram started =
        start_program(PROGRAM, {"doc.txt", "words.txt", "old.idx"}, setup);
    wait_until_scanning(started.pid, work.path);
    // finish_program has not yet waited for the child, so even a child that has ended keeps its
    // pid and kill still returns 0. The check on exit status 0 below is what notices that the
    // signal came too late.
    ASSERT_EQ(::kill(started.pid, c.signal), 0);
    const RunResult result = finish_program(started);
    ASSERT_NE(result.exit_status, 0) << "the run ended before the signal; make the input larger";
    EXPECT_EQ(result.exit_status, c.exit_status);
    // A killed run gives exit status -1 and the signal's number; a run that handled its signal
    // gives status 1 and signal 0.
    EXPECT_EQ(result.signal, c.exit_status == -1 ? c.signal : 0);
    EXPECT_EQ(result.out, c.message);
    expect_left_as_before(work, before);
  }
}

// Under a limit on address space the program may finish or give up, but it must do one of the two
// in full: the same index as without the limit, or the message with the earlier index kept.
TEST(MemoryLimit, CorrectIndexOrTheMessage) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers need more address space than any such limit";
  const BusyInput& input = busy_input();
  // 600000 bytes are exactly 10000 lines of 60 bytes, so the cut falls at the end of a line.
  const std::string document = input.document.substr(0, 600000);
  Workspace reference(document, input.words);
  // The reference run has no limit. It must succeed, or there would be nothing to compare the
  // limited runs with.
  ASSERT_EQ(run({"doc.txt", "words.txt", "new.idx"}, reference.setup()).exit_status, 0);
  const std::string expected = without_stamp(read_file(reference.file("new.idx")));
  struct Case {
    rlim_t address_space_kib;
    // When false, either outcome is accepted, since how far the program gets in so little memory
    // depends on the system's libraries.
    bool must_complete;
  };
  // 60000 KiB is less than the budget alone would take with these words;
  // 7000 KiB is about the least the program and its libraries load in.
  const Case cases[] = {{7000, false},  {8000, false}, {12000, false},
                        {24000, false}, {60000, true}, {100000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.address_space_kib) + " KiB");
    Workspace work(document, input.words);
    const std::vector<std::string> before = names_in(work.path);
    ChildSetup setup = work.setup();
    // RLIMIT_AS is given in bytes: 7000 KiB is 7,168,000.
    setup.limits = {{RLIMIT_AS, c.address_space_kib * 1024}};
    const RunResult result = run({"doc.txt", "words.txt", "old.idx"}, setup);
    // An allocation failure that nobody caught would end in abort and show up here as SIGABRT.
    EXPECT_EQ(result.signal, 0);
    if (c.must_complete) {
      EXPECT_EQ(result.exit_status, 0);
    }
    if (result.exit_status == 0) {
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(without_stamp(read_file(work.file("old.idx"))), expected);
      EXPECT_EQ(names_in(work.path), before);
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out, INDEX_NOT_WRITTEN);
      expect_left_as_before(work, before);
    }
  }
}

using testing::inode_of;
using testing::mode_of;

// The part of the index that does not depend on the document's name. The piped document's test
// puts its own first line before it.
const std::string NEW_ENTRIES = "\r\n\r\ncat:\r\n   1";

// The new index, written for doc.txt, without its stamp.
const std::string NEW_INDEX = "Index source: doc.txt\r\n\r\n" + NEW_ENTRIES;

// Checks by inode whether the run put a new file under the name or wrote into the existing one,
// and that the mode, the directory's names and any links survive either way.
TEST(IndexFile, ReplacedWithItsModeOrWrittenInPlace) {
  struct Case {
    const char* name;
    const char* index;
    bool replaced;  // a new inode under the name
    bool unprivileged;
  };
  const Case cases[] = {
      {"mode 0604 kept", "old.idx", true, false},
      {"symbolic link kept, its target replaced", "link.idx", true, false},
      {"two hard links: written in place", "old.idx", false, false},
      {"directory closed to new files: written in place", "locked/old.idx", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work;
    // An unusual mode, so a replacement made with default permissions would be noticed.
    ASSERT_EQ(::chmod(work.file("old.idx").c_str(), 0604), 0);
    ASSERT_EQ(::symlink("old.idx", work.file("link.idx").c_str()), 0);
    ASSERT_EQ(::mkdir(work.file("locked").c_str(), 0777), 0);
    // The file must be made before the directory is closed. With the directory at 0555 and the
    // file at 0666, a run without privileges can write into the file but cannot create or rename
    // anything beside it, so writing in place is all that is left.
    write_file(work.file("locked/old.idx"), EARLIER);
    ASSERT_EQ(::chmod(work.file("locked/old.idx").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(work.file("locked").c_str(), 0555), 0);
    // The case is recognised by the start of its name, so a new wording of the name must be
    // carried over here.
    const bool hard_linked = std::string(c.name).starts_with("two hard links");
    if (hard_linked) {
      ASSERT_EQ(::link(work.file("old.idx").c_str(), work.file("hard.idx").c_str()), 0);
    }
    // The file the index name leads to, whose inode and mode are compared; only link.idx differs
    // from the name given.
    const std::string target = std::string(c.index) == "link.idx" ? "old.idx" : c.index;
    const ino_t earlier_inode = inode_of(work.file(target));
    const mode_t earlier_mode = mode_of(work.file(target));
    const std::vector<std::string> before = names_in(work.path);

    ChildSetup setup = work.setup();
    setup.unprivileged = c.unprivileged;
    const RunResult result = run({"doc.txt", "words.txt", c.index}, setup);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(without_stamp(read_file(work.file(target))), NEW_INDEX);
    EXPECT_EQ(inode_of(work.file(target)) != earlier_inode, c.replaced);
    EXPECT_EQ(mode_of(work.file(target)), earlier_mode);
    EXPECT_EQ(names_in(work.path), before);
    // lstat looks at the link itself. Had the run renamed its new file over link.idx, a regular
    // file would be found here.
    struct stat link {};
    ASSERT_EQ(::lstat(work.file("link.idx").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    if (hard_linked) {
      // The second name shows the new index only if the shared inode was written. A replacement
      // would leave hard.idx with the earlier index.
      EXPECT_EQ(without_stamp(read_file(work.file("hard.idx"))), NEW_INDEX);
    }
  }
}

TEST(IndexFile, StandardOutputAndFifoAsToday) {
  Workspace work;
  ChildSetup setup = work.setup();
  RunResult result = run({"doc.txt", "words.txt", "/dev/stdout"}, setup);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(without_stamp(result.out), NEW_INDEX);

  ASSERT_EQ(::mkfifo(work.file("fifo").c_str(), 0666), 0);
  std::string from_fifo;
  // Opening a FIFO for writing waits until a reader opens it, so the reader needs its own thread,
  // started before the program runs.
  std::thread reader([&] { from_fifo = read_file(work.file("fifo")); });
  result = run({"doc.txt", "words.txt", "fifo"}, setup);
  // The join must come before from_fifo is looked at, since the other thread writes it.
  reader.join();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(without_stamp(from_fifo), NEW_INDEX);

  // Standard output a closed pipe: the index cannot be written.
  setup.stdout_closed_pipe = true;
  // No output can be checked here, as there is nobody to read it; only an orderly exit with 1
  // instead of SIGPIPE is asked for.
  result = run({"doc.txt", "words.txt", "/dev/stdout"}, setup);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 1);
}

// Each case names a TMPDIR in which no file can be created, and the run must still succeed and
// leave nothing behind.
TEST(PipedDocument, UnusableTmpdirFallsBackToTmp) {
  struct Case {
    const char* name;
    const char* tmpdir;  // relative to the workspace unless absolute
    bool unprivileged;
  };
  const Case cases[] = {
      {"missing", "missing", false},
      {"a regular file", "doc.txt", false},
      {"read-only directory", "locked", true},
      {"read-only file system", "/proc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work;
    // Mode 0555 holds back only a user without privileges, hence the flag in that case. The umask
    // cannot take away write permission that is not there.
    ASSERT_EQ(::mkdir(work.file("locked").c_str(), 0555), 0);
    const std::vector<std::string> before = names_in(work.path);
    ChildSetup setup = work.setup();
    setup.stdin_piped = true;
    setup.stdin_bytes = "cat\n";
    setup.unprivileged = c.unprivileged;
    // Names without a leading slash are made absolute in the workspace, so "locked" becomes the
    // directory made above, while /proc is passed as it is.
    setup.environment = {{"TMPDIR", c.tmpdir[0] == '/' ? c.tmpdir : work.file(c.tmpdir)}};
    const RunResult result = run({"/dev/stdin", "words.txt", "old.idx"}, setup);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(without_stamp(read_file(work.file("old.idx"))),
              "Index source: /dev/stdin\r\n\r\n" + NEW_ENTRIES);
    EXPECT_EQ(names_in(work.path), before);
    EXPECT_EQ(names_in(work.file("locked")), std::vector<std::string>{});
  }
}

// Changes the document while the program is reading it. The run must notice, name the document on
// standard error and leave the earlier index, not finish with an index of half-old text.
TEST(ChangedDocument, EndsTheRunAndTheEarlierIndexStays) {
  struct Case {
    const char* name;
    std::string document;  // its name as typed
    std::function<void(const std::string& path)> change;
    // Control bytes are expected as octal escapes, byte 1b as \033 and 07 as \007, and a backslash
    // is doubled, so that a real backslash in a name can be told from an escape.
    std::string message;  // on standard error
  };
  const auto truncated = [](const std::string& path) { ::truncate(path.c_str(), 0); };
  const Case cases[] = {
      {"truncated", "doc.txt", truncated, "locatrix: doc.txt changed while it was read\n"},
      {"rewritten", "doc.txt", [](const std::string& path) { write_file(path, "cat\n"); },
       "locatrix: doc.txt changed while it was read\n"},
      // A name that would clear the screen and set the title is shown
      // escaped; the line feed in it too.
      {"name with escapes", "\x1b[2J\x1b]0;x\x07\nd\\oc", truncated,
       "locatrix: \\033[2J\\033]0;x\\007\\nd\\\\oc changed while it was read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work(busy_input().document, busy_input().words);
    // Workspace makes the document as doc.txt, and the rename gives it the case's name. For the
    // cases that keep doc.txt, renaming a file to its own name succeeds and does nothing.
    ASSERT_EQ(::rename(work.file("doc.txt").c_str(), work.file(c.document).c_str()), 0);
    const std::vector<std::string> before = names_in(work.path);
    // Standard error goes to a file in a second directory, so that it does not appear among the
    // workspace's names.
    ScratchDir elsewhere;
    ChildSetup setup = work.setup();
    setup.shell_redirect = "2>" + elsewhere.file("err");
    const testing::StartedProgram started =
        start_program(PROGRAM, {c.document, "words.txt", "old.idx"}, setup);
    wait_until_scanning(started.pid, work.path);
    // The change must wait until the scan has begun: made earlier, the program would simply index
    // the changed file.
    c.change(work.file(c.document));
    const RunResult result = finish_program(started);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, INDEX_NOT_WRITTEN);
    EXPECT_EQ(read_file(elsewhere.file("err")), c.message);
    EXPECT_EQ(read_file(work.file("old.idx")), EARLIER);
    EXPECT_EQ(names_in(work.path), before);
  }
}

// Numbered lines, `lines` of them, each "line NNNNNN" and `rest`, every
// `step`-th number only.
std::string numbered_lines(int lines, int step, const char* rest) {
  std::string text;
  char line[64];
  // `lines` bounds the numbers and not the count: with 90000 and a step of 4 there are 22500
  // lines, and at 12 bytes each they make 270,000 bytes.
  for (int i = 0; i < lines; i += step) {
    // Six padded digits keep the lines equally long. A line of the document takes 28 bytes of the
    // 64, and snprintf would cut a longer one.
    std::snprintf(line, sizeof line, "line %06d%s\n", i, rest);
    text += line;
  }
  return text;
}

// The inputs of the runs whose reads fail: a document of 2.5 MB, some 40
// reads by one thread and 16 chunks cut by 15 reads for four; a few words,
// and words enough (270 KB) to be read ahead on a thread of their own.
struct ReadInputs {
  std::string document = numbered_lines(90000, 1, " of the document");
  // Hits near the start, the middle and the end of the document and one word without any, so an
  // index that lost a stretch of text around one of them would differ.
  std::string few_words = "line 000001\nline 045000\nline 089999\nabsent\n";
  std::string many_words = numbered_lines(90000, 4, "");
};

const ReadInputs& read_inputs() {
  // Made on first use and then shared by the cases, as none of them changes it.
  static const ReadInputs inputs;
  return inputs;
}

// The library that is preloaded into the program and makes the chosen read fail, told through
// environment variables which file, which read and which error.
const std::string READ_FAULT = LOCATRIX_READ_FAULT;

TEST(FailedRead, EndsTheRunAndTheEarlierIndexStays) {
  // The file whose read fails; the other one is read as it is.
  enum class Failing { document, piped_document, words };
  using enum Failing;
  struct Case {
    const char* name;
    Failing failing;
    const char* threads;
    // A read's number counted from 1, or "end" for the last one.
    const char* at;  // LOCATRIX_TEST_FAIL_READ_AT
    int error;       // EINTR: the read is made again and the run succeeds
    // Extra arguments separated by blanks, split before the run.
    std::string switches;
  };
  const Case cases[] = {
      {"document, one thread, first read", document, "1", "1", EIO, ""},
      {"document, one thread, a middle read", document, "1", "20", EIO, ""},
      {"document, one thread, last read", document, "1", "end", EIO, ""},
      {"document, four threads, first read (cutting chunks)", document, "4", "1", EIO, ""},
      {"document, four threads, a middle read (scanning)", document, "4", "20", EIO, ""},
      {"document, four threads, last read", document, "4", "end", EIO, ""},
      {"document, four threads, whole words", document, "4", "20", EIO, "/w"},
      {"document, four threads, whole lines, last read", document, "4", "end", EIO, "/l"},
      {"document, four threads, joined lines", document, "4", "20", EIO, "/l /j"},
      {"document, four threads, pages left out, an early read", document, "4", "30", EIO, "/x:2"},
      {"document, four threads, pages left out, a later read", document, "4", "60", EIO,
       "/p /x:1-2"},
      {"document, four threads, pages left out, a middle read", document, "4", "20", EIO, "/x:2"},
      {"interrupted: document, four threads, pages left out", document, "4", "30", EINTR, "/x:2"},
      {"document, one thread, running heads, first read (finding them)", document, "1", "1", EIO,
       "/h"},
      {"document, one thread, running heads, last read", document, "1", "end", EIO, "/h /l"},
      {"document, four threads, running heads, a middle read", document, "4", "12", EIO,
       "/p /h /j"},
      {"interrupted: document, one thread, running heads", document, "1", "1", EINTR, "/h"},
      {"interrupted: document, four threads, running heads", document, "4", "12", EINTR, "/h /j"},
      {"words, one thread, first read", words, "1", "1", EIO, ""},
      {"words, one thread, a middle read", words, "1", "3", EIO, ""},
      {"words, one thread, last read", words, "1", "end", EIO, ""},
      {"words, whole lines, a middle read", words, "1", "3", EIO, "/l"},
      {"words, reader thread, first read", words, "4", "1", EIO, ""},
      {"words, reader thread, a middle read", words, "4", "3", EIO, ""},
      {"words, reader thread, last read", words, "4", "end", EIO, ""},
      {"piped document, first read", piped_document, "1", "1", EIO, ""},
      {"piped document, a middle read", piped_document, "4", "2", EIO, ""},
      {"piped document, last read", piped_document, "1", "end", EIO, ""},
      {"interrupted: document, one thread, last read", document, "1", "end", EINTR, ""},
      {"interrupted: document, four threads, first read", document, "4", "1", EINTR, ""},
      {"interrupted: document, four threads, a middle read", document, "4", "20", EINTR, ""},
      {"interrupted: words, reader thread", words, "4", "3", EINTR, ""},
      {"interrupted: words, whole lines", words, "1", "3", EINTR, "/l"},
      {"interrupted: piped document", piped_document, "1", "2", EINTR, ""},
  };
  const ReadInputs& inputs = read_inputs();
  // The index each run must give when it succeeds, by its arguments and
  // words, made without the library.
  std::map<std::vector<std::string>, std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {c.failing == piped_document ? "/dev/stdin" : "doc.txt",
                                          "words.txt", "old.idx"};
    std::istringstream switches(c.switches);
    // Extraction skips blanks and stops at the end, so "/p /x:1-2" adds two arguments and a case
    // without switches adds none.
    for (std::string word; switches >> word;) arguments.push_back(word);
    const std::string& words_file = c.failing == words ? inputs.many_words : inputs.few_words;
    // This table and the messages below are indexed by the value of Failing, so they must keep the
    // order of its enumerators: document, piped document, words.
    const char* const failing_path[] = {"doc.txt", "pipe", "words.txt"};
    const std::string messages[] = {"locatrix: doc.txt: Input/output error\n",
                                    "locatrix: /dev/stdin: Input/output error\n",
                                    "locatrix: words.txt: Input/output error\n"};
    // An interrupted read is expected to be made again, so such a case has no message, and from
    // here on an empty message marks a run that must succeed.
    const std::string message = c.error == EINTR ? "" : messages[static_cast<int>(c.failing)];
    ChildSetup setup;
    setup.stdin_piped = c.failing == piped_document;
    setup.stdin_bytes = inputs.document;
    // The key leaves out the thread count and the failing read, because neither may change the
    // index. The words are part of it, since the same arguments are used with both words files.
    std::vector<std::string> key = arguments;
    key.push_back(words_file);
    // Only runs that must succeed need a reference, and those with the same key share it: the
    // three interrupted cases that read doc.txt without switches make it once.
    if (message.empty() && !expected.contains(key)) {
      Workspace reference(inputs.document, words_file);
      // The reference run uses this setup before the redirection and the fault's environment are
      // added, so it reads undisturbed; afterwards the directory is changed to the case's own.
      setup.dir = reference.path;
      ASSERT_EQ(run(arguments, setup).exit_status, 0);
      expected[key] = without_stamp(read_file(reference.file("old.idx")));
    }
    Workspace work(inputs.document, words_file);
    const std::vector<std::string> before = names_in(work.path);
    ScratchDir elsewhere;
    setup.dir = work.path;
    setup.shell_redirect = "2>" + elsewhere.file("err");
    setup.environment = testing::preloaded_fault(
        READ_FAULT, {{"LOCATRIX_TEST_FAIL_READ_PATH", failing_path[static_cast<int>(c.failing)]},
                     {"LOCATRIX_TEST_FAIL_READ_AT", c.at},
                     {"LOCATRIX_TEST_FAIL_READ_ERRNO", std::to_string(c.error)},
                     {"LOCATRIX_THREADS", c.threads}});
    const RunResult result = run(arguments, setup);
    EXPECT_EQ(result.signal, 0);
    // Checked for the interrupted cases too: a read that is made again must not leave a complaint
    // on standard error.
    EXPECT_EQ(read_file(elsewhere.file("err")), message);
    EXPECT_EQ(names_in(work.path), before);
    if (message.empty()) {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(without_stamp(read_file(work.file("old.idx"))), expected[key]);
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out, INDEX_NOT_WRITTEN);
      EXPECT_EQ(read_file(work.file("old.idx")), EARLIER);
    }
  }
}

const std::string SAME_AS_WORDS =
    "Research file filename and Index filename must be different!\r\n";

// The bytes behind the test's own descriptor `fd`, read through /proc: a
// removed file has no other name.
std::string read_descriptor(int fd) { return read_file("/proc/self/fd/" + std::to_string(fd)); }

// The index name leads to a descriptor the caller already holds. The program must write through it
// at its present offset, neither truncating the file nor replacing it, and must not touch old.idx.
TEST(IndexFile, CallersOwnDescriptorWrittenWhereItStands) {
  struct Case {
    const char* name;
    const char* index;
    int caller_fd;  // the program's descriptor that holds the caller's file; -1: a pipe
    int flags;
    bool removed;
  };
  const Case cases[] = {
      {"/dev/fd/1 into a pipe", "/dev/fd/1", -1, 0, false},
      {"/proc/self/fd/1 into a pipe", "/proc/self/fd/1", -1, 0, false},
      {"/dev/stdout into a pipe", "/dev/stdout", -1, 0, false},
      {"/dev/fd/1, a file at the offset after head", "/dev/fd/1", 1, O_WRONLY, false},
      {"/dev/fd/1, a file opened to append", "/dev/fd/1", 1, O_WRONLY | O_APPEND, false},
      {"/dev/stdout, a file at the offset after head", "/dev/stdout", 1, O_WRONLY, false},
      {"a link to /dev/stdout, a file after head", "out.link", 1, O_WRONLY, false},
      {"/dev/fd/3, a removed file", "/dev/fd/3", 3, O_RDWR, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work;
    ASSERT_EQ(::symlink("/dev/stdout", work.file("out.link").c_str()), 0);
    ChildSetup setup = work.setup();
    // Inherited by the program (no O_CLOEXEC) and put on `caller_fd` there.
    int caller = -1;
    if (c.caller_fd >= 0) {
      write_file(work.file("caller"), "head\n");
      caller = ::open(work.file("caller").c_str(), c.flags);
      ASSERT_GE(caller, 0);
      // "head\n" is 5 bytes. The offset is moved behind it, as if the caller had just written it,
      // so the index must start at byte 5.
      ASSERT_EQ(::lseek(caller, 0, SEEK_END), 5);
      if (c.removed) {
        // From here the file can be reached only through descriptors, so the run has no name to
        // replace. It is removed before the names are listed.
        ASSERT_EQ(::unlink(work.file("caller").c_str()), 0);
      }
      // The redirection duplicates the descriptor, and duplicates share one file offset. That is
      // why the test's own write after the run lands behind the index and not on top of it.
      setup.shell_redirect = std::to_string(c.caller_fd) + ">&" + std::to_string(caller);
    }
    const std::vector<std::string> before = names_in(work.path);
    const RunResult result = run({"doc.txt", "words.txt", c.index}, setup);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(names_in(work.path), before);
    EXPECT_EQ(read_file(work.file("old.idx")), EARLIER);
    if (c.caller_fd < 0) {
      EXPECT_EQ(without_stamp(result.out), NEW_INDEX);
      // The pipe cases have no file of the caller's to look at; `caller` is still -1.
      continue;
    }
    EXPECT_EQ(result.out, "");
    // What the caller writes next follows the index.
    ASSERT_EQ(::write(caller, "foot\n", 5), 5);
    // Opening the name under /proc/self/fd gives a separate read from the start of the file, which
    // also works where `caller` itself is open for writing only.
    const std::string bytes = read_descriptor(caller);
    ::close(caller);
    EXPECT_TRUE(bytes.starts_with("head\n")) << bytes;
    // The head is cut off first because without_stamp drops the second line of what it is given,
    // which must be the stamp. The bound keeps substr from throwing when fewer than 5 bytes were
    // written.
    EXPECT_EQ(without_stamp(bytes.substr(std::min<std::size_t>(5, bytes.size()))),
              NEW_INDEX + "foot\n");
  }
}

// The index name is a descriptor that turns out to be one of the inputs. Comparing names alone
// would not show it, and writing there would destroy the input, so the run must refuse.
TEST(IndexFile, DescriptorOfAnInputFileRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* redirect;
    bool piped_document;
    const std::string& message;
  };
  const Case cases[] = {
      {"the document open on fd 3",
       {"doc.txt", "words.txt", "/dev/fd/3"},
       "3<>doc.txt",
       false,
       SAME_AS_DOCUMENT},
      {"the words file open on fd 3",
       {"doc.txt", "words.txt", "/dev/fd/3"},
       "3<>words.txt",
       false,
       SAME_AS_WORDS},
      {"the piped document", {"/dev/stdin", "words.txt", "/dev/fd/0"}, "", true, SAME_AS_DOCUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work;
    const std::vector<std::string> before = names_in(work.path);
    ChildSetup setup = work.setup();
    // `3<>` opens for reading and writing without truncating, so a shortened input found below
    // would be the program's doing.
    setup.shell_redirect = c.redirect;
    setup.stdin_piped = c.piped_document;
    setup.stdin_bytes = "cat\n";
    const RunResult result = run(c.arguments, setup);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, c.message);
    EXPECT_EQ(read_file(work.file("doc.txt")), "cat\n");
    EXPECT_EQ(read_file(work.file("words.txt")), "cat\n");
    expect_left_as_before(work, before);
  }
}

// Linux can refuse to follow a link in a sticky, world-writable directory unless the link belongs
// to the user following it or to the directory's owner. The run here is root's, so a link of
// NOBODY's is followed only if the directory is not sticky or is NOBODY's too.
TEST(IndexFile, LinkInAStickyDirectoryFollowedAsTheKernelRuleSays) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  constexpr uid_t NOBODY = 65534;
  struct Case {
    const char* name;
    mode_t directory_mode;
    uid_t directory_owner;
    uid_t link_owner;
    const char* link;    // shared/LINK
    const char* points;  // the link's target, in the workspace
    const char* index;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link to a file", 01777, 0, NOBODY, "x.idx", "old.idx", "shared/x.idx",
       false},
      {"another user's dangling link", 01777, 0, NOBODY, "x.idx", "planted.idx", "shared/x.idx",
       false},
      {"another user's link to a directory, mid-name", 01777, 0, NOBODY, "d", ".",
       "shared/d/old.idx", false},
      {"another user's link, directory not sticky", 0777, 0, NOBODY, "x.idx", "old.idx",
       "shared/x.idx", true},
      {"another user's dangling link, directory not sticky", 0777, 0, NOBODY, "x.idx",
       "planted.idx", "shared/x.idx", true},
      {"the directory owner's link", 01777, NOBODY, NOBODY, "x.idx", "old.idx", "shared/x.idx",
       true},
      {"the user's own link", 01777, 0, 0, "x.idx", "old.idx", "shared/x.idx", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work;
    const std::string shared = work.file("shared");
    const std::string link = shared + "/" + c.link;
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    // The target is an absolute path in the workspace, so it does not depend on the link lying one
    // level deeper.
    ASSERT_EQ(::symlink(work.file(c.points).c_str(), link.c_str()), 0);
    // lchown changes the owner of the link itself; chown would follow it and change the target, or
    // fail on a dangling one.
    ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.directory_owner, c.directory_owner), 0);
    // The mode is set last and by chmod, since mkdir's mode is subject to the umask. Until then
    // the directory is closed to other users.
    ASSERT_EQ(::chmod(shared.c_str(), c.directory_mode), 0);
    const std::vector<std::string> before = names_in(work.path);
    // In the case of the link to a directory, shared/d leads back to the workspace, so
    // shared/d/old.idx is its old.idx.
    const std::string target = std::string(c.points) == "." ? "old.idx" : c.points;

    const RunResult result = run({"doc.txt", "words.txt", c.index}, work.setup());
    EXPECT_EQ(result.signal, 0);
    struct stat kept {};
    ASSERT_EQ(::lstat(link.c_str(), &kept), 0);
    EXPECT_TRUE(S_ISLNK(kept.st_mode));
    // No temporary file may remain beside the link, whether it was followed or refused.
    EXPECT_EQ(names_in(shared), std::vector<std::string>{c.link});
    if (c.followed) {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(without_stamp(read_file(work.file(target))), NEW_INDEX);
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out, INDEX_NOT_WRITTEN);
      // For a dangling link this also shows that planted.idx was not created, as the names in the
      // workspace are the same as before.
      expect_left_as_before(work, before);
    }
  }
}

// The directory of the index name renamed away while the run writes the
// index, and a link to another directory put in its place, as the owner
// of the directory can do to a run of root's: the index still goes to the
// directory that was checked, and the other one is not touched.
TEST(IndexFile, DirectorySwappedForALinkDuringTheRun) {
  const std::string others = "not an index\n";
  Workspace work(busy_input().document, busy_input().words);
  ASSERT_EQ(::mkdir(work.file("d").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(work.file("other").c_str(), 0755), 0);
  write_file(work.file("d/old.idx"), EARLIER);
  write_file(work.file("other/old.idx"), others);
  const testing::StartedProgram started =
      start_program(PROGRAM, {"doc.txt", "words.txt", "d/old.idx"}, work.setup());
  // The inputs lie outside d, so the file seen open there is the index being written.
  wait_until_scanning(started.pid, work.file("d"));
  // A rename leaves the directory's inode and the descriptors open in it as they are, and /proc
  // then shows their paths under the new name. So the check for an index still open looks in
  // "moved".
  ASSERT_EQ(::rename(work.file("d").c_str(), work.file("moved").c_str()), 0);
  ASSERT_EQ(::symlink("other", work.file("d").c_str()), 0);
  // Still open: the commit comes after the swap.
  const bool still_writing = has_index_open(started.pid, work.file("moved"));
  const RunResult result = finish_program(started);
  // Asserted only after finish_program, so that the child has been waited for even when the test
  // stops here.
  ASSERT_TRUE(still_writing) << "the run ended before the swap; make the input larger";
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  // Made in the same workspace from the same inputs, with no swap during the run.
  ASSERT_EQ(run({"doc.txt", "words.txt", "reference.idx"}, work.setup()).exit_status, 0);
  // The comparison is made inside EXPECT_TRUE so that a mismatch gives the short message and does
  // not print two indexes of 100000 words.
  EXPECT_TRUE(without_stamp(read_file(work.file("moved/old.idx"))) ==
              without_stamp(read_file(work.file("reference.idx"))))
      << "moved/old.idx is not the index";
  EXPECT_EQ(names_in(work.file("moved")), std::vector<std::string>{"old.idx"});
  EXPECT_TRUE(read_file(work.file("other/old.idx")) == others) << "other/old.idx was written";
  EXPECT_EQ(names_in(work.file("other")), std::vector<std::string>{"old.idx"});
}

}  // namespace
}  // namespace locatrix
