// The smallest host: plays a module (XM or MOD) through /dev/dsp, prints its
// title and where the song is twice a second for ten seconds (or the seconds
// given), then stops the player.
//
//   play_file SONG [SECONDS]
//
// Build: c++ play_file.cpp $(pkg-config --cflags --libs modplayer)
#include <modplayer/player.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void SleepMilliseconds(long milliseconds) {
  timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: play_file SONG [SECONDS]\n");
    return 2;
  }
  const long seconds = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 10;

  // PlayModule loads the whole file, fills the device's buffer and starts the
  // playback thread before it returns; 0 means nothing plays, and
  // GetLoadError says why.
  if (PlayModule(argv[1], 0, PLAY_FROM_FILE) == 0) {
    std::fprintf(stderr, "play_file: cannot play %s: %s\n", argv[1], GetLoadError());
    return 1;
  }
  std::printf("playing \"%s\"\n", GetModuleTitle());

  for (long halfSecond = 1; halfSecond <= seconds * 2; ++halfSecond) {
    SleepMilliseconds(500);
    const uint32_t position = GetPosition();
    std::printf("%5.1f s  order %3u  row %2u\n", halfSecond / 2.0, position >> 16, position & 0xFFFF);
    std::fflush(stdout);
  }

  // Playing with no data stops: it waits for the playback thread to end and
  // releases the device and all of the song's memory.
  PlayModule(nullptr, 0, 0);
  std::printf("stopped\n");
  return 0;
}
