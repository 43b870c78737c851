// How long the song plays: the player's own figure for the song from its
// start.
#include <cstdio>

#include "modplay.h"
#include <modplayer/player.h>

void PrintSongDuration() {
  const uint32_t ms = GetSongDurationMs();
  std::printf("duration: %u:%02u.%03u\n", ms / 60000, ms / 1000 % 60, ms % 1000);
}
