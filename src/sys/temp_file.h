// Anonymous temporary files: unnamed files for reading and writing that
// vanish when their descriptor is closed, for the copy of a piped document
// and for whatever else the run must keep out of memory.
#pragma once

#include "sys/io.h"

namespace locatrix {

// An unnamed file open for reading and writing; none when it cannot be made.
// It is made in $TMPDIR when that is set, not empty, a file can be made
// there and its file system has a free block; otherwise in /tmp.
UniqueFd open_anonymous_file();

}  // namespace locatrix
