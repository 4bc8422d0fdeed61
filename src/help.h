// The help pages shown by `locatrix '/?'`: what the program does, how to
// call it and how to write a words file, on two coloured pages of the
// console, each waiting for a key; the same pages as plain text for
// `--help`, and the version for `--version`.
//
// Each page fills rows 1 to 24 of an 80-column screen exactly, ending with
// its prompt at the start of row 24, so the screen never scrolls.
#pragma once

namespace locatrix {

// Shows both pages, waiting after each, and returns with the screen
// cleared. Looks at no argument and opens no file but the terminal; a
// failed write ends the help early, quietly. Without a terminal the pages
// go to standard output as plain text, each prompt ending its line. While
// the pages are shown, reset_colours_from_signal (console.h) resets the
// colours of their terminal.
void show_help();

// Prints, for `--help`, a usage summary and then both pages to standard
// output as plain text with LF line ends: no colours, no clearing, no
// prompts, no waits. When standard output fails, says so on standard
// error and gives false.
bool print_help();

// Prints "locatrix " and the version, then LF, to standard output (for
// `--version`). When standard output fails, says so on standard error and
// gives false.
bool print_version();

}  // namespace locatrix
