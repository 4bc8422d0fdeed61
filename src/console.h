// The console: an 80-column text screen for the help pages, written at the
// cursor in one of the 16 text-mode foreground colours, and keys read from
// standard input.
//
// The screen is the controlling terminal, /dev/tty, so that redirecting
// standard output does not capture it. Without a terminal the text goes to
// standard output as plain text: clearing and colours send nothing there.
// Only the foreground is ever set, and nothing is sent before the caller
// asks for it; nothing restores colours or screen when the console closes.
// Only a signal that ends the program puts the colours back, through
// reset_colours_from_signal.
//
// Every write sends all its bytes or reports failure; after a failure the
// caller is expected to stop using the console.
#pragma once

#include <signal.h>

#include <memory>
#include <string_view>

#include "sys/io.h"

namespace locatrix {

// Palette numbers of the text-mode foreground colours, 0 to 15.
inline constexpr int CONSOLE_COLOURS = 16;
inline constexpr int CONSOLE_COLUMNS = 80;

// Puts back the SIGPIPE action it is given, and frees it.
struct RestoreSigpipe {
  void operator()(struct sigaction* old) const;
};

// An open console. Move-only; a terminal opened for it is closed when the
// Console is destroyed.
struct Console {
  int fd = -1;               // where the text goes: `terminal`, or the plain descriptor
  UniqueFd terminal;         // the terminal opened for the console, if any
  bool plain = false;        // no terminal: text only, on standard output
  int colour = -1;           // foreground last set, -1 before any
  bool input_ended = false;  // standard input met its end or failed
  // SIGPIPE is ignored while plain text goes to standard output, so that a
  // closed pipe shows as a failed write; this is what to put back.
  std::unique_ptr<struct sigaction, RestoreSigpipe> old_sigpipe;
};

// Opens the controlling terminal, or falls back to plain standard output
// when no terminal can be opened. Sends nothing.
Console open_console();

// Plain text on `fd` (standard output or standard error), with SIGPIPE
// ignored while the Console lives. Sends nothing.
Console plain_console(int fd);

// Clears the screen and puts the cursor at the top left, keeping the
// current foreground. True when sent.
bool clear_screen(Console& console);

// Makes `colour` (0 to 15) the foreground of the text written after it.
// Sends nothing when it already is. True when sent.
bool set_foreground(Console& console, int colour);

// Writes `text` at the cursor as it stands. True when all of it was written.
bool write_text(Console& console, std::string_view text);

// While it lives, reset_colours_from_signal writes to the terminal of the
// console it was made for (to none when that console is plain text). One
// lives at a time, inside the life of its console; neither copied nor moved.
struct SignalColourReset {
  explicit SignalColourReset(const Console& console);
  ~SignalColourReset();
  SignalColourReset(const SignalColourReset&) = delete;
  SignalColourReset& operator=(const SignalColourReset&) = delete;
};

// Writes SGR 0, which puts the terminal's colours back, to the terminal of
// the live SignalColourReset, if any. Async-signal-safe: for a handler of a
// signal that ends the program.
void reset_colours_from_signal();

// Reads one byte from standard input and discards it. Once standard input
// has met its end or failed, returns at once without reading.
void wait_for_key(Console& console);

}  // namespace locatrix
