// Fuzz target: pull mode on arbitrary bytes (the module corpus serves as
// seeds), from memory or through a temporary file. A generator seeded from
// the input's bytes chooses what a host does between RenderFrames calls:
// calls of any size, seeks both ways, anywhere up to and past the duration,
// jumps, pauses, volume steps, queries, and a stop from a signal handler
// during a seek. Every call must keep the promises of RenderFrames and of
// the song state; a module must open from a file as it opens from memory;
// a seek must land on the frames that continuous rendering
// from the start gives there, run the song no further than its duration
// (nor, once through, than the longest song counted), and end within a
// bounded time of a stop asked while it runs.
#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "player/player.h"
#include "player/builtin.h"
#include "player/records.h"
#include "song_invariants.h"

namespace {

constexpr uint32_t COMPARED_FRAMES = 2500;  // after a seek, against continuous rendering
constexpr uint32_t SEEK_RANGE_MS = 2000;    // how far the compared seek goes: continuous rendering gets there
constexpr uint32_t SESSION_SEEK_MS = 4000;  // the session's seeks go this far beyond min(duration, it):
                                            // a module's ticks may be a frame long, and a seek runs them all
constexpr int CALLS = 60;                   // of the host's session
constexpr uint32_t LARGEST_CALL = 3000;     // frames
// A stop asked during a seek is taken within about 30 ms; under the
// sanitizers and a busy machine this much is allowed.
constexpr int64_t STOP_TAKEN_NS = 250'000'000;
// The longest song counted, as the header states it, and the most ticks a
// row has (speed 31, held 16 times over by EEF).
constexpr uint64_t LONGEST_CHANNEL_TICKS = uint64_t(1) << 23;
constexpr uint64_t LONGEST_FRAMES = uint64_t(48000) * 36000;
constexpr uint64_t LONGEST_ROW_TICKS = 31 * 16;

// The module as a file, when the input's generator chose it: its path, or
// null for the memory image.
const char* filePath = nullptr;

bool Open(const uint8_t* data, size_t size, uint32_t flags) {
  const bool opened = filePath ? OpenModule(filePath, 0, PLAY_FROM_FILE | flags) != 0
                               : OpenModule(data, int32_t(size), PLAY_FROM_MEMORY | flags) != 0;
  // A refused module names its reason and leaves nothing held.
  if (!opened) Require(*GetLoadError() != '\0' && playerState.poolHead == nullptr);
  if (opened) CheckLoadedSong();
  return opened;
}

// Pulls `frames` frames in calls of `call` frames; fewer only at the song's
// end, and nothing after that.
std::vector<int16_t> PullFrames(uint32_t frames, uint32_t call) {
  std::vector<int16_t> out(2 * size_t(frames));
  uint32_t done = 0;
  while (done < frames) {
    const uint32_t asked = frames - done < call ? frames - done : call;
    const uint32_t got = RenderFrames(out.data() + 2 * size_t(done), asked);
    Require(got <= asked);
    done += got;
    if (got < asked) {
      Require(RenderFrames(out.data(), 1) == 0 && playerState.pull.open == 0);
      break;
    }
    CheckSongState();
  }
  out.resize(2 * size_t(done));
  CheckOutput(out.data(), out.size());
  return out;
}

// The frames after a seek are those of continuous rendering at its target.
void CheckSeekAgainstContinuous(const uint8_t* data, size_t size, uint32_t flags, std::minstd_rand& random) {
  if (!Open(data, size, flags)) return;
  uint32_t ms = uint32_t(random() % SEEK_RANGE_MS);
  if (!playerState.time.durationIsEnd && ms > GetSongDurationMs()) ms = GetSongDurationMs();
  const uint32_t call = 1 + uint32_t(random() % LARGEST_CALL);
  const std::vector<int16_t> continuous = PullFrames(ms * 48 + COMPARED_FRAMES, call);
  PlayModule(nullptr, 0, 0);
  if (!Open(data, size, flags)) std::abort();  // it opened a moment ago
  if (random() % 2) {  // from somewhere else first: ahead (a start again) or behind (a run forward)
    SeekToMs(uint32_t(random() % (2 * SEEK_RANGE_MS)));
    PullFrames(uint32_t(random() % 3000), call);
    if (!playerState.pull.open && !Open(data, size, flags)) std::abort();  // that seek went past the end
  }
  SeekToMs(ms);
  const std::vector<int16_t> landed = PullFrames(COMPARED_FRAMES, 1 + uint32_t(random() % LARGEST_CALL));
  const size_t first = size_t(ms) * 48 * 2;
  const size_t expected = continuous.size() > first ? continuous.size() - first : 0;
  Require(landed.size() == expected);
  Require(expected == 0 || std::memcmp(landed.data(), continuous.data() + first, expected * sizeof(int16_t)) == 0);
  PlayModule(nullptr, 0, 0);
}

// The file source takes or refuses the module as the memory source takes
// or refuses its image, for the same reason.
void CheckFileOpensAsImage(const uint8_t* data, size_t size) {
  const bool fromImage = OpenModule(data, int32_t(size), PLAY_FROM_MEMORY) != 0;
  char reason[128];
  std::snprintf(reason, sizeof reason, "%s", GetLoadError());
  PlayModule(nullptr, 0, 0);
  const bool fromFile = OpenModule(filePath, 0, PLAY_FROM_FILE) != 0;
  Require(fromFile == fromImage && std::strcmp(reason, GetLoadError()) == 0);
  PlayModule(nullptr, 0, 0);
}

// A seek target: mostly near the start (where continuous rendering is
// cheap to reach again), else anywhere up to a quarter beyond the duration,
// or the furthest time there is.
uint32_t SeekTarget(uint32_t duration, std::minstd_rand& random) {
  switch (random() % 4) {
    case 0: return uint32_t(random() % (uint64_t(duration) + duration / 4 + SESSION_SEEK_MS));
    case 1: return random() % 8 ? uint32_t(random() % (uint64_t(duration) + 1)) : 0xFFFFFFFFu;
    default: return uint32_t(random() % ((duration < SESSION_SEEK_MS ? duration : SESSION_SEEK_MS) + SESSION_SEEK_MS));
  }
}

// A seek's work is bounded: it runs the song no further than its duration
// (and the buffer it lands in), and a song played once through, which
// counts its rows' ticks, no further than the longest song counted.
void CheckSeekWork(uint32_t duration) {
  Require(playerState.sequencer.songFrames <= uint64_t(duration + 1) * 48 + BUFFER_FRAMES);
  const SongEndState& songEnd = playerState.sequencer.songEnd;
  if (!songEnd.detectRepeats || playerState.time.songDetoured) return;
  const uint64_t channels = playerState.sequencer.channelCount;
  Require(songEnd.ticksPlayed <= (LONGEST_CHANNEL_TICKS + channels - 1) / channels + LONGEST_ROW_TICKS);
  Require(songEnd.framesPlayed <= LONGEST_FRAMES + LONGEST_ROW_TICKS * 3750);
}

// The queries' answers stay in range.
void CheckQueries() {
  const uint32_t levels = GetLevels();
  Require((levels >> 16) <= 32767 && (levels & 0xFFFF) <= 32767);
  Require(std::strlen(GetModuleTitle()) <= 20);
  if (playerState.pull.open) Require((GetPosition() >> 16) < playerState.song.header.songLength);
}

// A host's session of calls and controls.
void PlaySession(const uint8_t* data, size_t size, uint32_t flags, std::minstd_rand& random) {
  if (!Open(data, size, flags)) return;
  const uint32_t duration = GetSongDurationMs();
  for (int call = 0; call < CALLS && playerState.pull.open; ++call) {
    PullFrames(1 + uint32_t(random() % LARGEST_CALL), 1 + uint32_t(random() % LARGEST_CALL));
    switch (random() % 8) {
      case 0: {
        const uint32_t ms = SeekTarget(duration, random);
        SeekToMs(ms);
        RenderFrames(nullptr, 0);
        if (playerState.pull.open && !playerState.time.songDetoured) {
          Require(GetElapsedMs() == (!playerState.time.durationIsEnd && ms > duration ? duration : ms));
          CheckSeekWork(duration);
        }
        break;
      }
      case 1: JumpToOrder(uint32_t(random() % 300)); break;
      case 2: PausePlayback(); break;
      case 3: ResumePlayback(); break;
      case 4: SetOutputVolume(uint32_t(random() % 27)); break;
      default: break;
    }
    CheckQueries();
  }
  PlayModule(nullptr, 0, 0);
  CheckQueries();
  ResumePlayback();
  SetOutputVolume(OUTPUT_VOLUME_UNITY);
}

int64_t Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::atomic<int64_t> stopAskedAt{0};

void StopFromSignal(int) {
  stopAskedAt.store(Now(), std::memory_order_relaxed);  // clock_gettime is async-signal-safe
  RequestStop();
}

// A stop raised from a signal handler a moment into a seek anywhere: the
// RenderFrames call running when it came returns within STOP_TAKEN_NS of
// it, and the next call finds the song released.
void CheckStopDuringSeek(const uint8_t* data, size_t size, uint32_t flags, std::minstd_rand& random) {
  if (!Open(data, size, flags)) return;
  SeekToMs(SeekTarget(GetSongDurationMs(), random));
  stopAskedAt.store(0, std::memory_order_relaxed);
  const itimerval after = {{0, 0}, {0, suseconds_t(50 + random() % 3000)}};
  setitimer(ITIMER_REAL, &after, nullptr);
  int16_t frames[2 * 64];
  RenderFrames(frames, 64);
  const int64_t returned = Now();
  while (stopAskedAt.load(std::memory_order_relaxed) == 0) usleep(100);
  const int64_t asked = stopAskedAt.load(std::memory_order_relaxed);
  if (asked < returned) Require(returned - asked < STOP_TAKEN_NS);
  Require(RenderFrames(frames, 1) == 0 && playerState.pull.open == 0);
  CheckQueries();
}

// The input as a file for the file source, in the temporary folder.
const char* WriteFile(const uint8_t* data, size_t size) {
  static char path[64];
  std::snprintf(path, sizeof path, "/tmp/fuzz_pull.%d.xm", int(getpid()));
  FILE* file = std::fopen(path, "wb");
  if (!file) return nullptr;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written ? path : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7fffffff) return 0;
  uint32_t seed = 2166136261u;  // FNV-1a of the input: the same input, the same session
  for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  std::minstd_rand random(seed | 1);
  static const bool handlerSet = [] {
    struct sigaction action = {};
    action.sa_handler = StopFromSignal;
    return sigaction(SIGALRM, &action, nullptr) == 0;
  }();
  Require(handlerSet);
  constexpr uint32_t flagChoices[] = {0, PLAY_NO_LOOP, PLAY_NO_LOOP | PLAY_END_AT_REPEAT};
  const uint32_t flags = flagChoices[random() % 3];
  filePath = random() % 4 == 0 ? WriteFile(data, size) : nullptr;
  if (filePath) CheckFileOpensAsImage(data, size);
  CheckSeekAgainstContinuous(data, size, flags, random);
  PlaySession(data, size, flags, random);
  if (random() % 2) CheckStopDuringSeek(data, size, flags, random);
  if (filePath) std::remove(filePath);
  filePath = nullptr;
  return 0;
}
