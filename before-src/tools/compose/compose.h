// The composer of the embedded song: synthesised instruments and the score.
#pragma once

#include <vector>

#include "xm_writer.h"

namespace compose {

// Instrument numbers as they appear in the score (1-based, as in the file).
enum InstrumentNumber : uint8_t {
  PAD = 1,    // ping-pong looped chorus pad with a breathing envelope
  DRUMS = 2,  // kick, hi-hat and snare on three key ranges
  BASS = 3,   // round looped bass with a short release
  PLUCK = 4,  // decaying plucked string, no loop, no envelope
  LEAD = 5,   // hollow square-ish lead, release by envelope
  GATE = 6,   // one-cycle saw with a rhythmic gate and auto-pan
};

// Notes that choose a drum on instrument DRUMS.
constexpr uint8_t kKickNote = 30;   // F-2: kick at its own rate; higher notes tune it up
constexpr uint8_t kSnareNote = 49;  // C-4
constexpr uint8_t kHatNote = 91;    // F#-7: closed hat
constexpr uint8_t kOpenHatNote = 85;  // C-7: the hat played slower and longer

std::vector<xm::Instrument> MakeInstruments();

// Fills the module's patterns and order table.
void WriteScore(xm::Module& module);

}  // namespace compose
