// Small songs for the sequencer tests, and stepping them tick by tick without
// mixing: load with the memory source, then call SequencerTick and look at the
// sequencer's and the channels' fields.
#pragma once

#include <cstdint>
#include <vector>

#include "offline_player.h"
#include "player/builtin.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "xm_writer.h"

namespace steps {

// A looping 8-bit sample of one constant value: every note on it sounds for
// ever at a level that is easy to predict.
inline xm::Sample FlatSample(int16_t value = 100, uint32_t length = 256) {
  xm::Sample sample;
  sample.values.assign(length, value);
  sample.loopType = 1;
  sample.loopStart = 0;
  sample.loopLength = length;
  return sample;
}

// `patterns` patterns of `rows` rows, played in order once each; one
// instrument with the flat sample; speed 6, BPM 125, linear periods.
inline xm::Module Song(uint16_t channels = 4, uint16_t rows = 16, int patterns = 1) {
  xm::Module module;
  module.channels = channels;
  module.orders.clear();
  for (int p = 0; p < patterns; ++p) {
    xm::Pattern pattern;
    pattern.rows = rows;
    module.patterns.push_back(pattern);
    module.orders.push_back(uint8_t(p));
  }
  module.instruments.push_back(xm::SingleSampleInstrument(FlatSample()));
  return module;
}

// Cell (row, channel) of a pattern.
inline xm::Cell& At(xm::Module& module, int row, int channel, int pattern = 0) {
  return xm::At(module.patterns[size_t(pattern)], module.channels, row, channel);
}

// Loads the module; `loop` false sets the no-loop flag. Song-end detection is off.
inline bool Load(const xm::Module& module, bool loop = true) {
  SetSongEndDetection(false);
  std::vector<uint8_t> image = xm::Write(module);
  return offline::Load(image.data(), image.size(), loop);
}

inline SequencerState& Sequencer() { return playerState.sequencer; }
inline Channel& ChannelAt(int c) { return playerState.sequencer.channels[c]; }

// Runs n ticks; false when the song ended on the way.
inline bool Ticks(int n) {
  for (int i = 0; i < n; ++i) {
    if (SequencerTick() == 0) return false;
  }
  return true;
}

// Runs one whole row: its row tick and every other tick of it.
inline bool Row() {
  do {
    if (SequencerTick() == 0) return false;
  } while (Sequencer().tick != 0);
  return true;
}

// Order position and row as one number, order * 256 + row, for comparisons.
inline int Position() { return Sequencer().orderIndex * 256 + Sequencer().row; }

}  // namespace steps
