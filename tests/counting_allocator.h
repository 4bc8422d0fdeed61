// Counts the bytes a test binary allocates: linking counting_allocator.cpp
// replaces the global operator new and delete with ones that follow the
// bytes live while counting, and their peak. Blocks allocated before
// counting began are not taken off the count when they are freed. Safe to
// allocate from several threads while counting.
#pragma once

#include <cstddef>

namespace locatrix::testing {

// Starts counting from zero live bytes.
void start_counting();

// Stops counting; returns the peak of the live bytes since start_counting().
std::size_t stop_counting();

}  // namespace locatrix::testing
