// Anonymous temporary files: unnamed files for reading and writing that
// vanish when their descriptor is closed, for the copy of a piped document
// and for whatever else the run must keep out of memory.
#pragma once

namespace locatrix {

// An unnamed file open for reading and writing, in $TMPDIR or /tmp; -1 when
// none can be made.
int open_anonymous_file();

}  // namespace locatrix
