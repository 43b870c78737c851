/*
 * Builds one fixed module whose title, tracker name, instruments and samples carry distinctive
 * texts, with patterns of unequal length and samples of differing width and loop type. The same
 * call always gives the same content.
 */
#include "named_module.h"

#include <cmath>

namespace xm {

namespace {

// The period is counted in values, not in ticks or hertz. The amplitude must fit the sample's
// width: 8-bit samples here stay at 100 or below.
std::vector<int16_t> Wave(size_t length, int amplitude, int period) {
  std::vector<int16_t> values(length);
  for (size_t i = 0; i < length; ++i) {
    values[i] = int16_t(std::lround(amplitude * std::sin(6.283185307179586 * double(i) / period)));
  }
  return values;
}

}  // namespace

Module NamedModule() {
  Module module;
  module.title = "named things";
  module.trackerName = "test tracker 1.0";
  module.channels = 3;
  module.tempo = 3;
  module.orders = {1, 0, 1};
  module.patterns.resize(2);
  module.patterns[0].rows = 5;
  module.patterns[1].rows = 70;
  // The 3 passed to each At is the row stride and must equal module.channels, or cells land in
  // other rows.
  At(module.patterns[0], 3, 0, 0) = {49, 1, 0x30, 0, 0};
  At(module.patterns[0], 3, 1, 1) = {25, 2, 0, 0xC, 0x20};
  At(module.patterns[0], 3, 2, 0) = {49, 1, 0, 0xE, 0x92};
  At(module.patterns[0], 3, 4, 2) = {97, 0, 0, 0, 0};
  At(module.patterns[1], 3, 0, 0) = {50, 1, 0, 0, 0};
  // Row 69 is the last of this pattern's 70.
  At(module.patterns[1], 3, 69, 1) = {0, 0, 0x9F, 0xF, 0x05};

  Sample drum;
  drum.values = Wave(400, 100, 9);
  drum.name = "kick drum, sampled by";  // 21 bytes and a blank: 22
  drum.name += ' ';
  Instrument drums = SingleSampleInstrument(drum);
  // The blank after \xA9 ends the hex escape; a digit there would be read as part of it.
  drums.name = "Drums \xA9 2027 by nobody";  // 22 bytes, one beyond ASCII

  Sample low;
  low.values = Wave(256, 20000, 64);
  low.is16Bit = true;
  low.loopType = 1;
  low.loopLength = 256;
  low.name = "low sine";
  Sample high;
  high.values = Wave(100, 60, 10);
  high.loopType = 2;
  high.loopStart = 20;
  high.loopLength = 50;
  high.volume = 40;
  high.name = "  high,  ping-pong";  // leading blanks kept
  Instrument bass;
  bass.name = "bass";
  bass.samples = {low, high};
  // Index 1 is the sample high, so the order of bass.samples matters.
  for (int note = 48; note < 96; ++note) bass.keymap[note] = 1;

  Instrument empty;
  empty.name = "greetings to all";
  module.instruments = {drums, bass, empty};
  return module;
}

}  // namespace xm
