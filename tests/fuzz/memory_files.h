// Inputs and outputs of the fuzz targets as anonymous memory files, opened
// by name as the program opens its files, and the check that stops a target.
#pragma once

#include <string>
#include <string_view>

#include "index/text_input.h"

namespace locatrix::fuzzing {

// Aborts, naming `what`, unless `condition` holds.
void require(bool condition, const char* what);

// A new empty memory file for reading and writing.
int memory_file(const char* name);

// An input text on a memory file that holds `bytes`.
TextInput open_bytes(std::string_view bytes);

// The one reused input text of the process, its memory file now holding
// `bytes`, rewound: the same as open_bytes(bytes) without opening a file.
TextInput& reused_text(std::string_view bytes);

// Everything the file `fd` holds.
std::string file_bytes(int fd);

}  // namespace locatrix::fuzzing
