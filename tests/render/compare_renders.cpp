// Compares two renders of one song, each a WAV file of 48000 Hz stereo (16-bit
// PCM or 32-bit float), as a listener would at a distance: the loudness over
// time (RMS per 100 ms) and the pitch over time (zero crossings per 100 ms) of
// each side must follow each other, and the lengths must agree within 0.2 s.
// Levels may differ (players scale differently). Prints the figures; exit
// status 1 when a figure is below its bound, 2 when a file cannot be read.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "correlation.h"

namespace {

constexpr size_t WINDOW = 4800;           // frames: 100 ms
constexpr double LOUDNESS_BOUND = 0.85;   // correlation of the RMS curves
constexpr double PITCH_BOUND = 0.85;      // correlation of the zero-crossing curves
constexpr double LENGTH_SLACK = 0.2;      // seconds

struct Render {
  std::vector<float> samples;  // interleaved left, right
  bool ok = false;             // the file was a WAV of a kind this reads
};

uint32_t Word(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

Render Read(const char* path) {
  Render render;
  FILE* file = std::fopen(path, "rb");
  if (!file) return render;
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  int format = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = Word(bytes, at + 4);
    if (!std::memcmp(&bytes[at], "fmt ", 4) && at + 10 <= bytes.size()) format = bytes[at + 8] | bytes[at + 9] << 8;
    if (!std::memcmp(&bytes[at], "data", 4)) {
      size_t end = at + 8 + size < bytes.size() ? at + 8 + size : bytes.size();
      for (size_t k = at + 8; format == 1 && k + 2 <= end; k += 2) {
        int16_t value;
        std::memcpy(&value, &bytes[k], 2);
        render.samples.push_back(value);
      }
      for (size_t k = at + 8; format == 3 && k + 4 <= end; k += 4) {
        float value;
        std::memcpy(&value, &bytes[k], 4);
        render.samples.push_back(value * 32767);
      }
      render.ok = format == 1 || format == 3;
      return render;
    }
    at += 8 + size + (size & 1);
  }
  return render;
}

// RMS and zero crossings of one side, window by window.
void Curves(const Render& render, int side, size_t windows, std::vector<double>& loudness, std::vector<double>& pitch) {
  for (size_t w = 0; w < windows; ++w) {
    double energy = 0, crossings = 0;
    for (size_t f = w * WINDOW; f < (w + 1) * WINDOW; ++f) {
      float value = render.samples[2 * f + side];
      energy += double(value) * value;
      if (f > w * WINDOW) crossings += (render.samples[2 * (f - 1) + side] < 0) != (value < 0);
    }
    loudness.push_back(std::sqrt(energy / WINDOW));
    pitch.push_back(crossings);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: compare_renders OURS.wav OTHER.wav\n");
    return 2;
  }
  Render ours = Read(argv[1]), other = Read(argv[2]);
  if (!ours.ok || !other.ok) {
    std::fprintf(stderr, "compare_renders: %s: not a WAV file this reads\n", ours.ok ? argv[2] : argv[1]);
    return 2;
  }
  double oursSeconds = double(ours.samples.size()) / 2 / 48000, otherSeconds = double(other.samples.size()) / 2 / 48000;
  std::printf("length: %.3f s and %.3f s\n", oursSeconds, otherSeconds);
  bool alike = std::fabs(oursSeconds - otherSeconds) <= LENGTH_SLACK;
  size_t frames = (ours.samples.size() < other.samples.size() ? ours.samples.size() : other.samples.size()) / 2;
  for (int side = 0; side < 2; ++side) {
    std::vector<double> oursLoudness, oursPitch, otherLoudness, otherPitch;
    Curves(ours, side, frames / WINDOW, oursLoudness, oursPitch);
    Curves(other, side, frames / WINDOW, otherLoudness, otherPitch);
    double loudness = Correlation(oursLoudness, otherLoudness), pitch = Correlation(oursPitch, otherPitch);
    std::printf("%s: loudness %.3f, pitch %.3f\n", side ? "right" : "left", loudness, pitch);
    alike = alike && loudness >= LOUDNESS_BOUND && pitch >= PITCH_BOUND;
  }
  return alike ? 0 : 1;
}
