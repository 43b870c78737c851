// Small MODs that each make one of ProTracker's playback rules heard: a lone
// sounding channel (channel 0, hard left) playing a looped sine, the song's
// other channels carrying only the song-wide commands some modules need. The
// unit tests step them tick by tick; the comparison with another player's
// ProTracker playback (tests/ft2) renders them whole. Unless a module's
// builder says otherwise: M.K., speed 6, 125 BPM, and the song ends after its
// one pattern of 64 rows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "mod_writer.h"

namespace modfix {

struct Fixture {
  const char* name;   // short behaviour name, unique, e.g. "mod-arpeggio"
  const char* shows;  // one line: what ProTracker does in this module
  mod::Module (*build)();
};

std::span<const Fixture> Fixtures();
const Fixture* FindFixture(std::string_view name);

// Finetune-0 periods of some notes.
constexpr uint16_t C1 = 856, C2 = 428, D2 = 381, E2 = 339, G2 = 285, C3 = 214, A3s = 120, B3 = 113;

// Samples: 1 the sine at volume 64, 2 the sine at finetune -1, 3 the sine at
// volume 32, 4 the sine looped over its first half only, 5 the sine at
// volume 48, 6 the sine at volume 40 without a loop, 7 the sine looped over
// its first quarter; 1024 values each. A module may add samples of its own.
constexpr int SINE_VALUES = 16;  // values per cycle: C-1 sounds at 259 Hz
mod::Module Song(int speed = 6);

}  // namespace modfix
