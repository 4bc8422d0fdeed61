// The built program, run end to end: argument checks, their messages and
// exit status, and what happens to the files on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "test_files.h"

namespace locatrix {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::run_program;
using testing::RunResult;
using testing::ScratchDir;
using testing::write_file;

// LOCATRIX_PROGRAM is a macro that the build must define as a string literal, the path of the
// program under test.
const std::string PROGRAM = LOCATRIX_PROGRAM;

// The messages are compared byte for byte with standard output, so the CR LF that ends the two
// same-name messages, and its absence from the others, is part of what is tested, as are spelling
// and spacing.
const std::string SAME_AS_DOCUMENT = "Source filename and Index filename must be different!\r\n";
const std::string SAME_AS_WORDS =
    "Research file filename and Index filename must be different!\r\n";
const std::string INDEX_NAME_MISSING =
    "You left out the Index filename.  Type LOCATRIX /? for help.";
const std::string DOCUMENT_NOT_OPENED = "ERROR: TEXT FILE NOT FOUND.  Type LOCATRIX /? for help.";
const std::string WORDS_NOT_OPENED = "ERROR: INDEX FILE NOT FOUND. Type LOCATRIX /? for help.";
const std::string INDEX_NAME_EMPTY =
    "ERROR: SEPARATE INDEX FILENAME NOT GIVEN.  Typ LOKATRIX /? for help.";
const std::string INDEX_NOT_WRITTEN =
    "ERROR: INDEX FILE COULD NOT BE WRITTEN.  Type LOCATRIX /? for help.";

const std::string DOCUMENT = "The cat sat.\nA dog.\nCAT and Cat\n";
// The blanks around dog and the empty third line are deliberate: the index must show a trimmed
// "dog" and no entry for the empty line.
const std::string WORDS = "cat\n  dog  \n\nbird\n";
const std::string ENTRIES =
    "\r\n\r\ncat:\r\n   1, 3\r\n\r\ndog:\r\n   2\r\n\r\nbird:\r\n   [not found]";
const std::string ENTRIES_SENSITIVE =
    "\r\n\r\ncat:\r\n   1\r\n\r\ndog:\r\n   2\r\n\r\nbird:\r\n   [not found]";

// A scratch directory holding doc.txt and words.txt.
struct Workspace : ScratchDir {
  // The ScratchDir base is constructed before this body runs, so file() can already be used here.
  Workspace() {
    write_file(file("doc.txt"), DOCUMENT);
    write_file(file("words.txt"), WORDS);
  }
  // The scratch directory is passed as the place to run in, so tests can give bare names such as
  // doc.txt. The redirect is shell syntax, for example "2>file" or ">&-".
  RunResult run(const std::vector<std::string>& arguments, const std::string& redirect = "") {
    return run_program(PROGRAM, arguments, path, redirect);
  }
};

// The index with its stamp line checked and cut out.
std::string without_stamp(const std::string& index, const std::string& document_name) {
  // The checks here are EXPECT, since gtest's ASSERT macros need a function returning void. A
  // mismatch is recorded and the function still returns a string for the caller to compare.
  const std::string first = "Index source: " + document_name + "\r\n";
  EXPECT_EQ(index.substr(0, first.size()), first);
  // Both cuts are limited to the string's size, because substr throws when its start lies past the
  // end. An index that is empty or too short then gives a failed check instead of an exception.
  const std::string rest = index.substr(std::min(first.size(), index.size()));
  // The time of the run differs each time, so it is matched by shape and not by value. Seconds may
  // begin with 6, which admits a leap second.
  static const std::regex STAMP(
      "Compiled on:  [01][0-9]/[0-3][0-9]/[0-9][0-9]  [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\r\n\r\n");
  // The stamp is 36 characters: 14 for "Compiled on:  ", 8 for the date, 2 blanks, 8 for the time
  // and 4 for two CR LF pairs. A change to the pattern's length must change this number here and
  // in the return below.
  const std::string stamp = rest.substr(0, 36);
  EXPECT_TRUE(std::regex_match(stamp, STAMP)) << stamp;
  return rest.substr(std::min<std::size_t>(36, rest.size()));
}

struct CheckCase {
  const char* name;
  std::vector<std::string> arguments;
  // A reference to one of the message constants above, which outlive the table.
  const std::string& message;
};

// Many cases break several rules at once, and so fix the order of the checks. A switch as third
// argument is reported even when both inputs are missing; a missing document is reported before a
// missing words file, and also before an index name that was not given. Adding a check or moving
// one in the program can change which message wins.
TEST(ArgumentChecks, MessagesAndExitStatus) {
  const CheckCase cases[] = {
      {"no arguments", {}, SAME_AS_DOCUMENT},
      {"document only", {"doc.txt"}, SAME_AS_WORDS},
      {"index name missing", {"doc.txt", "words.txt"}, INDEX_NAME_EMPTY},
      {"index name missing, no document", {"nodoc.txt", "words.txt"}, DOCUMENT_NOT_OPENED},
      {"index is the document", {"doc.txt", "words.txt", "doc.txt"}, SAME_AS_DOCUMENT},
      {"index is the words file", {"doc.txt", "words.txt", "words.txt"}, SAME_AS_WORDS},
      {"switch in third place", {"doc.txt", "words.txt", "/c"}, INDEX_NAME_MISSING},
      {"switch in third place, no files", {"nodoc.txt", "nowords.txt", "/c"}, INDEX_NAME_MISSING},
      {"/w in third place", {"doc.txt", "words.txt", "/w"}, INDEX_NAME_MISSING},
      {"/l in third place", {"doc.txt", "words.txt", "/l"}, INDEX_NAME_MISSING},
      {"/p in third place", {"doc.txt", "words.txt", "/p"}, INDEX_NAME_MISSING},
      {"/r in third place", {"doc.txt", "words.txt", "/r"}, INDEX_NAME_MISSING},
      {"/u in third place", {"doc.txt", "words.txt", "/u"}, INDEX_NAME_MISSING},
      {"/j in third place", {"doc.txt", "words.txt", "/j"}, INDEX_NAME_MISSING},
      {"/h in third place", {"doc.txt", "words.txt", "/h"}, INDEX_NAME_MISSING},
      {"/h in third place, no files", {"nodoc.txt", "nowords.txt", "/h"}, INDEX_NAME_MISSING},
      {"/w in third place, no files", {"nodoc.txt", "nowords.txt", "/w"}, INDEX_NAME_MISSING},
      {"/n:N in third place", {"doc.txt", "words.txt", "/n:5"}, INDEX_NAME_MISSING},
      {"/x:PAGES in third place", {"doc.txt", "words.txt", "/x:1-2"}, INDEX_NAME_MISSING},
      {"bad /n:N in third place", {"doc.txt", "words.txt", "/n:x"}, INDEX_NAME_MISSING},
      {"/r in third place, more switches",
       {"doc.txt", "words.txt", "/r", "/w"},
       INDEX_NAME_MISSING},
      {"/r in third place, the document as index",
       {"doc.txt", "doc.txt", "/r"},
       INDEX_NAME_MISSING},
      {"upper-case switch is a name", {"nodoc.txt", "words.txt", "/C"}, DOCUMENT_NOT_OPENED},
      {"document missing", {"nodoc.txt", "words.txt", "out.idx"}, DOCUMENT_NOT_OPENED},
      {"both inputs missing", {"nodoc.txt", "nowords.txt", "out.idx"}, DOCUMENT_NOT_OPENED},
      {"words file missing", {"doc.txt", "nowords.txt", "out.idx"}, WORDS_NOT_OPENED},
      {"help switch in second place", {"doc.txt", "/?", "out.idx"}, WORDS_NOT_OPENED},
      {"names compared exactly", {"DOC.TXT", "words.txt", "doc.txt"}, DOCUMENT_NOT_OPENED},
      {"document is a directory", {"folder", "words.txt", "out.idx"}, DOCUMENT_NOT_OPENED},
      {"words file is a directory", {"doc.txt", "folder", "out.idx"}, WORDS_NOT_OPENED},
      {"index is ./doc.txt", {"doc.txt", "words.txt", "./doc.txt"}, SAME_AS_DOCUMENT},
      {"index is a link to the document", {"doc.txt", "words.txt", "doc.link"}, SAME_AS_DOCUMENT},
      {"index is a hard link to the document",
       {"doc.txt", "words.txt", "doc.hard"},
       SAME_AS_DOCUMENT},
      {"index is a link to the words file", {"doc.txt", "words.txt", "words.link"}, SAME_AS_WORDS},
      {"index is the words file by its full path",
       {"doc.txt", "words.txt", "{dir}/words.txt"},
       SAME_AS_WORDS},
      {"index file in a missing directory",
       {"doc.txt", "words.txt", "nodir/out.idx"},
       INDEX_NOT_WRITTEN},
      {"index file is a directory", {"doc.txt", "words.txt", "folder"}, INDEX_NOT_WRITTEN},
      {"index file on a full disk", {"doc.txt", "words.txt", "/dev/full"}, INDEX_NOT_WRITTEN},
  };
  // A case gets its own Workspace, so a file left or damaged by one cannot affect the next.
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work;
    ::mkdir(work.file("folder").c_str(), 0755);
    // The link's target is relative, and is resolved from the directory that holds the link, so it
    // reaches this workspace's doc.txt.
    ASSERT_EQ(::symlink("doc.txt", work.file("doc.link").c_str()), 0);
    // A hard link is a second name for the same file with no path leading from one to the other.
    // Comparing names, even resolved ones, would miss it; the files' identity has to be compared.
    ASSERT_EQ(::link(work.file("doc.txt").c_str(), work.file("doc.hard").c_str()), 0);
    ASSERT_EQ(::symlink("words.txt", work.file("words.link").c_str()), 0);
    // The table is const, so the arguments are copied before the placeholder is filled in.
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
      // The scratch path is known at run time alone, so the table writes it as "{dir}", whose 5
      // characters are replaced: "{dir}/words.txt" becomes the full path of words.txt.
      if (argument.starts_with("{dir}")) argument.replace(0, 5, work.path);
    }
    const RunResult result = work.run(arguments);
    // The whole output is compared, so an extra line or a second message fails the case.
    EXPECT_EQ(result.out, c.message);
    EXPECT_EQ(result.exit_status, 1);
    // The inputs must survive because several cases name one of them, or a link to it, as the
    // index. Opening that for writing before the check would empty it.
    EXPECT_EQ(read_file(work.file("doc.txt")), DOCUMENT);
    EXPECT_EQ(read_file(work.file("words.txt")), WORDS);
    EXPECT_FALSE(file_exists(work.file("out.idx")));
    // Looks for a file created under the upper-case name, which the "names compared exactly" case
    // gives as its document.
    EXPECT_FALSE(file_exists(work.file("DOC.TXT")));
    // A switch in the third place names no file to create.
    for (const char* name : {"/c", "/w", "/l", "/p", "/r", "/u", "/j"}) {
      // The name is used without the workspace path because a leading slash makes it absolute: a
      // program that took "/c" for a file name would create it in the root directory.
      EXPECT_FALSE(file_exists(name));
    }
  }
}

// A refused run must not have opened the index for writing, since that would empty an index the
// user already has. In the third case old.idx is both document and index, so the same-name check
// has to come first as well.
TEST(ArgumentChecks, ExistingIndexFileLeftUntouched) {
  const std::vector<std::vector<std::string>> refused = {
      {"nodoc.txt", "words.txt", "old.idx"},
      {"doc.txt", "nowords.txt", "old.idx"},
      {"old.idx", "words.txt", "old.idx"},
  };
  for (const auto& arguments : refused) {
    SCOPED_TRACE(arguments[0] + " " + arguments[1]);
    Workspace work;
    write_file(work.file("old.idx"), "previous index");
    EXPECT_EQ(work.run(arguments).exit_status, 1);
    EXPECT_EQ(read_file(work.file("old.idx")), "previous index");
  }
}

// Bad values are reported on standard error, with standard output left empty, unlike the messages
// above. The case with nodoc.txt and nowords.txt expects the switch error, so switches are read
// before the inputs are opened. With "/x:0" and "/n:1x" both bad, the first one is reported.
TEST(ArgumentChecks, BadValueSwitch) {
  struct Case {
    std::vector<std::string> arguments;
    // Also serves as the trace text, since it tells the cases apart.
    const char* error;  // standard error, exactly
  };
  const Case cases[] = {
      {{"doc.txt", "words.txt", "old.idx", "/n:x"},
       "locatrix: bad switch /n:x: not a whole number\n"},
      {{"doc.txt", "words.txt", "old.idx", "/p", "/n:"},
       "locatrix: bad switch /n:: no number given\n"},
      {{"doc.txt", "words.txt", "old.idx", "/x:3-1", "/w"},
       "locatrix: bad switch /x:3-1: range backwards\n"},
      {{"doc.txt", "words.txt", "old.idx", "/x:0", "/n:1x"}, "locatrix: bad switch /x:0: page 0\n"},
      {{"nodoc.txt", "nowords.txt", "old.idx", "/x:1,,2"},
       "locatrix: bad switch /x:1,,2: empty item\n"},
      {{"doc.txt", "words.txt", "new.idx", "/n:1000000000"},
       "locatrix: bad switch /n:1000000000: number above 999999999\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Workspace work;
    write_file(work.file("old.idx"), "previous index");
    // Standard error is captured in a second directory, so that the capture file does not appear
    // among the files the program works with.
    ScratchDir elsewhere;
    const RunResult result = work.run(c.arguments, "2>" + elsewhere.file("err"));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(elsewhere.file("err")), c.error);
    EXPECT_EQ(read_file(work.file("old.idx")), "previous index");
    // The last case names new.idx, which does not exist beforehand, so this shows that a refused
    // run does not create an index either.
    EXPECT_FALSE(file_exists(work.file("new.idx")));
    EXPECT_EQ(read_file(work.file("doc.txt")), DOCUMENT);
  }
}

// "/c" is honoured at any of the tested places from the fourth argument on, even after an unknown
// word. "/C" and "xyz" are passed over without an error and leave case ignored.
TEST(ProgramRun, CaseModeFromTheFourthArgument) {
  struct Case {
    std::vector<std::string> arguments;
    const std::string& entries;
  };
  const Case cases[] = {
      {{"doc.txt", "words.txt", "out.idx"}, ENTRIES},
      {{"doc.txt", "words.txt", "out.idx", "/c"}, ENTRIES_SENSITIVE},
      {{"doc.txt", "words.txt", "out.idx", "/C"}, ENTRIES},
      {{"doc.txt", "words.txt", "out.idx", "xyz"}, ENTRIES},
      {{"doc.txt", "words.txt", "out.idx", "/c", "more", "arguments"}, ENTRIES_SENSITIVE},
      {{"doc.txt", "words.txt", "out.idx", "xyz", "/c"}, ENTRIES_SENSITIVE},
      {{"doc.txt", "words.txt", "out.idx", "/r", "/w", "/c"}, ENTRIES_SENSITIVE},
      {{"doc.txt", "words.txt", "out.idx", "/r", "/w", "/C"}, ENTRIES},
  };
  for (const Case& c : cases) {
    std::string options = "no option";
    // Index 3 is the fourth argument; the three file names before it are the same in all cases and
    // are left out of the trace.
    for (std::size_t i = 3; i < c.arguments.size(); ++i) options += " " + c.arguments[i];
    SCOPED_TRACE(options);
    Workspace work;
    // The old content is far longer than the new index. If the file were overwritten without being
    // emptied, the rest of the z's would follow the entries and the comparison would fail.
    write_file(work.file("out.idx"), std::string(10000, 'z'));  // emptied first
    const RunResult result = work.run(c.arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(without_stamp(read_file(work.file("out.idx")), "doc.txt"), c.entries);
  }
}

// The first line of the index repeats the argument as given, "./doc.txt", not a shortened or
// resolved path.
TEST(ProgramRun, DocumentNameAsTyped) {
  Workspace work;
  EXPECT_EQ(work.run({"./doc.txt", "words.txt", "out.idx"}).exit_status, 0);
  EXPECT_EQ(without_stamp(read_file(work.file("out.idx")), "./doc.txt"), ENTRIES);
}

TEST(ProgramRun, DocumentAndWordsFileMayBeOneFile) {
  Workspace work;
  EXPECT_EQ(work.run({"words.txt", "words.txt", "out.idx"}).exit_status, 0);
  EXPECT_EQ(without_stamp(read_file(work.file("out.idx")), "words.txt"),
            "\r\n\r\ncat:\r\n   1\r\n\r\ndog:\r\n   2\r\n\r\nbird:\r\n   4");
}

TEST(ProgramRun, DocumentFromAPipe) {
  Workspace work;
  // Here standard input is a regular file, which can be rewound; the second run below gives a real
  // pipe, which cannot.
  const RunResult result = work.run({"/dev/stdin", "words.txt", "out.idx"}, "< doc.txt");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(without_stamp(read_file(work.file("out.idx")), "/dev/stdin"), ENTRIES);
  // The program's path is in single quotes so that blanks in it do not split the command. A shell
  // pipeline returns the status of its last command, so the status checked is the program's and
  // not cat's.
  const RunResult piped = run_program(
      "/bin/sh", {"-c", "cat doc.txt | '" + PROGRAM + "' /dev/stdin words.txt piped.idx"},
      work.path);
  EXPECT_EQ(piped.exit_status, 0);
  EXPECT_EQ(without_stamp(read_file(work.file("piped.idx")), "/dev/stdin"), ENTRIES);
}

TEST(ProgramRun, IndexFileMadeReadableAndWritable) {
  Workspace work;
  ASSERT_EQ(work.run({"doc.txt", "words.txt", "out.idx"}, "").exit_status, 0);
  struct stat info {};
  ASSERT_EQ(::stat(work.file("out.idx").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // Just the owner's read and write bits are tested, as the bits for group and others depend on
  // the umask of whoever runs the tests.
  EXPECT_EQ(info.st_mode & 0600, 0600u);
}

// ">&-" starts the program with standard output closed, and writes to /dev/full fail for lack of
// space. Losing the message must not turn a refusal into success, nor may a run that prints
// nothing fail because of it.
TEST(StandardOutput, ClosedOrFullKeepsTheExitStatus) {
  for (const std::string redirect : {">&-", ">/dev/full"}) {
    SCOPED_TRACE(redirect);
    Workspace work;
    EXPECT_EQ(work.run({"nodoc.txt", "words.txt", "out.idx"}, redirect).exit_status, 1);
    EXPECT_EQ(work.run({"doc.txt", "words.txt", "doc.txt"}, redirect).exit_status, 1);
    // The two refused runs come first, so the index read below can come from this run alone.
    EXPECT_EQ(work.run({"doc.txt", "words.txt", "out.idx"}, redirect).exit_status, 0);
    EXPECT_EQ(without_stamp(read_file(work.file("out.idx")), "doc.txt"), ENTRIES);
  }
}

// Runs the program in `work` as a user that file modes bind: the caller
// itself, or nobody when the tests run as root.
RunResult run_unprivileged(Workspace& work, const std::vector<std::string>& arguments) {
  if (::geteuid() != 0) return work.run(arguments);
  // Clearing the supplementary groups matters as much as changing the ids: a group kept from root
  // could still grant access. setpriv then executes the program in its own place, so the exit
  // status is the program's.
  std::vector<std::string> wrapped = {"--reuid=65534", "--regid=65534", "--clear-groups", PROGRAM};
  wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
  return run_program("/usr/bin/setpriv", wrapped, work.path);
}

TEST(FileModes, UnreadableDocumentAndUnwritableIndex) {
  // Root passes over permission bits, so both cases would succeed in opening their files and prove
  // nothing. Without setpriv to change user, the test is skipped and not failed.
  if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "no setpriv to leave root";
  }
  struct Case {
    const char* name;
    bool document_unreadable;
    const std::string& message;
  };
  const Case cases[] = {
      {"document of mode 000", true, DOCUMENT_NOT_OPENED},
      {"index file in a read-only directory", false, INDEX_NOT_WRITTEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work;
    // The unprivileged user must be able to enter the directory and could create files in it, so
    // that a refusal comes from the mode under test and not from the directory around it.
    ASSERT_EQ(::chmod(work.path.c_str(), 0777), 0);
    // Mode 0555 lets the user enter the directory but not add a file to it, so creating
    // locked/out.idx fails.
    ASSERT_EQ(::mkdir(work.file("locked").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(work.file("words.txt").c_str(), 0644), 0);
    // Both cases write to the locked directory. With the document at mode 000 two things are
    // wrong, and the expected message shows that the document is opened before the index is
    // created.
    ASSERT_EQ(::chmod(work.file("doc.txt").c_str(), c.document_unreadable ? 0 : 0644), 0);
    const RunResult result = run_unprivileged(work, {"doc.txt", "words.txt", "locked/out.idx"});
    EXPECT_EQ(result.out, c.message);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_FALSE(file_exists(work.file("locked/out.idx")));
  }
}

// The marks stand just past the limits of signed and unsigned 16-bit numbers, and on the last
// line. In 16 unsigned bits, 65536 would come out as 0 and 70000 as 4464.
TEST(LargeDocuments, LineNumbersAboveSixteenBits) {
  Workspace work;
  std::string document;
  for (int line = 1; line <= 70000; ++line) {
    document += line == 32768 || line == 65536 || line == 70000 ? "mark\r\n" : "-\r\n";
  }
  write_file(work.file("long.txt"), document);
  write_file(work.file("mark.txt"), "mark\n");
  ASSERT_EQ(work.run({"long.txt", "mark.txt", "out.idx"}).exit_status, 0);
  EXPECT_EQ(without_stamp(read_file(work.file("out.idx")), "long.txt"),
            "\r\n\r\nmark:\r\n   32768, 65536, 70000");
}

// A line is cut into pieces of 254 characters, numbered like lines: 412,825 × 254 + 50 is
// 104,857,600, or 100 MiB. The "zz" after that falls in piece 412,826. "azzb" must not be found,
// since the text ends after "zz".
TEST(LargeDocuments, HundredMegabyteLineInBoundedMemory) {
  Workspace work;
  constexpr std::size_t SIZE = 100u << 20;
  {
    // The file is written in 1 MiB blocks, and the braces free the block and close the file before
    // the program starts.
    std::string block(1u << 20, 'a');
    std::FILE* out = std::fopen(work.file("big.txt").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    for (std::size_t i = 0; i < SIZE / block.size(); ++i)
      std::fwrite(block.data(), 1, block.size(), out);
    std::fputs("zz", out);  // 100 MiB are 412,825 full pieces and 50 characters
    // Buffered data is written out at the latest here, so a full disk shows up as a failed fclose.
    ASSERT_EQ(std::fclose(out), 0);
  }
  write_file(work.file("words.txt"), "aaaaaazz\nazzb\n");
  const RunResult result = work.run({"big.txt", "words.txt", "out.idx"});
  ASSERT_EQ(result.exit_status, 0);
  EXPECT_EQ(without_stamp(read_file(work.file("out.idx")), "big.txt"),
            "\r\n\r\naaaaaazz:\r\n   412826\r\n\r\nazzb:\r\n   [not found]");
  // The limit is 32 MiB, under a third of the file, so a program that held the line whole would
  // exceed it.
  EXPECT_LT(result.peak_kib, 32 * 1024);
}

TEST(LargeDocuments, SameIndexWhateverTheThreadCount) {
  // Over PARALLEL_MIN_BYTES, so that the default and the settings above 1
  // cut it into chunks for threads; CR LF line ends, long lines and a last
  // line without a line end.
  Workspace work;
  std::string document;
  for (int i = 0; document.size() < (3u << 20); ++i) {
    document += "line " + std::to_string(i % 97) + (i % 5 == 0 ? " cat" : " dog");
    // The 300 added characters push the line over 254, so it is cut into two pieces. Numbers in
    // later chunks then depend on the cuts made in earlier ones, not just on counting line ends.
    document += i % 11 == 0 ? std::string(300, 'x') + "\r\n" : "\n";
  }
  document += "last cat";
  write_file(work.file("big.txt"), document);
  write_file(work.file("words.txt"), "cat\ndog\nline 42 \nxxxxx\nnothing\n");
  std::string expected;
  // The empty and the "junk" settings are not numbers; the program must still succeed and give the
  // same index.
  for (const char* threads : {"1", "2", "7", "", "junk"}) {
    SCOPED_TRACE(std::string("LOCATRIX_THREADS=") + threads);
    testing::ChildSetup setup;
    setup.dir = work.path;
    setup.environment = {{"LOCATRIX_THREADS", threads}};
    const RunResult result = testing::finish_program(
        testing::start_program(PROGRAM, {"big.txt", "words.txt", "out.idx"}, setup));
    ASSERT_EQ(result.exit_status, 0);
    const std::string index = without_stamp(read_file(work.file("out.idx")), "big.txt");
    // The run with one thread comes first and becomes the model for the others, so "1" has to stay
    // at the head of the list.
    if (expected.empty()) expected = index;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both very long indexes on a
    // failure.
    EXPECT_TRUE(index == expected);
  }
  // Equal results could be equally incomplete, so this checks that the index reaches the last
  // word.
  EXPECT_NE(expected.find("nothing:\r\n   [not found]"), std::string::npos);
}

TEST(RunningHeads, SameIndexFromAFileAPipeAndAnyThreads) {
  // A book over PARALLEL_MIN_BYTES, so that threads find its running
  // heads and scan it in chunks: each page a head, its text and its
  // number, the last line of an odd page's text running on to the first of
  // the next page's, as pdftotext gives a book.
  Workspace work;
  std::string document;
  // One pass writes two pages, an odd one and the even one after it, hence the step of 2. The form
  // feed separates pages, so none comes before page 1.
  for (int page = 1; document.size() < (3u << 20); page += 2) {
    if (page > 1) document += "\f";
    document += "The Voyage, chapter " + std::to_string(page / 100 + 1) + "\n\n";
    for (int line = 0; line < 40; ++line) document += "the sea was calm and the wind was low\n";
    document += "and the crew began to\n\n        " + std::to_string(page) + "\n";
    // Dividing by 100 gives both pages of a pass the same chapter: pages 99 and 100 are in chapter
    // 1, 101 and 102 in chapter 2. The heads thus repeat with a number that changes now and then.
    document += "\fThe Voyage, chapter " + std::to_string(page / 100 + 1) + "\n\n";
    document += "sing as the ship\n\n" + std::to_string(page + 1) + "\n";
  }
  write_file(work.file("book.txt"), document);
  // The three searches test different things: "voyage" occurs in the heads alone, "began to sing"
  // is split by a page break with a number, a form feed and a head between its parts, and "sea was
  // calm" lies inside the text.
  write_file(work.file("words.txt"), "voyage\nbegan to sing\nsea was calm\n");
  std::string expected;
  for (const char* threads : {"1", "2", "7"}) {
    SCOPED_TRACE(std::string("LOCATRIX_THREADS=") + threads);
    testing::ChildSetup setup;
    setup.dir = work.path;
    setup.environment = {{"LOCATRIX_THREADS", threads}};
    const RunResult result = testing::finish_program(testing::start_program(
        PROGRAM, {"book.txt", "words.txt", "out.idx", "/p", "/h", "/j"}, setup));
    ASSERT_EQ(result.exit_status, 0);
    const std::string index = without_stamp(read_file(work.file("out.idx")), "book.txt");
    if (expected.empty()) expected = index;
    EXPECT_TRUE(index == expected);
  }
  // The heads are not searched; the phrase runs on from the odd pages.
  EXPECT_NE(expected.find("voyage:\r\n   [not found]"), std::string::npos);
  // The numbers are pages, and a phrase that crosses a break is listed under the page it starts
  // on, so they are all odd. The list also shows the line break after seven numbers.
  EXPECT_NE(expected.find("began to sing:\r\n   1, 3, 5, 7, 9, 11, 13\r\n   15, 17,"),
            std::string::npos);
  // A pipe cannot be read a second time from the start, so finding the heads and searching must
  // work on input that passes once, and still give the same index as the file.
  const RunResult piped = run_program(
      "/bin/sh", {"-c", "cat book.txt | '" + PROGRAM + "' /dev/stdin words.txt piped.idx /p /h /j"},
      work.path);
  EXPECT_EQ(piped.exit_status, 0);
  EXPECT_TRUE(without_stamp(read_file(work.file("piped.idx")), "/dev/stdin") == expected);
}

TEST(RunningHeads, HundredMegabyteLineInBoundedMemory) {
  // One line of 100 MiB is the only page's head and foot: its key is built
  // as the line is read, never from the line held whole.
  Workspace work;
  {
    std::string block(1u << 20, 'a');
    std::FILE* out = std::fopen(work.file("big.txt").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 100; ++i) std::fwrite(block.data(), 1, block.size(), out);
    std::fputs(" 12\n", out);
    ASSERT_EQ(std::fclose(out), 0);
  }
  write_file(work.file("words.txt"), "aaaaa 12\n");
  const RunResult result = work.run({"big.txt", "words.txt", "out.idx", "/l", "/h"});
  ASSERT_EQ(result.exit_status, 0);
  EXPECT_EQ(without_stamp(read_file(work.file("out.idx")), "big.txt"), "\r\n\r\naaaaa 12:\r\n   1");
  EXPECT_LT(result.peak_kib, 32 * 1024);
}

}  // namespace
}  // namespace locatrix
