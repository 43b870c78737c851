// The work a thread has done, as its CPU time: a bound on how much work a
// request takes to be honoured holds on a busy machine, where wall time
// would also count the time the scheduler left the thread waiting.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>
#include <vector>

#include "player/player.h"

namespace testclock {

// Milliseconds of CPU time `thread` (of this process, still running) has used.
inline double ThreadCpuMs(pthread_t thread) {
  clockid_t clock;
  timespec now{};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &now) != 0) return -1;
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The calling thread's own; usable up to its last instruction.
inline double OwnCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The calling thread's CPU time for one pulled seek of `image` to its end,
// uninterrupted: the scale against which a stop within a seek is measured.
inline double PulledSeekToTheEndCpuMs(const std::vector<uint8_t>& image) {
  if (OpenModule(image.data(), int32_t(image.size()), PLAY_FROM_MEMORY) == 0) return -1;
  SeekToMs(0xFFFFFFFF);
  const double before = OwnCpuMs();
  RenderFrames(nullptr, 0);
  const double work = OwnCpuMs() - before;
  PlayModule(nullptr, 0, 0);
  return work;
}

}  // namespace testclock
