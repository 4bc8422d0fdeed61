// Counts the bytes a test binary allocates: linking counting_allocator.cpp
// replaces the global operator new and delete with ones that follow the
// bytes live while counting, and their peak, and that can make a chosen
// allocation fail. Blocks allocated before counting began are not taken off
// the count when they are freed. Safe to allocate from several threads while
// counting.
#pragma once

#include <cstddef>

namespace locatrix::testing {

// Starts counting from zero live bytes.
void start_counting();

// Stops counting; returns the peak of the live bytes since start_counting().
std::size_t stop_counting();

// Allocations made while counting since start_counting().
std::size_t counted_allocations();

// While counting, the `nth` allocation (counted from 1 by the next
// start_counting) throws std::bad_alloc, and with `persistent` every one
// after it too; 0 fails none. Stays set until changed.
void fail_allocation(std::size_t nth, bool persistent = false);

}  // namespace locatrix::testing
