// Lines a recording up with a render by cross-correlation and says how well
// the two agree, for recordings that need not hold the render's bytes (a
// sound server may resample or mix).
//
//   correlate RECORDING RENDER MIN_CORRELATION
//
// Both are 16-bit stereo at 48000 Hz. The recording is taken in stretches
// of 0.2 s; each sounding one is looked up in the render (first on an eighth
// of the rate, then to the frame), near where the last one was found or a
// little earlier: a stream that ran dry on a busy machine has a gap in the
// recording, after which the render lies further back (and a server may
// play some of it again). At least half the sounding stretches must reach a
// correlation coefficient of MIN_CORRELATION with the render where they
// were found (1 for identical sound), those must cover at least half the
// render, and the recording must not be silent. CORRELATE_VERBOSE=1 lists
// the stretches.
// Exit 0 when all holds, 1 when not, 2 for bad usage.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "correlation.h"

namespace {

constexpr size_t RATE = 48000;
constexpr size_t WINDOW = RATE / 5;  // frames looked up
constexpr size_t STEP = 8;           // the coarse search's decimation
constexpr double LEAST_RMS = 100;    // below: silence, whatever the correlation

// Left plus right of every frame.
std::vector<double> ReadMono(const char* path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<double> mono(bytes.size() / 4);
  for (size_t i = 0; i < mono.size(); ++i) {
    const auto sample = [&](size_t at) {
      return double(int16_t(uint16_t(uint8_t(bytes[at])) | uint16_t(uint8_t(bytes[at + 1])) << 8));
    };
    mono[i] = sample(4 * i) + sample(4 * i + 2);
  }
  return mono;
}

std::vector<double> Decimate(const std::vector<double>& signal) {
  std::vector<double> coarse(signal.size() / STEP);
  for (size_t i = 0; i < coarse.size(); ++i) {
    for (size_t k = 0; k < STEP; ++k) coarse[i] += signal[i * STEP + k];
  }
  return coarse;
}

// Pearson's coefficient of a[aFrom..) and b[bFrom..) over `length` frames.
double Correlation(const std::vector<double>& a, size_t aFrom, const std::vector<double>& b, size_t bFrom,
                   size_t length) {
  return ::Correlation(std::span(a).subspan(aFrom, length), std::span(b).subspan(bFrom, length));
}

// The render frame at which the window of the recording from `start` fits
// best, searched over [from, to) in steps of `step` on signals already
// decimated by that step.
size_t BestOffset(const std::vector<double>& recording, size_t start, const std::vector<double>& render, size_t from,
                  size_t to, size_t window) {
  size_t best = from;
  double bestValue = -2;
  for (size_t offset = from; offset < to && offset + window <= render.size(); ++offset) {
    const double value = Correlation(recording, start, render, offset, window);
    if (value > bestValue) bestValue = value, best = offset;
  }
  return best;
}

// Where the stretch at `start` fits best in the render, searched over
// [from, to): first on an eighth of the rate, then to the frame.
size_t FindStretch(const std::vector<double>& recording, const std::vector<double>& coarseRecording, size_t start,
                   const std::vector<double>& render, const std::vector<double>& coarseRender, size_t from, size_t to) {
  const size_t coarse =
      BestOffset(coarseRecording, start / STEP, coarseRender, from / STEP, to / STEP + 1, WINDOW / STEP) * STEP;
  return BestOffset(recording, start, render, coarse > STEP ? coarse - STEP : 0, coarse + STEP, WINDOW);
}

double Rms(const std::vector<double>& signal, size_t from, size_t length) {
  double energy = 0;
  for (size_t i = from; i < from + length; ++i) energy += signal[i] * signal[i];
  return std::sqrt(energy / double(length));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: correlate RECORDING RENDER MIN_CORRELATION\n");
    return 2;
  }
  const std::vector<double> recording = ReadMono(argv[1]), render = ReadMono(argv[2]);
  const double least = std::atof(argv[3]);
  size_t start = 0;
  while (start < recording.size() && recording[start] == 0) ++start;
  start -= start % STEP;
  if (start + WINDOW > recording.size() || render.size() < 2 * WINDOW) {
    std::printf("the recording holds no %zu sounding frames (%zu recorded)\n", WINDOW, recording.size());
    return 1;
  }
  const double rms = Rms(recording, start, recording.size() - start);
  const std::vector<double> coarseRecording = Decimate(recording), coarseRender = Decimate(render);
  constexpr size_t GAP = RATE / 2;  // how much further back a stretch may lie than the last
  size_t expected = 0, found = 0, good = 0, covered = 0;
  bool first = true;
  double worst = 1;
  for (size_t at = start; at + WINDOW <= recording.size(); at += WINDOW) {
    if (Rms(recording, at, WINDOW) < LEAST_RMS) continue;  // a gap, or the song's silence
    const size_t from = first ? 0 : (expected > GAP ? expected - GAP : 0);
    const size_t to = first ? render.size() : std::min(expected + STEP, render.size());
    if (from + WINDOW > render.size()) break;
    const size_t offset = FindStretch(recording, coarseRecording, at, render, coarseRender, from, to);
    const double value = offset + WINDOW <= render.size() ? Correlation(recording, at, render, offset, WINDOW) : 0;
    if (std::getenv("CORRELATE_VERBOSE")) std::printf("  at %zu ms: render %zu ms, %.5f\n", at * 1000 / RATE, offset * 1000 / RATE, value);
    ++found;
    if (value >= least) ++good, covered += WINDOW;
    worst = std::min(worst, value);
    expected = offset + WINDOW;
    first = false;
  }
  std::printf("%zu of %zu sounding stretches of the recording line up with the render (correlation %.2f or more; "
              "the worst %.5f), covering %zu ms of its %zu ms; rms %.0f\n",
              good, found, least, worst, covered * 1000 / RATE, render.size() * 1000 / RATE, rms);
  return found > 0 && good * 2 >= found && covered * 2 >= render.size() && rms >= LEAST_RMS ? 0 : 1;
}
