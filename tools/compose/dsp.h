// Integer signal helpers for the composer. Everything is fixed-point integer
// arithmetic so that the generated module is the same on every machine and
// compiler (no libm, no floating-point rounding differences).
#pragma once

#include <cstdint>
#include <vector>

namespace compose {

constexpr int64_t kOne = int64_t(1) << 30;  // 1.0 in the Q30 format used below

// sin(2 pi phase / 2^32) in Q30.
int64_t Sine(uint32_t phase);
inline int64_t Cosine(uint32_t phase) { return Sine(phase + 0x40000000u); }

// Phase step per sample for `cyclesNum / cyclesDen` cycles per sample.
uint32_t PhaseStep(uint64_t cyclesNum, uint64_t cyclesDen);

// Exponential decay: a Q30 gain multiplied by (1 - 1/samples) each sample,
// which falls to about 1/e after `samples` samples.
struct Decay {
  int64_t gain = kOne;   // current gain, Q30, 0..kOne
  int64_t factor = kOne; // per-sample factor, Q30
  explicit Decay(int64_t samples) : factor(kOne - kOne / samples) {}
  int64_t Next() { int64_t g = gain; gain = (gain * factor) >> 30; return g; }
};

// xorshift32: a fixed, portable noise source.
struct Noise {
  uint32_t state = 0x2545F491u;  // any non-zero seed
  // Uniform in -2^30 .. 2^30 (Q30).
  int64_t Next() {
    state ^= state << 13; state ^= state >> 17; state ^= state << 5;
    return int64_t(state >> 1) - (int64_t(1) << 30);
  }
};

// Scale a signal so that its largest magnitude becomes `peak`, rounding to
// nearest; used to produce the stored 8-bit (peak <= 127) and 16-bit values.
std::vector<int16_t> Normalise(const std::vector<int64_t>& signal, int32_t peak);

// Sample tuning for XM's linear frequency table.
struct Tuning {
  int8_t relativeNote = 0;  // semitones
  int8_t finetune = 0;      // 1/128 semitone, -64..63 here
};

// Tuning that makes a waveform of `cyclesNum / cyclesDen` cycles per sample
// sound at concert pitch: XM note 58 at 440 Hz.
Tuning TuneWaveform(uint64_t cyclesNum, uint64_t cyclesDen);

// Tuning that plays a sample at `rate` samples per second on XM note `note`.
Tuning TuneRate(uint32_t rate, int note);

}  // namespace compose
