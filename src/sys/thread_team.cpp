/*
 * Runs a job on several pthreads and the calling thread, which meet at one barrier. run_team
 * starts the threads, and each waits in member_main until the number that really started is known;
 * only then does the job begin anywhere. The job's later waits through wait_for_team use that same
 * barrier, so every member must make the same number of them.
 */
#include "sys/thread_team.h"

#include <pthread.h>

#include <vector>

namespace locatrix {
namespace {

struct Team {
  void (*job)(void*, const TeamMember&) = nullptr;
  void* context = nullptr;
  std::size_t size = 1;
  std::barrier<>* barrier = nullptr;
};

struct Started {
  Team* team = nullptr;
  std::size_t index = 0;
};

void* member_main(void* argument) {
  const Started& started = *static_cast<Started*>(argument);
  Team& team = *started.team;
  // The first phase ends when the caller knows how many threads started.
  team.barrier->arrive_and_wait();
  team.job(team.context, TeamMember{started.index, team.size, team.barrier});
  return nullptr;
}

}  // namespace

void wait_for_team(const TeamMember& member) {
  if (member.size > 1) member.barrier->arrive_and_wait();
}

Share share_of(std::size_t count, const TeamMember& member) {
  // Neighbours compute their common bound alike, so no item is lost or taken twice: 10 items among
  // 4 give [0,2), [2,5), [5,7), [7,10). The product of count and size must fit in size_t.
  return {count * member.index / member.size, count * (member.index + 1) / member.size};
}

std::size_t team_member_bytes() { return sizeof(Started) + sizeof(pthread_t); }

std::size_t team_bytes(std::size_t wanted) {
  return wanted <= 1 ? 0 : wanted * team_member_bytes();
}

bool start_thread(pthread_t& thread, std::size_t stack_size, void* (*thread_main)(void*),
                  void* argument) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  ::pthread_attr_setstacksize(&attributes, stack_size);
  const bool started = ::pthread_create(&thread, &attributes, thread_main, argument) == 0;
  ::pthread_attr_destroy(&attributes);
  return started;
}

void run_team(std::size_t wanted, void (*job)(void*, const TeamMember&), void* context) {
  if (wanted <= 1) {
    job(context, TeamMember{});
    return;
  }
  std::barrier<> barrier(static_cast<std::ptrdiff_t>(wanted));
  Team team{job, context, 1, &barrier};
  // Sized once, because the threads keep pointers to its elements.
  std::vector<Started> started(wanted);
  std::vector<pthread_t> ids;
  // Reserved before any thread starts, so that push_back cannot throw while threads wait on this
  // frame's barrier.
  ids.reserve(wanted - 1);
  pthread_attr_t attributes;
  const bool have_attributes = ::pthread_attr_init(&attributes) == 0;
  if (have_attributes) ::pthread_attr_setstacksize(&attributes, THREAD_STACK_SIZE);
  for (std::size_t i = 1; i < wanted; ++i) {
    started[i] = Started{&team, i};
    pthread_t id;
    if (::pthread_create(&id, have_attributes ? &attributes : nullptr, member_main, &started[i]) !=
        0) {
      break;
    }
    ids.push_back(id);
  }
  if (have_attributes) ::pthread_attr_destroy(&attributes);
  // The threads that did not start leave the barrier for good.
  for (std::size_t i = ids.size() + 1; i < wanted; ++i) barrier.arrive_and_drop();
  // Set before the caller arrives at the barrier; the members read it only after passing.
  team.size = ids.size() + 1;
  barrier.arrive_and_wait();
  job(context, TeamMember{0, team.size, &barrier});
  // The barrier, team and started live in this frame, so it must outlast every thread.
  for (const pthread_t id : ids) ::pthread_join(id, nullptr);
}

}  // namespace locatrix
