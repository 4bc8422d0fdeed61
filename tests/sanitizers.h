// Whether a test binary was built with a sanitizer: some runs cannot take
// place under its runtime (an address-space limit leaves it no room for
// its shadow memory), and ThreadSanitizer reports the threads a signal
// handler never joins.
#pragma once

namespace locatrix::testing {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool THREAD_SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool THREAD_SANITIZED = true;
#else
inline constexpr bool THREAD_SANITIZED = false;
#endif
#else
inline constexpr bool THREAD_SANITIZED = false;
#endif

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = THREAD_SANITIZED;
#endif
#else
inline constexpr bool SANITIZED = THREAD_SANITIZED;
#endif

}  // namespace locatrix::testing
