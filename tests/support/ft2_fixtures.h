// Small modules that each make one FastTracker 2 behaviour heard: a lone
// sounding channel (channel 0 of two; channel 1 carries no notes, only the
// song-wide commands some modules need) playing a looped sine loud enough and
// at a pitch where per-tick level and pitch can be measured. The comparison
// with another player's FT2 emulation (tests/ft2) renders them and compares
// them tick by tick; docs/ft2-behaviours.md names the code each one pins.
// Unless a module's builder says otherwise: linear frequency table, speed 6,
// 125 BPM (960 frames a tick), the sine hard left (where FT2's pan law and a
// linear one agree, so that only the modules about panning depend on the pan
// law), and the song ends after its one pattern.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "xm_writer.h"

namespace ft2 {

struct Fixture {
  const char* name;   // short behaviour name, unique, e.g. "note-delay-zero"
  const char* shows;  // one line: what FT2 does in this module
  xm::Module (*build)();
};

// Every fixture, grouped by the part of the player they concern.
std::span<const Fixture> Fixtures();

// The fixture of that name, or nullptr.
const Fixture* FindFixture(std::string_view name);

// Notes as the XM format numbers them (1 = C-0); C-5 plays the sine at 523 Hz.
constexpr uint8_t C5 = 61, D5 = 63, E5 = 65, F5 = 66, G5 = 68, A5 = 70, C6 = 73;
constexpr uint8_t KEY_OFF = 97;
constexpr int SINE_PERIOD = 32;  // sample values per cycle of the sine samples

// The parts they are made of, for tests that build variants.
//   An empty song of one pattern: two channels, instrument 1 a sine.
xm::Module Song(uint16_t rows, uint16_t speed = 6);
//   Four channels of a full-scale square wave in step, one pattern of 32 rows:
//   far beyond full scale, which the 16-bit output clips on most frames.
xm::Module ClippingSong();
//   Cell (row, channel) of the song's pattern.
xm::Cell& At(xm::Module& module, int row, int channel = 0);

}  // namespace ft2
