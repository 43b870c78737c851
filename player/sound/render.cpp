// Rendering one output buffer: sequencer ticks interleaved with mixing spans,
// then the conversion to 16-bit output and the stats for the queries. The
// finished buffer stays at the start of the mix buffer, so the device, a file
// writer or a test all take the same bytes from there.
#include "player/sound/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef OUTPUT_AVX2
#include <immintrin.h>
#endif

#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "player/sequencer/watch.h"
#include "player/sound/mixer.h"
#include "player/sound/song_time.h"

namespace {

constexpr uint32_t SUM_UNITS_PER_STEP = 8160;  // mix-sum units per 16-bit output step
constexpr uint32_t LOUDEST_OUTPUT = 32767;     // -32768 never occurs
constexpr int VOLUME_SHIFT = 15;               // volumeScale is 1.15 fixed point
static_assert(UNITY_VOLUME == 1u << VOLUME_SHIFT);
constexpr uint32_t BUFFER_SAMPLES = 2 * BUFFER_FRAMES;  // left and right interleaved
constexpr int LEVEL_SHIFT = 10;                          // mean over 1024 samples per side

// The loudest output times unity volume fits 32 bits; a side's level sum is
// at most 1024 x 32767, below 2^25.
static_assert(uint64_t(LOUDEST_OUTPUT) * UNITY_VOLUME < (uint64_t(1) << 32));
static_assert(uint64_t(LOUDEST_OUTPUT) << LEVEL_SHIFT < (uint64_t(1) << 32));
static_assert(BUFFER_FRAMES == 1u << LEVEL_SHIFT);

// StatsRing indices in use. A start sets 2..16; before any start (0) every
// index is 0 and lands on entry 0, as the queries read it.
uint32_t RingCount(const StatsState& stats) { return std::clamp<uint32_t>(uint32_t(stats.ringCount), 1, STATS_RING_SIZE); }

// Index i of the ring lives in entry floor(i x 16 / count).
uint32_t RingEntryIndex(int32_t index, uint32_t count) { return uint32_t(index) % count * STATS_RING_SIZE / count; }
StatsEntry& RingEntry(StatsState& stats, int32_t index, uint32_t count) {
  return stats.statsRing[RingEntryIndex(index, count)];
}

// What a buffer of the song does besides the sequencer's ticks and mixing.
enum class SongRun {
  MIX,          // the host's jumps taken
  MIX_HOLDING,  // the host's jump left pending (a seek's last buffer)
};

// One tick as the run takes it.
uint32_t RunTick(PlayerState& player, SongRun run) {
  return run == SongRun::MIX ? PlayTick(player) : SequencerTick(player.song, player.sequencer);
}

// Runs the song over the whole buffer, a sequencer tick wherever the countdown
// of frames to the next tick reaches 0, the voices mixed over the spans
// between. False when the song ended at a tick.
bool RunSong(PlayerState& player, SongRun run) {
  SequencerState& sequencer = player.sequencer;
  TakeMuteRequests(player.song, sequencer);
  uint32_t countdown = sequencer.framesToNextTick;
  const bool nearest = player.requests.nearestSample.load(std::memory_order_relaxed) != 0;
  for (uint32_t frame = 0; frame < BUFFER_FRAMES;) {
    if (countdown == 0) {
      countdown = RunTick(player, run);
      if (countdown == 0) return false;
    }
    const uint32_t span = std::min(countdown, BUFFER_FRAMES - frame);
    MixVoices(sequencer.voices, 2 * sequencer.channelCount, MixSums(player), frame, span, sequencer.scale.rampFrames,
              nearest ? MixLoops::nearest : MixLoops::widest);
    player.sequencer.songFrames += span;
    countdown -= span;
    frame += span;
  }
  sequencer.framesToNextTick = countdown;
  return true;
}

// The buffer's level and the position at its end, side by side in the entry
// of its ring index; a paused buffer holds the song's position.
void StoreStats(StatsState& stats, const SequencerState& sequencer, uint32_t levelWord, uint32_t count) {
  const uint32_t positionWord = (uint32_t(sequencer.orderIndex) << 16) + uint32_t(sequencer.row);
  StatsEntry& entry = RingEntry(stats, stats.ringWriteIndex, count);
  entry.positionWord.store(positionWord, std::memory_order_relaxed);
  entry.levelWord.store(levelWord, std::memory_order_relaxed);
}

// One sum to one output magnitude: |sum| / 8160 rounded to nearest (halves up
// in magnitude), clipped to 32767, then scaled by the output volume rounding
// down. The magnitude is unsigned, so the most negative sum gives 2^31; adding
// half a step before the division cannot wrap it.
static_assert((uint64_t(1) << 31) + SUM_UNITS_PER_STEP / 2 <= UINT32_MAX);
uint32_t OutputMagnitude(uint32_t magnitude, uint32_t volumeScale) {
  const uint32_t steps = std::min((magnitude + SUM_UNITS_PER_STEP / 2) / SUM_UNITS_PER_STEP, LOUDEST_OUTPUT);
  // Unity (the usual case) leaves the steps as they are, steps x 2^15 >> 15.
  // The multiply is skipped for it; the test is on a value fixed for the
  // whole buffer, so the conversion loop is split on it.
  if (volumeScale == UNITY_VOLUME) return steps;
  return steps * volumeScale >> VOLUME_SHIFT;
}

// The output volume, read once per buffer at the start of its conversion: a
// change takes effect from the next converted buffer (a few milliseconds of
// sound at most), and the conversion loop holds no atomic load.
uint32_t CurrentVolumeScale(const HostRequests& requests) {
  return std::min(requests.volumeScale.load(std::memory_order_relaxed), UNITY_VOLUME);
}

// Converts one sum and returns its output magnitude. The sign is taken off
// and put back with a mask (all ones for a negative sum), without a branch on
// the sound.
uint32_t ConvertSum(int32_t sum, int16_t& output, uint32_t volumeScale) {
  const uint32_t negative = uint32_t(sum >> 31);
  const uint32_t magnitude = OutputMagnitude((uint32_t(sum) ^ negative) - negative, volumeScale);
  output = int16_t((magnitude ^ negative) - negative);
  return magnitude;
}

// The gain and the stereo separation as two 16.16 factors on the mix sums,
// read once per buffer: each side becomes same x itself + cross x the other,
// with same = gain x (100 + p) / 200 and cross = gain x (100 - p) / 200 for a
// separation of p percent (0 both sides their mean, 100 as mixed, 200 each
// side less the other's half). The defaults (unity, 100) leave the sums
// untouched, the common case, in which nothing runs.
struct MixShape {
  int64_t same;
  int64_t cross;
};

constexpr int32_t UNITY_GAIN = 65536;

MixShape CurrentMixShape(const HostRequests& requests) {
  const int64_t gain = UNITY_GAIN + int64_t(requests.gainOffset.load(std::memory_order_relaxed));
  const int64_t percent = 100 + int64_t(requests.stereoOffset.load(std::memory_order_relaxed));
  return {(gain * (100 + percent) + 100) / 200, (gain * (100 - percent) + (percent > 100 ? -100 : 100)) / 200};
}

// The shaped sum, held within 32 bits (a sum that far out clips anyway).
// Rounded down: (x + 2^15) >> 16 on the 64-bit products.
int32_t ShapedSum(int64_t own, int64_t other, const MixShape& shape) {
  const int64_t shaped = (own * shape.same + other * shape.cross + (1 << 15)) >> 16;
  return int32_t(std::clamp<int64_t>(shaped, -INT32_MAX, INT32_MAX));
}

void ShapeMix(int32_t* sums, const MixShape& shape) {
  if (shape.same == UNITY_GAIN && shape.cross == 0) return;
  for (uint32_t frame = 0; frame < BUFFER_FRAMES; ++frame, sums += 2) {
    const int64_t left = sums[0];
    const int64_t right = sums[1];
    sums[0] = ShapedSum(left, right, shape);
    sums[1] = ShapedSum(right, left, shape);
  }
}

constexpr uint32_t CHUNK_SAMPLES = 64;  // sums converted per turn through local copies
static_assert(BUFFER_SAMPLES % CHUNK_SAMPLES == 0);

#ifdef OUTPUT_AVX2
// Sixteen sums a turn in AVX2, the same outputs and levels as ConvertSum.
// The magnitude plus half a step is first held at the least value that
// converts to LOUDEST_OUTPUT (32768 steps): below that, the division by 8160
// is a shift by 5 and a division by 255 of a value below 2^23, which is
// (y x DIVIDE_BY_255) >> 31 exactly (the multiplier exceeds 2^31 / 255 by
// 127 / 255, and 127 x 2^23 < 2^31 keeps the error below one step); the
// product, below 2^46, is taken in the 64-bit lanes of the unsigned multiply,
// even and odd sums apart. Magnitudes stay within 32767, so the signed
// 16-bit packing never saturates; it packs within 128-bit halves, and a
// permute puts the outputs back in order. The level sums alternate left and
// right across the lanes like the sums.
constexpr uint32_t HELD_AT_LOUDEST = (LOUDEST_OUTPUT + 1) * SUM_UNITS_PER_STEP;
constexpr uint32_t DIVIDE_BY_255 = 8421505;  // ceil(2^31 / 255)
static_assert(SUM_UNITS_PER_STEP == 32 * 255 && uint64_t(DIVIDE_BY_255) * 255 - (uint64_t(1) << 31) == 127);
static_assert((HELD_AT_LOUDEST >> 5) <= 1u << 23 && 127ull * (1u << 23) < 1ull << 31);

__attribute__((target("avx2"))) __m256i MagnitudesAvx2(__m256i sums, __m256i negative, uint32_t volumeScale) {
  const __m256i magnitude = _mm256_sub_epi32(_mm256_xor_si256(sums, negative), negative);
  const __m256i held = _mm256_min_epu32(_mm256_add_epi32(magnitude, _mm256_set1_epi32(SUM_UNITS_PER_STEP / 2)),
                                        _mm256_set1_epi32(int32_t(HELD_AT_LOUDEST)));
  const __m256i reduced = _mm256_srli_epi32(held, 5);
  const __m256i multiplier = _mm256_set1_epi32(DIVIDE_BY_255);
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(reduced, multiplier), 31);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(reduced, 32), multiplier);
  __m256i steps = _mm256_or_si256(_mm256_and_si256(even, _mm256_set1_epi64x(0xffffffff)),
                                  _mm256_slli_epi64(_mm256_srli_epi64(odd, 31), 32));
  steps = _mm256_min_epu32(steps, _mm256_set1_epi32(LOUDEST_OUTPUT));
  if (volumeScale == UNITY_VOLUME) return steps;
  return _mm256_srli_epi32(_mm256_mullo_epi32(steps, _mm256_set1_epi32(int32_t(volumeScale))), VOLUME_SHIFT);
}

__attribute__((target("avx2"))) uint32_t ConvertMixBufferAvx2(uint8_t* buffer, uint32_t volumeScale) {
  __m256i levels = _mm256_setzero_si256();
  for (uint32_t first = 0; first < BUFFER_SAMPLES; first += 16) {
    // Both halves are read before the outputs, which land on sums already read.
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buffer + 4 * first));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buffer + 4 * first + 32));
    const __m256i lowNegative = _mm256_srai_epi32(low, 31);
    const __m256i highNegative = _mm256_srai_epi32(high, 31);
    const __m256i lowMagnitudes = MagnitudesAvx2(low, lowNegative, volumeScale);
    const __m256i highMagnitudes = MagnitudesAvx2(high, highNegative, volumeScale);
    levels = _mm256_add_epi32(levels, _mm256_add_epi32(lowMagnitudes, highMagnitudes));
    const __m256i lowOutputs = _mm256_sub_epi32(_mm256_xor_si256(lowMagnitudes, lowNegative), lowNegative);
    const __m256i highOutputs = _mm256_sub_epi32(_mm256_xor_si256(highMagnitudes, highNegative), highNegative);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(lowOutputs, highOutputs), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(buffer + 2 * first), packed);
  }
  alignas(32) uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), levels);
  const uint32_t levelLeft = lanes[0] + lanes[2] + lanes[4] + lanes[6];
  const uint32_t levelRight = lanes[1] + lanes[3] + lanes[5] + lanes[7];
  return (levelLeft >> LEVEL_SHIFT) << 16 | (levelRight >> LEVEL_SHIFT);
}
#endif

}  // namespace

namespace {

// The one-sum loop, for both conversions.
uint32_t ConvertOneSumAtATime(uint8_t* const buffer, const uint32_t volumeScale) {
  // Sum k occupies bytes 4k..4k+3 and output k bytes 2k..2k+1: an output
  // lands on sums already read. In the optimised builds each chunk goes
  // through local arrays, so the loop between them works on storage the
  // compiler knows to be apart and can take several sums at once; the size
  // build converts in place, one sum at a time. size: 128 bytes.
  uint32_t levelLeft = 0;
  uint32_t levelRight = 0;
#ifdef __OPTIMIZE_SIZE__
  for (uint32_t k = 0; k < BUFFER_SAMPLES; ++k) {
    int32_t sum;
    int16_t output;
    std::memcpy(&sum, buffer + 4 * k, sizeof sum);
    levelLeft += ConvertSum(sum, output, volumeScale);
    std::memcpy(buffer + 2 * k, &output, sizeof output);
    // Sums alternate left and right: the swap puts the next sum's side in
    // levelLeft, and after the buffer's even count each side is back in place.
    std::swap(levelLeft, levelRight);
  }
#else
  for (uint32_t first = 0; first < BUFFER_SAMPLES; first += CHUNK_SAMPLES) {
    int32_t sums[CHUNK_SAMPLES];
    int16_t outputs[CHUNK_SAMPLES];
    std::memcpy(sums, buffer + 4 * first, sizeof sums);
    for (uint32_t k = 0; k < CHUNK_SAMPLES; k += 2) {
      levelLeft += ConvertSum(sums[k], outputs[k], volumeScale);
      levelRight += ConvertSum(sums[k + 1], outputs[k + 1], volumeScale);
    }
    std::memcpy(buffer + 2 * first, outputs, sizeof outputs);
  }
#endif
  // Means over the 1024 samples of each side, rounded down.
  return (levelLeft >> LEVEL_SHIFT) << 16 | (levelRight >> LEVEL_SHIFT);
}

}  // namespace

#ifdef OUTPUT_AVX2
uint32_t ConvertMixBufferOneSum(uint8_t* buffer, uint32_t volumeScale) {
  return ConvertOneSumAtATime(buffer, volumeScale);
}
#endif

// AVX2 where the processor runs it.
uint32_t ConvertMixBuffer(uint8_t* const buffer, const uint32_t volumeScale) {
#ifdef OUTPUT_AVX2
  if (__builtin_cpu_supports("avx2")) return ConvertMixBufferAvx2(buffer, volumeScale);
#endif
  return ConvertOneSumAtATime(buffer, volumeScale);
}

namespace {

// One sum as a float: |sum| x volumeScale / (8160 x 2^30), its magnitude
// rounded down to a float (24 significant bits), worked out in integers so
// that every platform gives the same bits. A sum halfway between two 16-bit
// steps stays there exactly (halves of values below 2^23 are floats), and any
// other stays on its own side of the half, so that the 16-bit conversion's
// rounding of float x 32768 gives its own outputs.
constexpr uint64_t FLOAT_SIGNIFICAND = uint64_t(1) << 24;
float FloatOfSum(int32_t sum, uint32_t volumeScale) {
  if (sum == 0) return 0.0f;
  const uint64_t magnitude = uint64_t(sum < 0 ? -int64_t(sum) : int64_t(sum)) * volumeScale;  // below 2^47
  // The significand s = floor(magnitude x 2^shift / 8160) in 2^23..2^24 - 1;
  // a right shift's dropped bits do not change the floor.
  int shift = 36 - (63 - __builtin_clzll(magnitude));
  auto significand = [&] {
    return (shift >= 0 ? magnitude << shift : magnitude >> -shift) / SUM_UNITS_PER_STEP;
  };
  uint64_t s = significand();
  if (s >= FLOAT_SIGNIFICAND) {
    --shift;
    s = significand();
  }
  const float value = std::ldexp(float(s), -shift - 30);  // 2^30: unity volume x the 16-bit full scale
  return sum < 0 ? -value : value;
}

// The 2048 mix sums as floats into `out`, before any rounding or clipping:
// 1.0 is 32768 steps of the 16-bit output, times the output volume
// (volumeScale / 32768); magnitudes are rounded down to the float below.
void ConvertMixBufferToFloat(const int32_t* sums, float* out, uint32_t volumeScale) {
  for (uint32_t k = 0; k < BUFFER_SAMPLES; ++k) out[k] = FloatOfSum(sums[k], volumeScale);
}

}  // namespace

uint32_t PlayTick(PlayerState& player) {
  SequencerState& sequencer = player.sequencer;
  if (sequencer.tick == 0) {
    // The host's jump, taken whole with one exchange, replaces whatever the
    // song itself left pending for this row tick.
    const uint32_t jump = player.requests.pendingJump.exchange(NO_PENDING_JUMP, std::memory_order_relaxed);
    if (jump != NO_PENDING_JUMP) {
      sequencer.nextRow.store(int32_t(jump & 0xFFFF), std::memory_order_relaxed);
      sequencer.nextOrder.store(int32_t(jump >> 16), std::memory_order_relaxed);
      player.time.songDetoured = 1;
    }
  }
  return SequencerTick(player.song, sequencer);
}

bool RenderBufferInPlace(PlayerState& player, BufferKind kind) {
  std::memset(player.mixBuffer, 0, sizeof player.mixBuffer);
  // Paused: a silent buffer; the song, its time and its position hold.
  const bool held = kind == BufferKind::PLAY && player.requests.pausedFlag.load(std::memory_order_relaxed) != 0;
  if (!held && !RunSong(player, kind == BufferKind::PLAY ? SongRun::MIX : SongRun::MIX_HOLDING)) return false;
  StatsState& stats = player.stats;
  const uint32_t count = RingCount(stats);
  StoreChannelViews(player.sequencer, RingEntryIndex(stats.ringWriteIndex, count), held,
                    uint32_t(player.sequencer.songFrames));
  const uint32_t volumeScale = CurrentVolumeScale(player.requests);
  ShapeMix(MixSums(player), CurrentMixShape(player.requests));
  if (player.pull.floatMix) ConvertMixBufferToFloat(MixSums(player), player.pull.floatMix, volumeScale);
  StoreStats(stats, player.sequencer, ConvertMixBuffer(player.mixBuffer, volumeScale), count);
  stats.ringWriteIndex = int32_t((uint32_t(stats.ringWriteIndex) + 1) % count);
  return true;
}

namespace {

// A target inside the buffer held, on the song's own course, needs no run:
// its frames are there already. Otherwise the seek runs the song to the
// buffer that holds the target, whose song frames are all there.
int32_t TakeSeek(PlayerState& player, uint32_t ms) {
  HeldBuffer& held = player.held;
  const uint64_t target = SeekTargetFrame(player, ms);
  if (!player.time.songDetoured && target >= held.startFrame && target < held.startFrame + held.songFrames) {
    return int32_t(target - held.startFrame);
  }
  const int32_t landingFrame = SeekSong(player, ms);
  held = {player.sequencer.songFrames - BUFFER_FRAMES, BUFFER_FRAMES};
  return landingFrame < 0 ? NEXT_BUFFER_ENDED : landingFrame;
}

}  // namespace

int32_t NextBuffer(PlayerState& player) {
  const uint32_t seek = player.requests.pendingSeek.exchange(NO_PENDING_SEEK, std::memory_order_relaxed);
  if (seek != NO_PENDING_SEEK) return TakeSeek(player, seek);
  const uint64_t start = player.sequencer.songFrames;
  if (!RenderBufferInPlace(player, BufferKind::PLAY)) return NEXT_BUFFER_ENDED;
  player.held = {start, uint32_t(player.sequencer.songFrames - start)};
  return 0;
}

// Song time counts every frame (songFrames); elapsedMs, which the queries
// read, is its whole milliseconds. A seek goes from where the song was
// straight to its target's buffer.
uint64_t PublishSongTime(PlayerState& player, uint32_t framesHandedOn) {
  const HeldBuffer& held = player.held;
  const uint64_t frames = held.startFrame + std::min(framesHandedOn, held.songFrames);
  player.stats.elapsedMs.store(SongMilliseconds(frames, player.sequencer.scale), std::memory_order_relaxed);
  return frames;
}

void ShowBuffer(StatsState& stats, int32_t back) {
  const int32_t count = int32_t(RingCount(stats));
  stats.ringReadIndex.store((LastRenderedRingIndex(stats) + count - back) % count, std::memory_order_relaxed);
}

bool RenderBuffer(PlayerState& player) {
  if (NextBuffer(player) == NEXT_BUFFER_ENDED) return false;
  PublishSongTime(player, BUFFER_FRAMES);
  return true;
}

int32_t LastRenderedRingIndex(const StatsState& stats) {
  const uint32_t count = RingCount(stats);
  return int32_t((uint32_t(stats.ringWriteIndex) + count - 1) % count);
}
