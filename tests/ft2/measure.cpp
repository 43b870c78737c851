#include "measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "correlation.h"

namespace ft2 {
namespace {

// The sum is not halved: callers use its sign and a ratio of two sums, which scaling leaves
// unchanged.
float Mono(const Render& render, size_t frame) { return render.samples[2 * frame] + render.samples[2 * frame + 1]; }

// Rising zero crossings of left + right in [from, to), in fractional frames:
// from a negative frame to the next positive one, frames of 0 between them
// included, so that a sound that stops on a negative value adds no crossing.
std::vector<double> RisingCrossings(const Render& render, size_t from, size_t to) {
  std::vector<double> crossings;
  bool negativeSeen = false;
  size_t negativeFrame = 0;
  for (size_t frame = from; frame < to; ++frame) {
    const float value = Mono(render, frame);
    if (value < 0) {
      negativeSeen = true;
      // Moves on with every negative frame, so the interpolation starts from the last one before
      // the rise.
      negativeFrame = frame;
    } else if (value > 0 && negativeSeen) {
      const float before = Mono(render, negativeFrame);
      // With -0.25 at frame 10, 0 at 11 and 0.75 at 12, the fraction is -0.25 / -1.0 = 0.25 and
      // the crossing lies at 10 + 2 * 0.25 = 10.5.
      crossings.push_back(double(negativeFrame) + double(frame - negativeFrame) * before / (before - value));
      negativeSeen = false;
    }
  }
  return crossings;
}

// `side` picks the channel out of the interleaved samples, 0 for left and 1 for right; an empty
// range gives 0 instead of a division by zero.
double Rms(const Render& render, int side, size_t from, size_t to) {
  double energy = 0;
  for (size_t frame = from; frame < to; ++frame) energy += double(render.samples[2 * frame + side]) * render.samples[2 * frame + side];
  return to > from ? std::sqrt(energy / double(to - from)) : 0;
}

// The level of each side at the tick's end: the RMS of each whole cycle in
// the second half of the tick, a straight line through them, read at the
// tick's end. A level that ramps across the tick is thus read where the ramp
// arrives. Without two cycles there, the RMS of the whole second half.
void MeasureLevels(const Render& render, size_t from, size_t end, double gain, Measure& measure) {
  const std::vector<double> crossings = RisingCrossings(render, from, end);
  // Three crossings bound two cycles, the fewest points that fix a line.
  if (crossings.size() < 3) {
    measure.left = gain * Rms(render, 0, from, end);
    measure.right = gain * Rms(render, 1, from, end);
    return;
  }
  for (int side = 0; side < 2; ++side) {
    double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
    const size_t cycles = crossings.size() - 1;
    for (size_t k = 0; k < cycles; ++k) {
      // Rounding both bounds up makes neighbouring cycles share a boundary: crossings 10.5, 20.25
      // and 30 give frames [11, 21) and [21, 30), with none counted twice.
      const size_t first = size_t(std::ceil(crossings[k])), last = size_t(std::ceil(crossings[k + 1]));
      // Each cycle is placed at its middle, measured from the tick's end, so x is negative and the
      // line's value at x = 0 is the level wanted.
      const double x = (crossings[k] + crossings[k + 1]) / 2 - double(end), y = Rms(render, side, first, last);
      sumX += x, sumY += y, sumXX += x * x, sumXY += x * y;
    }
    // Least squares: points (-30, 0.2) and (-10, 0.4) give a spread of 400, a slope of 4 / 400 =
    // 0.01 and a level of (0.6 + 0.4) / 2 = 0.5 at the end.
    const double n = double(cycles), spread = n * sumXX - sumX * sumX;
    const double slope = spread > 0 ? (n * sumXY - sumX * sumY) / spread : 0;
    // A steep fade can carry the line below zero, which is no level, hence the floor.
    const double atEnd = std::max(0.0, (sumY - slope * sumX) / n);
    (side ? measure.right : measure.left) = gain * atEnd;
  }
}

}  // namespace

Measure MeasureTick(const Render& render, size_t start, size_t end, double gain) {
  Measure measure;
  end = std::min(end, render.Frames());
  // Also catches a start beyond the render, before the unsigned subtraction below could wrap.
  if (end <= start + 1) return measure;
  const size_t length = end - start;
  MeasureLevels(render, start + length / 2, end, gain, measure);
  // A 960-frame tick skips 256 frames; a 300-frame tick skips only 150, so short ticks keep half
  // their length for the pitch.
  const std::vector<double> crossings = RisingCrossings(render, start + std::min(RAMP_FRAMES, length / 2), end);
  // Sounding() reads the levels, so MeasureLevels has to run first. Eleven crossings over 1000
  // frames are ten cycles: 10 * 48000 / 1000 = 480 Hz.
  if (measure.Sounding() && crossings.size() >= 3)
    measure.pitch = double(crossings.size() - 1) * RATE / (crossings.back() - crossings.front());
  return measure;
}

bool LevelsAlike(const Measure& a, const Measure& b) {
  // Scaling by the larger level makes the test symmetric. For 0.50 and 0.48 the allowance is 0.025
  // + 0.004 = 0.029, so they are alike.
  auto alike = [](double x, double y) { return std::fabs(x - y) <= LEVEL_RELATIVE * std::max(x, y) + LEVEL_ABSOLUTE; };
  return alike(a.left, b.left) && alike(a.right, b.right);
}

// Positive when `a` is higher: 440 Hz against 220 Hz gives 1200.
double PitchCents(const Measure& a, const Measure& b) { return 1200 * std::log2(a.pitch / b.pitch); }

std::vector<TickPair> MeasureTicks(const std::vector<TickMark>& ticks, size_t end, Side ours, Side reference) {
  std::vector<TickPair> pairs;
  auto covers = [](const Side& side, size_t from, size_t to) {
    return long(from) + side.offset >= 0 && long(to) + side.offset <= long(side.render.Frames());
  };
  auto measure = [](const Side& side, size_t from, size_t to) {
    return MeasureTick(side.render, size_t(long(from) + side.offset), size_t(long(to) + side.offset), side.gain);
  };
  for (size_t i = 0; i < ticks.size(); ++i) {
    const size_t start = ticks[i].frame, stop = i + 1 < ticks.size() ? ticks[i + 1].frame : end;
    // The last tick cut short by the end of our render (its last buffer,
    // where the song ended, is dropped) is left out: its second half may
    // hold a few frames only.
    if (i + 1 == ticks.size() && i > 0 && stop - start < start - ticks[i - 1].frame) break;
    // A reference that starts earlier than ours misses our first tick's start.
    if (!covers(ours, start, stop) || !covers(reference, start, stop)) {
      if (pairs.empty()) continue;
      break;
    }
    pairs.push_back({ticks[i], measure(ours, start, stop), measure(reference, start, stop)});
  }
  return pairs;
}

Figures Compare(const std::vector<TickPair>& pairs, RowTicks rowTicks) {
  Figures figures;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const TickPair& pair = pairs[i];
    const bool rowTick = pair.mark.tickInRow == 0;
    if (!(rowTick && rowTicks.levelLeftOut)) {
      ++figures.ticks;
      if (LevelsAlike(pair.ours, pair.reference)) ++figures.levelAlike;
      else figures.levelDiffers.push_back(i);
    }
    if (rowTick && rowTicks.pitchLeftOut) continue;
    // A tick with a pitch on one side only is left out of the pitch figures, not counted as
    // differing.
    if (pair.ours.pitch <= 0 || pair.reference.pitch <= 0) continue;
    ++figures.pitchTicks;
    if (std::fabs(PitchCents(pair.ours, pair.reference)) <= PITCH_CENTS) ++figures.pitchAlike;
    else figures.pitchDiffers.push_back(i);
  }
  return figures;
}

Correlations Correlate(const std::vector<TickPair>& pairs) {
  std::vector<double> ourLevels, referenceLevels, ourPitches, referencePitches;
  for (int side = 0; side < 2; ++side)
    for (const TickPair& pair : pairs) {
      ourLevels.push_back(side ? pair.ours.right : pair.ours.left);
      referenceLevels.push_back(side ? pair.reference.right : pair.reference.left);
    }
  for (const TickPair& pair : pairs)
    if (pair.ours.pitch > 0 && pair.reference.pitch > 0) {
      // In octaves, equal musical intervals weigh the same in any register.
      ourPitches.push_back(std::log2(pair.ours.pitch));
      referencePitches.push_back(std::log2(pair.reference.pitch));
    }
  return {Correlation(ourLevels, referenceLevels), Correlation(ourPitches, referencePitches)};
}

std::string DescribeTick(size_t index, const TickPair& pair) {
  char text[96];
  std::snprintf(text, sizeof text, "tick %zu (order %d row %d tick %d)", index, pair.mark.order, pair.mark.row,
                pair.mark.tickInRow);
  return text;
}

std::string DescribeMeasure(const Measure& measure) {
  char text[64];
  if (measure.pitch > 0)
    std::snprintf(text, sizeof text, "L %.3f R %.3f %7.2f Hz", measure.left, measure.right, measure.pitch);
  else
    std::snprintf(text, sizeof text, "L %.3f R %.3f    -    ", measure.left, measure.right);
  return text;
}

}  // namespace ft2
