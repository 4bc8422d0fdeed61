#include "console.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

#include "sys/io.h"

namespace locatrix {

namespace {

// SGR foreground sequences in text-mode palette order: blue and red change
// places against the ANSI order, and 8-15 are the bright variants.
constexpr std::array<std::string_view, CONSOLE_COLOURS> SGR_FOREGROUND = {
    "\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m", "\x1b[31m", "\x1b[35m", "\x1b[33m", "\x1b[37m",
    "\x1b[90m", "\x1b[94m", "\x1b[92m", "\x1b[96m", "\x1b[91m", "\x1b[95m", "\x1b[93m", "\x1b[97m"};

constexpr std::string_view CLEAR_AND_HOME = "\x1b[2J\x1b[H";
constexpr std::string_view RESET_COLOURS = "\x1b[0m";

// The terminal that reset_colours_from_signal writes to, -1 for none; read
// by a signal handler, so lock-free.
std::atomic<int> signal_terminal{-1};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void RestoreSigpipe::operator()(struct sigaction* old) const {
  ::sigaction(SIGPIPE, old, nullptr);
  delete old;
}

Console open_console() {
  Console console;
  const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    console.terminal.reset(tty);
    console.fd = tty;
    return console;
  }
  return plain_console(STDOUT_FILENO);
}

Console plain_console(int fd) {
  Console console;
  console.fd = fd;
  console.plain = true;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  auto old = std::make_unique<struct sigaction>();
  if (::sigaction(SIGPIPE, &ignore, old.get()) == 0) console.old_sigpipe.reset(old.release());
  return console;
}

bool clear_screen(Console& console) {
  if (console.plain) return true;
  return write_all(console.fd, CLEAR_AND_HOME);
}

bool set_foreground(Console& console, int colour) {
  if (colour < 0 || colour >= CONSOLE_COLOURS) return false;
  if (console.plain || console.colour == colour) return true;
  if (!write_all(console.fd, SGR_FOREGROUND[static_cast<std::size_t>(colour)])) {
    return false;
  }
  console.colour = colour;
  return true;
}

bool write_text(Console& console, std::string_view text) { return write_all(console.fd, text); }

SignalColourReset::SignalColourReset(const Console& console) {
  signal_terminal.store(console.plain ? -1 : console.fd);
}

SignalColourReset::~SignalColourReset() { signal_terminal.store(-1); }

void reset_colours_from_signal() {
  const int terminal = signal_terminal.load();
  // The program ends right after; nothing is left to do when this fails.
  if (terminal >= 0) static_cast<void>(write_all(terminal, RESET_COLOURS));
}

void wait_for_key(Console& console) {
  if (console.input_ended) return;
  unsigned char key = 0;
  if (read_some(STDIN_FILENO, &key, 1) <= 0) console.input_ended = true;
}

}  // namespace locatrix
