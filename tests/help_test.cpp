// The help pages of `locatrix '/?'` as a user sees them: the program runs on
// an 80x25 pseudo-terminal and its output is played into a screen model.
// Also the pages as plain text, for `--help` and `-h`, and `--version`.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "index/io.h"
#include "test_files.h"

namespace {

using locatrix::UniqueFd;
using locatrix::testing::file_exists;
using locatrix::testing::read_file;
using locatrix::testing::run_program;
using locatrix::testing::RunResult;
using locatrix::testing::ScratchDir;
using locatrix::testing::write_file;

constexpr int ROWS = 25;
constexpr int COLUMNS = 80;
constexpr int POLL_MS = 10000;  // a hang fails the test instead of blocking it
constexpr std::string_view PROMPT = "PRESS RETURN TO CONTINUE.";
constexpr std::string_view TITLE = "LOCATRIX (V1.0)";
constexpr std::string_view SYNTAX =
    "The syntax for LOCATRIX is:   locatrix document.abc wordfile.qrs indexfil.xyz";
constexpr std::string_view EXAMPLE =
    "Example:                      locatrix myfile.doc words.txt myfile.idx";
constexpr std::string_view CASE_EXAMPLE = "locatrix mydoc.txt phrases.doc list.txt /c";

// ---------------------------------------------------------------------------
// Screen model: clear, home, SGR foreground, SGR 0, CR, LF and printable
// ASCII. Anything else, a background colour, a wrap or a scroll is an error.

struct Cell {
  char ch = ' ';
  int colour = -1;
};

struct Screen {
  std::array<std::array<Cell, COLUMNS>, ROWS> cells{};
  int row = 0;  // cursor, from 0
  int col = 0;
};

struct Model {
  Screen screen;
  int colour = -1;                   // palette number, -1 before any SGR and after SGR 0
  std::vector<int> colours;          // the foreground after each SGR, in order
  std::vector<Screen> before_clear;  // the screen as it was at each clear
  std::vector<int> clear_colours;    // the foreground at each clear
  std::string escape;                // escape sequence being read
  std::string error;                 // first fault seen
};

void fail(Model& model, const std::string& what) {
  if (model.error.empty()) model.error = what;
}

// Palette number of an SGR foreground code, -1 for any other code.
int palette_of(int sgr) {
  constexpr std::array<int, 16> SGR = {30, 34, 32, 36, 31, 35, 33, 37,
                                       90, 94, 92, 96, 91, 95, 93, 97};
  for (int i = 0; i < 16; ++i) {
    if (SGR[static_cast<std::size_t>(i)] == sgr) return i;
  }
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void run_csi(Model& model, const std::string& sequence) {
  const std::string body = sequence.substr(2);
  if (model.before_clear.empty() && body != "2J") {
    fail(model, "ESC" + sequence.substr(1) + " before the first clear");
    return;
  }
  if (body == "2J") {
    model.before_clear.push_back(model.screen);
    model.clear_colours.push_back(model.colour);
    model.screen.cells = {};
  } else if (body == "H") {
    model.screen.row = 0;
    model.screen.col = 0;
  } else if (body == "0m") {
    model.colour = -1;
    model.colours.push_back(model.colour);
  } else if (body.size() == 3 && body[2] == 'm' && is_digit(body[0]) && is_digit(body[1])) {
    const int code = (body[0] - '0') * 10 + (body[1] - '0');
    if ((code >= 40 && code <= 47) || code >= 100) {
      fail(model, "background colour " + body);
    } else if (palette_of(code) < 0) {
      fail(model, "unexpected SGR " + body);
    } else {
      model.colour = palette_of(code);
      model.colours.push_back(model.colour);
    }
  } else {
    fail(model, "unexpected escape sequence ESC" + sequence.substr(1));
  }
}

void feed(Model& model, std::string_view bytes) {
  for (const char byte : bytes) {
    Screen& s = model.screen;
    if (!model.escape.empty()) {
      model.escape += byte;
      if (model.escape.size() == 2 && byte != '[') {
        fail(model, "escape without CSI");
        model.escape.clear();
      } else if (model.escape.size() > 2 && byte >= 0x40 && byte <= 0x7e) {
        run_csi(model, model.escape);
        model.escape.clear();
      }
    } else if (byte == '\x1b') {
      model.escape = byte;
    } else if (model.before_clear.empty()) {
      fail(model, "text before the first clear");
    } else if (byte == '\r') {
      s.col = 0;
    } else if (byte == '\n') {
      if (s.row + 1 >= ROWS) {
        fail(model, "line feed on the last row scrolls the screen");
      } else {
        ++s.row;
      }
    } else if (byte >= 0x20 && byte <= 0x7e) {
      if (s.col >= COLUMNS) {
        fail(model, "line wraps at row " + std::to_string(s.row + 1));
      } else {
        s.cells[static_cast<std::size_t>(s.row)][static_cast<std::size_t>(s.col)] = {byte,
                                                                                     model.colour};
        ++s.col;
      }
    } else {
      fail(model, "control byte " + std::to_string(static_cast<unsigned char>(byte)));
    }
  }
}

// Text of `row` (from 1) with trailing blanks dropped.
std::string row_text(const Screen& screen, int row) {
  std::string text;
  for (const Cell& cell : screen.cells[static_cast<std::size_t>(row - 1)]) text += cell.ch;
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// True when every character shown on `row` is in `colour`.
bool row_in_colour(const Screen& screen, int row, int colour) {
  for (const Cell& cell : screen.cells[static_cast<std::size_t>(row - 1)]) {
    if (cell.ch != ' ' && cell.colour != colour) return false;
  }
  return true;
}

bool prompt_showing(const Model& model) {
  const Screen& s = model.screen;
  return s.row == 23 && s.col == static_cast<int>(PROMPT.size()) && row_text(s, 24) == PROMPT;
}

// ---------------------------------------------------------------------------
// Expected pages: blocks of non-empty rows in one colour, empty rows between.

struct Block {
  int first_row;
  int rows;
  int colour;
};

struct PageLayout {
  std::vector<Block> blocks;
  int prompt_colour;
};

const PageLayout PAGE_1{{{1, 1, 11}, {3, 9, 3}, {13, 2, 15}, {16, 7, 3}}, 3};
const PageLayout PAGE_2{{{1, 5, 14}, {7, 5, 14}, {13, 4, 13}, {18, 5, 13}}, 7};

void expect_page(const Screen& page, const PageLayout& layout) {
  for (int row = 1; row <= 23; ++row) {
    SCOPED_TRACE("row " + std::to_string(row) + ": " + row_text(page, row));
    const Block* block = nullptr;
    for (const Block& b : layout.blocks) {
      if (row >= b.first_row && row < b.first_row + b.rows) block = &b;
    }
    const std::string text = row_text(page, row);
    EXPECT_LE(text.size(), 77u);
    if (block == nullptr) {
      EXPECT_EQ(text, "");
    } else {
      ASSERT_FALSE(text.empty());
      EXPECT_NE(text[0], ' ') << "line does not start in column 1";
      EXPECT_TRUE(row_in_colour(page, row, block->colour)) << "expected colour " << block->colour;
    }
  }
  EXPECT_EQ(row_text(page, 24), PROMPT);
  EXPECT_TRUE(row_in_colour(page, 24, layout.prompt_colour));
  EXPECT_EQ(row_text(page, 25), "") << "row 25 is used";
  EXPECT_EQ(page.row, 23) << "cursor row";
  EXPECT_EQ(page.col, static_cast<int>(PROMPT.size())) << "cursor column";
}

// Both pages and the clears between them, as a user of the terminal sees them.
void expect_help_shown(const Model& model) {
  EXPECT_EQ(model.error, "");
  ASSERT_EQ(model.before_clear.size(), 3u) << "clears";
  EXPECT_EQ(model.clear_colours, (std::vector<int>{-1, 3, 7}));
  const Screen& page1 = model.before_clear[1];
  const Screen& page2 = model.before_clear[2];
  {
    SCOPED_TRACE("page 1");
    expect_page(page1, PAGE_1);
    EXPECT_EQ(row_text(page1, 1), TITLE);
    EXPECT_EQ(row_text(page1, 13), SYNTAX);
    EXPECT_EQ(row_text(page1, 14), EXAMPLE);
  }
  {
    SCOPED_TRACE("page 2");
    expect_page(page2, PAGE_2);
    std::string case_paragraph;
    for (int row = 18; row <= 22; ++row) case_paragraph += row_text(page2, row) + " ";
    EXPECT_NE(case_paragraph.find(CASE_EXAMPLE), std::string::npos) << case_paragraph;
  }
  for (int row = 1; row <= ROWS; ++row) EXPECT_EQ(row_text(model.screen, row), "");
  EXPECT_EQ(model.screen.row, 0);
  EXPECT_EQ(model.screen.col, 0);
  EXPECT_EQ(model.colour, 7) << "the foreground the help leaves";
}

// ---------------------------------------------------------------------------
// Running the program.

// Exit status of `pid`, -1 when it did not exit normally; kills it when it
// is still running after a generous while.
int wait_child(pid_t pid) {
  int status = 0;
  for (int tries = 0; tries < POLL_MS / 10; ++tries) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  static char program[] = LOCATRIX_PROGRAM;
  argv.push_back(program);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

struct PtySetup {
  std::vector<std::string> args{"/?"};
  std::string dir;              // working directory
  int stdin_fd = -1;            // standard input, the terminal when -1
  std::string stdout_path;      // standard output, the terminal when empty
  int signal = 0;               // sent to the program once the first prompt shows
  bool signal_ignored = false;  // the program starts with `signal` ignored
};

struct PtyRun {
  Model model;
  std::string output;  // every byte read from the terminal
  int exit_status = -1;
  bool hung = false;
  std::size_t answered = 0;
  bool signalled = false;  // `signal` was sent
};

// Runs the program on an 80x25 terminal that echoes nothing and passes
// output bytes through unchanged; each answer is typed once the screen
// shows the prompt of the next page, after the signal of `setup`, if any,
// at the first prompt.
PtyRun run_on_pty(PtySetup setup, const std::vector<std::string>& answers) {
  PtyRun run;
  std::vector<char*> argv = argv_of(setup.args);
  winsize size{};
  size.ws_row = ROWS;
  size.ws_col = COLUMNS;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    run.model.error = "forkpty failed";
    return run;
  }
  if (pid == 0) {
    termios mode{};
    ::tcgetattr(STDIN_FILENO, &mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    if (setup.signal_ignored) ::signal(setup.signal, SIG_IGN);
    if (setup.stdin_fd >= 0) ::dup2(setup.stdin_fd, STDIN_FILENO);
    if (!setup.stdout_path.empty()) {
      const int out = ::open(setup.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, STDOUT_FILENO);
    }
    if (::chdir(setup.dir.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const UniqueFd guard(master);
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    const int polled = ::poll(&ready, 1, POLL_MS);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      run.hung = true;
      ::kill(pid, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the program has closed the terminal
    const std::string_view bytes(buffer, static_cast<std::size_t>(got));
    run.output += bytes;
    feed(run.model, bytes);
    if (setup.signal != 0 && !run.signalled && run.model.before_clear.size() == 1 &&
        prompt_showing(run.model)) {
      run.signalled = ::kill(pid, setup.signal) == 0;
    }
    if (run.answered < answers.size() && run.model.before_clear.size() == run.answered + 1 &&
        prompt_showing(run.model)) {
      const std::string& answer = answers[run.answered++];
      if (::write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
        fail(run.model, "answer not typed");
      }
    }
  }
  run.exit_status = wait_child(pid);
  return run;
}

// No controlling terminal, standard input from /dev/null, standard output
// into a pipe, in `dir`.
locatrix::testing::ChildSetup without_terminal(const std::string& dir) {
  locatrix::testing::ChildSetup setup;
  setup.dir = dir;
  setup.new_session = true;
  return setup;
}

bool dir_is_empty(const std::string& dir) {
  return std::filesystem::is_empty(std::filesystem::path(dir));
}

// ---------------------------------------------------------------------------

struct TerminalCase {
  const char* what;
  std::vector<std::string> args;
  bool stdin_null;
  bool stdout_to_file;
  std::vector<std::string> answers;
};

TEST(HelpOnTerminal, ShowsBothPagesAsTheUserSeesThem) {
  const std::vector<TerminalCase> cases = {
      {"RETURN at each prompt", {"/?"}, false, false, {"\r", "\r"}},
      // The second wait takes the line end still waiting after "x".
      {"x RETURN ends both waits", {"/?"}, false, false, {"x\r"}},
      // End of input at the first wait: the second one does not read.
      {"end of input at the first prompt", {"/?"}, false, false, {"\x04"}},
      {"standard input from /dev/null", {"/?"}, true, false, {}},
      {"standard output into a file", {"/?"}, false, true, {"\r", "\r"}},
      {"other arguments after /?",
       {"/?", "doc.txt", "words.txt", "out.idx", "/c"},
       true,
       false,
       {}},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDir cwd;
    const ScratchDir elsewhere;
    PtySetup setup;
    setup.args = c.args;
    setup.dir = cwd.path;
    const UniqueFd null(c.stdin_null ? ::open("/dev/null", O_RDONLY) : -1);
    setup.stdin_fd = null.get();
    if (c.stdout_to_file) setup.stdout_path = elsewhere.file("stdout");

    const PtyRun run = run_on_pty(setup, c.answers);

    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.answered, c.answers.size());
    EXPECT_EQ(run.exit_status, 0);
    expect_help_shown(run.model);
    EXPECT_TRUE(dir_is_empty(cwd.path)) << "a file was created";
    if (c.stdout_to_file) {
      bool exists = false;
      EXPECT_EQ(read_file(setup.stdout_path, &exists), "");
      EXPECT_TRUE(exists);
    }
  }
}

// SIGINT, SIGTERM or SIGHUP at a prompt ends the help with exit status 1,
// not by the signal, and with the terminal's colours put back (SGR 0) right
// after the page's cyan prompt. One that the caller ignores (nohup, a
// background job) stays ignored, and the help goes on.
TEST(HelpOnTerminal, InterruptAtThePromptResetsTheColours) {
  struct Case {
    int signal;
    bool ignored;
  };
  const Case cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false},
                        {SIGINT, true},  {SIGTERM, true},  {SIGHUP, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.ignored ? ", ignored" : ""));
    const ScratchDir cwd;
    PtySetup setup;
    setup.dir = cwd.path;
    setup.signal = c.signal;
    setup.signal_ignored = c.ignored;
    const std::vector<std::string> answers =
        c.ignored ? std::vector<std::string>{"\r", "\r"} : std::vector<std::string>{};

    const PtyRun run = run_on_pty(setup, answers);

    EXPECT_FALSE(run.hung);
    EXPECT_TRUE(run.signalled);
    EXPECT_TRUE(dir_is_empty(cwd.path)) << "a file was created";
    if (c.ignored) {
      EXPECT_EQ(run.exit_status, 0);
      expect_help_shown(run.model);
      continue;
    }
    EXPECT_EQ(run.exit_status, 1) << "-1: ended by the signal";
    EXPECT_EQ(run.model.error, "");
    EXPECT_EQ(run.model.before_clear.size(), 1u) << "the help went on after the signal";
    EXPECT_TRUE(run.output.ends_with(std::string(PROMPT) + "\x1b[0m"))
        << "last bytes: "
        << run.output.substr(run.output.size() - std::min<std::size_t>(run.output.size(), 40));
    ASSERT_GE(run.model.colours.size(), 2u);
    EXPECT_EQ(run.model.colours[run.model.colours.size() - 2], 3) << "the page's colour";
    EXPECT_EQ(run.model.colours.back(), -1) << "SGR 0 last";
  }
}

// Standard input is a pipe holding "abc" whose write end stays open (the
// program inherits it too), so a wait that took more than a byte would block.
TEST(HelpOnTerminal, EachWaitReadsOneByte) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const UniqueFd reader(pipe_fds[0]);
  const UniqueFd writer(pipe_fds[1]);
  ASSERT_EQ(::write(writer.get(), "abc", 3), 3);
  const ScratchDir cwd;
  PtySetup setup;
  setup.dir = cwd.path;
  setup.stdin_fd = reader.get();

  const PtyRun run = run_on_pty(setup, {});

  EXPECT_FALSE(run.hung);
  EXPECT_EQ(run.exit_status, 0);
  expect_help_shown(run.model);
  ASSERT_EQ(::fcntl(reader.get(), F_SETFL, O_NONBLOCK), 0);
  char left[8];
  const ssize_t got = ::read(reader.get(), left, sizeof left);
  EXPECT_EQ(std::string(left, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), "c");
}

TEST(HelpWithoutTerminal, WritesPlainPagesToStandardOutput) {
  const ScratchDir cwd;
  const RunResult run = run_program(LOCATRIX_PROGRAM, {"/?"}, without_terminal(cwd.path));

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "escape sequence in plain text";
  for (const std::string_view line : {TITLE, SYNTAX, EXAMPLE}) {
    EXPECT_NE(run.out.find(std::string(line) + "\r\n"), std::string::npos) << line;
  }
  EXPECT_NE(run.out.find(CASE_EXAMPLE), std::string::npos);
  // Each page: 23 lines, every one ended with CR LF, then its prompt on a
  // line of its own, so that no page runs into the next.
  std::size_t page_start = 0;
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const std::size_t prompt = run.out.find(PROMPT, page_start);
    ASSERT_NE(prompt, std::string::npos);
    const std::string text = run.out.substr(page_start, prompt - page_start);
    std::size_t lines = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string line = text.substr(start, end - start);
      EXPECT_LE(line.size(), 77u) << line;
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
      ++lines;
    }
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    EXPECT_EQ(lines, 23u);
    page_start = prompt + PROMPT.size();
    EXPECT_EQ(run.out.substr(page_start, 2), "\r\n") << "the prompt does not end its line";
    page_start += 2;
  }
  EXPECT_EQ(page_start, run.out.size()) << "the second prompt's line ends the output";
}

TEST(HelpWithoutTerminal, ClosedStandardOutputStillExitsZero) {
  const ScratchDir cwd;
  locatrix::testing::ChildSetup setup = without_terminal(cwd.path);
  setup.stdout_closed_pipe = true;
  EXPECT_EQ(run_program(LOCATRIX_PROGRAM, {"/?"}, setup).exit_status, 0);
}

// ---------------------------------------------------------------------------
// --help, -h and --version: plain text on standard output, never the terminal.

constexpr std::string_view USAGE_FIRST_LINE = "Usage: locatrix DOCUMENT WORDSFILE INDEXFILE [/c]\n";
constexpr std::string_view VERSION_LINE = "locatrix " LOCATRIX_VERSION "\n";

// Everything about the plain pages of `--help` but their wording: the usage
// first, both pages' quoted lines in order, LF line ends, nothing for a
// terminal, no prompt, and one empty line at most between blocks.
void expect_plain_help(const std::string& out) {
  EXPECT_EQ(out.substr(0, USAGE_FIRST_LINE.size()), USAGE_FIRST_LINE);
  EXPECT_EQ(out.find_first_of("\r\x1b\x0c"), std::string::npos) << "CR, escape or form feed";
  EXPECT_EQ(out.find(PROMPT), std::string::npos) << "a prompt";
  std::size_t at = 0;
  for (const std::string_view line : {TITLE, SYNTAX, EXAMPLE}) {
    const std::size_t found = out.find("\n" + std::string(line) + "\n", at);
    EXPECT_NE(found, std::string::npos) << line;
    if (found != std::string::npos) at = found;
  }
  EXPECT_NE(out.find(CASE_EXAMPLE, at), std::string::npos);
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << out.substr(start, end - start);
  }
  EXPECT_EQ(start, out.size()) << "the last line has no line end";
  EXPECT_EQ(out.find("\n\n\n"), std::string::npos) << "two empty lines in a row";
  EXPECT_FALSE(out.ends_with("\n\n")) << "an empty last line";
}

struct SwitchCase {
  std::vector<std::string> args;
  bool version;  // else the plain help
};

const std::vector<SwitchCase> SWITCH_CASES = {
    {{"--help"}, false},
    {{"-h"}, false},
    {{"--help", "doc.txt", "words.txt", "out.idx", "/c"}, false},
    {{"-h", "/?"}, false},
    {{"-h", "doc.txt", "doc.txt"}, false},
    {{"--version"}, true},
    {{"--version", "doc.txt", "words.txt", "out.idx"}, true},
    {{"--version", "--help"}, true},
};

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

TEST(PlainSwitches, PrintToStandardOutputWithoutATerminal) {
  std::string first_help;
  for (const SwitchCase& c : SWITCH_CASES) {
    SCOPED_TRACE(joined(c.args));
    const ScratchDir cwd;
    const RunResult run = run_program(LOCATRIX_PROGRAM, c.args, without_terminal(cwd.path));

    EXPECT_EQ(run.exit_status, 0);
    if (c.version) {
      EXPECT_EQ(run.out, VERSION_LINE);
    } else {
      expect_plain_help(run.out);
      // The same text whatever follows the switch, for -h as for --help.
      if (first_help.empty()) first_help = run.out;
      EXPECT_EQ(run.out, first_help);
    }
    EXPECT_TRUE(dir_is_empty(cwd.path)) << "a file was created";
  }
}

TEST(PlainSwitches, SendNothingToTheTerminal) {
  for (const SwitchCase& c : SWITCH_CASES) {
    SCOPED_TRACE(joined(c.args));
    const ScratchDir cwd;
    const ScratchDir elsewhere;
    PtySetup setup;
    setup.args = c.args;
    setup.dir = cwd.path;
    const UniqueFd null(::open("/dev/null", O_RDONLY));
    setup.stdin_fd = null.get();
    setup.stdout_path = elsewhere.file("stdout");

    const PtyRun run = run_on_pty(setup, {});

    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "") << "bytes on the terminal";
    const std::string out = read_file(setup.stdout_path);
    if (c.version) {
      EXPECT_EQ(out, VERSION_LINE);
    } else {
      expect_plain_help(out);
    }
    EXPECT_TRUE(dir_is_empty(cwd.path)) << "a file was created";
  }
}

TEST(PlainSwitches, VersionIsTheProjectVersion) {
  const std::regex FORMAT("locatrix [0-9]+\\.[0-9]+\\.[0-9]+\n");
  EXPECT_TRUE(std::regex_match(std::string(VERSION_LINE), FORMAT)) << VERSION_LINE;
}

// A standard output that takes nothing is a failure like any other: a
// message on standard error and exit status 1.
TEST(PlainSwitches, FailedStandardOutputIsReported) {
  for (const char* redirect : {"2>&1 >/dev/full", "2>&1 >&-"}) {
    for (const char* sw : {"--help", "-h", "--version"}) {
      SCOPED_TRACE(joined({sw, redirect}));
      const ScratchDir cwd;
      const RunResult run = run_program(LOCATRIX_PROGRAM, {sw}, cwd.path, redirect);
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(run.out, "locatrix: standard output could not be written\n");
    }
  }
}

// Only the exact switch in first place is one; anything else is a name, as
// the argument checks take it.
TEST(PlainSwitches, OnlyExactlyInFirstPlace) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"--HELP", "words.txt", "out.idx"},
       "ERROR: TEXT FILE NOT FOUND.  Type LOCATRIX /? for help."},
      {{"-H", "words.txt", "out.idx"}, "ERROR: TEXT FILE NOT FOUND.  Type LOCATRIX /? for help."},
      {{"-help", "words.txt", "out.idx"},
       "ERROR: TEXT FILE NOT FOUND.  Type LOCATRIX /? for help."},
      {{"--version "}, "Research file filename and Index filename must be different!\r\n"},
      {{"doc.txt", "--help", "out.idx"}, "ERROR: INDEX FILE NOT FOUND. Type LOCATRIX /? for help."},
      {{"doc.txt", "words.txt", "-h"}, "ERROR: INDEX FILE NOT FOUND. Type LOCATRIX /? for help."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const ScratchDir cwd;
    write_file(cwd.file("doc.txt"), "some text\r\n");
    const RunResult run = run_program(LOCATRIX_PROGRAM, c.args, without_terminal(cwd.path));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, c.out);
  }
}

TEST(HelpSwitch, InSecondPlaceIsAnOrdinaryArgument) {
  const ScratchDir cwd;
  write_file(cwd.file("somedoc"), "some text\r\n");
  const RunResult run =
      run_program(LOCATRIX_PROGRAM, {"somedoc", "/?", "out.idx"}, without_terminal(cwd.path));

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.out.find("ERROR: INDEX FILE NOT FOUND. Type LOCATRIX /? for help."),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find(TITLE), std::string::npos);
  EXPECT_FALSE(file_exists(cwd.file("out.idx")));
}

}  // namespace
