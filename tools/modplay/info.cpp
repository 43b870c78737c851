// --info: what the loaded module holds, one `key: value` per line, then one
// line per instrument with its samples.
#include <cstdio>

#include "modplay.h"
#include "player/builtin.h"
#include "player/control.h"
#include "player/player.h"
#include "player/records.h"

namespace {

constexpr uint32_t SAMPLES_PER_INSTRUMENT = 16;

const char* LoopModeName(uint8_t loopMode) {
  switch (loopMode) {
    case 1: return "forward";
    case 2: return "ping-pong";
    default: return "no";
  }
}

uint32_t InstrumentCount() { return playerState.song.header.instrumentCountField & 0xFF; }

uint32_t SampleRecordCount() {
  uint32_t count = 0;
  for (uint32_t i = 0; i < InstrumentCount(); ++i) {
    for (const Sample* sample : playerState.song.instruments[i].samples) count += sample != nullptr;
  }
  return count;
}

void PrintSummary() {
  const ModuleHeader& header = playerState.song.header;
  std::printf("title: %s\n", playerState.song.titleText);
  std::printf("channels: %u\n", playerState.sequencer.channelCount);
  std::printf("patterns: %u\n", header.slotCount);
  std::printf("instruments: %u\n", InstrumentCount());
  std::printf("samples: %u\n", SampleRecordCount());
  std::printf("song length: %u\n", header.songLength);
  std::printf("restart position: %u\n", header.restartPosition);
  std::printf("frequency table: %s\n", (header.songFlags & 1) ? "linear" : "amiga");
  std::printf("tempo: %u\n", header.defaultTempo);
  std::printf("bpm: %u\n", header.defaultBpm);
  std::printf("source position: %d\n", playerState.load.sourcePos);
}

// "instrument 3: length 5 ping-pong loop 1+3; length 100 no loop": each
// sample's length in values, its loop mode and, for a loop, start + length.
void PrintInstrument(uint32_t index) {
  const Instrument& instrument = playerState.song.instruments[index];
  std::printf("instrument %u:", index + 1);
  const char* separator = " ";
  for (uint32_t s = 0; s < SAMPLES_PER_INSTRUMENT; ++s) {
    const Sample* sample = instrument.samples[s];
    if (!sample) continue;
    std::printf("%slength %u %s loop", separator, sample->length, LoopModeName(sample->loopMode));
    if (sample->loopMode != 0) std::printf(" %u+%u", sample->loopStart, sample->loopLength);
    separator = "; ";
  }
  std::printf("%s\n", *separator == ' ' ? " no samples" : "");
}

}  // namespace

int RunInfo(const Options&, const ModuleImage& image) {
  if (!LoadImage(image, PLAY_NO_LOOP)) return EXIT_MODULE;
  PrintSummary();
  for (uint32_t i = 0; i < InstrumentCount(); ++i) PrintInstrument(i);
  PrintSongDuration();
  PlayModule(nullptr, 0, 0);
  return EXIT_DONE;
}
