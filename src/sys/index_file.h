// The index file on disk: where the index is written, and how it takes the
// place of an earlier index only once it is whole.
//
// The name is walked as index_name_walk.h says, and everything after the
// walk is done in the directory it was walked to, through that
// directory's descriptor: a component renamed or replaced meanwhile
// changes nothing. A name that leads nowhere gives no file at all. A link
// of this process's own descriptor directory (/dev/fd/N, /dev/stdout,
// /proc/self/fd/N, however reached) gives a duplicate of that descriptor,
// written at its offset, not emptied. Another link of /proc as the last
// component (another process's descriptor) is opened as it stands.
//
// A name that does not exist yet, or a regular file with a single link, is
// replaced: the index goes to a new file in the same directory, an unnamed
// one (O_TMPFILE) where the file system has them, else one under a hidden
// temporary name ".NAME.XXXXXX". commit_index_file puts it under the index
// name once it has been written, synced to disk and closed without error;
// until then an earlier index stays as it was, and after a failure, a
// discard or a destruction nothing is left of the new file. The new file
// gets the permission bits and the owner of the file it replaces, or mode
// 0666 less the umask. A symbolic link as the name stays; its target is
// replaced.
//
// Written in place, emptied at once: every file that is not regular (a
// terminal, a FIFO, /dev/null), a regular file with more than one link, and
// one whose directory does not let the user create a file or whose owner
// the new file cannot be given.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include "sys/index_name_walk.h"
#include "sys/io.h"

namespace locatrix {

enum class IndexPlacement {
  in_place,  // the named file itself, truncated when opened, or an own descriptor's duplicate
  unnamed,   // an O_TMPFILE file in the target's directory
  named,     // a file under a temporary name in the target's directory
};

// The temporary name of a replacement, `name` in `directory`, a descriptor
// that the owner keeps open while there is a name: the name is removed
// when the TemporaryName is destroyed or given another, unless `name` was
// cleared first (the file took its real name). Move-only; empty holds none.
struct TemporaryName {
  int directory = -1;
  std::string name;

  TemporaryName() = default;
  TemporaryName(TemporaryName&& other) noexcept
      : directory(other.directory), name(std::exchange(other.name, {})) {}
  TemporaryName& operator=(TemporaryName&& other) noexcept;
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName();
};

// An index file open for writing. Move-only; destroying it before commit
// discards it, and so does giving it another.
struct IndexFile {
  UniqueFd fd;  // none: could not be created
  IndexPlacement placement = IndexPlacement::in_place;
  std::string target;       // the name the index is put under, links followed
  UniqueFd directory;       // of a replacement: the directory walked to, O_PATH
  std::string base;         // of a replacement: its name in `directory`
  TemporaryName temporary;  // of a `named` file, in `directory`; destroyed before it

  IndexFile() = default;
  IndexFile(IndexFile&& other) noexcept = default;
  IndexFile& operator=(IndexFile&& other) noexcept;
};

// Opens the file that the index named `name` is written to, as described
// above; fd holds none when there is none. With `unnamed_allowed` false a
// replacement always takes a temporary name, as on a file system without
// O_TMPFILE.
IndexFile open_index_file(const char* name, bool unnamed_allowed = true);

// What open_index_file does after its walk (walk_index_name), for the
// walked `name`: every step in name.directory, whatever its name leads to
// by now.
IndexFile open_walked_index_file(IndexName name, bool unnamed_allowed = true);

// Puts a replacement under its name (sync, close, rename) or closes a file
// written in place. True when every step succeeded; otherwise the
// replacement is discarded and the earlier file stays. Blocks SIGINT,
// SIGTERM and SIGHUP first and, when it succeeds, leaves them blocked: the
// index is in place, and an interrupt now must not report it lost.
bool commit_index_file(IndexFile& file);

// Closes the file; a replacement goes without a trace, a file written in
// place keeps what it got.
void discard_index_file(IndexFile& file);

// Removes the temporary name of the replacement being written, if there is
// one. Async-signal-safe: for the handlers of SIGINT, SIGTERM and SIGHUP,
// which must then end the process.
void remove_index_temporary();

}  // namespace locatrix
