// Fuzz target: load arbitrary bytes, then play them, once to the end of the
// song (or a cap) and once looping, so that the sequencer, the effects, the
// channel update and the mixer meet whatever a hostile module makes them do.
// Once, the song's length as its count works it out must be what running
// every tick finds, MODs and raw bytes included.
#include <cstddef>
#include <cstdint>

#include "offline_player.h"
#include "song_invariants.h"

namespace {

// About 1.4 s of sound per mode: enough for several rows at any speed and BPM
// the header can ask for, short enough to keep thousands of runs a minute.
constexpr int BUFFERS_PER_MODE = 64;

void Play(const uint8_t* data, size_t size, bool loop) {
  if (!offline::Load(data, size, loop)) return;
  CheckLoadedSong();
  if (!loop) CheckLengthTickByTick();
  offline::Render(BUFFERS_PER_MODE, CheckRenderedBuffer);
  offline::Unload();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7fffffff) return 0;
  Play(data, size, false);
  Play(data, size, true);
  return 0;
}
