// The walk of an index name: where the name leads, with every directory on
// the way opened as it is passed, so that all that is done with the index
// file afterwards happens in the directory that was checked, whatever is
// renamed, removed or put in the place of its components meanwhile.
//
// The name is walked component by component, ".." from where the links
// led. A symbolic link on the way, in any component, is followed (a
// relative one from its own directory, at most 40 in all) only where
// link_may_be_followed allows it; a link that it refuses, a loop, or a
// missing directory leads nowhere. A link of this process's own
// descriptor directory (/dev/fd/N, /dev/stdout, /proc/self/fd/N,
// /proc/thread-self/fd/N, however reached) is not followed: it leads to
// that descriptor. Another link of /proc as the last component (another
// process's descriptor) stands as it is.
#pragma once

#include <sys/types.h>

#include <string>

#include "sys/io.h"

namespace locatrix {

// Where an index name leads.
struct IndexName {
  enum class Kind {
    none,        // nowhere a file can be written: a missing directory, a loop, a refused link
    entry,       // `base` in `directory`, a file or a name not taken yet, not a symbolic link
    descriptor,  // this process's own open `descriptor`
    proc_link,   // `base` in `directory`, a link of /proc for another process's descriptor
  };
  Kind kind = Kind::none;
  UniqueFd directory;  // O_PATH, the directory that holds `base`; of `entry` and `proc_link`
  std::string base;    // the last component
  std::string path;    // the whole name with its links followed, as text
  int descriptor = -1;
};

// Whether a symbolic link owned by `link_owner` in a directory owned by
// `directory_owner` with mode `directory_mode` may be followed by `user`:
// in a directory both sticky and world-writable only a link of the user
// or of the directory's owner is (the kernel's fs.protected_symlinks rule,
// applied whether or not the machine enables it).
bool link_may_be_followed(uid_t link_owner, uid_t directory_owner, mode_t directory_mode,
                          uid_t user);

// Walks `name` as described above, checking every component, links by
// the effective user.
IndexName walk_index_name(const char* name);

}  // namespace locatrix
