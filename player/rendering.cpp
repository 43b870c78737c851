// SPDX-License-Identifier: MIT
// The rendering choices: gain, stereo separation, interpolation and repeats. Each is
// one atomic word that the renderer reads once per buffer, so the calls may
// come at any time, from the host's thread, as the output volume's do.
#include <algorithm>
#include <atomic>

#include "player/control.h"
#include "player/player.h"
#include "player/records.h"

namespace {

constexpr int32_t UNITY_FACTOR = 65536;  // 16.16
// 10^(+-1/200) in 2.30 fixed point: a tenth of a decibel up and down.
constexpr uint64_t TENTH_DB_UP = 1086175168;
constexpr uint64_t TENTH_DB_DOWN = 1061450803;
constexpr int FACTOR_BITS = 30;

// The 16.16 factor of a gain in tenths of a decibel, -959..120, by one
// multiply per tenth in 2.30 fixed point (at most 959 of them, once per
// call; the product stays below 2^63 as the factor stays below 4).
int32_t GainFactor(int32_t tenths) {
  uint64_t factor = uint64_t(1) << FACTOR_BITS;
  const uint64_t step = tenths > 0 ? TENTH_DB_UP : TENTH_DB_DOWN;
  for (int32_t n = tenths > 0 ? tenths : -tenths; n > 0; --n) {
    factor = (factor * step + (uint64_t(1) << (FACTOR_BITS - 1))) >> FACTOR_BITS;
  }
  return int32_t((factor + (uint64_t(1) << 13)) >> 14);
}

}  // namespace

void modplayer_set_gain(modplayer* instance, int32_t tenthsDb) {
  HostRequests& requests = StateOf(instance).requests;
  const int32_t gain = std::clamp<int32_t>(tenthsDb, OUTPUT_GAIN_MUTE, OUTPUT_GAIN_MAX);
  const int32_t factor = gain == OUTPUT_GAIN_MUTE ? 0 : GainFactor(gain);
  requests.gainTenthsDb.store(gain, std::memory_order_relaxed);
  requests.gainOffset.store(factor - UNITY_FACTOR, std::memory_order_relaxed);
}

int32_t modplayer_gain(const modplayer* instance) {
  return StateOf(instance).requests.gainTenthsDb.load(std::memory_order_relaxed);
}

void modplayer_set_stereo(modplayer* instance, uint32_t percent) {
  const int32_t separation = int32_t(std::min<uint32_t>(percent, STEREO_SEPARATION_MAX));
  StateOf(instance).requests.stereoOffset.store(separation - 100, std::memory_order_relaxed);
}

uint32_t modplayer_stereo(const modplayer* instance) {
  return uint32_t(100 + StateOf(instance).requests.stereoOffset.load(std::memory_order_relaxed));
}

void modplayer_set_interpolation(modplayer* instance, uint32_t mode) {
  const uint8_t nearest = mode == INTERPOLATION_NONE ? 1 : 0;
  StateOf(instance).requests.nearestSample.store(nearest, std::memory_order_relaxed);
}

uint32_t modplayer_interpolation(const modplayer* instance) {
  const bool nearest = StateOf(instance).requests.nearestSample.load(std::memory_order_relaxed) != 0;
  return nearest ? INTERPOLATION_NONE : INTERPOLATION_LINEAR;
}

void modplayer_set_repeat(modplayer* instance, int32_t count) {
  StateOf(instance).requests.repeatCount.store(count < 0 ? -1 : count, std::memory_order_relaxed);
}

int32_t modplayer_repeat(const modplayer* instance) {
  return StateOf(instance).requests.repeatCount.load(std::memory_order_relaxed);
}

void SetOutputGain(int32_t tenthsDb) { modplayer_set_gain(BuiltIn(), tenthsDb); }
int32_t GetOutputGain() { return modplayer_gain(BuiltIn()); }
void SetStereoSeparation(uint32_t percent) { modplayer_set_stereo(BuiltIn(), percent); }
uint32_t GetStereoSeparation() { return modplayer_stereo(BuiltIn()); }
void SetInterpolation(uint32_t mode) { modplayer_set_interpolation(BuiltIn(), mode); }
uint32_t GetInterpolation() { return modplayer_interpolation(BuiltIn()); }
void SetRepeatCount(int32_t count) { modplayer_set_repeat(BuiltIn(), count); }
int32_t GetRepeatCount() { return modplayer_repeat(BuiltIn()); }
