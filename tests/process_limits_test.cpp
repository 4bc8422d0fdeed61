// The built program under the limits of its process, end to end: an
// address space a few times the memory budget, few descriptors, a file
// size limit or a full temporary directory met by the spill file, and an
// address space too small for any useful budget. A run either writes the
// index the per-word reference writes, or ends in the message of an index
// that could not be written with the earlier index byte for byte and no
// temporary file left.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "index_runs.h"
#include "sanitizers.h"
#include "test_files.h"

namespace locatrix {
namespace {

using testing::ChildSetup;
using testing::names_in;
using testing::read_file;
using testing::RunResult;
using testing::ScratchDir;
using testing::write_file;

const std::string PROGRAM = LOCATRIX_PROGRAM;

const std::string INDEX_NOT_WRITTEN =
    "ERROR: INDEX FILE COULD NOT BE WRITTEN.  Type LOCATRIX /? for help.";

// The index an earlier run left, which a failed run must not cost.
const std::string EARLIER =
    "Index source: doc.txt\r\nCompiled on:  03/15/94  09:05:07\r\n\r\n\r\n\r\ncat:\r\n   1";

constexpr rlim_t KIB = 1024;
constexpr rlim_t MIB = 1024 * KIB;

// Three times the 64 MiB budget.
constexpr rlim_t THRICE_THE_BUDGET = 3 * (64 * MIB);
// An address space that leaves a budget of about 11 MiB: a few scanning
// threads, and a hit store that spills with spilling_input().
constexpr rlim_t SPILLING_SPACE = 30720 * KIB;
constexpr const char* ALL_THREADS = "15";

using testing::SANITIZED;

// Every line the alphabet, and words that each occur in every line: a few
// million hits on a document well over the size that threads share.
struct HitInput {
  std::string document;
  std::string words;
  std::string expected;  // the per-word reference's index, without its time stamp
};

// The index without its second line, the time stamp.
std::string without_stamp(const std::string& index) {
  const std::size_t first = index.find('\n');
  const std::size_t second = index.find('\n', first + 1);
  return second == std::string::npos ? index
                                     : index.substr(0, first + 1) + index.substr(second + 1);
}

// `lines` lines of the alphabet; the first `word_count` of its substrings
// of one, two, three... letters as the words.
HitInput hit_input(int lines, std::size_t word_count) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
  HitInput made;
  made.document.reserve(static_cast<std::size_t>(lines) * (alphabet.size() + 1));
  for (int line = 0; line < lines; ++line) made.document += alphabet + "\n";
  std::size_t taken = 0;
  for (std::size_t length = 1; taken < word_count; ++length) {
    for (std::size_t at = 0; at + length <= alphabet.size() && taken < word_count; ++at, ++taken) {
      made.words += alphabet.substr(at, length) + "\n";
    }
  }
  made.expected =
      without_stamp(testing::index_with(made.document, made.words, CaseMode::insensitive, nullptr));
  return made;
}

// 1.3 MB: above the size that threads share, below a spill at the full budget.
const HitInput& spilling_input() {
  static const HitInput input = hit_input(48000, 90);
  return input;
}

// 4.2 MB: enough chunks for every thread, and hits enough to fill the store.
const HitInput& busy_input() {
  static const HitInput input = hit_input(160000, 90);
  return input;
}

// A scratch directory with doc.txt, words.txt, the earlier index old.idx
// and an empty directory tmp for TMPDIR.
struct Workspace : ScratchDir {
  explicit Workspace(const HitInput& input) {
    write_file(file("doc.txt"), input.document);
    write_file(file("words.txt"), input.words);
    write_file(file("old.idx"), EARLIER);
    ::mkdir(file("tmp").c_str(), 0700);
  }
  ChildSetup setup() const {
    ChildSetup child;
    child.dir = path;
    child.environment = {{"LOCATRIX_THREADS", ALL_THREADS}, {"TMPDIR", file("tmp")}};
    return child;
  }
};

RunResult run(const ChildSetup& setup) {
  return testing::run_program(PROGRAM, {"doc.txt", "words.txt", "old.idx"}, setup);
}

// A run that must complete: exit 0, no message, the reference's index in
// place of the earlier one, and nothing else left.
void expect_right_index(const Workspace& work, const HitInput& input, const RunResult& result,
                        const std::vector<std::string>& before) {
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(without_stamp(read_file(work.file("old.idx"))) == input.expected)
      << "the index differs from the per-word reference's";
  EXPECT_EQ(names_in(work.path), before);
  EXPECT_EQ(names_in(work.file("tmp")), std::vector<std::string>{});
}

// A run that must fail: the message, exit 1, the earlier index byte for
// byte and no temporary file beside it or in TMPDIR.
void expect_left_as_before(const Workspace& work, const RunResult& result,
                           const std::vector<std::string>& before) {
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, INDEX_NOT_WRITTEN);
  EXPECT_EQ(read_file(work.file("old.idx")), EARLIER);
  EXPECT_EQ(names_in(work.path), before);
  EXPECT_EQ(names_in(work.file("tmp")), std::vector<std::string>{});
}

TEST(AddressSpaceLimit, ThriceTheBudgetGivesTheIndexAtAllThreads) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers need more address space than any such limit";
  const HitInput& input = busy_input();
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    Workspace work(input);
    const std::vector<std::string> before = names_in(work.path);
    ChildSetup setup = work.setup();
    setup.limits = {{RLIMIT_AS, THRICE_THE_BUDGET}};
    expect_right_index(work, input, run(setup), before);
  }
}

TEST(DescriptorLimit, FewDescriptorsStillSpillAndGiveTheIndex) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers need more address space than any such limit";
  const HitInput& input = spilling_input();
  // Standard input, output and error, one that the test runner may leave
  // open (ctest's log), the document, the words, the new index and its
  // directory, the spill file: nothing for the threads.
  const rlim_t cases[] = {9, 12, 16};
  for (const rlim_t descriptors : cases) {
    SCOPED_TRACE(std::to_string(descriptors) + " descriptors");
    Workspace work(input);
    const std::vector<std::string> before = names_in(work.path);
    ChildSetup setup = work.setup();
    setup.limits = {{RLIMIT_AS, SPILLING_SPACE}, {RLIMIT_NOFILE, descriptors}};
    expect_right_index(work, input, run(setup), before);
  }
}

TEST(SpillFile, FileSizeLimitFailsTheRunAndKeepsTheEarlierIndex) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers need more address space than any such limit";
  const HitInput& input = spilling_input();
  // Less than the hits that spill; the index is written only after them.
  const rlim_t cases[] = {4 * KIB, 256 * KIB};
  for (const rlim_t file_size : cases) {
    SCOPED_TRACE(std::to_string(file_size) + " bytes");
    Workspace work(input);
    const std::vector<std::string> before = names_in(work.path);
    ChildSetup setup = work.setup();
    setup.limits = {{RLIMIT_AS, SPILLING_SPACE}, {RLIMIT_FSIZE, file_size}};
    expect_left_as_before(work, run(setup), before);
  }
}

// A tmpfs of 1 MiB mounted on `dir` while it lives; mounted false when the
// process may not mount.
struct SmallTmpfs {
  std::string dir;
  bool mounted = false;
  explicit SmallTmpfs(std::string where) : dir(std::move(where)) {
    mounted = ::geteuid() == 0 && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~SmallTmpfs() {
    if (mounted) ::umount(dir.c_str());
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
};

TEST(SpillFile, FullTmpdirFailsTheRunOrFallsBackToTmp) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers need more address space than any such limit";
  const HitInput& input = spilling_input();
  struct Case {
    const char* name;
    bool filled_first;  // no block left when the run starts
    bool completes;
  };
  const Case cases[] = {
      {"filled by the spill file", false, false},
      {"full before the run: /tmp instead", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work(input);
    const std::vector<std::string> before = names_in(work.path);
    const SmallTmpfs tmpfs(work.file("tmp"));
    if (!tmpfs.mounted) GTEST_SKIP() << "a tmpfs of 1 MiB needs root";
    const std::string filler = work.file("tmp/filler");
    if (c.filled_first) {
      // Written until the file system takes no byte more.
      std::FILE* out = std::fopen(filler.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      const std::string block(4096, 'x');
      while (std::fwrite(block.data(), 1, block.size(), out) == block.size() &&
             std::fflush(out) == 0) {
      }
      std::fclose(out);
    }
    ChildSetup setup = work.setup();
    setup.limits = {{RLIMIT_AS, SPILLING_SPACE}};
    const RunResult result = run(setup);
    if (c.filled_first) ::unlink(filler.c_str());
    if (c.completes) {
      expect_right_index(work, input, result, before);
    } else {
      expect_left_as_before(work, result, before);
    }
  }
}

TEST(AddressSpaceLimit, TinyLimitGivesTheMessageAtOnce) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers need more address space than any such limit";
  const HitInput& input = spilling_input();
  // Each leaves a budget below the least a run accepts.
  const rlim_t cases[] = {6450 * KIB, 7000 * KIB, 9000 * KIB};
  for (const rlim_t space : cases) {
    SCOPED_TRACE(std::to_string(space / KIB) + " KiB");
    Workspace work(input);
    const std::vector<std::string> before = names_in(work.path);
    ChildSetup setup = work.setup();
    setup.limits = {{RLIMIT_AS, space}};
    expect_left_as_before(work, run(setup), before);
  }
}

// The smallest address spaces a process can start in, from below the
// least the loader needs up to where a run writes the index: the loader's
// own failure (exit 127) is outside the program, but from the first limit
// it starts under, each run writes the index or ends in the message.
TEST(AddressSpaceLimit, SweepFromTheLoadersLimitGivesTheIndexOrTheMessage) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers need more address space than any such limit";
  constexpr rlim_t LOWEST = 4 * MIB;
  constexpr rlim_t HIGHEST = 24 * MIB;
  constexpr rlim_t STEP = 16 * KIB;
  constexpr int LOADER_FAILED = 127;
  HitInput input;
  input.document = "cat\nthe cat\n";
  input.words = "cat\n";
  input.expected = "Index source: doc.txt\r\n\r\n\r\n\r\ncat:\r\n   1, 2";
  Workspace work(input);
  const std::vector<std::string> before = names_in(work.path);
  bool started = false;
  bool written = false;
  for (rlim_t space = LOWEST; space <= HIGHEST; space += STEP) {
    SCOPED_TRACE(std::to_string(space / KIB) + " KiB");
    ChildSetup setup = work.setup();
    setup.limits = {{RLIMIT_AS, space}};
    const RunResult result = run(setup);
    ASSERT_EQ(result.signal, 0);
    if (!started && result.exit_status == LOADER_FAILED && result.out.empty()) continue;
    started = true;
    if (result.exit_status == 0) {
      expect_right_index(work, input, result, before);
      written = true;
      write_file(work.file("old.idx"), EARLIER);
    } else {
      expect_left_as_before(work, result, before);
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_TRUE(started);
  EXPECT_TRUE(written) << "no limit of the sweep let the run write the index";
}

}  // namespace
}  // namespace locatrix
