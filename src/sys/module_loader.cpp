/*
 * Finds the running program's directory through /proc and tries a module there, then under the
 * install directory; a module stays loaded once its symbol is found.
 */
#include "sys/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#ifndef LOCATRIX_MODULE_DIR
#define LOCATRIX_MODULE_DIR "../lib/locatrix/modules"
#endif

namespace locatrix {
namespace {

// The directory of the running program, with its last slash; empty when
// it cannot be told.
std::string program_directory() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  // readlink cuts a long path silently, so a full buffer counts as a failure; it adds no
  // terminating null, hence the explicit length below.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  const std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/') + 1);
}

}  // namespace

void* load_module_symbol(const std::string& path, const char* symbol) {
  // RTLD_NOW makes an unresolved function fail here rather than at its first call.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return nullptr;
  void* const address = ::dlsym(module, symbol);
  if (address == nullptr) ::dlclose(module);
  return address;
}

void* module_symbol(std::string_view name, const char* symbol) {
  const std::string directory = program_directory();
  if (directory.empty()) return nullptr;
  const std::string file(name);
  // A module that loads here but lacks the symbol also leads on to the second place.
  if (void* found = load_module_symbol(directory + file, symbol)) return found;
  return load_module_symbol(directory + LOCATRIX_MODULE_DIR + "/" + file, symbol);
}

}  // namespace locatrix
