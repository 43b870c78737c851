// Keeps something in step with the music: prints one line for every row as it
// is heard, with a beat marker for each instrument that started a note since
// the line before (a drum's column shows its beat) and a bar for the loudness
// of each side as the row begins, for ten seconds (or the seconds given).
//
//   sync_to_music SONG [SECONDS]
//
// GetPosition and GetLevels describe the same buffer: the one the device
// plays after the one heard now, 21 1/3 ms ahead of the ear. The note starts
// count from that buffer too (GetInstrumentNoteStarts), so a marker lands on
// the row whose sound holds the note. The host shows them as they are; the
// lead is too short to see.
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

constexpr uint32_t shownInstruments = 9;  // a column each, numbered 1 to 9

// The instruments' note start counts at the last line.
uint32_t lastCounts[shownInstruments];

uint32_t InstrumentCount() {
  ModuleInfo info;
  GetModuleInfo(&info);
  return info.instruments < shownInstruments ? info.instruments : shownInstruments;
}

// One character per instrument: its number when a note of it started since
// the line before, else a dot.
void PrintMarkers(uint32_t instruments) {
  for (uint32_t i = 0; i < instruments; ++i) {
    NoteStarts starts;
    GetInstrumentNoteStarts(i, &starts);
    std::putchar(starts.count != lastCounts[i] ? char('1' + i) : '.');
    lastCounts[i] = starts.count;
  }
}

void PrintRow(uint32_t position, uint32_t levels, uint32_t instruments) {
  const uint32_t row = position & 0xFFFF;
  std::printf("%3u:%02u ", position >> 16, row);
  PrintMarkers(instruments);
  PrintBar('L', levels >> 16);
  PrintBar('R', levels & 0xFFFF);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: sync_to_music SONG [SECONDS]\n");
    return 2;
  }
  const long seconds = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 10;
  if (PlayModule(argv[1], 0, PLAY_FROM_FILE) == 0) {
    std::fprintf(stderr, "sync_to_music: cannot play %s: %s\n", argv[1], GetLoadError());
    return 1;
  }
  std::printf("playing \"%s\"\n", GetModuleTitle());
  const uint32_t instruments = InstrumentCount();
  for (uint32_t i = 0; i < instruments; ++i) {
    char name[23];
    GetInstrumentName(i, name);
    std::printf("instrument %u: %s\n", i + 1, name);
  }

  const long end = NowMilliseconds() + seconds * 1000;
  uint32_t shownPosition = ~0u;  // no row shown yet
  for (long now = NowMilliseconds(); now < end; now = NowMilliseconds()) {
    const uint32_t position = GetPosition();
    if (position != shownPosition) {
      PrintRow(position, GetLevels(), instruments);
      shownPosition = position;
    }
    timespec pause{0, pollNanoseconds};
    nanosleep(&pause, nullptr);
  }

  PlayModule(nullptr, 0, 0);
  std::printf("stopped\n");
  return 0;
}
