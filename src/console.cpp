#include "console.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <utility>

namespace locatrix {

namespace {

// SGR foreground sequences in text-mode palette order: blue and red change
// places against the ANSI order, and 8-15 are the bright variants.
constexpr std::array<std::string_view, CONSOLE_COLOURS> SGR_FOREGROUND = {
    "\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m", "\x1b[31m", "\x1b[35m", "\x1b[33m", "\x1b[37m",
    "\x1b[90m", "\x1b[94m", "\x1b[92m", "\x1b[96m", "\x1b[91m", "\x1b[95m", "\x1b[93m", "\x1b[97m"};

constexpr std::string_view CLEAR_AND_HOME = "\x1b[2J\x1b[H";

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void release(Console& console) {
  if (console.owns_fd && console.fd >= 0) ::close(console.fd);
  if (console.restore_sigpipe) ::sigaction(SIGPIPE, &console.old_sigpipe, nullptr);
  console.fd = -1;
  console.owns_fd = false;
  console.restore_sigpipe = false;
}

}  // namespace

Console::Console(Console&& other) noexcept
    : fd(std::exchange(other.fd, -1)),
      owns_fd(std::exchange(other.owns_fd, false)),
      plain(other.plain),
      colour(other.colour),
      input_ended(other.input_ended),
      restore_sigpipe(std::exchange(other.restore_sigpipe, false)),
      old_sigpipe(other.old_sigpipe) {}

Console& Console::operator=(Console&& other) noexcept {
  if (this != &other) {
    release(*this);
    fd = std::exchange(other.fd, -1);
    owns_fd = std::exchange(other.owns_fd, false);
    plain = other.plain;
    colour = other.colour;
    input_ended = other.input_ended;
    restore_sigpipe = std::exchange(other.restore_sigpipe, false);
    old_sigpipe = other.old_sigpipe;
  }
  return *this;
}

Console::~Console() { release(*this); }

Console open_console() {
  Console console;
  const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    console.fd = tty;
    console.owns_fd = true;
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
  console.restore_sigpipe = ::sigaction(SIGPIPE, &ignore, &console.old_sigpipe) == 0;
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

void wait_for_key(Console& console) {
  if (console.input_ended) return;
  unsigned char key = 0;
  ssize_t got = 0;
  do {
    got = ::read(STDIN_FILENO, &key, 1);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) console.input_ended = true;
}

}  // namespace locatrix
