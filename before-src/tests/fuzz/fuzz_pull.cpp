// Fuzz target: pull mode on arbitrary bytes (the module corpus serves as
// seeds). A generator seeded from the input's bytes chooses what a host
// does between RenderFrames calls: calls of any size, seeks both ways and
// beyond the end, jumps, pauses and volume steps. Every call must keep the
// promises of RenderFrames and of the song state, and a seek must land on
// the frames that continuous rendering from the start gives there.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "player/player.h"
#include "player/records.h"
#include "song_invariants.h"

namespace {

constexpr uint32_t COMPARED_FRAMES = 2500;  // after a seek, against continuous rendering
constexpr uint32_t SEEK_RANGE_MS = 2000;    // how far the compared seek goes: continuous rendering gets there
constexpr uint32_t SESSION_SEEK_MS = 4000;  // the session's seeks go this far beyond min(duration, it):
                                            // a module's ticks may be a frame long, and a seek runs them all
constexpr int CALLS = 60;                   // of the host's session
constexpr uint32_t LARGEST_CALL = 3000;     // frames

bool Open(const uint8_t* data, size_t size, uint32_t flags) {
  const bool opened = OpenModule(data, int32_t(size), PLAY_FROM_MEMORY | flags) != 0;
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
  if (!playerState.durationIsEnd && ms > GetSongDurationMs()) ms = GetSongDurationMs();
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

// A host's session of calls and controls; the queries stay in range.
void PlaySession(const uint8_t* data, size_t size, uint32_t flags, std::minstd_rand& random) {
  if (!Open(data, size, flags)) return;
  const uint32_t duration = GetSongDurationMs();
  for (int call = 0; call < CALLS && playerState.pull.open; ++call) {
    PullFrames(1 + uint32_t(random() % LARGEST_CALL), 1 + uint32_t(random() % LARGEST_CALL));
    switch (random() % 8) {
      case 0: {
        const uint32_t ms = uint32_t(random() % ((duration < SESSION_SEEK_MS ? duration : SESSION_SEEK_MS) + SESSION_SEEK_MS));
        SeekToMs(ms);
        RenderFrames(nullptr, 0);
        if (playerState.pull.open && !playerState.songDetoured) {
          Require(GetElapsedMs() == (!playerState.durationIsEnd && ms > duration ? duration : ms));
        }
        break;
      }
      case 1: JumpToOrder(uint32_t(random() % 300)); break;
      case 2: PausePlayback(); break;
      case 3: ResumePlayback(); break;
      case 4: SetOutputVolume(uint32_t(random() % 27)); break;
      default: break;
    }
    if (playerState.pull.open) Require((GetPosition() >> 16) < playerState.header.songLength);
  }
  PlayModule(nullptr, 0, 0);
  ResumePlayback();
  SetOutputVolume(25);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7fffffff) return 0;
  uint32_t seed = 2166136261u;  // FNV-1a of the input: the same input, the same session
  for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  std::minstd_rand random(seed | 1);
  const uint32_t flags = random() % 2 ? uint32_t(PLAY_NO_LOOP) : 0u;
  CheckSeekAgainstContinuous(data, size, flags, random);
  PlaySession(data, size, flags, random);
  return 0;
}
