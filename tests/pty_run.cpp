/*
 * Runs a program on a pseudo-terminal of its own and plays the user at the keyboard. The forked
 * child prepares the terminal and becomes the program, while the parent collects what it prints
 * and shows each chunk to the watcher. The prompt number the watcher returns decides when the
 * signal or the next answer goes out. Once output ends or stays away too long, the child is reaped
 * for its exit status.
 */
#include "pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "sys/io.h"

namespace locatrix::testing {

namespace {

constexpr int POLL_MS = 10000;  // a hang fails the test instead of blocking it

// Exit status of `pid`, -1 when it did not exit normally; kills it when it
// is still running after a generous while.
int wait_child(pid_t pid) {
  int status = 0;
  // Polls every 10 ms, 1000 times, so about ten seconds pass before the kill.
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

// In the child on the terminal: sets it up as `setup` says and runs the
// program; never returns.
[[noreturn]] void exec_on_terminal(const PtySetup& setup, std::vector<char*>& argv) {
  termios mode{};
  ::tcgetattr(STDIN_FILENO, &mode);
  // Without echo the typed answers stay out of the collected output, and without OPOST its
  // newlines are not turned into CR LF.
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  // An ignored signal stays ignored across execv, unlike a handler.
  if (setup.signal_ignored) ::signal(setup.signal, SIG_IGN);
  // Replaced only after the terminal modes are set, since those calls reach the terminal through
  // standard input.
  if (setup.stdin_fd >= 0) ::dup2(setup.stdin_fd, STDIN_FILENO);
  if (!setup.stdout_path.empty()) {
    const int out = ::open(setup.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
  }
  // A relative stdout_path is opened before this and so refers to the caller's directory, but a
  // relative program path is resolved from setup.dir.
  if (::chdir(setup.dir.c_str()) != 0) ::_exit(126);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace

PtyRun run_on_pty(const std::string& program, const PtySetup& setup,
                  const std::vector<std::string>& answers, const PtyWatcher& watch) {
  PtyRun run;
  std::string name = program;
  std::vector<std::string> args = setup.args;
  // These pointers lead into name and args, which must stay unchanged until the exec.
  std::vector<char*> argv{name.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(setup.rows);
  size.ws_col = static_cast<unsigned short>(setup.columns);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    run.error = "forkpty failed";
    return run;
  }
  if (pid == 0) exec_on_terminal(setup, argv);
  const UniqueFd guard(master);
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    const int polled = ::poll(&ready, 1, POLL_MS);
    if (polled < 0 && errno == EINTR) continue;
    // The timeout starts anew with each chunk, so it bounds silence, not the whole run.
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
    const int prompt = watch(bytes);
    if (setup.signal != 0 && !run.signalled && prompt == 1) {
      run.signalled = ::kill(pid, setup.signal) == 0;
    }
    // Answer i waits for prompt i + 1: after answers[0] goes out at prompt 1, another 1 types
    // nothing and 2 sends answers[1].
    if (run.answered < answers.size() && prompt == static_cast<int>(run.answered) + 1) {
      const std::string& answer = answers[run.answered++];
      if (::write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
        if (run.error.empty()) run.error = "answer not typed";
      }
    }
  }
  run.exit_status = wait_child(pid);
  return run;
}

}  // namespace locatrix::testing
