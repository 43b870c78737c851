#include "busy_modules.h"

#include <cmath>
#include <numbers>
#include <string>

namespace xm {
namespace {

// A soft saw-like wave: rich enough that interpolation matters, periodic over
// `period` values so a forward loop over whole periods stays seamless.
std::vector<int16_t> Wave(size_t length, size_t period, int amplitude) {
  std::vector<int16_t> values(length);
  for (size_t i = 0; i < length; ++i) {
    double phase = double(i % period) / double(period);
    double shaped = std::sin(2 * std::numbers::pi * phase) + 0.3 * std::sin(6 * std::numbers::pi * phase);
    values[i] = int16_t(std::lround(shaped * amplitude / 1.3));
  }
  return values;
}

Instrument LoopingInstrument(bool is16Bit) {
  Sample sample;
  sample.is16Bit = is16Bit;
  sample.values = Wave(is16Bit ? 3000 : 2048, is16Bit ? 100 : 64, is16Bit ? 30000 : 120);
  sample.loopType = is16Bit ? 2 : 1;  // ping-pong for the 16-bit sample, forward for the 8-bit one
  sample.loopStart = is16Bit ? 200 : 0;
  sample.loopLength = uint32_t(sample.values.size()) - sample.loopStart;
  sample.volume = 48;
  sample.relativeNote = is16Bit ? -12 : 0;
  Instrument instrument = SingleSampleInstrument(sample);
  // A volume envelope that never falls silent (sustain on a loop), a panning
  // envelope that sweeps, a slow fade-out and auto-vibrato.
  instrument.volumeEnvelope = {{0, 64}, {8, 40}, {24, 56}, {40, 32}};
  instrument.volumeType = 1 | 2 | 4;
  instrument.volumeSustain = 2;
  instrument.volumeLoopStart = 1;
  instrument.volumeLoopEnd = 3;
  instrument.panningEnvelope = {{0, 16}, {32, 48}, {64, 32}};
  instrument.panningType = 1;
  instrument.fadeout = 64;
  instrument.vibratoType = is16Bit ? 0 : 2;
  instrument.vibratoSweep = 16;
  instrument.vibratoDepth = 4;
  instrument.vibratoRate = 12;
  return instrument;
}

// The effect a channel runs on a row without a new note.
Cell RunningEffect(int row, int channel) {
  static constexpr Cell effects[] = {
      {0, 0, 0, 0x4, 0x46},  // vibrato
      {0, 0, 0, 0xA, 0x02},  // volume slide down
      {0, 0, 0, 0x1, 0x04},  // portamento up
      {0, 0, 0, 0x0, 0x37},  // arpeggio
      {0, 0, 0, 0x7, 0x34},  // tremolo
      {0, 0, 0, 0x2, 0x04},  // portamento down
      {0, 0, 0, 0xA, 0x20},  // volume slide up
      {0, 0, 0, 0x19, 0x31},  // panning slide
  };
  return effects[(row + channel) % 8];
}

Pattern BusyPattern(uint16_t channels, int patternIndex) {
  Pattern pattern;
  pattern.rows = 64;
  for (int row = 0; row < pattern.rows; ++row) {
    for (int channel = 0; channel < channels; ++channel) {
      Cell& cell = At(pattern, channels, row, channel);
      bool starts = (row + channel) % 8 == 0 || row == 0;
      if (starts) {
        cell.note = uint8_t(25 + (channel * 7 + row / 8 * 5 + patternIndex * 3) % 48);
        cell.instrument = uint8_t(1 + (channel + row / 8) % 2);
        cell.volume = uint8_t(0x10 + 40 + (channel % 4) * 6);  // set volume 40..58
      } else {
        cell = RunningEffect(row, channel);
      }
    }
  }
  return pattern;
}

}  // namespace

Module BusyModule(uint16_t channels) {
  Module module;
  module.title = "busy " + std::to_string(channels);
  module.channels = channels;
  module.tempo = 6;
  module.bpm = 125;
  module.orders = {0, 1, 2, 3};
  for (int p = 0; p < 4; ++p) module.patterns.push_back(BusyPattern(channels, p));
  module.instruments = {LoopingInstrument(false), LoopingInstrument(true)};
  return module;
}

}  // namespace xm
