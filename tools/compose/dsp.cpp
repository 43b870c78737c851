#include "dsp.h"

namespace compose {
namespace {

// Odd polynomial for sin(pi/2 x), x in 0..1, Q30 coefficients of the Taylor
// series up to x^9 (error below 4e-6, far under one step of 16-bit output).
constexpr int64_t kSin1 = 1686629713, kSin3 = -693598668, kSin5 = 85569306,
                  kSin7 = -5026995, kSin9 = 172272;

int64_t QuarterSine(int64_t x) {  // x in Q30, 0..kOne
  int64_t x2 = (x * x) >> 30;
  int64_t r = kSin9;
  r = kSin7 + ((r * x2) >> 30);
  r = kSin5 + ((r * x2) >> 30);
  r = kSin3 + ((r * x2) >> 30);
  r = kSin1 + ((r * x2) >> 30);
  return (r * x) >> 30;
}

int8_t ToInt8(int64_t v) { return static_cast<int8_t>(v); }

// Units of 1/128 semitone -> relative note and an even finetune (the player
// halves the finetune, so odd values would only round away).
Tuning SplitUnits(int64_t units) {
  int64_t note = (units >= 0 ? units + 64 : units - 63) / 128;
  int64_t fine = units - note * 128;
  if (fine & 1) fine += fine > 0 ? -1 : 1;
  return {ToInt8(note), ToInt8(fine)};
}

// Rounded (1536 * log2value) >> 20, log2value in units of 1/2^20.
int64_t OctavesToUnits(int64_t log2value) {
  int64_t scaled = log2value * 1536;
  return (scaled + (int64_t(1) << 19)) >> 20;
}

}  // namespace

int64_t Sine(uint32_t phase) {
  uint32_t quadrant = phase >> 30;
  int64_t within = phase & 0x3FFFFFFFu;  // Q30 fraction of a quarter turn
  int64_t x = (quadrant & 1) ? kOne - within : within;
  int64_t s = QuarterSine(x);
  return quadrant >= 2 ? -s : s;
}

uint32_t PhaseStep(uint64_t cyclesNum, uint64_t cyclesDen) {
  return static_cast<uint32_t>(((cyclesNum << 32) + cyclesDen / 2) / cyclesDen);
}

std::vector<int16_t> Normalise(const std::vector<int64_t>& signal, int32_t peak) {
  int64_t largest = 1;
  for (int64_t v : signal) largest = v < 0 ? (-v > largest ? -v : largest) : (v > largest ? v : largest);
  std::vector<int16_t> out;
  out.reserve(signal.size());
  for (int64_t v : signal) {
    int64_t q = v * peak * 2 / largest;  // |v| stays far below 2^46
    out.push_back(static_cast<int16_t>((q + (q >= 0 ? 1 : -1)) / 2));
  }
  return out;
}

namespace {

// log2(num / den) in units of 1/2^20.
int64_t Log2(uint64_t num, uint64_t den) {
  uint64_t n = num, d = den;  // both far below 2^32
  int64_t whole = 0;
  while (n >= 2 * d) { d *= 2; ++whole; }
  while (n < d) { n *= 2; --whole; }
  uint64_t x = (n << 30) / d;  // Q30, 1.0 .. 2.0
  int64_t fraction = 0;
  for (int bit = 19; bit >= 0; --bit) {
    x = (x * x) >> 30;
    if (x >= uint64_t(2) << 30) { x >>= 1; fraction |= int64_t(1) << bit; }
  }
  return whole * (int64_t(1) << 20) + fraction;
}

}  // namespace

Tuning TuneWaveform(uint64_t cyclesNum, uint64_t cyclesDen) {
  // 8363 Hz * 2^((9 + units/128) / 12) * cycles per sample = 440 Hz.
  int64_t units = OctavesToUnits(Log2(440 * cyclesDen, 8363 * cyclesNum)) - 9 * 128;
  return SplitUnits(units);
}

Tuning TuneRate(uint32_t rate, int note) {
  int64_t units = OctavesToUnits(Log2(rate, 8363)) - 128 * int64_t(note - 49);
  return SplitUnits(units);
}

}  // namespace compose
