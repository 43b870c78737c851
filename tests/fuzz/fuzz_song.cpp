// Fuzz target: the input describes a module (header values, sparse pattern
// events, instruments with wild envelopes and sample loops) that the XM writer
// turns into a well-formed file, so that mutations land in the sequencer,
// effects, channel update and mixer rather than in the loader's rejections.
// Any header speed, BPM, flags and restart position (0 to 65535), 1 to 256
// orders and 1 to 64 channels (the loader refuses the rest), huge pitch
// slides, rows beyond pattern ends and nested pattern loops are all a few
// bytes away. Besides the render, the song's length as its count works it
// out (row ticks alone) must be what running every tick finds. With the
// mode byte's bit 1 the input describes a MOD instead, of any signature or
// the 15-sample layout, whose sample headers may claim more than the file
// holds and whose cells lean toward ProTracker's own commands.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "offline_player.h"
#include "player/records.h"
#include "song_invariants.h"
#include "mod_writer.h"
#include "xm_writer.h"

namespace {

constexpr int BUFFERS = 96;  // about 2 s of sound

// Reads the fuzz input front to back; an exhausted input reads as zeros.
struct InputReader {
  const uint8_t* next;
  size_t left;
  uint8_t U8() {
    if (left == 0) return 0;
    --left;
    return *next++;
  }
  uint16_t U16() { return uint16_t(U8() | U8() << 8); }
};

xm::Pattern PatternFrom(InputReader& in, uint16_t channels, int instrumentCount) {
  xm::Pattern pattern;
  pattern.rows = uint16_t(1 + in.U8());
  pattern.packed = (in.U8() & 1) == 0;
  int events = in.U8();
  for (int i = 0; i < events; ++i) {
    int row = in.U8() % pattern.rows;
    int channel = in.U8() % channels;
    xm::Cell& cell = xm::At(pattern, channels, row, channel);
    cell.note = uint8_t(in.U8() % 100);
    cell.instrument = uint8_t(in.U8() % (instrumentCount + 2));
    cell.volume = in.U8();
    cell.effect = uint8_t(in.U8() % 36);
    cell.parameter = in.U8();
  }
  return pattern;
}

std::vector<xm::EnvelopePoint> EnvelopeFrom(InputReader& in, uint8_t& pointCount) {
  pointCount = uint8_t(in.U8() % 16);  // beyond the 12 stored points on purpose
  std::vector<xm::EnvelopePoint> points;
  uint16_t tick = 0;
  for (int i = 0; i < 12 && i < pointCount; ++i) {
    uint8_t step = in.U8();
    tick = uint16_t(step & 0x80 ? tick - (step & 0x7f) : tick + step);  // sometimes backwards
    points.push_back({tick, uint16_t(in.U8() % 80)});
  }
  return points;
}

xm::Sample SampleFrom(InputReader& in) {
  xm::Sample sample;
  uint8_t shape = in.U8();
  size_t length = size_t(in.U8()) * 4;
  sample.is16Bit = shape & 1;
  int amplitude = sample.is16Bit ? 32767 : 127;
  for (size_t i = 0; i < length; ++i) {
    sample.values.push_back(int16_t((int(i * (shape | 1)) % (2 * amplitude + 1)) - amplitude));
  }
  sample.loopType = uint8_t(in.U8() % 4);
  sample.loopStart = in.U16() % (length + 8);
  sample.loopLength = in.U16() % (length + 8);
  sample.volume = in.U8();
  sample.finetune = int8_t(in.U8());
  sample.panning = in.U8();
  sample.relativeNote = int8_t(in.U8());
  return sample;
}

xm::Instrument InstrumentFrom(InputReader& in) {
  xm::Instrument instrument;
  int sampleCount = in.U8() % 3;
  for (int i = 0; i < sampleCount; ++i) instrument.samples.push_back(SampleFrom(in));
  uint8_t first = in.U8(), stride = in.U8();
  for (int note = 0; note < 96; ++note) instrument.keymap[note] = uint8_t((first + note * stride) % 18);
  uint8_t volumeCount = 0, panningCount = 0;
  instrument.volumeEnvelope = EnvelopeFrom(in, volumeCount);
  instrument.panningEnvelope = EnvelopeFrom(in, panningCount);
  instrument.volumePointCount = volumeCount;
  instrument.panningPointCount = panningCount;
  instrument.volumeSustain = uint8_t(in.U8() % 16);
  instrument.volumeLoopStart = uint8_t(in.U8() % 16);
  instrument.volumeLoopEnd = uint8_t(in.U8() % 16);
  instrument.panningSustain = uint8_t(in.U8() % 16);
  instrument.panningLoopStart = uint8_t(in.U8() % 16);
  instrument.panningLoopEnd = uint8_t(in.U8() % 16);
  instrument.volumeType = uint8_t(in.U8() & 7);
  instrument.panningType = uint8_t(in.U8() & 7);
  instrument.vibratoType = in.U8();
  instrument.vibratoSweep = in.U8();
  instrument.vibratoDepth = in.U8();
  instrument.vibratoRate = in.U8();
  instrument.fadeout = in.U16();
  return instrument;
}

xm::Module ModuleFrom(InputReader& in) {
  xm::Module module;
  module.channels = uint16_t(1 + in.U8() % 64);
  module.flags = in.U16();  // bit 0 the frequency table; the others unused
  module.tempo = in.U16();
  module.bpm = in.U16();
  module.restartPosition = in.U16();  // at or past the song's end: order 0
  int patternCount = 1 + in.U8() % 3;
  int songLength = 1 + in.U8();  // 1..256 orders
  int instrumentCount = in.U8() % 4;
  module.orders.clear();
  // An order may name one pattern more than is stored: an absent pattern.
  for (int i = 0; i < songLength; ++i) module.orders.push_back(uint8_t(in.U8() % (patternCount + 1)));
  for (int i = 0; i < patternCount; ++i) module.patterns.push_back(PatternFrom(in, module.channels, instrumentCount));
  for (int i = 0; i < instrumentCount; ++i) module.instruments.push_back(InstrumentFrom(in));
  return module;
}

// --- MODs ---------------------------------------------------------------

// Every signature with the channels it names; the first entry is the
// 15-sample layout, and the first six play by ProTracker's rules.
struct ModSignature {
  const char* text;
  uint16_t channels;
};
constexpr ModSignature modSignatures[] = {
    {"", 4},     {"M.K.", 4}, {"M!K!", 4}, {"M&K!", 4}, {"N.T.", 4}, {"FLT4", 4}, {"FLT8", 8},
    {"1CHN", 1}, {"2CHN", 2}, {"3CHN", 3}, {"5CHN", 5}, {"6CHN", 6}, {"7CHN", 7}, {"8CHN", 8},
    {"9CHN", 9}, {"10CH", 10}, {"15CH", 15}, {"16CN", 16}, {"24CH", 24}, {"31CH", 31}, {"32CH", 32},
    {"CD61", 6}, {"CD81", 8}, {"OKTA", 8}, {"OCTA", 8}, {"TDZ1", 1}, {"TDZ2", 2}, {"TDZ3", 3}};
constexpr size_t PROTRACKER_SIGNATURES = 6;

// The commands whose parameters matter most to ProTracker's rules, picked
// more often than the rest: offsets, retrigger, note delay, pattern delay
// and loop, finetune, the stop and the tone portamento.
constexpr uint8_t modPickedCommands[][2] = {{0x9, 0}, {0xE, 0x90}, {0xE, 0xD0}, {0xE, 0xE0},
                                            {0xE, 0x60}, {0xE, 0x50}, {0xF, 0}, {0x3, 0}};

// A 15-sample file must look like one to be known: a sample, finetunes of 0,
// volumes, lengths and the tempo byte within what the old trackers wrote,
// orders below 64.
mod::Sample ModSampleFrom(InputReader& in, bool old) {
  mod::Sample sample;
  const uint8_t shape = in.U8();
  const uint16_t words = in.U16();
  if (shape & 0x80) {
    sample.lengthWordsField = uint16_t(old ? words % 0x8000 : words);  // mostly beyond the data that follows
    sample.values.assign(size_t(shape & 0x3F) * 2, int8_t(shape));
  } else {
    for (size_t i = 0; i < size_t(words % 600); ++i) sample.values.push_back(int8_t(i * (shape | 1)));
  }
  const uint32_t stored = sample.lengthWordsField.value_or(uint16_t((sample.values.size() + 1) / 2));
  const uint8_t loop = in.U8();
  sample.loopStartWords = loop & 1 ? in.U16() : uint16_t(in.U16() % (2 * stored + 8));
  sample.loopLengthWords = loop & 2 ? in.U16() : uint16_t(in.U16() % (stored + 8));
  sample.finetune = old ? 0 : uint8_t(in.U8() & 15);
  sample.volume = uint8_t(in.U8() % (old ? 65 : 80));
  if (!old && (loop & 4)) sample.finetuneField = in.U8();
  return sample;
}

uint16_t ModPeriodFrom(InputReader& in) {
  const uint8_t pick = in.U8();
  if (pick < 216) return mod::NotePeriod(pick % 36);
  if (pick < 248) return 0;
  return uint16_t(in.U16() & 0x0FFF);
}

mod::Pattern ModPatternFrom(InputReader& in, uint16_t channels, int sampleCount) {
  mod::Pattern pattern;
  const int events = in.U8();
  for (int i = 0; i < events; ++i) {
    const int row = in.U8() % 64, channel = in.U8() % channels;
    mod::Cell& cell = mod::At(pattern, channels, row, channel);
    cell.period = ModPeriodFrom(in);
    cell.sample = uint8_t(in.U8() % (sampleCount + 2));
    const uint8_t command = in.U8(), parameter = in.U8();
    if (command < 0x80) {
      const auto& [effect, high] = modPickedCommands[command % std::size(modPickedCommands)];
      cell.effect = effect;
      cell.parameter = high ? uint8_t(high | (parameter & 15)) : parameter;
    } else {
      cell.effect = command & 15;
      cell.parameter = parameter;
    }
  }
  return pattern;
}

mod::Module ModModuleFrom(InputReader& in) {
  mod::Module module;
  const uint8_t pick = in.U8();
  const ModSignature& signature = modSignatures[pick & 0x80 ? pick % PROTRACKER_SIGNATURES : pick % std::size(modSignatures)];
  module.fifteenSamples = signature.text[0] == 0;
  module.signature = signature.text;
  module.channels = signature.channels;
  const bool old = module.fifteenSamples;
  module.tempoByte = uint8_t(in.U8() % (old ? 221 : 256));
  const int sampleCount = old ? 1 + in.U8() % 15 : in.U8() % 32;
  const int patternCount = 1 + in.U8() % 3;
  const int songLength = 1 + in.U8() % 128;
  for (int i = 0; i < sampleCount; ++i) module.samples.push_back(ModSampleFrom(in, old));
  module.orders.clear();
  for (int i = 0; i < songLength; ++i) module.orders.push_back(uint8_t(in.U8() % patternCount));
  // Orders past the song's end still name stored patterns.
  if (songLength < 128 && (in.U8() & 1)) module.orderTail = {uint8_t(in.U8() % (old ? 64 : 128))};
  for (int i = 0; i < patternCount; ++i) module.patterns.push_back(ModPatternFrom(in, module.channels, sampleCount));
  module.cutSampleData = (in.U8() & 7) == 0;
  return module;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader in{data, size};
  const uint8_t mode = in.U8();
  const bool loop = (mode & 1) != 0;
  std::vector<uint8_t> image = mode & 2 ? mod::Write(ModModuleFrom(in)) : xm::Write(ModuleFrom(in));
  if (offline::Load(image.data(), image.size(), loop)) {
    CheckLoadedSong();
    CheckLengthTickByTick();
    offline::Render(BUFFERS, CheckRenderedBuffer);
  }
  offline::Unload();
  return 0;
}
