// Lines a recording up with a render by cross-correlation and says how well
// the two agree, for recordings that need not hold the render's bytes (a
// sound server may resample or mix).
//
//   correlate RECORDING RENDER MIN_CORRELATION
//
// Both are 16-bit stereo at 48000 Hz. The recording's first sounding 0.2 s
// is looked up in the render (first on an eighth of the rate, then to the
// frame); the correlation coefficient of the two over all they share from
// there must reach MIN_CORRELATION (1 for identical sound), they must share
// at least half the render, and the recording must not be silent.
// Exit 0 when all holds, 1 when not, 2 for bad usage.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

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
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (size_t i = 0; i < length; ++i) {
    const double x = a[aFrom + i], y = b[bFrom + i];
    sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
  }
  const double n = double(length);
  const double spread = std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
  return spread > 0 ? (sab - sa * sb / n) / spread : 0;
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
  double energy = 0;
  for (size_t i = start; i < recording.size(); ++i) energy += recording[i] * recording[i];
  const double rms = std::sqrt(energy / double(recording.size() - start));
  const size_t coarse =
      BestOffset(Decimate(recording), start / STEP, Decimate(render), 0, render.size() / STEP, WINDOW / STEP) * STEP;
  const size_t offset = BestOffset(recording, start, render, coarse > STEP ? coarse - STEP : 0, coarse + STEP, WINDOW);
  const size_t shared = std::min(recording.size() - start, render.size() - offset);
  const double value = Correlation(recording, start, render, offset, shared);
  std::printf("recording from %zu ms lines up with the render at %zu ms: correlation %.5f over %zu ms, rms %.0f\n",
              start * 1000 / RATE, offset * 1000 / RATE, value, shared * 1000 / RATE, rms);
  return value >= least && shared * 2 >= render.size() && rms >= LEAST_RMS ? 0 : 1;
}
