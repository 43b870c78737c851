// Per-tick level and pitch of a render, and the comparison of two renders
// tick by tick.
//
// Level: each side's level at the end of the tick (from the RMS of the whole
// cycles in its second half), scaled by the render's gain (a full-volume sine
// hard left reads 1.0 on the left). The players ramp volume changes
// differently: ours over 64 frames, libopenmpt's FT2 mode over about 5 ms, and
// envelope changes over the whole tick; at the tick's end both have reached
// its volume. Pitch: the frequency of the rising zero crossings of left +
// right, each crossing placed between two frames by linear interpolation,
// over the tick after its first frames.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "renders.h"

namespace ft2 {

constexpr size_t RAMP_FRAMES = 256;       // left out of the pitch at the start of each tick
constexpr double LEVEL_RELATIVE = 0.05;   // levels alike within 5 %...
constexpr double LEVEL_ABSOLUTE = 0.004;  // ...plus this (volume 1 of 64 is 0.0156)
constexpr double SOUNDING = 0.005;        // below this level a side is silent
constexpr double PITCH_CENTS = 1.0;       // pitches alike within a cent (one FT2 period unit is 1.56)

struct Measure {
  double left = 0, right = 0;  // levels
  double pitch = 0;            // Hz; 0 when silent or under two cycles
  bool Sounding() const { return left + right >= SOUNDING; }
};

// The measure of the tick that spans frames [start, end) of a render.
Measure MeasureTick(const Render& render, size_t start, size_t end, double gain);

bool LevelsAlike(const Measure& a, const Measure& b);
double PitchCents(const Measure& a, const Measure& b);  // a against b, when both sound with a pitch

struct TickPair {
  TickMark mark;
  Measure ours, reference;
};

// A render as measured: its gain, and how many frames later than our render
// it starts.
struct Side {
  const Render& render;
  double gain;
  long offset;
};

// Both sides measured on our tick grid (`ticks`, the last one ending at frame
// `end`), for every tick both cover (the last only when whole).
std::vector<TickPair> MeasureTicks(const std::vector<TickMark>& ticks, size_t end, Side ours, Side reference);

struct Figures {
  int ticks = 0, levelAlike = 0;       // ticks compared for level, of those alike
  int pitchTicks = 0, pitchAlike = 0;  // ticks where both sound with a pitch, of those alike
  std::vector<size_t> levelDiffers, pitchDiffers;  // indices into the tick pairs
  double LevelSimilarity() const { return ticks ? double(levelAlike) / ticks : 0; }
  double PitchSimilarity() const { return pitchTicks ? double(pitchAlike) / pitchTicks : 1; }
};

struct RowTicks {
  bool pitchLeftOut = false, levelLeftOut = false;
};

// The figures over the pairs, with row ticks left out as asked.
Figures Compare(const std::vector<TickPair>& pairs, RowTicks rowTicks);

// For whole songs, whose mixes are not meant to agree tick by tick: the
// correlation of the two level curves (left and right one after the other)
// and of the two pitch curves (in octaves, over the ticks where both sound
// with a pitch). 0 where a curve is flat.
struct Correlations {
  double level = 0, pitch = 0;
};
Correlations Correlate(const std::vector<TickPair>& pairs);

// "tick 12 (order 0 row 2 tick 0)" and the two measures, for reports.
std::string DescribeTick(size_t index, const TickPair& pair);
std::string DescribeMeasure(const Measure& measure);

}  // namespace ft2
