// The mixer: resamples every sounding voice with linear interpolation into the
// 32-bit mix sums, with 64-frame volume ramps and forward / ping-pong loops.
//
// Fixed-point formats used here:
//   position      32.32 sample index. The record holds it as a signed integer
//                 part and an unsigned fraction; here it is one uint64_t whose
//                 adds and subtracts wrap modulo 2^64, so a step of any size
//                 is well defined, and an overshoot past a boundary (always
//                 below one step) is recovered exactly as an unsigned
//                 difference even when the sum itself wrapped.
//   step          unsigned 32.32 samples per output frame.
//   reduced       27 fraction bits (32.32 >> 5): the distance and step from
//                 which the reference frame count is taken.
//   interpolated  a sample value with 5 more fraction bits (|v| < 2^21).
//   volume        current volumes in 1/64 of a target unit (the largest
//                 target, 128, plays at 8192); the steady loop takes them in
//                 whole target units.
//   sum           signed 32-bit, 8160 units to one step of the 16-bit output.
//
// The frame loop holds no test of any boundary: each piece is the number of
// frames that fit before the sample's next boundary, the ramp's end or the
// span's end, and the boundary is handled after the piece.
#include "player/sound/mixer.h"

#include <algorithm>
#include <cstring>

// The size build (-Os) keeps to the scalar loop, the reference the vector
// loops match bit for bit. size: 854 bytes (2,935 of the packed demo)
// against the vector loops besides the steady-volume loop below.
#if defined(__x86_64__) && defined(__SSE2__) && !defined(__OPTIMIZE_SIZE__)
#include <immintrin.h>
#define MIXER_STEADY_PAIRS 1
#define MIXER_STEADY_QUADS 1
#endif

#include "player/records.h"
#include "player/size_build.h"

namespace {

constexpr uint32_t ZERO_STEP_FRACTION = 3579136;  // replaces a zero step: about 40 Hz
constexpr int REDUCTION_BITS = 5;                 // 32.32 -> 27 fraction bits

// Bit budgets of the frame loop's products, in magnitude bits of signed values.
// (s1 - s0) needs 16 bits, the halved fraction 31: the product fits 63.
static_assert(16 + 31 <= 63);
// The interpolated value stays below 2^22 (s0 x 32 plus a delta term below
// 2^21); times a current volume (below 2^31) the product fits 63.
static_assert(22 + 31 <= 63);
// The reduced count adds a reduced distance and a reduced step, each below
// 2^59 (a 64-bit value shifted right by 5): the sum cannot wrap.
static_assert((UINT64_MAX >> REDUCTION_BITS) < UINT64_MAX - (UINT64_MAX >> REDUCTION_BITS));

uint64_t PositionOf(const Voice& voice) {
  return uint64_t(uint32_t(voice.positionInt)) << 32 | voice.positionFrac;
}

void StorePosition(Voice& voice, uint64_t position) {
  voice.positionInt = int32_t(uint32_t(position >> 32));
  voice.positionFrac = uint32_t(position);
}

uint64_t StepOf(const Voice& voice) { return uint64_t(voice.stepInt) << 32 | voice.stepFrac; }

uint64_t SampleIndex(uint32_t index) { return uint64_t(index) << 32; }

// Mix sums wrap like the 32-bit registers they model instead of overflowing:
// a mix that loud is clipped to full scale anyway.
int32_t WrappingAdd(int32_t sum, int64_t term) { return int32_t(uint32_t(sum) + uint32_t(term)); }

// Where the voice's next boundary lies and how far away it is.
struct Boundary {
  uint32_t at;        // sample index: loop end or sample end (forward), loop start (backward)
  uint64_t distance;  // 32.32 from the position to the boundary, >= 0
};

// The boundary ahead of the voice. False when the voice adds nothing in this call and keeps its state:
// its position lies beyond the end moving forward, or before the loop start
// moving backward. A position below 0 moving forward or beyond the sample
// moving backward, which no note start or boundary produces, is treated the
// same way, so no frame ever reads outside the sample's storage.
bool FindBoundary(const Voice& voice, Boundary& boundary) {
  const Sample& sample = *voice.sample;
  const uint32_t loopEnd = sample.loopStart + sample.loopLength;
  const int64_t integerPart = voice.positionInt;
  const uint64_t position = PositionOf(voice);
  if (!voice.backward) {
    boundary.at = MODPLAYER_MOD && voice.blockEnd != 0 ? voice.blockEnd
                  : integerPart < int64_t(loopEnd)    ? loopEnd
                                                      : sample.length;
    if (integerPart < 0 || position > SampleIndex(boundary.at)) return false;
    boundary.distance = SampleIndex(boundary.at) - position;
  } else {
    boundary.at = sample.loopStart;
    if (integerPart > int64_t(sample.length) || integerPart < int64_t(sample.loopStart)) return false;
    boundary.distance = position - SampleIndex(boundary.at);
  }
  return true;
}

// A step too small to count frames with (below 32 units of 2^-32) plays at
// about 40 Hz instead. Out of line in the size build, as HandleBoundary is.
// size: 32 bytes.
OUT_OF_LINE_IN_SIZE_BUILD void ReplaceZeroStep(Voice& voice) {
  if ((StepOf(voice) >> REDUCTION_BITS) == 0) voice.stepFrac = ZERO_STEP_FRACTION;
}

// The frame count of a piece.
struct FrameCount {
  uint64_t frames;  // frames before the boundary is crossed; any count above
                    // the span stands for all counts beyond it
  bool hairShort;   // true: after them the position lies less than 32 units of
                    // 2^-32 before the boundary instead of on or past it
};

// Frames to the boundary, counted in 64 bits for any step and distance:
//   exact   = ceil(distance / step), the frames whose positions lie before the
//             boundary;
//   reduced = ceil((distance >> 5) / (step >> 5)), the count that defines
//             the output (rounding up; both shifts round down).
// Moving forward the reduced count is kept, except that it never exceeds the
// exact one: one frame more would lie at or beyond the boundary (past the
// sample end, or a voice that stops looping). Where it falls one short, the
// position ends a hair before the boundary and the boundary handling treats it
// as reached. Moving backward the exact count is used: one
// frame short there would mirror a position above the loop start to just below
// it, which reads before the sample's first value when the loop starts at 0.
//
// Most pieces end with the span, far before the boundary. Both counts exceed
// the span's frames exactly when distance > frames x step and
// (distance >> 5) > frames x (step >> 5); two multiplies then stand in for
// the two divisions. A step below 2^53 keeps the products (frames <= 1024)
// inside 64 bits. The size build (-Os) always divides: any count beyond the
// span means the same. size: 66 bytes.
static_assert(BUFFER_FRAMES <= 1u << (64 - 53));
FrameCount FramesToBoundary(const Voice& voice, uint64_t distance, [[maybe_unused]] uint32_t spanFrames) {
  const uint64_t step = StepOf(voice);
#ifndef __OPTIMIZE_SIZE__
  if ((step >> 53) == 0 && distance > spanFrames * step &&
      (distance >> REDUCTION_BITS) > spanFrames * (step >> REDUCTION_BITS)) {
    return {uint64_t(spanFrames) + 1, false};
  }
#endif
  const uint64_t exact = distance == 0 ? 0 : (distance - 1) / step + 1;
  if (voice.backward) return {exact, false};
  const uint64_t reducedStep = step >> REDUCTION_BITS;  // >= 1 after ReplaceZeroStep
  const uint64_t reduced = ((distance >> REDUCTION_BITS) + reducedStep - 1) / reducedStep;
  if (reduced >= exact) return {exact, false};
  // A forward loop of one value, entered a hair before its end, would be handed
  // back to the very same position by the wrap, for ever: mix its frame.
  const Sample& sample = *voice.sample;
  if (reduced == 0 && sample.loopMode == 1 && uint32_t(voice.positionInt) == sample.loopStart) {
    return {exact, false};
  }
  return {reduced, true};
}

// (64 x target - current) / rampFrames, rounding toward minus infinity: an
// arithmetic shift for the 64 frames of 48000 Hz.
int32_t RampIncrement(int32_t target, int32_t current, uint32_t rampFrames) {
  const int64_t difference = int64_t(target) * 64 - current;
  if (rampFrames == 64) return int32_t(difference >> 6);
  const int64_t quotient = difference / int64_t(rampFrames);
  return int32_t(quotient * int64_t(rampFrames) > difference ? quotient - 1 : quotient);
}

// A new ramp of rampFrames frames from the current volumes when none runs or
// a target's low 16 bits changed since the running one was set up.
void SetUpRamp(Voice& voice, uint32_t rampFrames) {
  const uint16_t right = uint16_t(voice.targetRight);
  const uint16_t left = uint16_t(voice.targetLeft);
  if (voice.rampFrames != 0 && right == voice.lastTargetRight && left == voice.lastTargetLeft) return;
  voice.lastTargetRight = right;
  voice.lastTargetLeft = left;
  // The test reads the increments from registers: read back from the record,
  // the two stores would be taken as one 64-bit load, which waits for them.
  const int32_t incrementRight = RampIncrement(voice.targetRight, voice.currentRight, rampFrames);
  const int32_t incrementLeft = RampIncrement(voice.targetLeft, voice.currentLeft, rampFrames);
  voice.rampIncRight = incrementRight;
  voice.rampIncLeft = incrementLeft;
  voice.rampFrames = (incrementRight | incrementLeft) != 0 ? uint16_t(rampFrames) : 0;
}

// H(q) = (q + bias) >> 6 with bias 32 for q < 0 and 0 otherwise, which is
// floor(q / 32) halved toward zero.
int64_t ScaledByVolume(int64_t product) { return (product + ((product >> 63) & 32)) >> 6; }

// The value a fraction (units of 2^-32) past values[0], with 5 more fraction
// bits: values[0] plus the fraction's share of the difference to values[1].
int64_t Interpolated(const int16_t* values, uint32_t fraction) {
  const int64_t first = values[0];
  const int64_t delta = values[1] - first;
  return first * 32 + ((delta * (fraction >> 1)) >> 26);  // >> 26 rounds toward minus infinity
}

// Without interpolation: the value nearest the position (values[1] from
// half-way on), with the same 5 fraction bits, so that a fraction of 0 gives
// what Interpolated gives.
int64_t Nearest(const int16_t* values, uint32_t fraction) { return int64_t(values[fraction >> 31]) * 32; }

// Mixes frameCount frames from the position on, moving by signedStep
// (the step, negated when moving backward, modulo 2^64), for any volumes.
// Without a running ramp the increments are 0 and their adds are left out.
// Current volumes are kept in 64 bits here; they run between their start and
// 64 x target, both far inside 32 bits. Returns the position after the last
// frame.
template <bool ramping, bool nearest = false>
uint64_t MixFramesWith(Voice& voice, uint64_t position, uint64_t signedStep, int32_t* sums,
                       uint32_t frameCount) {
  const int16_t* pcm = SampleData(voice.sample);
  int64_t left = voice.currentLeft;
  int64_t right = voice.currentRight;
  const int64_t incrementLeft = voice.rampIncLeft;
  const int64_t incrementRight = voice.rampIncRight;
  for (uint32_t frame = 0; frame < frameCount; ++frame) {
    const int16_t* const values = pcm + (position >> 32);
    const int64_t interpolated =
        nearest ? Nearest(values, uint32_t(position)) : Interpolated(values, uint32_t(position));
    sums[0] = WrappingAdd(sums[0], ScaledByVolume(interpolated * left));
    sums[1] = WrappingAdd(sums[1], ScaledByVolume(interpolated * right));
    sums += 2;
    if constexpr (ramping) {
      left += incrementLeft;
      right += incrementRight;
    }
    position += signedStep;
  }
// The size build moves the voice afterwards, as AdvanceFrames moves a voice
// without sums (MixFrames). size: 88 bytes.
#ifndef __OPTIMIZE_SIZE__
  voice.currentLeft = int32_t(left);
  voice.currentRight = int32_t(right);
#endif
  return position;
}

#ifdef MIXER_STEADY_PAIRS
// Steady whole-unit frames two at a time in SSE2, the same values as the
// scalar loop below bit for bit. Each frame's two sample values come in one
// 32-bit load (first in the low half) and sit in a 64-bit lane with the
// halved fraction beside them. The signed delta x fraction product, which
// needs 48 bits, comes from the unsigned 32 x 32 multiply: (delta + 65536)
// is never negative, and 65536 x fraction is taken off again in 64 bits. A
// logical shift by 26 leaves in each lane's low half the same 32 bits as the
// arithmetic one. The volume products are needed modulo 2^32 only, so the
// unsigned multiply serves as well; left and right terms are interleaved
// like the sums and added four at a time. The index and fraction are left
// after the last pair. It runs a few more instructions per frame than the
// scalar loop but far faster: that loop waits on its three 64-bit multiplies
// per frame, this one does them on the vector unit, three per pair.
void MixSteadyPairs(const int16_t* pcm, int64_t& index, uint32_t& fraction, int64_t stepIndex,
                        uint32_t stepFraction, int32_t* sums, uint32_t pairCount, uint32_t left,
                        uint32_t right) {
  const __m128i leftVolume = _mm_set1_epi32(int32_t(left));
  const __m128i rightVolume = _mm_set1_epi32(int32_t(right));
  const __m128i lowHalves = _mm_set_epi32(0, -1, 0, -1);
  const __m128i deltaBias = _mm_set1_epi32(65536);
  for (; pairCount != 0; --pairCount, sums += 4) {
    uint32_t values[2];  // per frame: first value in the low 16 bits, second in the high
    uint32_t fractions[2];
    for (int frame = 0; frame < 2; ++frame) {
      std::memcpy(&values[frame], pcm + index, sizeof(uint32_t));
      fractions[frame] = fraction;
      const uint32_t next = fraction + stepFraction;
      index += stepIndex + (next < fraction);
      fraction = next;
    }
    const __m128i pair =
        _mm_unpacklo_epi64(_mm_cvtsi32_si128(int32_t(values[0])), _mm_cvtsi32_si128(int32_t(values[1])));
    const __m128i halved = _mm_srli_epi32(
        _mm_unpacklo_epi64(_mm_cvtsi32_si128(int32_t(fractions[0])), _mm_cvtsi32_si128(int32_t(fractions[1]))),
        1);
    const __m128i first = _mm_srai_epi32(_mm_slli_epi32(pair, 16), 16);
    const __m128i biasedDelta = _mm_add_epi32(_mm_sub_epi32(_mm_srai_epi32(pair, 16), first), deltaBias);
    const __m128i product = _mm_sub_epi64(_mm_mul_epu32(biasedDelta, halved), _mm_slli_epi64(halved, 16));
    const __m128i interpolated = _mm_add_epi32(_mm_slli_epi32(first, 5), _mm_srli_epi64(product, 26));
    const __m128i terms = _mm_or_si128(_mm_and_si128(_mm_mul_epu32(interpolated, leftVolume), lowHalves),
                                       _mm_slli_epi64(_mm_mul_epu32(interpolated, rightVolume), 32));
    __m128i* const target = reinterpret_cast<__m128i*>(sums);
    _mm_storeu_si128(target, _mm_add_epi32(_mm_loadu_si128(target), terms));
  }
}
#endif

#ifdef MIXER_STEADY_QUADS
// Two adjacent sample values, the first in the low 16 bits.
int32_t LoadPair(const int16_t* values) {
  int32_t pair;
  std::memcpy(&pair, values, sizeof pair);
  return pair;
}

// Steady whole-unit frames four at a time in AVX2: the pair loop above, one
// frame to each 64-bit lane of a 256-bit register, the same bits. Here the
// position is one 32.32 value in each lane (the four frames' positions, each
// moving by four steps a turn), its low half the fraction; the halved
// fraction is masked to the low half, as the bias correction shifts the whole
// lane. The integer part in the high half is read from a scalar copy of the
// position. A piece's positions all lie inside the sample, so its 32.32 sum
// modulo 2^64 is the same as the index-and-fraction one; the index and
// fraction are left after the last group of four.
__attribute__((target("avx2"))) void MixSteadyQuads(const int16_t* pcm, int64_t& index, uint32_t& fraction,
                                                    uint64_t signedStep, int32_t* sums, uint32_t quadCount,
                                                    uint32_t left, uint32_t right) {
  uint64_t position = uint64_t(index) << 32 | fraction;
  const __m256i leftVolume = _mm256_set1_epi32(int32_t(left));
  const __m256i rightVolume = _mm256_set1_epi32(int32_t(right));
  const __m256i lowHalves = _mm256_set1_epi64x(0xffffffff);
  const __m256i deltaBias = _mm256_set1_epi32(65536);
  const __m256i fourSteps = _mm256_set1_epi64x(int64_t(4 * signedStep));
  __m256i positions = _mm256_set_epi64x(int64_t(position + 3 * signedStep), int64_t(position + 2 * signedStep),
                                        int64_t(position + signedStep), int64_t(position));
  for (; quadCount != 0; --quadCount, sums += 8) {
    // Per frame: first value in the low 16 bits, second in the high. The four
    // loads go straight into the register's lanes: stored to memory and read
    // back as one vector they would miss store forwarding.
    __m128i values = _mm_cvtsi32_si128(LoadPair(pcm + (position >> 32)));
    values = _mm_insert_epi32(values, LoadPair(pcm + ((position + signedStep) >> 32)), 1);
    values = _mm_insert_epi32(values, LoadPair(pcm + ((position + 2 * signedStep) >> 32)), 2);
    values = _mm_insert_epi32(values, LoadPair(pcm + ((position + 3 * signedStep) >> 32)), 3);
    position += 4 * signedStep;
    const __m256i pair = _mm256_cvtepu32_epi64(values);
    const __m256i halved = _mm256_and_si256(_mm256_srli_epi32(positions, 1), lowHalves);
    positions = _mm256_add_epi64(positions, fourSteps);
    const __m256i first = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16);
    const __m256i biasedDelta = _mm256_add_epi32(_mm256_sub_epi32(_mm256_srai_epi32(pair, 16), first), deltaBias);
    const __m256i product =
        _mm256_sub_epi64(_mm256_mul_epu32(biasedDelta, halved), _mm256_slli_epi64(halved, 16));
    const __m256i interpolated = _mm256_add_epi32(_mm256_slli_epi32(first, 5), _mm256_srli_epi64(product, 26));
    const __m256i terms =
        _mm256_or_si256(_mm256_and_si256(_mm256_mul_epu32(interpolated, leftVolume), lowHalves),
                        _mm256_slli_epi64(_mm256_mul_epu32(interpolated, rightVolume), 32));
    __m256i* const target = reinterpret_cast<__m256i*>(sums);
    _mm256_storeu_si256(target, _mm256_add_epi32(_mm256_loadu_si256(target), terms));
  }
  index = int64_t(position >> 32);
  fraction = uint32_t(position);
}

// The processor's features as the C runtime read them at start-up.
bool RunsAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

#ifndef __OPTIMIZE_SIZE__
// The common case: steady volumes that are whole multiples of 64, as they
// are in play once a ramp has ended (notes start at 0, and a ramp from a
// multiple of 64 to 64 x target moves by whole target units). For a volume
// 64 u, H(v x 64 u) = v x u with either bias, and the product is taken
// modulo 2^32 like the sums: one 32-bit multiply per side, no rounding.
// The position is kept as its integer part and fraction, the integer part
// taking the fraction's carry: the same 32.32 sum modulo 2^64 (the integer
// part moves by less than 2^31 x 1024 over a span, far inside 64 bits).
uint64_t MixSteadyWholeUnits(const Voice& voice, uint64_t position, uint64_t signedStep, int32_t* sums,
                             uint32_t frameCount, [[maybe_unused]] MixLoops loops) {
  const int16_t* pcm = SampleData(voice.sample);
  const uint32_t left = uint32_t(voice.currentLeft / 64);  // exact: a multiple of 64
  const uint32_t right = uint32_t(voice.currentRight / 64);
  int64_t index = int32_t(uint32_t(position >> 32));  // 64 bits: an address offset as it stands
  uint32_t fraction = uint32_t(position);
  const int64_t stepIndex = int32_t(uint32_t(signedStep >> 32));  // negative moving backward
  const uint32_t stepFraction = uint32_t(signedStep);
#ifdef MIXER_STEADY_PAIRS  // groups of four in AVX2, then whole pairs in SSE2; an odd last frame goes through the loop below
#ifdef MIXER_STEADY_QUADS
  if (loops == MixLoops::widest && RunsAvx2()) {
    MixSteadyQuads(pcm, index, fraction, signedStep, sums, frameCount / 4, left, right);
    sums += 8 * (frameCount / 4);
    frameCount %= 4;
  }
#endif
  if (loops != MixLoops::scalar) {
    MixSteadyPairs(pcm, index, fraction, stepIndex, stepFraction, sums, frameCount / 2, left, right);
    sums += 4 * (frameCount / 2);
    frameCount %= 2;
  }
#endif
  // Two frames per turn halve the loop's own work; the compiler adds the odd
  // frame.
#pragma GCC unroll 2
  for (int32_t* const end = sums + 2 * frameCount; sums != end; sums += 2) {
    const uint32_t interpolated = uint32_t(Interpolated(pcm + index, fraction));
    sums[0] = int32_t(uint32_t(sums[0]) + interpolated * left);
    sums[1] = int32_t(uint32_t(sums[1]) + interpolated * right);
    const uint32_t next = fraction + stepFraction;
    index += stepIndex + (next < fraction);
    fraction = next;
  }
  return uint64_t(index) << 32 | fraction;
}
#endif

// What mixing frameCount frames does to the voice, without the sums: the
// position moves by frameCount steps and a running ramp by frameCount
// increments, in one multiply each. Positions add modulo 2^64 and the
// volumes of a ramp stay far inside 32 bits, so these are exactly the values
// frameCount single adds reach, as every loop above leaves them.
uint64_t AdvanceFrames(Voice& voice, uint64_t position, uint64_t signedStep, uint32_t frameCount) {
  if (voice.rampFrames != 0) {
    voice.currentLeft = int32_t(voice.currentLeft + int64_t(voice.rampIncLeft) * frameCount);
    voice.currentRight = int32_t(voice.currentRight + int64_t(voice.rampIncRight) * frameCount);
  }
  return position + uint64_t(frameCount) * signedStep;
}

// The optimised builds give MixVoices and AdvanceVoices a copy each of the
// functions below with `adding` fixed; the size build (-Os) keeps one.

// Without `adding`, or for a voice at volume 0 without a ramp (a faded-out
// partner, typically), which adds exactly 0 to every sum, only the position
// and a running ramp move. The size build (-Os) mixes every voice with the
// loop for any volumes, which gives steady voices the same sums, and then
// moves the voice as without sums: the loop's own values at its end would
// take more code than the one multiply each. size: 478 bytes against the
// steady-volume loop and a copy of the loop each for steady, ramping and
// nearest-sample mixing.
// Nearest-sample mixing, seldom asked for, takes the loop for any volumes.
COPY_FOR_EACH_CALLER uint64_t MixFrames(Voice& voice, uint64_t position, uint64_t signedStep, int32_t* sums,
                                        uint32_t frameCount, bool adding, MixLoops loops) {
  if (adding && (voice.currentLeft | voice.currentRight | voice.rampIncLeft | voice.rampIncRight) != 0) {
#ifndef __OPTIMIZE_SIZE__
    if (loops == MixLoops::nearest) return MixFramesWith<true, true>(voice, position, signedStep, sums, frameCount);
    if (voice.rampFrames == 0) {
      if (((voice.currentLeft | voice.currentRight) & 63) == 0) {
        return MixSteadyWholeUnits(voice, position, signedStep, sums, frameCount, loops);
      }
      return MixFramesWith<false>(voice, position, signedStep, sums, frameCount);
    }
    return MixFramesWith<true>(voice, position, signedStep, sums, frameCount);
#else
    if (loops == MixLoops::nearest) {
      MixFramesWith<true, true>(voice, position, signedStep, sums, frameCount);
    } else {
      MixFramesWith<true>(voice, position, signedStep, sums, frameCount);
    }
#endif
  }
  return AdvanceFrames(voice, position, signedStep, frameCount);
}

void StopVoice(Voice& voice) {
  voice.sample = nullptr;
  voice.positionInt = 0;
  voice.positionFrac = 0;
}

// A forward loop: a position past the loop end goes back into the loop by
// whole sample values (the fraction stays); one on the end, or a hair before
// it, restarts at the loop start.
uint64_t WrapForwardLoop(const Sample& sample, uint64_t integerPart, uint32_t fraction) {
  const uint32_t loopEnd = sample.loopStart + sample.loopLength;
  uint64_t wrapped = sample.loopStart;
  if (integerPart > loopEnd) wrapped += (integerPart - loopEnd) % sample.loopLength;
  return SampleIndex(uint32_t(wrapped)) | fraction;
}

// A ping-pong loop mirrors the full 32.32 position about the loop end and the
// loop start in turn until it lies inside the loop (fixture:
// MixerTest.LoopBoundaries). The mirrors repeat every
// two loop lengths, so the overshoot is reduced modulo that period first: the
// outcome is that of the mirror chain, for steps of any length, in one step
// instead of one mirror per loop length.
void MirrorPastLoopEnd(Voice& voice, const Sample& sample, uint64_t overshoot) {
  const uint64_t loopLength = SampleIndex(sample.loopLength);
  const uint64_t loopEnd = SampleIndex(sample.loopStart) + loopLength;
  overshoot %= 2 * loopLength;
  if (overshoot <= loopLength) {
    StorePosition(voice, loopEnd - overshoot);
    voice.backward = 1;
  } else {
    StorePosition(voice, SampleIndex(sample.loopStart) + (overshoot - loopLength));
    voice.backward = 0;
  }
}

// The boundary reached, with the position after the piece. Unless hairShort, the position
// lies on or past the boundary by less than one step; that amount is taken as
// the unsigned difference, exact even if the position itself wrapped.
// ProTracker's voice goes on with the loop of a sample that an instrument
// number named while it played: at the end of what it plays, that loop from
// its start (the overshoot kept), or silence for a sample without one
// (fixtures: mod-sample-swap, mod-tone-portamento-instrument).
void TakeNextSample(Voice& voice, uint64_t position, uint32_t boundaryAt, bool hairShort) {
  const Sample& next = *voice.nextSample;
  voice.nextSample = nullptr;
  voice.blockEnd = 0;
  if (next.loopMode == 0) return StopVoice(voice);
  const uint64_t overshoot = hairShort ? 0 : (position - SampleIndex(boundaryAt)) >> 32;
  voice.sample = &next;
  StorePosition(voice, WrapForwardLoop(next, next.loopStart + next.loopLength + overshoot,
                                       hairShort ? 0 : uint32_t(position)));
}

// Out of line in the size build: taken into the loop over the pieces, its
// values and the frame loop's do not fit the registers together, and the
// spills cost more than the call. size: 26 bytes (44 with MODs).
OUT_OF_LINE_IN_SIZE_BUILD void HandleBoundary(Voice& voice, uint64_t position, uint32_t boundaryAt, bool hairShort) {
  if (MODPLAYER_MOD && voice.nextSample != nullptr && !voice.backward) {
    return TakeNextSample(voice, position, boundaryAt, hairShort);
  }
  const Sample& sample = *voice.sample;
  const uint32_t loopEnd = sample.loopStart + sample.loopLength;
  // A looping sample's loop is never empty: the loader turns an empty loop off.
  if (sample.loopMode == 2) {
    const uint64_t period = 2 * SampleIndex(sample.loopLength);
    uint64_t pastLoopEnd;
    if (voice.backward) {
      // Below the loop start by u is, by the same period, past the loop end
      // by u + one loop length: the mirror at the start and the next one at
      // the end lead to the same place. A whole number of round trips, at
      // least one, thus ends on the loop start moving backward (the next
      // piece turns it forward without mixing a frame); u = 0 alone turns
      // forward there.
      const uint64_t undershoot = SampleIndex(boundaryAt) - position;
      if (undershoot == 0) {
        StorePosition(voice, SampleIndex(sample.loopStart));
        voice.backward = 0;
        return;
      }
      pastLoopEnd = undershoot % period + SampleIndex(sample.loopLength);
    } else if (hairShort && boundaryAt == loopEnd) {
      StorePosition(voice, SampleIndex(loopEnd) + (SampleIndex(loopEnd) - position));
      voice.backward = 1;
      return;
    } else {
      // Past the loop end by the distance from it to the boundary plus the
      // overshoot over the boundary (or less the shortfall before it).
      const uint64_t beyondEnd = SampleIndex(boundaryAt - loopEnd) % period;
      pastLoopEnd = beyondEnd + (hairShort ? period - (SampleIndex(boundaryAt) - position)
                                           : (position - SampleIndex(boundaryAt)) % period);
    }
    MirrorPastLoopEnd(voice, sample, pastLoopEnd);
  } else if (sample.loopMode == 1 && !voice.backward) {
    uint64_t integerPart = hairShort ? position >> 32 : boundaryAt + ((position - SampleIndex(boundaryAt)) >> 32);
    // The end of a note's first block: the loop from its start (fixtures:
    // mod-loop-first-pass, mod-sample-offset-one-word).
    if (MODPLAYER_MOD && voice.blockEnd != 0) {
      voice.blockEnd = 0;
      integerPart = integerPart - boundaryAt + loopEnd;
    }
    StorePosition(voice, WrapForwardLoop(sample, integerPart, uint32_t(position)));
  } else {
    // No loop, loop mode 3 (stops at its loop end), or a backward voice that
    // no longer plays a ping-pong loop.
    StopVoice(voice);
  }
}

// One voice over frameCount frames of the sums, in pieces that each end at
// the sample's next boundary, the ramp's end or the span's end. Null sums
// (AdvanceVoices) are left alone: the voice goes through the very same pieces
// and boundaries and ends as mixing leaves it. The sums alone tell the two
// apart, so the size build passes no flag beside them. The voice sounds and
// frameCount is at least 1 (the callers' checks, and the >= 1 frames of
// MixVoices and AdvanceVoices), so the first piece is taken without a test.
// size: 328 bytes, one copy for mixing and advancing.
COPY_FOR_EACH_CALLER void MixVoice(Voice& voice, int32_t* sums, uint32_t frameCount, uint32_t rampFrames, MixLoops loops) {
  const bool adding = sums != nullptr;
  uint32_t framesLeft = frameCount;
  do {
    Boundary boundary;
    if (!FindBoundary(voice, boundary)) return;
    ReplaceZeroStep(voice);
    const FrameCount count = FramesToBoundary(voice, boundary.distance, framesLeft);
    const uint32_t piece = uint32_t(std::min<uint64_t>(count.frames, framesLeft));
    SetUpRamp(voice, rampFrames);
    const bool ramping = voice.rampFrames != 0;
    // A muted voice out of its ramp to 0 is silent, whatever the ramp set
    // out from (one cut short leaves a rest of up to a target unit).
    if (!ramping && voice.muted) {
      voice.currentRight = 0;
      voice.currentLeft = 0;
    }
    const uint32_t mixed = ramping ? std::min<uint32_t>(piece, voice.rampFrames) : piece;
    const uint64_t step = StepOf(voice);
    const uint64_t position =
        MixFrames(voice, PositionOf(voice), voice.backward ? 0 - step : step, sums, mixed, adding, loops);
    if (adding) sums += 2 * mixed;
    framesLeft -= mixed;
    if (ramping) {
      voice.rampFrames = uint16_t(voice.rampFrames - mixed);
      if (voice.rampFrames == 0) {
        voice.rampIncRight = 0;
        voice.rampIncLeft = 0;
      }
    }
    // The frames mixed, at most the piece's, reach the boundary only as all of
    // the frames before it (none for a voice on it or a hair before it).
    if (mixed == count.frames) {
      HandleBoundary(voice, position, boundary.at, count.hairShort);
    } else {
      StorePosition(voice, position);  // before the boundary: go on from here
    }
  } while (framesLeft != 0 && voice.sample != nullptr);
}

// Whether no piece of the voice can reach its boundary, however the frames
// are split into spans: the counts of every split piece exceed its frames.
// After k of n frames the distance has fallen by k steps, so the exact count
// of what is left exceeds its frames when the distance exceeds n steps; the
// reduced distance falls by at most k x ((step >> 5) + 1), so the reduced
// count does when it exceeds n such steps. Far from the boundary, as nearly
// every voice nearly always is; the products fit 64 bits for a step below
// 2^48 (65536 values a frame) and fewer than 65536 frames (a tick at 32 BPM
// is 15,000 at 192000 Hz).
bool ClearOfBoundary(const Voice& voice, uint64_t distance, uint32_t frameCount) {
  const uint64_t step = StepOf(voice);
  if ((step >> 48) != 0 || frameCount >= 65536) return false;
  return distance > frameCount * step && (distance >> REDUCTION_BITS) > frameCount * ((step >> REDUCTION_BITS) + 1);
}

// A voice clear of its boundary over frameCount frames: its ramps set up
// where the pieces would set them up (at the start, and after a ramp that
// ends inside the frames), a muted voice out of its ramp silenced as they
// silence it, then ramp and position moved in one step each. A ramp that
// SetUpRamp began ends less than its frames' count of units below 64 x
// target (its increments round down), which sets up no new one, so this
// takes at most a ramp handed over and one of its own.
void StepClearVoice(Voice& voice, uint32_t frameCount, uint32_t rampFrames) {
  const uint64_t step = StepOf(voice);
  const uint64_t signedStep = voice.backward ? 0 - step : step;
  uint64_t position = PositionOf(voice);
  uint32_t framesLeft = frameCount;
  for (;;) {
    SetUpRamp(voice, rampFrames);
    if (voice.rampFrames == 0) {
      if (voice.muted) voice.currentRight = voice.currentLeft = 0;
      break;
    }
    const uint32_t ramped = std::min<uint32_t>(voice.rampFrames, framesLeft);
    position = AdvanceFrames(voice, position, signedStep, ramped);
    framesLeft -= ramped;
    voice.rampFrames = uint16_t(voice.rampFrames - ramped);
    if (voice.rampFrames == 0) voice.rampIncRight = voice.rampIncLeft = 0;
    if (framesLeft == 0) break;
  }
  StorePosition(voice, position + uint64_t(framesLeft) * signedStep);
}

// A voice of a channel that plays another (its pair's partner) is written
// only by a note start that takes it over, which sets every field anew; at
// volume 0 with targets of 0 and no ramp it is silent until then, so it is
// left where it is. Mixing would move it, never to be heard.
bool SilentUntilTakenOver(const Voice& voice, const Channel& channel) {
  return &voice != channel.currentVoice &&
         (voice.targetRight | voice.targetLeft | voice.currentRight | voice.currentLeft | voice.rampIncRight |
          voice.rampIncLeft) == 0;
}

void AdvanceVoice(Voice& voice, uint32_t frameCount, uint32_t firstSpan, uint32_t rampFrames) {
  Boundary boundary;
  if (!FindBoundary(voice, boundary)) return;  // adds nothing and keeps its state through every span
  ReplaceZeroStep(voice);
  if (ClearOfBoundary(voice, boundary.distance, frameCount)) return StepClearVoice(voice, frameCount, rampFrames);
  uint32_t span = std::min(firstSpan, frameCount);
  for (uint32_t done = 0; done < frameCount && voice.sample != nullptr; done += span) {
    span = std::min(done == 0 ? span : BUFFER_FRAMES, frameCount - done);
    MixVoice(voice, nullptr, span, rampFrames, MixLoops::widest);
  }
}

}  // namespace

void MixVoices(Voice* voices, uint32_t voiceCount, int32_t* mixSums, uint32_t spanStart, uint32_t frameCount,
               uint32_t rampFrames, MixLoops loops) {
  if (voices == nullptr || spanStart >= BUFFER_FRAMES) return;
  frameCount = std::min(frameCount, BUFFER_FRAMES - spanStart);
  int32_t* sums = mixSums + 2 * spanStart;
  Voice* const end = voices + voiceCount;  // 2..128, as the loader checks
  for (Voice* voice = voices; voice != end; ++voice) {
    if (voice->sample != nullptr) MixVoice(*voice, sums, frameCount, rampFrames, loops);
  }
}

// A voice whose boundaries come every frame (a short loop at a high pitch)
// takes a piece a frame: the stop request is read before each voice, a few
// microseconds apart at most.
bool AdvanceVoices(Voice* voices, const Channel* channels, uint32_t channelCount, uint32_t frameCount,
                   uint32_t firstSpan, uint32_t rampFrames, const std::atomic<int32_t>& stopRequest) {
  if (voices == nullptr) return true;
  for (uint32_t v = 0; v < 2 * channelCount; ++v) {
    if (stopRequest.load(std::memory_order_relaxed) != 0) return false;
    Voice& voice = voices[v];
    if (voice.sample != nullptr && !SilentUntilTakenOver(voice, channels[v / 2])) {
      AdvanceVoice(voice, frameCount, firstSpan, rampFrames);
    }
  }
  return true;
}
