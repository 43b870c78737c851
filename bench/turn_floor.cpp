// The fixed cost of a playback turn on this machine: a thread that does only
// what the playback thread does around its render (a pause of about 4.2 ms,
// then one blocking write of a buffer to "/dev/dsp"), for SECONDS seconds.
// Prints its CPU time as a share of one core; bench/demo_thread_cpu.sh runs
// it on the stand-in device beside the demo's own figure. Then it measures
// what one wake-up from a bare pause costs the thread, after pauses of
// 0.1 ms, 4.2 ms and 21.3 ms: where that cost grows with the length of the
// pause, it is the machine's way back from idle, not the thread's work.
//
//   turn_floor [SECONDS]
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "player/builtin.h"
#include "player/records.h"

namespace {

constexpr long TURN_PAUSE_NS = 0x400000;  // as the playback thread pauses

double Seconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// CPU time a thread spends per wake-up when it does nothing but pause.
double CpuPerWakeUpUs(long pauseNs, int wakeUps) {
  const double cpuStart = Seconds(CLOCK_THREAD_CPUTIME_ID);
  for (int i = 0; i < wakeUps; ++i) {
    timespec pause = {pauseNs / 1000000000, pauseNs % 1000000000};
    nanosleep(&pause, nullptr);
  }
  return 1e6 * (Seconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / wakeUps;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const int device = open("/dev/dsp", O_WRONLY);
  if (device < 0) {
    std::perror("/dev/dsp");
    return 1;
  }
  static const char silence[BUFFER_BYTES] = {};
  const double wallStart = Seconds(CLOCK_MONOTONIC), cpuStart = Seconds(CLOCK_THREAD_CPUTIME_ID);
  long turns = 0;
  while (Seconds(CLOCK_MONOTONIC) - wallStart < seconds) {
    timespec pause = {0, TURN_PAUSE_NS};
    nanosleep(&pause, nullptr);
    if (write(device, silence, sizeof silence) != ssize_t(sizeof silence)) break;
    ++turns;
  }
  const double cpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart, wall = Seconds(CLOCK_MONOTONIC) - wallStart;
  std::printf("turn floor: %ld turns in %.1f s, %.1f us of CPU a turn: %.3f %% of one core\n", turns, wall,
              1e6 * cpu / double(turns ? turns : 1), 100 * cpu / wall);
  close(device);
  std::printf("a bare pause: %.1f us of CPU a wake-up after 0.1 ms, %.1f after 4.2 ms, %.1f after 21.3 ms\n",
              CpuPerWakeUpUs(100000, 2000), CpuPerWakeUpUs(TURN_PAUSE_NS, 200), CpuPerWakeUpUs(21333333, 60));
  return 0;
}
