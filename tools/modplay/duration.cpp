// How long the song plays: the player's own figure for the song from its
// start, and the count from wherever the song stands that the WAV header of a
// pipe needs.
#include <cstdio>

#include "modplay.h"
#include "player/builtin.h"
#include "player/control.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "player/sound/song_time.h"

uint64_t MeasureSongFrames() {
  SetSongEndDetection(true);
  playerState.sequencer.songEnd.noLoop = 1;
  const uint64_t frames = CountSongFrames();  // a start order's jump included
  ReleasePlayer(ReleasingThread::HOST);
  return frames;
}

void PrintSongDuration() {
  const uint32_t ms = GetSongDurationMs();
  std::printf("duration: %u:%02u.%03u\n", ms / 60000, ms / 1000 % 60, ms % 1000);
}
