// The built program on PDF documents, end to end: with /p (or /b) a PDF is
// read as the text of its pages, from a file or a pipe, whatever the thread count
// and under a tight address space; a PDF that cannot be read, or whose
// text cannot be stored, ends the run with its message, exit 1 and the
// earlier index byte for byte; without /p a PDF is read as bytes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pdf_maker.h"
#include "sanitizers.h"
#include "test_files.h"

namespace locatrix {
namespace {

using testing::ChildSetup;
using testing::make_pdf;
using testing::names_in;
using testing::PdfLayout;
using testing::read_file;
using testing::RunResult;
using testing::ScratchDir;
using testing::write_file;

const std::string PROGRAM = LOCATRIX_PROGRAM;

const std::string DOCUMENT_NOT_OPENED = "ERROR: TEXT FILE NOT FOUND.  Type LOCATRIX /? for help.";
const std::string INDEX_NOT_WRITTEN =
    "ERROR: INDEX FILE COULD NOT BE WRITTEN.  Type LOCATRIX /? for help.";

// The index an earlier run left, which a failed run must not cost.
const std::string EARLIER =
    "Index source: book.pdf\r\nCompiled on:  03/15/94  09:05:07\r\n\r\n\r\n\r\ncat:\r\n   1";

// Three pages of known lines.
const std::vector<std::vector<std::string>> BOOK = {
    {"The first page", "an apple tree"},
    {"bananas and pineapples", "the second page"},
    {"a cherry pie", "and an apple"},
};

const std::string WORDS = "apple\nbanana\npage\ncherry pie\nmango\n";

// The index without its header: the document's name, the stamp and a
// blank line.
std::string entries_of(const std::string& index) {
  std::size_t end = 0;
  for (int line = 0; line < 3 && end != std::string::npos; ++line) {
    end = index.find('\n', end == 0 ? 0 : end + 1);
  }
  return end == std::string::npos ? index : index.substr(end + 1);
}

// A scratch directory with book.pdf, words.txt, the earlier index old.idx
// and an empty directory tmp for TMPDIR.
struct Workspace : ScratchDir {
  explicit Workspace(const std::string& pdf = make_pdf(BOOK)) {
    write_file(file("book.pdf"), pdf);
    write_file(file("words.txt"), WORDS);
    write_file(file("old.idx"), EARLIER);
    ::mkdir(file("tmp").c_str(), 0700);
  }
  ChildSetup setup(const char* threads = "4") const {
    ChildSetup child;
    child.dir = path;
    child.environment = {{"LOCATRIX_THREADS", threads}, {"TMPDIR", file("tmp")}};
    child.shell_redirect = "2>err.txt";
    return child;
  }
  RunResult run(const std::vector<std::string>& switches, const ChildSetup& child) const {
    std::vector<std::string> arguments = {"book.pdf", "words.txt", "old.idx"};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    return testing::run_program(PROGRAM, arguments, child);
  }
  std::string errors() const { return read_file(file("err.txt")); }
};

// A run that failed: `message`, exit 1, the earlier index byte for byte,
// no file left beside it nor in TMPDIR.
void expect_left_as_before(const Workspace& work, const RunResult& result,
                           const std::string& message, const std::vector<std::string>& before) {
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, message);
  EXPECT_EQ(read_file(work.file("old.idx")), EARLIER);
  EXPECT_EQ(names_in(work.path), before);
  EXPECT_EQ(names_in(work.file("tmp")), std::vector<std::string>{});
}

TEST(PdfRun, PagesOfTheText) {
  struct Case {
    std::vector<std::string> switches;
    std::string entries;
  };
  const Case cases[] = {
      {{"/p"},
       "\r\n\r\napple:\r\n   1, 2, 3\r\n\r\nbanana:\r\n   2\r\n\r\npage:\r\n   1, 2"
       "\r\n\r\ncherry pie:\r\n   3\r\n\r\nmango:\r\n   [not found]"},
      {{"/p", "/w"},
       "\r\n\r\napple:\r\n   1, 3\r\n\r\nbanana:\r\n   [not found]\r\n\r\npage:\r\n   1, 2"
       "\r\n\r\ncherry pie:\r\n   3\r\n\r\nmango:\r\n   [not found]"},
      {{"/p", "/r", "/c"},
       "\r\n\r\napple:\r\n   1-3\r\n\r\nbanana:\r\n   2\r\n\r\npage:\r\n   1, 2"
       "\r\n\r\ncherry pie:\r\n   3\r\n\r\nmango:\r\n   [not found]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches.size() == 1 ? "/p" : c.switches[1]);
    Workspace work;
    const RunResult result = work.run(c.switches, work.setup());
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(work.errors(), "");
    EXPECT_EQ(entries_of(read_file(work.file("old.idx"))), c.entries);
    EXPECT_EQ(names_in(work.file("tmp")), std::vector<std::string>{});
  }
}

// The line numbers, counted from 1, of the lines of `bytes` that hold `word`.
std::string lines_holding(const std::string& bytes, const std::string& word) {
  std::istringstream in(bytes);
  std::string line;
  std::string numbers;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.find(word) == std::string::npos) continue;
    numbers += (numbers.empty() ? "" : ", ") + std::to_string(number);
  }
  return numbers;
}

TEST(PdfRun, RunningHeadsOfItsPages) {
  // Each page a head, its text and its number: under /h neither the head
  // nor the number is searched, and under /j a phrase runs on from one
  // page's text to the next's.
  const std::vector<std::vector<std::string>> book = {
      {"Tales of the Sea", "the ship sailed on the", "1"},
      {"Tales of the Sea", "rolling waves at dawn", "2"},
      {"Tales of the Sea", "a sea of glass", "3"},
  };
  struct Case {
    std::vector<std::string> switches;
    std::string entries;
  };
  const Case cases[] = {
      {{"/p"},
       "\r\n\r\ntales:\r\n   1, 2, 3\r\n\r\nsea:\r\n   1, 2, 3\r\n\r\n"
       "the rolling waves:\r\n   [not found]\r\n\r\n2:\r\n   2"},
      {{"/p", "/h"},
       "\r\n\r\ntales:\r\n   [not found]\r\n\r\nsea:\r\n   3\r\n\r\n"
       "the rolling waves:\r\n   [not found]\r\n\r\n2:\r\n   [not found]"},
      {{"/p", "/h", "/j"},
       "\r\n\r\ntales:\r\n   [not found]\r\n\r\nsea:\r\n   3\r\n\r\n"
       "the rolling waves:\r\n   1\r\n\r\n2:\r\n   [not found]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches.back());
    Workspace work(make_pdf(book));
    write_file(work.file("words.txt"), "tales\nsea\nthe rolling waves\n2\n");
    const RunResult result = work.run(c.switches, work.setup());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(work.errors(), "");
    EXPECT_EQ(entries_of(read_file(work.file("old.idx"))), c.entries);
  }
}

TEST(PdfRun, WithoutPagesThePdfIsReadAsBytes) {
  Workspace work;
  write_file(work.file("words.txt"), "banana\ntrailer\n");
  const std::string pdf = read_file(work.file("book.pdf"));
  const RunResult result = work.run({"/l"}, work.setup());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(entries_of(read_file(work.file("old.idx"))),
            "\r\n\r\nbanana:\r\n   " + lines_holding(pdf, "banana") + "\r\n\r\ntrailer:\r\n   " +
                lines_holding(pdf, "trailer"));
}

TEST(PdfRun, PipedPdfAsTheFile) {
  Workspace work;
  ASSERT_EQ(work.run({"/p"}, work.setup()).exit_status, 0);
  const std::string from_file = entries_of(read_file(work.file("old.idx")));
  ChildSetup piped = work.setup();
  piped.stdin_piped = true;
  piped.stdin_bytes = read_file(work.file("book.pdf"));
  piped.shell_redirect.clear();
  const RunResult result =
      testing::run_program(PROGRAM, {"/dev/stdin", "words.txt", "piped.idx", "/p"}, piped);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(entries_of(read_file(work.file("piped.idx"))), from_file);
  EXPECT_NE(from_file.find("banana:\r\n   2"), std::string::npos);
  EXPECT_EQ(names_in(work.file("tmp")), std::vector<std::string>{});
}

TEST(PdfRun, UnreadablePdfGivesItsMessage) {
  const std::string whole = make_pdf(BOOK);
  PdfLayout locked;
  locked.pages = {testing::text_page({"secret text"})};
  locked.encrypted = true;
  locked.user_password = "secret";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"the magic bytes alone", "%PDF-"},
      {"cut in the middle", whole.substr(0, whole.size() / 2)},
      {"no pages", make_pdf(std::vector<std::vector<std::string>>{})},
      {"needs a password", make_pdf(locked)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work(c.bytes);
    const std::vector<std::string> before = names_in(work.path);
    const RunResult result = work.run({"/w", "/p"}, work.setup());
    std::vector<std::string> with_errors = before;
    with_errors.push_back("err.txt");
    std::sort(with_errors.begin(), with_errors.end());
    expect_left_as_before(work, result, DOCUMENT_NOT_OPENED, with_errors);
    EXPECT_EQ(work.errors(), "locatrix: book.pdf: not a readable PDF\n");
  }
}

TEST(PdfRun, SameIndexWhateverTheThreadCount) {
  std::vector<std::vector<std::string>> pages(60);
  for (std::size_t page = 0; page < pages.size(); ++page) {
    pages[page] = {"page " + std::to_string(page), page % 7 == 0 ? "an apple" : "a pear",
                   page % 3 == 0 ? "bananas" : "cherry pie"};
  }
  Workspace work(make_pdf(pages));
  std::string expected;
  for (const char* threads : {"1", "2", "7", "15"}) {
    SCOPED_TRACE(std::string("LOCATRIX_THREADS=") + threads);
    const RunResult result = work.run({"/p", "/r"}, work.setup(threads));
    ASSERT_EQ(result.exit_status, 0);
    const std::string index = entries_of(read_file(work.file("old.idx")));
    if (expected.empty()) expected = index;
    EXPECT_EQ(index, expected);
  }
  EXPECT_NE(expected.find("apple:\r\n   1, 8, 15, 22, 29, 36, 43\r\n   50, 57\r\n"),
            std::string::npos);
  EXPECT_NE(expected.find("cherry pie:\r\n   2, 3, 5, 6, "), std::string::npos);
}

TEST(PdfRun, TextThatCannotBeStoredFailsTheRun) {
  // The file size limit leaves room for the index, but stops the text's
  // temporary file short of its end.
  std::vector<std::vector<std::string>> pages(20);
  for (std::size_t page = 0; page < pages.size(); ++page) {
    pages[page].assign(40, "a line of text that fills the page up " + std::to_string(page));
  }
  Workspace work(make_pdf(pages));
  const std::vector<std::string> before = names_in(work.path);
  ChildSetup setup = work.setup();
  setup.shell_redirect.clear();
  setup.limits = {{RLIMIT_FSIZE, 4096}};
  const RunResult result = work.run({"/p"}, setup);
  expect_left_as_before(work, result, INDEX_NOT_WRITTEN, before);
}

TEST(PdfRun, TightAddressSpaceGivesTheIndexOrTheMessage) {
  if (testing::SANITIZED) GTEST_SKIP() << "the sanitizers need more address space than any limit";
  std::vector<std::vector<std::string>> pages(200);
  for (std::size_t page = 0; page < pages.size(); ++page) {
    pages[page] = {"page", page == 150 ? "apple" : "pear"};
  }
  Workspace reference(make_pdf(pages));
  ASSERT_EQ(reference.run({"/p"}, reference.setup()).exit_status, 0);
  const std::string expected = entries_of(read_file(reference.file("old.idx")));
  ASSERT_NE(expected.find("apple:\r\n   151\r\n"), std::string::npos);
  struct Case {
    rlim_t address_space_mib;
    bool must_complete;
  };
  const Case cases[] = {{8, false},  {16, false}, {24, false}, {32, false},
                        {48, false}, {64, false}, {512, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.address_space_mib) + " MiB");
    Workspace work(make_pdf(pages));
    const std::vector<std::string> before = names_in(work.path);
    ChildSetup setup = work.setup("15");
    setup.shell_redirect.clear();
    setup.limits = {{RLIMIT_AS, c.address_space_mib << 20}};
    const RunResult result = work.run({"/p"}, setup);
    EXPECT_EQ(result.signal, 0);
    if (c.must_complete) {
      EXPECT_EQ(result.exit_status, 0);
    }
    if (result.exit_status == 0) {
      EXPECT_EQ(entries_of(read_file(work.file("old.idx"))), expected);
      EXPECT_EQ(names_in(work.file("tmp")), std::vector<std::string>{});
    } else {
      expect_left_as_before(work, result, INDEX_NOT_WRITTEN, before);
    }
  }
}

// Whether `pid` has a handler of `signal` in place.
bool catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
    return (caught >> (signal - 1) & 1) != 0;
  }
  return false;
}

TEST(PdfRun, AbortEndsTheRunWithTheMessage) {
  // The document is a FIFO nobody writes, so the run waits at its opening.
  Workspace work;
  ASSERT_EQ(::mkfifo(work.file("fifo").c_str(), 0600), 0);
  const std::vector<std::string> before = names_in(work.path);
  ChildSetup setup = work.setup();
  setup.shell_redirect.clear();
  const testing::StartedProgram started =
      testing::start_program(PROGRAM, {"fifo", "words.txt", "old.idx", "/p"}, setup);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!catches(started.pid, SIGABRT) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(::kill(started.pid, SIGABRT), 0);
  const RunResult result = testing::finish_program(started);
  expect_left_as_before(work, result, INDEX_NOT_WRITTEN, before);
}

// Six pages labelled i, ii, iii, then 1, 2, 3, "apple" on each: the pages
// are shown by their labels, /r joins the runs of one style, /n numbers
// them in place of the labels and /x leaves pages out by their place.
TEST(PdfRun, PagesShownByTheirLabels) {
  testing::PdfLayout layout;
  for (int page = 0; page < 6; ++page) layout.pages.push_back(testing::text_page({"apple"}));
  layout.labels = {{0, testing::LabelStyle::lower_roman, "", 0},
                   {3, testing::LabelStyle::decimal, "", 0}};
  struct Case {
    std::vector<std::string> switches;
    std::string apple;
  };
  const Case cases[] = {
      {{"/p"}, "i, ii, iii, 1, 2, 3"},
      {{"/p", "/r"}, "i-iii, 1-3"},
      {{"/p", "/x:2,5"}, "i, iii, 1, 3"},
      {{"/p", "/r", "/x:2"}, "i, iii, 1-3"},
      {{"/p", "/n:10"}, "10, 11, 12, 13, 14, 15"},
      {{"/p", "/n:10", "/r", "/x:4"}, "10-12, 14, 15"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& s : c.switches) name += s + " ";
    SCOPED_TRACE(name);
    Workspace work(make_pdf(layout));
    write_file(work.file("words.txt"), "apple\n");
    const RunResult result = work.run(c.switches, work.setup());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(work.errors(), "");
    EXPECT_EQ(entries_of(read_file(work.file("old.idx"))), "\r\n\r\napple:\r\n   " + c.apple);
  }
}

TEST(PdfRun, BookIndexReadsThePdfAsItsText) {
  // /b reads a PDF as the text of its pages, as /p does; the numbers are
  // pages only with /p: without it, the lines of that text.
  testing::PdfLayout layout;
  for (int page = 0; page < 4; ++page) {
    layout.pages.push_back(testing::text_page({"Moses", page % 2 == 0 ? "apple" : "law"}));
  }
  layout.labels = {{0, testing::LabelStyle::lower_roman, "", 0},
                   {2, testing::LabelStyle::decimal, "", 0}};
  struct Case {
    std::vector<std::string> switches;
    std::string book;
  };
  const Case cases[] = {
      {{"/b"}, "Moses, 1, 4, 7, 10\n  law, 5, 11\n"},
      {{"/b", "/p"}, "Moses, i, ii, 1, 2\n  law, ii, 2\n"},
      {{"/b", "/p", "/r"}, "Moses, i, ii, 1, 2\n  law, ii, 2\n"},
      {{"/b", "/p", "/n:7", "/r"}, "Moses, 7\u201310\n  law, 8, 10\n"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& s : c.switches) name += s + " ";
    SCOPED_TRACE(name);
    Workspace work(make_pdf(layout));
    write_file(work.file("words.txt"), "moses\tMoses\nlaw\tMoses: law\n");
    const RunResult result = work.run(c.switches, work.setup());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(work.errors(), "");
    EXPECT_EQ(read_file(work.file("old.idx")), c.book);
  }
}

}  // namespace
}  // namespace locatrix
