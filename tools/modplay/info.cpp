// --info: what the loaded module holds, one `key: value` per line, the
// patterns' rows, then each instrument with its samples, names as stored.
#include <cstdio>

#include "modplay.h"
#include <modplayer/player.h>

namespace {

const char* LoopModeName(uint8_t loopMode) {
  switch (loopMode) {
    case 1: return "forward";
    case 2: return "ping-pong";
    default: return "no";
  }
}

// A name as stored, its bytes outside printable ASCII (a zero inside it too)
// as \xNN, so that no name can move the terminal's cursor or end a line.
void PrintName(const char* name, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(name[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      std::putchar(byte);
    } else {
      std::printf("\\x%02X", byte);
    }
  }
  std::putchar('\n');
}

// "format: ProTracker MOD (M.K.)": the tracker family its signature names,
// and the signature; then whose rules it plays by.
void PrintModFormat(const ModuleInfo& info) {
  switch (info.modFamily) {
    case MOD_FAMILY_PROTRACKER: std::printf("format: ProTracker MOD (%s)\n", info.signature); break;
    case MOD_FAMILY_NOISETRACKER: std::printf("format: NoiseTracker MOD (%s)\n", info.signature); break;
    case MOD_FAMILY_STARTREKKER: std::printf("format: StarTrekker MOD (%s)\n", info.signature); break;
    case MOD_FAMILY_SOUNDTRACKER: std::printf("format: Soundtracker MOD (15 samples)\n"); break;
    default: std::printf("format: FastTracker MOD (%s)\n", info.signature); break;
  }
  std::printf("playback: %s\n", info.protrackerRules ? "ProTracker" : "FastTracker 2");
}

bool IsMod(const ModuleInfo& info) { return info.format == MODULE_FORMAT_MOD; }

void PrintSummary(const ModuleInfo& info) {
  char tracker[21];
  const uint32_t trackerLength = GetTrackerName(tracker);
  std::printf("title: %s\n", GetModuleTitle());
  if (IsMod(info)) {
    PrintModFormat(info);
  } else {
    std::printf("tracker: ");
    PrintName(tracker, trackerLength);
  }
  std::printf("channels: %u\n", info.channels);
  std::printf("patterns: %u\n", info.patterns);
  std::printf("instruments: %u\n", info.instruments);
  std::printf("samples: %u\n", info.samples);
  std::printf("song length: %u\n", info.songLength);
  std::printf("restart position: %u\n", info.restartPosition);
  std::printf("frequency table: %s\n", info.linearFrequencies ? "linear" : IsMod(info) ? "amiga (PAL clock)" : "amiga");
  if (IsMod(info)) std::printf("panning: LRRL\n");
  std::printf("tempo: %u\n", info.tempo);
  std::printf("bpm: %u\n", info.bpm);
  std::printf("source position: %u\n", info.bytesRead);
}

// "orders: 0 1 4 1", then "pattern 4: 64 rows" for each pattern.
void PrintPatterns(const ModuleInfo& info) {
  std::printf("orders:");
  for (uint32_t position = 0; position < info.songLength; ++position) std::printf(" %u", GetOrder(position));
  std::printf("\n");
  for (uint32_t pattern = 0; pattern < info.patterns; ++pattern) {
    std::printf("pattern %u: %u rows\n", pattern, GetPatternRows(pattern));
  }
}

// "instrument 1 (2 samples): Name", then a line per sample:
// "  sample 1 (length 100, forward loop 10+50, volume 64): Name"; a MOD's
// sample with its finetune (the stored nibble, -8..7) after the volume.
void PrintInstrument(uint32_t instrument, bool mod) {
  char name[23];
  const uint32_t samples = GetSampleCount(instrument);
  const uint32_t length = GetInstrumentName(instrument, name);
  std::printf("instrument %u (%u sample%s): ", instrument + 1, samples, samples == 1 ? "" : "s");
  PrintName(name, length);
  for (uint32_t s = 0; s < samples; ++s) {
    ModuleSampleInfo sample;
    GetSampleInfo(instrument, s, &sample);
    std::printf("  sample %u (length %u, %s loop", s + 1, sample.length, LoopModeName(sample.loopMode));
    if (sample.loopMode != 0) std::printf(" %u+%u", sample.loopStart, sample.loopLength);
    std::printf(", volume %u", sample.volume);
    if (mod) std::printf(", finetune %d", sample.finetune / 16);
    std::printf("): ");
    PrintName(name, GetSampleName(instrument, s, name));
  }
}

// The samples of one play through the song, as modplay plays it by
// default (with the gain, stereo and interpolation asked), that reach full
// scale: there the mix was clipped. "clipped: N of M samples (P%)".
bool PrintClippedSamples(const ModuleImage& image) {
  if (!LoadImage(image, PLAY_NO_LOOP | PLAY_END_AT_REPEAT)) return false;
  static int16_t frames[2 * PLAYER_BUFFER_FRAMES];
  uint64_t clipped = 0;
  uint64_t samples = 0;
  for (uint32_t got; (got = RenderFrames(frames, PLAYER_BUFFER_FRAMES)) != 0;) {
    for (uint32_t k = 0; k < 2 * got; ++k) clipped += frames[k] >= 32767 || frames[k] <= -32767;
    samples += 2 * got;
  }
  PlayModule(nullptr, 0, 0);
  const double percent = samples ? 100.0 * double(clipped) / double(samples) : 0;
  std::printf("clipped: %llu of %llu samples (%.3f%%)\n", (unsigned long long)clipped, (unsigned long long)samples,
              percent);
  return true;
}

}  // namespace

int RunInfo(const Options&, const ModuleImage& image) {
  if (!LoadImage(image, PLAY_NO_LOOP)) return EXIT_MODULE;
  ModuleInfo info;
  GetModuleInfo(&info);
  PrintSummary(info);
  PrintPatterns(info);
  for (uint32_t i = 0; i < info.instruments; ++i) PrintInstrument(i, IsMod(info));
  PrintSongDuration();
  PlayModule(nullptr, 0, 0);
  if (!PrintClippedSamples(image)) return EXIT_MODULE;
  return EXIT_DONE;
}
