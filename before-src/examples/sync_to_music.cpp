// Keeps something in step with the music: prints one line for every row as it
// is heard, with a marker on every fourth row (the beat in most songs) and a
// bar for the loudness of each side as the row begins, for ten seconds (or the
// seconds given).
//
//   sync_to_music SONG.xm [SECONDS]
//
// GetPosition and GetLevels describe the same buffer: the one the device
// plays after the one heard now, 21 1/3 ms ahead of the ear. The host shows
// them as they are; the lead is too short to see.
#include <modplayer/player.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr long pollNanoseconds = 2000000;  // 2 ms between looks, ~10 a buffer

long NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Two marks for every 6 dB of a mean level (0..32767): 0 gets no mark, the
// loudest level 30.
int BarWidth(uint32_t level) {
  int width = 0;
  for (; level != 0; level >>= 1) width += 2;
  return width;
}

void PrintBar(char side, uint32_t level) {
  char bar[31];
  const int width = BarWidth(level);
  for (int i = 0; i < 30; ++i) bar[i] = i < width ? '#' : ' ';
  bar[30] = '\0';
  std::printf(" %c %s", side, bar);
}

void PrintRow(uint32_t position, uint32_t levels) {
  const uint32_t row = position & 0xFFFF;
  std::printf("%3u:%02u %c", position >> 16, row, row % 4 == 0 ? '*' : ' ');
  PrintBar('L', levels >> 16);
  PrintBar('R', levels & 0xFFFF);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: sync_to_music SONG.xm [SECONDS]\n");
    return 2;
  }
  const long seconds = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 10;
  if (PlayModule(argv[1], 0, PLAY_FROM_FILE) == 0) {
    std::fprintf(stderr, "sync_to_music: cannot play %s (no XM module, or no sound device)\n", argv[1]);
    return 1;
  }
  std::printf("playing \"%s\"\n", GetModuleTitle());

  const long end = NowMilliseconds() + seconds * 1000;
  uint32_t shownPosition = ~0u;  // no row shown yet
  for (long now = NowMilliseconds(); now < end; now = NowMilliseconds()) {
    const uint32_t position = GetPosition();
    if (position != shownPosition) {
      PrintRow(position, GetLevels());
      shownPosition = position;
    }
    timespec pause{0, pollNanoseconds};
    nanosleep(&pause, nullptr);
  }

  PlayModule(nullptr, 0, 0);
  std::printf("stopped\n");
  return 0;
}
