// The help pages of `locatrix '/?'` as a user sees them: the program runs on
// an 80x24 pseudo-terminal and its output is played into libvterm, a
// terminal emulator, whose screen cells are checked. Also the pages as
// plain text, for `--help` and `-h`, and `--version`.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "pty_run.h"
#include "sys/io.h"
#include "test_files.h"

namespace {

using locatrix::UniqueFd;
using locatrix::testing::file_exists;
using locatrix::testing::PtyRun;
using locatrix::testing::PtySetup;
using locatrix::testing::read_file;
using locatrix::testing::run_program;
using locatrix::testing::RunResult;
using locatrix::testing::ScratchDir;
using locatrix::testing::write_file;

constexpr int ROWS = 24;
constexpr int COLUMNS = 80;
constexpr std::string_view PROMPT = "PRESS RETURN TO CONTINUE.";
constexpr std::string_view TITLE = "LOCATRIX (V" LOCATRIX_SHORT_VERSION ")";
constexpr std::string_view SYNTAX =
    "The syntax for LOCATRIX is:   locatrix document.abc wordfile.qrs indexfil.xyz";
constexpr std::string_view EXAMPLE =
    "Example:                      locatrix myfile.doc words.txt myfile.idx";
constexpr std::string_view CASE_EXAMPLE = "locatrix mydoc.txt phrases.doc list.txt /c";

constexpr std::string_view CLEAR = "\x1b[2J";
constexpr std::string_view RESET_COLOURS = "\x1b[0m";

// SGR foreground codes by text-mode palette number: blue and red change
// places against the ANSI order, and 8-15 are the bright variants.
constexpr std::array<int, 16> SGR_OF_PALETTE = {30, 34, 32, 36, 31, 35, 33, 37,
                                                90, 94, 92, 96, 91, 95, 93, 97};

// ---------------------------------------------------------------------------
// What the program sends: a clear first, then only printable ASCII, CR, LF,
// the clear, home, SGR 0 and the 16 foreground colours. Anything else (a
// background colour, a cursor movement, a tab) is a fault of its own,
// whatever the terminal makes of it.

// The first fault in `out`, "" when there is none.
std::string first_stray_byte(std::string_view out) {
  if (!out.starts_with(CLEAR)) return "output before the first clear";
  std::vector<std::string> sequences{std::string(CLEAR), "\x1b[H", std::string(RESET_COLOURS)};
  for (const int sgr : SGR_OF_PALETTE) sequences.push_back("\x1b[" + std::to_string(sgr) + "m");
  for (std::size_t at = 0; at < out.size();) {
    const unsigned char byte = static_cast<unsigned char>(out[at]);
    if (byte == 0x1b) {
      const auto known =
          std::find_if(sequences.begin(), sequences.end(),
                       [&](const std::string& s) { return out.substr(at).starts_with(s); });
      if (known == sequences.end()) {
        return "unexpected escape sequence ESC" + std::string(out.substr(at + 1, 8));
      }
      at += known->size();
      continue;
    }
    if (byte != '\r' && byte != '\n' && (byte < 0x20 || byte > 0x7e)) {
      return "control byte " + std::to_string(byte);
    }
    ++at;
  }
  return "";
}

// ---------------------------------------------------------------------------
// The terminal: libvterm's screen of ROWS x COLUMNS, and a copy of its cells
// taken at each clear, before the clear, so that every page can be checked
// as it stood.

struct Cell {
  char ch = ' ';            // '?' for anything but ASCII
  int colour = -1;          // palette number; -1 the default, -2 any other
  bool background = false;  // a background other than the default
};

struct Screen {
  std::array<std::array<Cell, COLUMNS>, ROWS> cells{};
  int row = 0;  // cursor, from 0
  int col = 0;
};

// Palette number of a foreground colour of libvterm: -1 for the default,
// -2 for a colour outside the 16.
int palette_of(const VTermColor& colour) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour)) return -1;
  if (!VTERM_COLOR_IS_INDEXED(&colour) || colour.indexed.idx >= 16) return -2;
  const int index = colour.indexed.idx;
  const int sgr = index < 8 ? 30 + index : 90 + index - 8;
  const auto* found = std::find(SGR_OF_PALETTE.begin(), SGR_OF_PALETTE.end(), sgr);
  return static_cast<int>(found - SGR_OF_PALETTE.begin());
}

struct FreeVTerm {
  void operator()(VTerm* vt) const { vterm_free(vt); }
};

// A terminal of libvterm fed with what the program writes. Neither copied
// nor moved: libvterm holds its address.
struct Terminal {
  std::unique_ptr<VTerm, FreeVTerm> vt{vterm_new(ROWS, COLUMNS)};
  std::string held;                  // the start of a clear that a read cut off
  std::vector<Screen> before_clear;  // the screen as it was at each clear
  std::vector<int> clear_colours;    // the foreground at each clear
  int scrolled = 0;                  // lines scrolled off the top

  Terminal() {
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.sb_pushline = [](int, const VTermScreenCell*, void* user) {
        ++static_cast<Terminal*>(user)->scrolled;
        return 1;
      };
      return c;
    }();
    VTermScreen* screen = vterm_obtain_screen(vt.get());
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_reset(screen, 1);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
};

void write_to(Terminal& terminal, std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(terminal.vt.get(), bytes.data(), bytes.size());
}

// The foreground colour that text written now would get.
int pen_colour(const Terminal& terminal) {
  VTermValue value{};
  vterm_state_get_penattr(vterm_obtain_state(terminal.vt.get()), VTERM_ATTR_FOREGROUND, &value);
  return palette_of(value.color);
}

Screen screen_of(const Terminal& terminal) {
  Screen shown;
  VTermScreen* screen = vterm_obtain_screen(terminal.vt.get());
  for (int row = 0; row < ROWS; ++row) {
    for (int col = 0; col < COLUMNS; ++col) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
      const std::uint32_t ch = cell.chars[0];
      Cell& copy = shown.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
      copy.ch = ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '?';
      copy.colour = palette_of(cell.fg);
      copy.background = !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
    }
  }
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminal.vt.get()), &cursor);
  shown.row = cursor.row;
  shown.col = cursor.col;
  return shown;
}

void feed(Terminal& terminal, std::string_view bytes) {
  std::string& held = terminal.held;
  held += bytes;
  for (std::size_t clear; (clear = held.find(CLEAR)) != std::string::npos;) {
    write_to(terminal, std::string_view(held).substr(0, clear));
    terminal.before_clear.push_back(screen_of(terminal));
    terminal.clear_colours.push_back(pen_colour(terminal));
    write_to(terminal, CLEAR);
    held.erase(0, clear + CLEAR.size());
  }
  std::size_t cut = 0;  // the length of a clear's start that ends `held`
  for (std::size_t n = std::min(held.size(), CLEAR.size() - 1); n > 0 && cut == 0; --n) {
    if (CLEAR.starts_with(std::string_view(held).substr(held.size() - n))) cut = n;
  }
  write_to(terminal, std::string_view(held).substr(0, held.size() - cut));
  held.erase(0, held.size() - cut);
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

// The number of cells with a background of their own.
int cells_with_background(const Screen& screen) {
  int count = 0;
  for (const auto& row : screen.cells) {
    count += static_cast<int>(
        std::count_if(row.begin(), row.end(), [](const Cell& cell) { return cell.background; }));
  }
  return count;
}

bool prompt_showing(const Screen& s) {
  return s.row == ROWS - 1 && s.col == static_cast<int>(PROMPT.size()) &&
         row_text(s, ROWS) == PROMPT;
}

// The number of the page whose prompt the terminal shows, 0 for none.
int prompt_shown(const Terminal& terminal) {
  return prompt_showing(screen_of(terminal)) ? static_cast<int>(terminal.before_clear.size()) : 0;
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

// A page fills rows 1 to 24 exactly; a line that wraps puts text in the
// last columns, longer than any line of a page.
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
  EXPECT_EQ(cells_with_background(page), 0) << "a background colour";
  EXPECT_EQ(page.row, 23) << "cursor row";
  EXPECT_EQ(page.col, static_cast<int>(PROMPT.size())) << "cursor column";
}

// Both pages and the clears between them, as a user of the terminal sees
// them, from `output`, everything the program wrote to it.
void expect_help_shown(const Terminal& terminal, const std::string& output) {
  EXPECT_EQ(first_stray_byte(output), "");
  EXPECT_EQ(terminal.scrolled, 0) << "the screen scrolled";
  ASSERT_EQ(terminal.before_clear.size(), 3u) << "clears";
  EXPECT_EQ(terminal.clear_colours, (std::vector<int>{-1, 3, 7}));
  const Screen& page1 = terminal.before_clear[1];
  const Screen& page2 = terminal.before_clear[2];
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
  const Screen last = screen_of(terminal);
  for (int row = 1; row <= ROWS; ++row) EXPECT_EQ(row_text(last, row), "");
  EXPECT_EQ(cells_with_background(last), 0) << "a background colour";
  EXPECT_EQ(last.row, 0);
  EXPECT_EQ(last.col, 0);
  EXPECT_EQ(pen_colour(terminal), 7) << "the foreground the help leaves";
}

// ---------------------------------------------------------------------------
// Running the program.

// Runs the program as `setup` says on a terminal of ROWS x COLUMNS played
// into `terminal`, typing each answer at the prompt of the next page.
PtyRun run_help(PtySetup setup, const std::vector<std::string>& answers, Terminal& terminal) {
  setup.rows = ROWS;
  setup.columns = COLUMNS;
  return locatrix::testing::run_on_pty(LOCATRIX_PROGRAM, setup, answers,
                                       [&](std::string_view bytes) {
                                         feed(terminal, bytes);
                                         return prompt_shown(terminal);
                                       });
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

    Terminal terminal;
    const PtyRun run = run_help(setup, c.answers, terminal);

    EXPECT_EQ(run.error, "");
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.answered, c.answers.size());
    EXPECT_EQ(run.exit_status, 0);
    expect_help_shown(terminal, run.output);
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
    setup.args = {"/?"};
    setup.dir = cwd.path;
    setup.signal = c.signal;
    setup.signal_ignored = c.ignored;
    const std::vector<std::string> answers =
        c.ignored ? std::vector<std::string>{"\r", "\r"} : std::vector<std::string>{};

    Terminal terminal;
    const PtyRun run = run_help(setup, answers, terminal);

    EXPECT_EQ(run.error, "");
    EXPECT_FALSE(run.hung);
    EXPECT_TRUE(run.signalled);
    EXPECT_TRUE(dir_is_empty(cwd.path)) << "a file was created";
    if (c.ignored) {
      EXPECT_EQ(run.exit_status, 0);
      expect_help_shown(terminal, run.output);
      continue;
    }
    EXPECT_EQ(run.exit_status, 1) << "-1: ended by the signal";
    EXPECT_EQ(first_stray_byte(run.output), "");
    EXPECT_EQ(terminal.before_clear.size(), 1u) << "the help went on after the signal";
    // The prompt in the page's cyan, and the colours put back right after it.
    EXPECT_TRUE(run.output.ends_with(std::string(PROMPT) + std::string(RESET_COLOURS)))
        << "last bytes: "
        << run.output.substr(run.output.size() - std::min<std::size_t>(run.output.size(), 40));
    const Screen shown = screen_of(terminal);
    EXPECT_TRUE(prompt_showing(shown));
    EXPECT_TRUE(row_in_colour(shown, ROWS, 3)) << "the page's colour";
    EXPECT_EQ(pen_colour(terminal), -1) << "the default foreground at the end";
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
  setup.args = {"/?"};
  setup.dir = cwd.path;
  setup.stdin_fd = reader.get();

  Terminal terminal;
  const PtyRun run = run_help(setup, {}, terminal);

  EXPECT_EQ(run.error, "");
  EXPECT_FALSE(run.hung);
  EXPECT_EQ(run.exit_status, 0);
  expect_help_shown(terminal, run.output);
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

constexpr std::string_view USAGE_FIRST_LINE =
    "Usage: locatrix DOCUMENT WORDSFILE INDEXFILE [/c] [/w] [/l] [/p] [/r] [/u] [/j]\n";
constexpr std::string_view VERSION_LINE = "locatrix " LOCATRIX_VERSION "\n";

// Everything about the plain pages of `--help` but their wording: the usage
// first, both pages' quoted lines in order, LF line ends, nothing for a
// terminal, no prompt, and one empty line at most between blocks.
void expect_plain_help(const std::string& out) {
  EXPECT_EQ(out.substr(0, USAGE_FIRST_LINE.size()), USAGE_FIRST_LINE);
  EXPECT_EQ(out.find_first_of("\r\x1b\x0c"), std::string::npos) << "CR, escape or form feed";
  // Each switch of the fourth and later places has its line in the usage.
  for (const char* line :
       {"\n  /c  ", "\n  /w  ", "\n  /l  ", "\n  /p  ", "\n  /r  ", "\n  /j  "}) {
    EXPECT_NE(out.substr(0, out.find(TITLE)).find(line), std::string::npos) << line;
  }
  EXPECT_NE(out.substr(0, out.find(TITLE)).find("\n      a PDF document is read as the text"),
            std::string::npos)
      << "/p on a PDF";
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

// The value switches have their lines in the usage, after its first line.
TEST(PlainHelp, UsageGivesTheValueSwitches) {
  const ScratchDir cwd;
  const std::string out = run_program(LOCATRIX_PROGRAM, {"--help"}, cwd.path).out;
  const std::string usage = out.substr(0, out.find(TITLE));
  for (const char* line :
       {"\n                [/n:N] [/x:PAGES]\n", "\n  /n:N      ", "\n  /x:PAGES  "}) {
    EXPECT_NE(usage.find(line), std::string::npos) << line;
  }
}

// The switches of the book index have their lines in the usage.
TEST(PlainHelp, UsageGivesTheBookSwitches) {
  const ScratchDir cwd;
  const std::string out = run_program(LOCATRIX_PROGRAM, {"--help"}, cwd.path).out;
  const std::string usage = out.substr(0, out.find(TITLE));
  for (const char* line : {"\n                [/b] [/f:FORMAT]\n", "\n  /b  a book index",
                           "\n  /f:FORMAT  the index as text, tex, md, html, csv or json"}) {
    EXPECT_NE(usage.find(line), std::string::npos) << line;
  }
}

// The switch of running heads has its line in the usage's synopsis and
// among the switches.
TEST(PlainHelp, UsageGivesTheRunningHeads) {
  const ScratchDir cwd;
  const std::string out = run_program(LOCATRIX_PROGRAM, {"--help"}, cwd.path).out;
  const std::string usage = out.substr(0, out.find(TITLE));
  for (const char* line : {"\n                [/h]\n", "\n  /h  running heads"}) {
    EXPECT_NE(usage.find(line), std::string::npos) << line;
  }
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

    Terminal terminal;
    const PtyRun run = run_help(setup, {}, terminal);

    EXPECT_EQ(run.error, "");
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

// The title of the help pages shows the first two numbers of the version.
TEST(PlainSwitches, VersionIsTheProjectVersion) {
  const std::regex FORMAT("locatrix [0-9]+\\.[0-9]+\\.[0-9]+\n");
  EXPECT_TRUE(std::regex_match(std::string(VERSION_LINE), FORMAT)) << VERSION_LINE;
  EXPECT_TRUE(std::string_view(LOCATRIX_VERSION).starts_with(LOCATRIX_SHORT_VERSION "."))
      << LOCATRIX_SHORT_VERSION;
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
