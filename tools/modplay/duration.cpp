// How long the loaded song plays: its sequencer run to the end without mixing.
#include <cstdio>

#include "modplay.h"
#include "player/control.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "player/sound/render.h"

namespace {

// A song whose loops keep it going for this long counts as this long.
constexpr uint64_t LONGEST_SONG_FRAMES = uint64_t(OUTPUT_RATE) * 60 * 60 * 10;

}  // namespace

uint64_t MeasureSongFrames() {
  SetSongEndDetection(true);
  playerState.noLoopFlag = 1;
  uint64_t frames = 0;
  while (frames < LONGEST_SONG_FRAMES) {
    uint32_t tickFrames = PlayTick();  // the ticks RenderBuffer runs, a start order's jump included
    if (tickFrames == 0) break;
    frames += tickFrames;
  }
  ReleasePlayer(ReleasingThread::HOST);
  return frames;
}

void PrintSongDuration() {
  uint64_t ms = MeasureSongFrames() * 1000 / OUTPUT_RATE;
  std::printf("duration: %llu:%02llu.%03llu\n", (unsigned long long)(ms / 60000),
              (unsigned long long)(ms / 1000 % 60), (unsigned long long)(ms % 1000));
}
