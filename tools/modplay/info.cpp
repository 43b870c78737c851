// --info: what the loaded module holds, one `key: value` per line, then one
// line per instrument with its samples.
#include <cstdio>

#include "modplay.h"
#include "player/control.h"
#include "player/player.h"
#include "player/records.h"
#if MODPLAYER_MOD
#include "player/loader/mod.h"
#endif

namespace {

constexpr uint32_t SAMPLES_PER_INSTRUMENT = 16;

const char* LoopModeName(uint8_t loopMode) {
  switch (loopMode) {
    case 1: return "forward";
    case 2: return "ping-pong";
    default: return "no";
  }
}

uint32_t InstrumentCount() { return playerState.header.instrumentCountField & 0xFF; }

uint32_t SampleRecordCount() {
  uint32_t count = 0;
  for (uint32_t i = 0; i < InstrumentCount(); ++i) {
    for (const Sample* sample : playerState.sequencer.instruments[i].samples) count += sample != nullptr;
  }
  return count;
}

bool IsMod() { return playerState.format.kind == FORMAT_MOD; }

#if MODPLAYER_MOD
// "ProTracker MOD (M.K.)": the tracker family its signature names, and the signature.
void PrintModFormat() {
  const SongFormat& format = playerState.format;
  switch (ModFamily(format.family)) {
    case ModFamily::PROTRACKER: std::printf("format: ProTracker MOD (%s)\n", format.signature); break;
    case ModFamily::NOISETRACKER: std::printf("format: NoiseTracker MOD (%s)\n", format.signature); break;
    case ModFamily::STARTREKKER: std::printf("format: StarTrekker MOD (%s)\n", format.signature); break;
    case ModFamily::SOUNDTRACKER: std::printf("format: Soundtracker MOD (15 samples)\n"); break;
    case ModFamily::PC_TRACKER: std::printf("format: FastTracker MOD (%s)\n", format.signature); break;
  }
  const bool protracker = format.playbackMode == PLAYBACK_PROTRACKER;
  std::printf("playback: %s\n", protracker ? "ProTracker" : "FastTracker 2");
}
#else
void PrintModFormat() {}
#endif

void PrintSummary() {
  const ModuleHeader& header = playerState.header;
  std::printf("title: %s\n", playerState.titleText);
  if (IsMod()) PrintModFormat();
  std::printf("channels: %u\n", playerState.sequencer.channelCount);
  std::printf("patterns: %u\n", header.slotCount);
  std::printf("instruments: %u\n", InstrumentCount());
  std::printf("samples: %u\n", SampleRecordCount());
  std::printf("song length: %u\n", header.songLength);
  std::printf("restart position: %u\n", header.restartPosition);
  std::printf("frequency table: %s\n", (header.songFlags & 1) ? "linear" : IsMod() ? "amiga (PAL clock)" : "amiga");
  if (IsMod()) std::printf("panning: LRRL\n");
  std::printf("tempo: %u\n", header.defaultTempo);
  std::printf("bpm: %u\n", header.defaultBpm);
  std::printf("source position: %d\n", playerState.sourcePos);
}

// "instrument 3: length 5 ping-pong loop 1+3; length 100 no loop": each
// sample's length in values, its loop mode and, for a loop, start + length.
void PrintInstrument(uint32_t index) {
  const Instrument& instrument = playerState.sequencer.instruments[index];
  std::printf("instrument %u:", index + 1);
  // A MOD's slot without a sample still has a volume.
  if (IsMod() && instrument.samples[0]->length == 0) {
    std::printf(" empty, volume %u\n", instrument.samples[0]->volume);
    return;
  }
  const char* separator = " ";
  for (uint32_t s = 0; s < SAMPLES_PER_INSTRUMENT; ++s) {
    const Sample* sample = instrument.samples[s];
    if (!sample) continue;
    std::printf("%slength %u %s loop", separator, sample->length, LoopModeName(sample->loopMode));
    if (sample->loopMode != 0) std::printf(" %u+%u", sample->loopStart, sample->loopLength);
    separator = "; ";
  }
  // A MOD's one sample: its finetune (the stored nibble, -8..7) and volume.
  if (IsMod()) {
    std::printf(", finetune %d, volume %u\n", instrument.samples[0]->finetune / 16, instrument.samples[0]->volume);
    return;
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
