// player_probe: can the player start the embedded song on this machine's
// sound device? Exit status 0 when it can (the song is stopped again at once),
// 77 when it cannot.
#include "assets/embedded_song.h"
#include "player/player.h"

int main() {
  if (PlayModule(embeddedSong, embeddedSongSize, PLAY_FROM_MEMORY) == 0) return 77;
  PlayModule(nullptr, 0, 0);
  return 0;
}
