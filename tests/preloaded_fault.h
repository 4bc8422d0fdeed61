// The environment of a run with the fault library preloaded: the library,
// the settings that tell it which call to fail, and, under
// AddressSanitizer, the option that lets a library come before the
// sanitizer's runtime, which it calls on.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "sanitizers.h"

namespace locatrix::testing {

using Environment = std::vector<std::pair<std::string, std::string>>;

// `settings` after LD_PRELOAD=`library`, the sanitizer's options after them.
inline Environment preloaded_fault(const std::string& library, const Environment& settings) {
  Environment environment = {{"LD_PRELOAD", library}};
  environment.insert(environment.end(), settings.begin(), settings.end());
  if (SANITIZED && !THREAD_SANITIZED) {
    const char* options = std::getenv("ASAN_OPTIONS");
    environment.emplace_back("ASAN_OPTIONS", std::string(options == nullptr ? "" : options) +
                                                 ":verify_asan_link_order=0");
  }
  return environment;
}

}  // namespace locatrix::testing
