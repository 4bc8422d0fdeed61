/*
 * Gives the tests scratch directories, small file helpers and ways to run code in a child process.
 * A program run has two halves: start_program forks, sets the child up and feeds its input, then
 * finish_program drains the output pipe and reaps the child. Each started program is to be
 * finished once, since finishing closes the descriptor and collects the process. The run_program
 * overloads chain both halves, run_in_child forks for a function instead of a program, and
 * index_files does its work inside a ScratchDir.
 */
#include "test_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace locatrix::testing {

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset; otherwise the directory would land in the root
  // of the file system.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/locatrix-test.XXXXXX";
  // mkdtemp writes the chosen name over the X characters in place, so it needs a writable buffer,
  // and pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

ScratchDir::~ScratchDir() {
  // The overloads that take an error code keep the destructor from throwing over a file that
  // cannot be changed or removed.
  std::error_code ignored;
  // Restore permissions a test may have taken away, so everything can go.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
    // A directory gets its owner rights back before the iterator's next step tries to descend into
    // it.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path, ignored);
}

std::string ScratchDir::file(const std::string& name) const { return path + "/" + name; }

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  // Taken right after opening and before reading, so an empty file still counts as existing.
  if (exists != nullptr) *exists = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow a link, so a link whose target is gone still counts as there.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

ino_t inode_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

mode_t mode_of(const std::string& path) {
  struct stat info {};
  // The mask drops the file type but keeps the set-user-ID, set-group-ID and sticky bits: 0100644
  // becomes 0644.
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(stream);
  // readdir promises no order, so sorting is what lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

std::string shell_quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    // Nothing can be escaped inside single quotes, so the quoted part is closed, an escaped quote
    // added and a new part opened: it's becomes 'it'\''s'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& dir, const std::string& shell_redirect) {
  ChildSetup setup;
  setup.dir = dir;
  setup.shell_redirect = shell_redirect;
  return run_program(program, arguments, setup);
}

StartedProgram start_program(const std::string& program, const std::vector<std::string>& arguments,
                             const ChildSetup& setup) {
  // A child that stops reading its input must not kill the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  int out_pipe[2];
  int in_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
  if (setup.stdout_closed_pipe) {
    // Before the fork, so that not even the program's first write finds a
    // reader.
    ::close(out_pipe[0]);
    // The -1 keeps the child from closing the descriptor again and tells finish_program that there
    // is no output to read.
    out_pipe[0] = -1;
  }
  // Holds pointers into program and arguments, not copies, and ends with the null pointer that
  // execv requires.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // The program starts as from a shell: no signal ignored or blocked.
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    // Ignored signals and the signal mask both survive exec, so the SIG_IGN set for the test
    // itself would otherwise pass on to the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (setup.stdin_piped) {
      ::dup2(in_pipe[0], STDIN_FILENO);
    } else {
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, STDIN_FILENO);
      // If the test runs with standard input closed, open may return descriptor 0 itself, and
      // closing it would undo the redirection.
      if (null > STDIN_FILENO) ::close(null);
    }
    ::dup2(out_pipe[1], STDOUT_FILENO);
    // The child must give up in_pipe[1] above all: while it held a writing end of its own input,
    // it would never see the end of that input.
    for (const int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
    if (setup.new_session) ::setsid();
    // A failed setup step ends the child with 126 and a failed exec with 127. _exit leaves the
    // test's exit handlers and copied stdio buffers alone.
    if (!setup.dir.empty() && ::chdir(setup.dir.c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : setup.environment) ::setenv(name.c_str(), value.c_str(), 1);
    if (setup.unprivileged && ::geteuid() == 0) {
      // So that the program can open its pipes again as /dev/stdin, /dev/stdout.
      for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        if (::fchown(fd, 65534, 65534) != 0) ::_exit(126);
      }
      // The user ID goes last, because after setuid the process no longer has the right to change
      // its groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
        ::_exit(126);
      }
    }
    for (const auto& [resource, value] : setup.limits) {
      // Soft and hard limit get the same value, so an unprivileged program cannot raise it again.
      const rlimit limit{value, value};
      if (::setrlimit(resource, &limit) != 0) ::_exit(126);
    }
    if (setup.shell_redirect.empty()) {
      ::execv(program.c_str(), argv.data());
    } else {
      // With exec the shell is replaced by the program, so the process ID, exit status and signal
      // are the program's own. The words are quoted, but shell_redirect is added as it stands for
      // the shell to interpret.
      std::string command = "exec " + shell_quote(program);
      for (const auto& argument : arguments) command += " " + shell_quote(argument);
      command += " " + setup.shell_redirect;
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  const char* data = setup.stdin_bytes.data();
  // stdin_bytes is left unused unless stdin_piped is set.
  std::size_t left = setup.stdin_piped ? setup.stdin_bytes.size() : 0;
  while (left > 0) {
    const ssize_t n = ::write(in_pipe[1], data, left);
    if (n <= 0) break;  // the child stopped reading
    // A write to a pipe may take only part of the bytes, so the loop goes on from where it
    // stopped.
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(in_pipe[1]);
  return StartedProgram{child, out_pipe[0]};
}

RunResult finish_program(const StartedProgram& started) {
  RunResult result;
  if (started.out_fd >= 0) {
    char chunk[4096];
    for (;;) {
      // The output is read before the wait: a program that fills the pipe would block and never
      // exit if nobody read it. A result of 0 means that every writing end is closed, which is why
      // start_program closes the test's own copy.
      const ssize_t n = ::read(started.out_fd, chunk, sizeof chunk);
      if (n <= 0) break;
      result.out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(started.out_fd);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(started.pid, &status, 0, &usage);
  // wait4 reports the usage of this child, where getrusage would mix in other children already
  // waited for.
  result.peak_kib = usage.ru_maxrss;
  // Only one of the two cases can hold, so a program ended by a signal keeps exit_status at -1.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const ChildSetup& setup) {
  return finish_program(start_program(program, arguments, setup));
}

RunResult run_in_child(const std::function<int()>& body, unsigned seconds) {
  RunResult result;
  const pid_t child = ::fork();
  if (child < 0) return result;
  if (child == 0) {
    ::alarm(seconds);
    // Stays 125 if body throws, since the assignment is then never reached.
    int status = 125;
    try {
      status = body();
    } catch (...) {
    }
    ::_exit(status);
  }
  int status = 0;
  // A failed fork or wait returns the default result, with exit_status -1 and signal 0.
  if (::waitpid(child, &status, 0) != child) return result;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

IndexOutcome index_files(const std::string& document, const std::string& words,
                         const IndexRunner& run) {
  // Declared first and so destroyed last: the inputs and the writer go before the directory is
  // removed.
  ScratchDir dir;
  write_file(dir.file("doc"), document);
  write_file(dir.file("words"), words);
  TextInput doc = open_text(dir.file("doc").c_str());
  TextInput list = open_text(dir.file("words").c_str());
  IndexWriter index = create_index(dir.file("index").c_str());
  IndexOutcome outcome;
  outcome.written = run(doc, list, index);
  // Read while the writer still exists, so the bytes are what run left in the file.
  outcome.index = read_file(dir.file("index"));
  return outcome;
}

std::string find_program(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in PATH means the current directory, so "/bin::/usr/bin" also tries "./" in
    // second place.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace locatrix::testing
