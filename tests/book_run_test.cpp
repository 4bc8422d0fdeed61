// The book index through the built program, end to end: the bad lines of a
// concordance refused before the index is touched, the headings not found
// named, the format a switch or the index file's name chooses, the
// headings in the reader's language, and the earlier index kept when the
// book cannot be written or a spill's write fails.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "preloaded_fault.h"
#include "test_files.h"

namespace locatrix {
namespace {

using testing::ChildSetup;
using testing::file_exists;
using testing::names_in;
using testing::read_file;
using testing::RunResult;
using testing::ScratchDir;
using testing::write_file;

const std::string PROGRAM = LOCATRIX_PROGRAM;
const std::string READ_FAULT = LOCATRIX_READ_FAULT;

const std::string INDEX_NOT_WRITTEN =
    "ERROR: INDEX FILE COULD NOT BE WRITTEN.  Type LOCATRIX /? for help.";
const std::string INDEX_NAME_MISSING =
    "You left out the Index filename.  Type LOCATRIX /? for help.";
const std::string EARLIER = "an earlier index\n";

const std::string DOCUMENT =
    "Moses went up.\nThe law of Moses.\nThe tablets of the law.\nAaron and the calf.\n";

// A scratch directory with doc.txt, words.txt, the earlier index old.idx
// and a directory tmp for the run's unnamed files.
struct Workspace : ScratchDir {
  explicit Workspace(const std::string& words, const std::string& document = DOCUMENT) {
    write_file(file("doc.txt"), document);
    write_file(file("words.txt"), words);
    write_file(file("old.idx"), EARLIER);
    testing::run_program("/bin/mkdir", {file("tmp")}, path);
  }
  // A run here with `environment` besides TMPDIR, its standard error kept.
  RunResult run(const std::vector<std::string>& arguments,
                std::vector<std::pair<std::string, std::string>> environment = {}) {
    ChildSetup setup;
    setup.dir = path;
    setup.shell_redirect = "2>" + errors.file("err");
    setup.environment = std::move(environment);
    setup.environment.emplace_back("TMPDIR", file("tmp"));
    return testing::run_program(PROGRAM, arguments, setup);
  }
  std::string errors_told() const { return read_file(errors.file("err")); }
  ScratchDir errors;
};

TEST(BookRun, BadLinesEndTheRunBeforeTheIndexIsTouched) {
  struct Case {
    std::string words;
    std::string errors;
  };
  const Case cases[] = {
      {"a\ta:b:c:d\n", "locatrix: words.txt:1: more than three heading levels\n"},
      {"ok\nmore\ta::b\n", "locatrix: words.txt:2: empty heading level\n"},
      {"a\t\xFF\n", "locatrix: words.txt:1: heading not valid UTF-8\n"},
      {"a\tA\tcasE\n", "locatrix: words.txt:1: unknown option casE\n"},
      {"a\tA\tsee\n", "locatrix: words.txt:1: see without a cross-reference\n"},
      {"a\tA\tsee also  \n", "locatrix: words.txt:1: see also without a cross-reference\n"},
      {"a\tA\tsee \xC3\n", "locatrix: words.txt:1: cross-reference not valid UTF-8\n"},
      {"\tA\n", "locatrix: words.txt:1: no search text\n"},
      {"\t\tcase\n", "locatrix: words.txt:1: no search text and no heading\n"},
      {"\xFE\n", "locatrix: words.txt:1: search text not valid UTF-8 and no heading\n"},
      // Every bad line is told, numbered as the lines stand, blank ones
      // too; an option shown as a name is.
      {"\n\na\t:x\n \t\nb\tB\tword\tnope\x1B\n",
       "locatrix: words.txt:3: empty heading level\n"
       "locatrix: words.txt:5: unknown option nope\\033\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errors);
    for (const char* index : {"old.idx", "new.idx"}) {
      Workspace work(c.words);
      const std::vector<std::string> before = names_in(work.path);
      const RunResult result = work.run({"doc.txt", "words.txt", index, "/b"});
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(work.errors_told(), c.errors);
      EXPECT_EQ(read_file(work.file("old.idx")), EARLIER);
      EXPECT_EQ(names_in(work.path), before);
      EXPECT_EQ(names_in(work.file("tmp")), std::vector<std::string>{});
    }
  }
}

TEST(BookRun, ABadLineAtTheEndOfALargeWordsFile) {
  // Read by several threads in batches: the bad line is still told, after
  // the hundred thousand good ones, and nothing is written.
  std::string words;
  for (int i = 0; i < 100000; ++i) words += "word" + std::to_string(i) + "\tHeading " + "\n";
  words += "last\tbad:\n";
  Workspace work(words);
  const std::vector<std::string> before = names_in(work.path);
  const RunResult result = work.run({"doc.txt", "words.txt", "old.idx", "/b"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(work.errors_told(), "locatrix: words.txt:100001: empty heading level\n");
  EXPECT_EQ(read_file(work.file("old.idx")), EARLIER);
  EXPECT_EQ(names_in(work.path), before);
}

TEST(BookRun, HeadingsNotFoundNamedInTheBooksOrder) {
  // Left out when they have no number and no cross-reference, named with
  // their levels joined and their controls escaped; a "see" line and a
  // "see also" line without numbers are entries all the same.
  const std::string words =
      "zebra\tZoo: zebra\n"
      "moses\tMoses\n"
      "unicorn\tUnicorn \x1B[1m\n"
      "\tBible\tsee Scripture\n"
      "calf\tCalf\tsee also Aaron\n"
      "griffin\tAnimals: griffin\n"
      "ark\tAnimals\n";
  Workspace work(words);
  const RunResult result = work.run({"doc.txt", "words.txt", "old.idx", "/b"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(work.errors_told(),
            "locatrix: not found: Animals\n"
            "locatrix: not found: Animals: griffin\n"
            "locatrix: not found: Unicorn \\033[1m\n"
            "locatrix: not found: Zoo: zebra\n");
  EXPECT_EQ(read_file(work.file("old.idx")),
            "Bible. See Scripture\n\nCalf, 4. See also Aaron\n\nMoses, 1, 2\n");
}

TEST(BookRun, FormatBySwitchOrByTheIndexFilesName) {
  Workspace work("moses\tMoses\nlaw\tMoses: law\n");
  const std::string text = "Moses, 1, 2\n  law, 2, 3\n";
  const std::string tex =
      "\\begin{theindex}\n\n  \\item Moses, 1, 2\n    \\subitem law, 2, 3\n\n\\end{theindex}\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  const Case cases[] = {
      {{"doc.txt", "words.txt", "book.idx", "/b"}, text},
      {{"doc.txt", "words.txt", "book.tex", "/b"}, tex},
      {{"doc.txt", "words.txt", "book.Tex", "/b", "/f:text"}, text},
      {{"doc.txt", "words.txt", "book.txt", "/f:tex"}, tex},
      {{"doc.txt", "words.txt", "book.txt", "/f:md", "/f:tex"}, tex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[2] + " " + c.arguments[3]);
    const RunResult result = work.run(c.arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(work.file(c.arguments[2])), c.expected);
  }
  // Without /b the name chooses nothing: the listing, as /f:text gives it.
  const RunResult plain = work.run({"doc.txt", "words.txt", "plain.tex"});
  const RunResult named = work.run({"doc.txt", "words.txt", "named.tex", "/f:text"});
  EXPECT_EQ(plain.exit_status, 0);
  EXPECT_EQ(named.exit_status, 0);
  const std::string listing = read_file(work.file("plain.tex"));
  EXPECT_EQ(listing.rfind("Index source: doc.txt\r\n", 0), 0u);
  EXPECT_EQ(listing.substr(listing.find("\r\n\r\n\r\n")),
            "\r\n\r\n\r\n\r\nmoses\tmoses:\r\n   [not found]\r\n\r\nlaw\tmoses: law:\r\n   "
            "[not found]");
  const std::string other = read_file(work.file("named.tex"));
  EXPECT_EQ(other.substr(other.find("\r\n\r\n\r\n")), listing.substr(listing.find("\r\n\r\n\r\n")));
}

TEST(BookRun, SwitchesOfTheBookRefusedAsTheOthersAre) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
    std::string errors;
  };
  const Case cases[] = {
      {{"doc.txt", "words.txt", "/b"}, INDEX_NAME_MISSING, ""},
      {{"doc.txt", "words.txt", "/f:tex"}, INDEX_NAME_MISSING, ""},
      {{"doc.txt", "words.txt", "/f:"}, INDEX_NAME_MISSING, ""},
      {{"nodoc.txt", "words.txt", "new.idx", "/b", "/f:xml"},
       "",
       "locatrix: bad switch /f:xml: not a format (text, tex, md, html, csv, json)\n"},
      {{"doc.txt", "words.txt", "new.idx", "/f:"},
       "",
       "locatrix: bad switch /f:: no format given\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[2] + " " + c.errors);
    Workspace work("moses\n");
    const RunResult result = work.run(c.arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(work.errors_told(), c.errors);
    EXPECT_FALSE(file_exists(work.file("new.idx")));
  }
}

TEST(BookRun, EarlierIndexKeptWhenTheBookCannotBeWritten) {
  // A book too large for the file size limit, and a device that takes no
  // write: the message, and the earlier index as it was.
  std::string document;
  for (int i = 0; i < 20000; ++i) document += "moses\n";
  Workspace work("moses\tMoses\n", document);
  ChildSetup setup;
  setup.dir = work.path;
  setup.limits = {{RLIMIT_FSIZE, rlim_t{16} * 1024}};
  setup.environment = {{"TMPDIR", work.file("tmp")}};
  const RunResult limited =
      testing::run_program(PROGRAM, {"doc.txt", "words.txt", "old.idx", "/b"}, setup);
  EXPECT_EQ(limited.exit_status, 1);
  EXPECT_EQ(limited.out, INDEX_NOT_WRITTEN);
  EXPECT_EQ(read_file(work.file("old.idx")), EARLIER);
  const RunResult full = work.run({"doc.txt", "words.txt", "/dev/full", "/b"});
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_EQ(full.out, INDEX_NOT_WRITTEN);
  EXPECT_EQ(names_in(work.path),
            (std::vector<std::string>{"doc.txt", "old.idx", "tmp", "words.txt"}));
}

TEST(BookRun, HeadingsInTheReadersLanguage) {
  const std::string document = "Zebra Apfel \xC3\x84pfel \xC3\x85sa \xC3\x96l Ozean\n";
  const std::string words = "Zebra\nApfel\n\xC3\x84pfel\n\xC3\x85sa\n\xC3\x96l\nOzean\n";
  // Root and German: the umlauts with their base letters; Swedish: Å, Ä
  // and Ö letters of their own after Z.
  const std::string root =
      "Apfel, 1\n\xC3\x84pfel, 1\n\xC3\x85sa, 1\n\n\xC3\x96l, 1\nOzean, 1\n\nZebra, 1\n";
  const std::string swedish =
      "Apfel, 1\n\nOzean, 1\n\nZebra, 1\n\n\xC3\x85sa, 1\n\n\xC3\x84pfel, 1\n\n\xC3\x96l, 1\n";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> environment;
    const std::string& expected;
  };
  const Case cases[] = {
      {"none set: root", {{"LC_ALL", ""}, {"LC_COLLATE", ""}, {"LANG", ""}}, root},
      {"C: root", {{"LC_ALL", "C"}, {"LANG", "sv_SE.UTF-8"}}, root},
      {"LANG de", {{"LC_ALL", ""}, {"LC_COLLATE", ""}, {"LANG", "de_DE.UTF-8"}}, root},
      {"LANG sv", {{"LC_ALL", ""}, {"LC_COLLATE", ""}, {"LANG", "sv_SE.UTF-8"}}, swedish},
      {"LC_COLLATE before LANG",
       {{"LC_ALL", ""}, {"LC_COLLATE", "sv_SE"}, {"LANG", "de_DE"}},
       swedish},
      {"LC_ALL before both",
       {{"LC_ALL", "de_DE"}, {"LC_COLLATE", "sv_SE"}, {"LANG", "sv_SE"}},
       root},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work(words, document);
    const RunResult result = work.run({"doc.txt", "words.txt", "old.idx", "/b"}, c.environment);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(work.file("old.idx")), c.expected);
  }
}

TEST(BookRun, EveryThreadCountGivesTheSameBook) {
  // The look-ups' numbers are written by the run's threads side by side,
  // a long entry in parts; a word on every line has numbers enough to be
  // cut several times over. Without and with ranges.
  const int lines = 120000;
  std::string document;
  for (int i = 1; i <= lines; ++i) {
    document +=
        "common" + std::string(i % 3 == 0 ? " third" : "") + " u" + std::to_string(i % 500) + "x\n";
  }
  const std::string words = "u7x\tU: seven\ncommon\tCommon\nmissing\nthird\tThird\n";
  std::string common = "Common";
  std::string third = "Third";
  std::string seven = "  seven";
  for (int i = 1; i <= lines; ++i) {
    common += ", " + std::to_string(i);
    if (i % 3 == 0) third += ", " + std::to_string(i);
    if (i % 500 == 7) seven += ", " + std::to_string(i);
  }
  const std::string plain = common + "\n\n" + third + "\n\nU\n" + seven + "\n";
  std::string third_ranged = "Third";
  for (int i = 3; i <= lines; i += 3) third_ranged += ", " + std::to_string(i);
  const std::string ranged =
      "Common, 1\u2013" + std::to_string(lines) + "\n\n" + third_ranged + "\n\nU\n" + seven + "\n";
  struct Case {
    const char* name;
    std::vector<std::string> switches;
    std::string expected;
  };
  const Case cases[] = {
      {"numbers", {"/b"}, plain},
      {"ranges", {"/b", "/r"}, ranged},
  };
  for (const Case& c : cases) {
    for (const char* threads : {"1", "2", "3", "8", "15"}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + threads);
      Workspace work(words, document);
      std::vector<std::string> arguments = {"doc.txt", "words.txt", "old.idx"};
      arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
      const RunResult result = work.run(arguments, {{"LOCATRIX_THREADS", threads}});
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(work.errors_told(), "locatrix: not found: missing\n");
      EXPECT_TRUE(read_file(work.file("old.idx")) == c.expected);
    }
  }
}

TEST(BookRun, FailedSpillWriteEndsTheRunAndTheEarlierIndexStays) {
  // The Nth write to the run's unnamed files (its searches, the lines'
  // records, the numbers, the sorted runs and the hits, all in TMPDIR)
  // fails as a full disk would, for every N until the run no longer
  // writes that many: the message, the earlier index, nothing left.
  std::string document;
  for (int i = 0; i < 40000; ++i) document += "a w" + std::to_string(i % 3000) + "\n";
  std::string words = "a\tHeading\n";
  for (int i = 0; i < 3000; ++i) {
    words += "w" + std::to_string(i) + "\tHeading " + std::to_string(i % 900) + ": sub " +
             std::to_string(i) + "\n";
  }
  Workspace clean(words, document);
  ASSERT_EQ(clean.run({"doc.txt", "words.txt", "old.idx", "/b"}).exit_status, 0);
  const std::string book = read_file(clean.file("old.idx"));
  std::size_t failed = 0;
  for (int at = 1; at < 100; ++at) {
    SCOPED_TRACE("write " + std::to_string(at));
    Workspace work(words, document);
    const std::vector<std::string> before = names_in(work.path);
    const testing::Environment environment =
        testing::preloaded_fault(READ_FAULT, {{"LOCATRIX_TEST_FAIL_WRITE_DIR", work.file("tmp")},
                                              {"LOCATRIX_TEST_FAIL_WRITE_AT", std::to_string(at)},
                                              {"LOCATRIX_THREADS", at % 2 == 0 ? "1" : "4"}});
    const RunResult result = work.run({"doc.txt", "words.txt", "old.idx", "/b"}, environment);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(names_in(work.path), before);
    EXPECT_EQ(names_in(work.file("tmp")), std::vector<std::string>{});
    if (result.exit_status == 0) {
      // No more writes to fail: the book as it is without the library.
      EXPECT_EQ(read_file(work.file("old.idx")), book);
      break;
    }
    ++failed;
    ASSERT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, INDEX_NOT_WRITTEN);
    EXPECT_EQ(read_file(work.file("old.idx")), EARLIER);
  }
  // The run writes its unnamed files more than a few times.
  EXPECT_GT(failed, 3u);
}

TEST(BookRun, FailedIndexWriteEndsTheRunAndTheEarlierIndexStays) {
  // The Nth write to the index file, the book's text going to it from the
  // threads that format it, fails as a full disk would, for every N until
  // the book takes no more writes: the message, the earlier index, no
  // temporary file.
  std::string document;
  for (int i = 0; i < 60000; ++i) document += "a w" + std::to_string(i % 700) + "\n";
  std::string words = "a\tAll\n";
  for (int i = 0; i < 700; ++i)
    words += "w" + std::to_string(i) + "\tW " + std::to_string(i) + "\n";
  Workspace clean(words, document);
  ASSERT_EQ(clean.run({"doc.txt", "words.txt", "old.idx", "/b"}).exit_status, 0);
  const std::string book = read_file(clean.file("old.idx"));
  // Several of the index file's buffers (256 KiB each).
  ASSERT_GT(book.size(), std::size_t{1} << 20);
  std::size_t failed = 0;
  for (int at = 1; at < 100; ++at) {
    SCOPED_TRACE("write " + std::to_string(at));
    Workspace work(words, document);
    // The index in a directory of its own, whose files' writes alone fail.
    testing::run_program("/bin/mkdir", {work.file("book")}, work.path);
    write_file(work.file("book/old.idx"), EARLIER);
    const std::vector<std::string> before = names_in(work.file("book"));
    const testing::Environment environment =
        testing::preloaded_fault(READ_FAULT, {{"LOCATRIX_TEST_FAIL_WRITE_DIR", work.file("book")},
                                              {"LOCATRIX_TEST_FAIL_WRITE_AT", std::to_string(at)},
                                              {"LOCATRIX_THREADS", at % 2 == 0 ? "1" : "4"}});
    const RunResult result = work.run({"doc.txt", "words.txt", "book/old.idx", "/b"}, environment);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(names_in(work.file("book")), before);
    EXPECT_EQ(names_in(work.file("tmp")), std::vector<std::string>{});
    if (result.exit_status == 0) {
      EXPECT_TRUE(read_file(work.file("book/old.idx")) == book);
      break;
    }
    ++failed;
    ASSERT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, INDEX_NOT_WRITTEN);
    EXPECT_EQ(read_file(work.file("book/old.idx")), EARLIER);
  }
  EXPECT_GT(failed, 4u);
}

}  // namespace
}  // namespace locatrix
