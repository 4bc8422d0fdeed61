// The help pages shown by `locatrix /?`: what the program does, how to call
// it and how to write a words file, on two coloured pages of the console,
// each waiting for a key.
//
// Each page fills rows 1 to 24 of an 80-column screen exactly, ending with
// its prompt at the start of row 24, so the screen never scrolls.
#pragma once

namespace locatrix {

// Shows both pages, waiting after each, and returns with the screen
// cleared. Looks at no argument and opens no file but the terminal; a
// failed write ends the help early, quietly.
void show_help();

}  // namespace locatrix
