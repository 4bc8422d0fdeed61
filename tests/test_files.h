// Scratch files and program runs for the tests.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "index/output/index_writer.h"
#include "index/text_input.h"

namespace locatrix::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the object goes.
struct ScratchDir {
  std::string path;
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // `path` + "/" + `name`.
  std::string file(const std::string& name) const;
};

void write_file(const std::string& path, const std::string& bytes);

// The whole file; `exists` is cleared when it cannot be opened.
std::string read_file(const std::string& path, bool* exists = nullptr);

bool file_exists(const std::string& path);

// The inode of `path`, links followed; 0 when it cannot be looked at.
ino_t inode_of(const std::string& path);

// The permission bits of `path`, links followed; 0 when it cannot be
// looked at.
mode_t mode_of(const std::string& path);

// The names in `dir`, hidden ones included, sorted; none when it cannot be
// read.
std::vector<std::string> names_in(const std::string& dir);

struct RunResult {
  int exit_status = -1;  // -1 when the program did not exit normally
  int signal = 0;        // the signal that ended it, if one did
  std::string out;       // everything written to standard output
  long peak_kib = 0;     // the program's peak resident memory
};

// Runs `program` with `arguments` in directory `dir`, standard input from
// /dev/null, standard output captured; `shell_redirect`, when not empty, is
// applied by /bin/sh instead (e.g. ">/dev/full" or ">&-").
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& dir, const std::string& shell_redirect = "");

// How the child that runs a program is set up before it runs it.
struct ChildSetup {
  std::string dir;                  // working directory
  bool stdin_piped = false;         // standard input a pipe that carries `stdin_bytes`
  std::string stdin_bytes;          // (else /dev/null)
  bool stdout_closed_pipe = false;  // standard output a pipe that nobody reads
  bool new_session = false;         // no controlling terminal (setsid)
  std::string shell_redirect;       // when not empty, applied by /bin/sh (e.g. ">/dev/full")
  std::vector<std::pair<int, rlim_t>> limits;                    // setrlimit, soft and hard
  std::vector<std::pair<std::string, std::string>> environment;  // set in the child
  bool unprivileged = false;  // as nobody when the tests run as root
};

struct StartedProgram {
  pid_t pid = -1;
  int out_fd = -1;  // reading end of its standard output, -1 when closed
};

// Starts `program` with `arguments` as `setup` says, feeds its standard
// input and closes it, and returns while it runs.
StartedProgram start_program(const std::string& program, const std::vector<std::string>& arguments,
                             const ChildSetup& setup);

// Reads the started program's standard output to its end and waits for it.
RunResult finish_program(const StartedProgram& started);

// Starts `program` as `setup` says and finishes it.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const ChildSetup& setup);

// The path of `program` in $PATH; empty when it is not there.
std::string find_program(const std::string& program);

// Runs `body` in a forked child, which SIGALRM ends when body has not
// returned within `seconds`; the child's exit status is what body returns
// (125 when it throws).
RunResult run_in_child(const std::function<int()>& body, unsigned seconds = 60);

struct IndexOutcome {
  bool written = false;  // what the run returned
  std::string index;     // the bytes of the index file
};

using IndexRunner = std::function<bool(TextInput& document, TextInput& words, IndexWriter& index)>;

// Puts `document` and `words` in scratch files, opens them as the program
// does, creates a scratch index file, and gives what `run` made of them.
IndexOutcome index_files(const std::string& document, const std::string& words,
                         const IndexRunner& run);

}  // namespace locatrix::testing
