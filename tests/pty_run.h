// A program run on a pseudo-terminal, as a user at a terminal runs it: its
// output is read from the terminal as it comes, answers are typed once the
// screen asks for them, and a signal can be sent at a prompt.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace locatrix::testing {

struct PtySetup {
  std::vector<std::string> args;  // after the program's name
  std::string dir;                // working directory
  int rows = 24;                  // size of the terminal
  int columns = 80;
  int stdin_fd = -1;            // standard input, the terminal when -1
  std::string stdout_path;      // standard output, the terminal when empty
  int signal = 0;               // sent to the program at the first prompt
  bool signal_ignored = false;  // the program starts with `signal` ignored
};

struct PtyRun {
  std::string output;    // every byte read from the terminal
  int exit_status = -1;  // -1 when the program did not exit normally
  bool hung = false;     // killed after a long time without output or end
  std::size_t answered = 0;
  bool signalled = false;  // `signal` was sent
  std::string error;       // a failure of the run itself
};

// Told each piece of output as it is read; gives the number (from 1) of
// the prompt the screen shows now, 0 when it shows none.
using PtyWatcher = std::function<int(std::string_view bytes)>;

// Runs `program` on a terminal that echoes nothing and passes output bytes
// through unchanged. When `watch` reports prompt N, the signal of `setup`,
// if any, goes at prompt 1, then answer N (the answers in order, each once)
// is typed. Returns once the program has closed the terminal and exited; a
// program that hangs is killed.
PtyRun run_on_pty(const std::string& program, const PtySetup& setup,
                  const std::vector<std::string>& answers, const PtyWatcher& watch);

}  // namespace locatrix::testing
