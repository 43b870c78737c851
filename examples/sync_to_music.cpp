// Keeps something in step with the music: prints one line for every row as it
// is heard, with a marker on every fourth row (the beat in most songs) and a
// bar for the loudness of each side as the row begins, for ten seconds (or the
// seconds given).
//
//   sync_to_music SONG.xm [SECONDS]
//
// GetPosition tells the row the device is playing, a buffer (21 1/3 ms) ahead.
// GetLevels tells the level of the buffer the player rendered last, which is
// heard only once the device has played the sound it already holds; the host
// measures that lag at the start and shows each level that much later.
#include <modplayer/player.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr long pollNanoseconds = 2000000;  // 2 ms between looks, ~10 a buffer
constexpr long bufferMs = 21;              // one buffer of 1024 frames at 48000 Hz

struct LevelReading {
  long atMs;        // when GetLevels returned it, on the monotonic clock
  uint32_t levels;  // what it returned: left << 16 | right
};

// The last second of readings at one per poll, oldest overwritten first.
constexpr int readingCount = 512;
LevelReading readings[readingCount];
int nextReading = 0;

long NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void RecordLevels(long nowMs) {
  readings[nextReading] = {nowMs, GetLevels()};
  nextReading = (nextReading + 1) % readingCount;
}

// The level of the sound heard now: the value GetLevels gave most often over
// one buffer's time, leadMs ago. (While the player renders a buffer, a short
// moment each time, GetLevels still answers with the level of the
// buffer playing; the rest of the time with the one rendered last.) Until the
// host has run that long, the oldest reading: the level of the first buffers,
// which the device is still playing.
uint32_t LevelsHeard(long nowMs, long leadMs) {
  constexpr int spanReadings = 64;  // a buffer holds about 10 polls
  uint32_t span[spanReadings];
  int count = 0;
  uint32_t oldest = 0;
  for (int back = 1; back <= readingCount; ++back) {
    const LevelReading& reading = readings[(nextReading - back + readingCount) % readingCount];
    if (reading.atMs == 0 || reading.atMs <= nowMs - leadMs - bufferMs) break;
    if (reading.atMs <= nowMs - leadMs && count < spanReadings) span[count++] = reading.levels;
    oldest = reading.levels;
  }
  if (count == 0) return oldest;
  uint32_t mostSeen = span[0];
  int mostSeenCount = 0;
  for (int i = 0; i < count; ++i) {
    int seen = 0;
    for (int j = 0; j < count; ++j) seen += span[j] == span[i];
    if (seen > mostSeenCount) {
      mostSeen = span[i];
      mostSeenCount = seen;
    }
  }
  return mostSeen;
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
  // Right after the start the device holds exactly the buffers rendered so
  // far, so the song time rendered is how far the device runs behind; a level
  // read now is heard that much later, less the buffer already playing.
  const long levelLeadMs = long(GetElapsedMs()) - bufferMs;
  std::printf("playing \"%s\"\n", GetModuleTitle());

  const long end = NowMilliseconds() + seconds * 1000;
  uint32_t shownPosition = ~0u;  // no row shown yet
  for (long now = NowMilliseconds(); now < end; now = NowMilliseconds()) {
    RecordLevels(now);
    const uint32_t position = GetPosition();
    if (position != shownPosition) {
      PrintRow(position, LevelsHeard(now, levelLeadMs));
      shownPosition = position;
    }
    timespec pause{0, pollNanoseconds};
    nanosleep(&pause, nullptr);
  }

  PlayModule(nullptr, 0, 0);
  std::printf("stopped\n");
  return 0;
}
