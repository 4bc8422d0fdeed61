#include "index/pdf/pdf_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#ifndef LOCATRIX_PDF_MODULE_DIR
#define LOCATRIX_PDF_MODULE_DIR "../lib/locatrix/modules"
#endif

namespace locatrix {
namespace {

// The directory of the running program, with its last slash; empty when
// it cannot be told.
std::string program_directory() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  const std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/') + 1);
}

// The functions of the module at `path`; null when it cannot be loaded.
const PdfFunctions* load_module(const std::string& path) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return nullptr;
  using Entry = const PdfFunctions* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(module, PDF_MODULE_ENTRY));
  const PdfFunctions* functions = entry != nullptr ? entry() : nullptr;
  if (functions == nullptr) ::dlclose(module);
  return functions;
}

// The module beside the program, else where it is installed.
const PdfFunctions* find_module() {
  const std::string directory = program_directory();
  if (directory.empty()) return nullptr;
  const std::string name(PDF_MODULE_NAME);
  if (const PdfFunctions* found = load_module(directory + name)) return found;
  return load_module(directory + LOCATRIX_PDF_MODULE_DIR + "/" + name);
}

}  // namespace

const PdfFunctions* pdf_functions() {
  static const PdfFunctions* const functions = find_module();
  return functions;
}

}  // namespace locatrix
