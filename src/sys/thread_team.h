// A team of threads that runs one job at once, the calling thread among
// them, for work that is cut into steps: every member does its share of a
// step, then waits at the barrier for the others.
//
// A thread that cannot be started (a small `ulimit -u` or address space)
// makes the team smaller and never fails the job, so a job must do all of
// its work whatever the team's size, and must not throw.
#pragma once

#include <pthread.h>

#include <barrier>
#include <cstddef>

namespace locatrix {

// The stack of each thread a team starts: a piece or a few thousand line
// numbers, and a sort; the jobs keep their data on the heap.
inline constexpr std::size_t THREAD_STACK_SIZE = std::size_t{256} * 1024;

// The bytes of a cache line. A struct that one thread writes as it works
// and that stands in an array beside the others' is aligned to it, so that
// no two threads write to the same line (a shared line costs every write
// a trip between the cores: the scan took a fifth longer at 15 threads).
inline constexpr std::size_t CACHE_LINE_SIZE = 64;

// What a member knows: its place in the team, the team's size, and the
// barrier at which all members meet.
struct TeamMember {
  std::size_t index = 0;  // 0 is the calling thread
  std::size_t size = 1;
  std::barrier<>* barrier = nullptr;
};

// Waits until every member of the team has arrived; returns at once in a
// team of one.
void wait_for_team(const TeamMember& member);

// The part [begin, end) of `count` items that member `index` of a team of
// `size` takes when they are shared out evenly and in order.
struct Share {
  std::size_t begin;
  std::size_t end;
};
Share share_of(std::size_t count, const TeamMember& member);

// Starts one thread of its own, with a stack of `stack_size` bytes, that
// runs thread_main(argument); false when it cannot be started.
bool start_thread(pthread_t& thread, std::size_t stack_size, void* (*thread_main)(void*),
                  void* argument);

// Runs job(context, member) on up to `wanted` threads at once and returns
// when all of them have finished. `wanted` 0 or 1 runs it on the calling
// thread alone.
void run_team(std::size_t wanted, void (*job)(void* context, const TeamMember& member),
              void* context);

// Bytes run_team allocates for a team of `wanted` threads: none for one,
// else team_member_bytes() for each.
std::size_t team_bytes(std::size_t wanted);
std::size_t team_member_bytes();

// run_team for a callable `job(const TeamMember&)`.
template <class Job>
void run_team(std::size_t wanted, Job& job) {
  run_team(
      wanted,
      [](void* context, const TeamMember& member) { (*static_cast<Job*>(context))(member); }, &job);
}

}  // namespace locatrix
