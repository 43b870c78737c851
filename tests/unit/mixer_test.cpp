// The mixer driven directly: hand-made samples, voices set up by hand, sums
// read back from the mix buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "player/builtin.h"
#include "player/records.h"
#include "player/sound/mixer.h"

namespace {

// 32.32 value of a number of samples (exact for the binary fractions used).
constexpr uint64_t Q(double samples) { return uint64_t(samples * 4294967296.0); }

// A Sample header followed by length + 3 values, as the loader lays it out,
// with the loader's loop normalisation and interpolation guard.
class TestSample {
 public:
  explicit TestSample(std::vector<int16_t> values, uint32_t loopStart = 0, uint32_t loopLength = 0,
                      uint8_t loopMode = 0)
      : storage_(new int16_t[sizeof(Sample) / 2 + values.size() + 3]()) {
    Sample* s = get();
    *s = Sample{};
    s->length = uint32_t(values.size());
    s->loopMode = loopMode;
    s->loopStart = loopMode == 0 ? 0 : loopStart;
    s->loopLength = loopMode == 0 ? s->length : loopLength;
    if (!values.empty()) std::memcpy(SampleData(s), values.data(), values.size() * 2);
    const uint32_t end = s->loopStart + s->loopLength;
    if (loopMode == 1) SampleData(s)[end] = SampleData(s)[s->loopStart];
    if (loopMode == 2 && end > 0) SampleData(s)[end] = SampleData(s)[end - 1];
  }
  Sample* get() { return reinterpret_cast<Sample*>(storage_.get()); }

 private:
  std::unique_ptr<int16_t[]> storage_;
};

std::vector<int16_t> Ramp(int count, int16_t slope) {  // value i = i x slope
  std::vector<int16_t> values(count);
  for (int i = 0; i < count; ++i) values[i] = int16_t(i * slope);
  return values;
}

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {playerState.sequencer.voices, playerState.sequencer.channels, playerState.sequencer.channelCount};
    playerState.sequencer.voices = voices_;
    playerState.sequencer.channels = &channel_;
    channel_.currentVoice = &voices_[0];
    playerState.sequencer.channelCount = 1;
    std::memset(playerState.mixBuffer, 0, sizeof playerState.mixBuffer);
  }
  void TearDown() override {
    playerState.sequencer.voices = saved_.voices;
    playerState.sequencer.channels = saved_.channels;
    playerState.sequencer.channelCount = saved_.channelCount;
  }

  // Voice 0 playing `sample` at a steady volume: current volumes 64 x target
  // and no ramp to run. Target 1 makes every sum the interpolated value.
  Voice& Play(Sample* sample, uint64_t position, uint64_t step, int32_t target = 1) {
    Voice& v = voices_[0];
    v = Voice{};
    v.sample = sample;
    SetPosition(v, position);
    v.stepInt = uint32_t(step >> 32);
    v.stepFrac = uint32_t(step);
    v.targetLeft = v.targetRight = target;
    v.currentLeft = v.currentRight = 64 * target;
    v.lastTargetLeft = v.lastTargetRight = uint16_t(target);
    return v;
  }
  static void SetPosition(Voice& v, uint64_t position) {
    v.positionInt = int32_t(uint32_t(position >> 32));
    v.positionFrac = uint32_t(position);
  }
  static uint64_t PositionOf(const Voice& v) { return uint64_t(uint32_t(v.positionInt)) << 32 | v.positionFrac; }
  static int32_t Left(int frame) { return MixSums()[2 * frame]; }
  static int32_t Right(int frame) { return MixSums()[2 * frame + 1]; }
  static int FramesWithSound(int frames) {
    int count = 0;
    for (int f = 0; f < frames; ++f) count += Left(f) != 0;
    return count;
  }

  Voice voices_[2] = {};
  Channel channel_ = {};  // plays voice 0
  struct {
    Voice* voices;
    Channel* channels;
    uint32_t channelCount;
  } saved_;
};

// Interpolated value (5 extra fraction bits) of a sample at a 32.32 position.
int32_t Interpolated(const Sample* s, uint64_t position) {
  const int16_t* pcm = SampleData(s) + (position >> 32);
  const int64_t delta = pcm[1] - pcm[0];
  return int32_t(pcm[0] * 32 + ((delta * (uint32_t(position) >> 1)) >> 26));
}

// A forward loop from 8 to 16 at step 1.5 from 5.25: the positions run up to
// 15.75 (interpolating towards the guard, a copy of value 8), wrap to 9.25
// and end the 12 frames at 15.25.
TEST_F(MixerTest, ForwardLoopPositionTrace) {
  TestSample sample(Ramp(20, 100), 8, 8, 1);
  Play(sample.get(), Q(5.25), Q(1.5));
  MixVoices(0, 12);
  const double trace[] = {5.25, 6.75, 8.25, 9.75, 11.25, 12.75, 14.25, 15.75, 9.25, 10.75, 12.25, 13.75};
  for (int f = 0; f < 12; ++f) {
    EXPECT_EQ(Left(f), Interpolated(sample.get(), Q(trace[f]))) << "frame " << f;
    EXPECT_EQ(Right(f), Left(f));
  }
  EXPECT_EQ(Left(7), 1500 * 32 - 700 * 24);  // 15.75: three quarters of the way to the guard, 800
  EXPECT_EQ(PositionOf(voices_[0]), Q(15.25));
  EXPECT_EQ(Left(12), 0);
}

// v = s0 x 32 + floor((s1 - s0) x (f >> 1) / 2^26), then H(v x volume):
// floor(q / 32) halved toward zero. Negative values and volumes show both
// roundings, on each side alone, with and without a ramp running.
TEST_F(MixerTest, InterpolationAndVolumeRounding) {
  struct Case {
    int16_t s0, s1;
    uint32_t fraction;
    int32_t left, right;  // current volumes
    int32_t sumLeft, sumRight;
  } cases[] = {
      {0, -1, 1u << 27, 64, 64, -1, -1},       // delta term -1: exact
      {0, -1, 1u << 26, 64, 64, -1, -1},       // -0.5 rounds down to -1
      {0, 1, 1u << 26, 64, 64, 0, 0},          // +0.5 rounds down to 0
      {0, -1, 1u << 31, 64, 64, -16, -16},     // half way
      {100, 200, 3u << 30, 64, 64, 5600, 5600},  // 3200 + 3200 x 0.75
      {-1, -1, 0, 1, 2, 0, -1},                // q = -32: -1 halved toward zero; q = -64
      {-3, -3, 0, 1, 1, -1, -1},               // q = -96: -3 halved toward zero
      {1, 1, 0, 1, 1, 0, 0},                   // q = 32
      {3, 3, 0, 1, 1, 1, 1},                   // q = 96
      {1, 1, 0, -1, -2, 0, -1},                // negative volumes: q = -32, -64
      {-3, -3, 0, -1, -1, 1, 1},               // q = 96
      {3, 3, 0, -1, -1, -1, -1},               // q = -96
      {-3, -3, 0, 1, -1, -1, 1},               // volumes of both signs
      {3, 3, 0, -1, 2, -1, 3},
      {-32768, -32768, 0, 127 * 64, 0, -32768 * 32 * 127, 0},
  };
  for (const Case& c : cases) {
    for (bool ramping : {true, false}) {
      TestSample sample({c.s0, c.s1, c.s1, c.s1}, 0, 3, 1);
      Voice& v = Play(sample.get(), c.fraction, Q(0.25));
      v.currentLeft = c.left;
      v.currentRight = c.right;
      if (ramping) {
        v.rampFrames = 1;  // a running ramp with no increments: volumes stay
      } else {
        // Targets whose ramp increment is 0: no ramp is set up.
        v.targetLeft = (c.left + 63) >> 6;
        v.targetRight = (c.right + 63) >> 6;
      }
      v.lastTargetLeft = uint16_t(v.targetLeft);
      v.lastTargetRight = uint16_t(v.targetRight);
      std::memset(playerState.mixBuffer, 0, sizeof playerState.mixBuffer);
      MixVoices(0, 1);
      EXPECT_EQ(v.rampFrames, 0);
      EXPECT_EQ(Left(0), c.sumLeft) << c.s0 << " " << c.s1 << " " << c.fraction << " " << c.left;
      EXPECT_EQ(Right(0), c.sumRight) << c.s0 << " " << c.s1 << " " << c.fraction << " " << c.right;
    }
  }
}

// Ramps: 64 frames from the current volumes to 64 x target, increments
// rounded toward minus infinity, so the end may fall short of the target.
TEST_F(MixerTest, RampEndValues) {
  struct Case {
    int32_t current, target;
    int32_t increment, end;
  } cases[] = {
      {0, 40, 40, 2560}, {0, 20, 20, 1280}, {100, 0, -2, -28}, {6400, 0, -100, 0}, {-28, 0, 0, -28}, {10, 5, 4, 266},
  };
  TestSample sample(std::vector<int16_t>(300, 1000), 0, 300, 1);
  for (const Case& c : cases) {
    Voice& v = Play(sample.get(), 0, Q(1.0), c.target);
    v.currentLeft = v.currentRight = c.current;
    MixVoices(0, 64);
    EXPECT_EQ(v.rampIncLeft, 0) << "increments end with the ramp";
    EXPECT_EQ(v.rampFrames, 0);
    EXPECT_EQ(v.currentLeft, c.end) << c.current << " to " << c.target;
    EXPECT_EQ(v.currentLeft, c.current + 64 * c.increment);
  }
}

// A ramp carries across calls; targets 40 right and 20 left from silence.
TEST_F(MixerTest, RampSpansCallsAndRestartsOnTargetChange) {
  TestSample sample(std::vector<int16_t>(300, 1000), 0, 300, 1);
  Voice& v = Play(sample.get(), 0, Q(1.0));
  v.targetRight = 40;
  v.targetLeft = 20;
  v.currentLeft = v.currentRight = 0;
  MixVoices(0, 30);
  EXPECT_EQ(v.rampFrames, 34);
  EXPECT_EQ(v.rampIncRight, 40);
  EXPECT_EQ(v.rampIncLeft, 20);
  EXPECT_EQ(v.currentRight, 30 * 40);
  EXPECT_EQ(v.currentLeft, 30 * 20);
  EXPECT_EQ(Right(29), 1000 * 32 * 29 * 40 / 64);  // frame 29 plays at 29 increments
  MixVoices(30, 34);
  EXPECT_EQ(v.currentRight, 2560);
  EXPECT_EQ(v.currentLeft, 1280);
  EXPECT_EQ(v.rampFrames, 0);

  // A change above the low 16 bits of a target goes unnoticed...
  v.targetLeft = 20;
  v.targetRight = 0;
  MixVoices(0, 10);
  ASSERT_EQ(v.rampFrames, 54);
  v.targetRight = 0x10000;
  MixVoices(0, 4);
  EXPECT_EQ(v.rampFrames, 50);
  EXPECT_EQ(v.rampIncRight, -40);
  // ...one in the low bits restarts a full ramp from where the volumes stand.
  v.targetRight = 10;
  MixVoices(0, 1);
  EXPECT_EQ(v.rampFrames, 63);
  EXPECT_EQ(v.rampIncRight, (640 - (2560 - 14 * 40)) >> 6);
}

// Stops and non-starts at the end of a sample without a loop.
TEST_F(MixerTest, EndsOfSamplesWithoutLoop) {
  struct Case {
    const char* name;
    int length;
    uint32_t loopStart, loopLength;
    uint8_t loopMode;
    double position;
    int framesMixed;
    bool stops;
  } cases[] = {
      {"plays to the end within the span", 50, 0, 0, 0, 40.0, 10, true},
      {"beyond the end: nothing, kept", 50, 0, 0, 0, 51.0, 0, false},
      {"on the end: stops at once", 50, 0, 0, 0, 50.0, 0, true},
      {"empty sample", 0, 0, 0, 0, 0.0, 0, true},
      {"loop mode 3 stops at its loop end", 40, 10, 20, 3, 25.0, 5, true},
  };
  for (const Case& c : cases) {
    TestSample sample(std::vector<int16_t>(c.length, 500), c.loopStart, c.loopLength, c.loopMode);
    Voice& v = Play(sample.get(), Q(c.position), Q(1.0));
    std::memset(playerState.mixBuffer, 0, sizeof playerState.mixBuffer);
    MixVoices(0, 10);
    EXPECT_EQ(FramesWithSound(12), c.framesMixed) << c.name;
    EXPECT_EQ(v.sample == nullptr, c.stops) << c.name;
    EXPECT_EQ(PositionOf(v), c.stops ? 0 : Q(c.position)) << c.name;
  }
}

TEST_F(MixerTest, ZeroStepPlaysAtFortyHertz) {
  TestSample sample(std::vector<int16_t>(10, 500), 0, 10, 1);
  Voice& v = Play(sample.get(), 0, 0);
  MixVoices(0, 4);
  EXPECT_EQ(v.stepFrac, 3579136u);
  EXPECT_EQ(v.stepInt, 0u);
  EXPECT_EQ(PositionOf(v), 4 * uint64_t(3579136));
}

// Loop crossings: forward wraps by whole values, ping-pong mirrors on the
// full 32.32 position, repeatedly when a step is longer than the loop.
TEST_F(MixerTest, LoopBoundaries) {
  struct Case {
    const char* name;
    uint32_t loopStart, loopLength;
    uint8_t loopMode;
    double position, step;
    uint8_t backward;
    int frames;
    double endPosition;
    uint8_t endBackward;
  } cases[] = {
      {"ping-pong turns at its end", 20, 30, 2, 49.75, 0.75, 0, 1, 49.5, 1},
      {"ping-pong from 0 turns at its start", 0, 10, 2, 0.5, 0.75, 1, 1, 0.25, 0},
      {"ping-pong, step of 2.5 loops", 10, 2, 2, 11.0, 5.0, 0, 1, 12.0, 1},
      {"ping-pong, step of 1.75 loops", 10, 2, 2, 11.0, 3.5, 0, 1, 10.5, 0},
      {"ping-pong, 500 loops forward", 10, 2, 2, 11.25, 1000.5, 0, 1, 11.75, 0},
      {"ping-pong, 500 loops backward", 10, 2, 2, 11.25, 1001.5, 0, 1, 11.25, 1},
      {"ping-pong, 500 round trips back", 10, 2, 2, 10.5, 1000.5, 1, 1, 10.0, 1},
      {"ping-pong, then mixing on", 10, 2, 2, 10.5, 1000.5, 1, 2, 10.0 + 1000.5 - 1000.0, 0},
      {"forward loop of 5, step 7.25", 10, 5, 1, 12.0, 7.25, 0, 1, 14.25, 0},
      {"forward loop of 5, two steps", 10, 5, 1, 12.0, 7.25, 0, 2, 11.5, 0},
      {"forward loop of 5, three steps", 10, 5, 1, 12.0, 7.25, 0, 3, 13.75, 0},
      {"forward loop entered past its end plays to the sample end", 10, 5, 1, 59.5, 1.0, 0, 1, 10.5, 0},
  };
  for (const Case& c : cases) {
    TestSample sample(Ramp(60, 10), c.loopStart, c.loopLength, c.loopMode);
    Voice& v = Play(sample.get(), Q(c.position), Q(c.step));
    v.backward = c.backward;
    MixVoices(0, c.frames);
    EXPECT_EQ(PositionOf(v), Q(c.endPosition)) << c.name;
    EXPECT_EQ(v.backward, c.endBackward) << c.name;
    EXPECT_NE(v.sample, nullptr) << c.name;
  }
}

// Steps so large that every frame crosses the loop many times over: the
// whole-value wrap keeps working where the integer position exceeds 32 bits.
TEST_F(MixerTest, HugeStepsWrapForwardLoops) {
  TestSample sample(Ramp(30, 10), 10, 7, 1);
  Voice& v = Play(sample.get(), Q(12.0), uint64_t(0xFFFFFFFF) << 32);
  const int expected[] = {15, 11, 14};  // 10 + (position + 2^32 - 1 - 17) mod 7
  for (int expectedInt : expected) {
    MixVoices(0, 1);
    EXPECT_EQ(v.positionInt, expectedInt);
    EXPECT_EQ(v.positionFrac, 0u);
  }
}

// Steps of 32 samples or more lose their top bits in a 27-fraction-bit count
// held in 32 bits; here they play exactly the frames before the end.
TEST_F(MixerTest, StepsOfThirtyTwoSamplesAndMore) {
  for (uint32_t stepInt : {32u, 40u, 99u, 100u, 0x10000u, 0xFFFFFFFFu}) {
    TestSample sample(std::vector<int16_t>(100, 500));
    Play(sample.get(), 0, uint64_t(stepInt) << 32);
    std::memset(playerState.mixBuffer, 0, sizeof playerState.mixBuffer);
    MixVoices(0, 20);
    EXPECT_EQ(FramesWithSound(20), int((99 + uint64_t(stepInt)) / stepInt)) << stepInt;
    EXPECT_EQ(voices_[0].sample, nullptr);
  }
}

// More than 2^32 frames to the end (a 1 Hz step, 2^32 + 500 steps from the
// end): a count kept in 32 bits would end the sample after 500 frames.
TEST_F(MixerTest, DistancesOfMoreThanTwoToTheThirtyTwoSteps) {
  TestSample sample(std::vector<int16_t>(89479, 500));
  const uint64_t step = 89478;  // 1 Hz
  const uint64_t distance = ((uint64_t(1) << 32) + 500) * step;
  Voice& v = Play(sample.get(), (uint64_t(89479) << 32) - distance, step);
  MixVoices(0, 1024);
  EXPECT_EQ(FramesWithSound(1024), 1024);
  EXPECT_NE(v.sample, nullptr);
}

// The frame count taken from distance and step each shortened by 5 bits can
// come out too long: with a step of 63 units, 2016 units before the end it
// is 63 frames where 32 reach the end. No frame may lie beyond it.
TEST_F(MixerTest, ShortenedCountNeverRunsPastTheBoundary) {
  const uint64_t step = 63;
  const uint64_t start = Q(2.0) - 32 * step;
  {
    TestSample sample({1000, 1000}, 0, 2, 1);
    Voice& v = Play(sample.get(), start, step);
    MixVoices(0, 40);
    // The loop end is reached after exactly 32 frames, restarting at 0.
    EXPECT_EQ(PositionOf(v), 8 * step);
    MixVoices(0, 1024);
    EXPECT_NE(v.sample, nullptr);
    EXPECT_LT(PositionOf(v), Q(2.0));
  }
  {
    TestSample sample({1000, 1000});
    Voice& v = Play(sample.get(), start, step);
    MixVoices(0, 31);
    EXPECT_NE(v.sample, nullptr);
    MixVoices(31, 1);  // the 32nd frame is the last before the end
    EXPECT_EQ(v.sample, nullptr);
  }
}

// A loop end where the voice stops (loop mode 3), a few units either side of
// the span's last frame: with a step of 64 units, 64 x 20 + r units before
// the end, the shortened count is 20 for r below 32 (the end then counts as
// reached after the span's 20 frames) and 21 from r = 32 on, as is the exact
// count for any r above 0. A span may be taken as ending before the boundary
// only where both counts exceed it.
TEST_F(MixerTest, EndJustBeyondOrAtTheSpansEnd) {
  struct Case {
    uint64_t unitsPastTwentySteps;
    uint32_t spanFrames;
    bool stops;
  } cases[] = {
      {0, 20, true},  {1, 20, true},   {31, 20, true},  {32, 20, false},
      {63, 20, false}, {0, 19, false}, {1, 19, false},
  };
  const uint64_t step = 64;
  for (const Case& c : cases) {
    TestSample sample({1000, 1000, 1000, 1000}, 0, 2, 3);  // stops at 2, with real values beyond
    const uint64_t start = Q(2.0) - (20 * step + c.unitsPastTwentySteps);
    Voice& v = Play(sample.get(), start, step);
    std::memset(playerState.mixBuffer, 0, sizeof playerState.mixBuffer);
    MixVoices(0, c.spanFrames);
    EXPECT_EQ(FramesWithSound(24), int(c.spanFrames)) << c.unitsPastTwentySteps << "/" << c.spanFrames;
    EXPECT_EQ(v.sample == nullptr, c.stops) << c.unitsPastTwentySteps << "/" << c.spanFrames;
    if (!c.stops) {
      EXPECT_EQ(PositionOf(v), start + c.spanFrames * step) << c.unitsPastTwentySteps;
    }
  }
}

// Moving backward, a count one too short would mirror the position at the
// loop start from just above it to just below, reading before value 0. The
// backward piece is counted exactly and the mirror lands inside the loop.
TEST_F(MixerTest, BackwardPieceNeverMirrorsBelowLoopStart) {
  struct Case {
    uint64_t position, step, end;
  } cases[] = {
      {95, 64, 33},  // shortened count 1 of 2: mirroring after it would give -31
      {10, 64, 54},  // shortened count 0 of 1
  };
  for (const Case& c : cases) {
    TestSample sample({1000, 2000, 3000, 4000}, 0, 4, 2);
    Voice& v = Play(sample.get(), c.position, c.step);
    v.backward = 1;
    std::memset(playerState.mixBuffer, 0, sizeof playerState.mixBuffer);
    const uint64_t frames = (c.position + c.end) / c.step;
    MixVoices(0, uint32_t(frames));
    EXPECT_EQ(PositionOf(v), c.end);
    EXPECT_EQ(v.backward, 0);
    EXPECT_EQ(Left(0), 1000 * 32);
  }
}

// A forward loop of one value entered less than 32 units before its end: the
// wrap would hand back the same position for ever; the frame is mixed first.
TEST_F(MixerTest, SingleValueLoopEnteredAHairBeforeItsEnd) {
  TestSample sample({0, 0, 0, 0, 0, 700, 0}, 5, 1, 1);
  Voice& v = Play(sample.get(), Q(6.0) - 10, Q(1.0));
  MixVoices(0, 16);
  EXPECT_EQ(FramesWithSound(16), 16);
  EXPECT_EQ(Left(15), 700 * 32);
  EXPECT_EQ(PositionOf(v), Q(6.0) - 10);
}

// Steady volumes frame by frame against the rounding rule, in both directions
// and with fractional steps (carries into and borrows from the integer part),
// on values with full-range jumps: silent voices add nothing yet move on,
// whole target units (multiples of 64) and other volumes give
// H(v x volume), and loud ones wrap the 32-bit sums.
TEST_F(MixerTest, SteadyVolumesInEitherDirection) {
  std::vector<int16_t> values(400);
  for (size_t i = 0; i < values.size(); ++i) values[i] = int16_t(i * 7919 % 65536 - 32768);
  TestSample sample(values, 0, 400, 2);
  struct Case {
    int32_t left, right;  // current volumes
  } cases[] = {
      {0, 0}, {64 * 3, 64 * 127}, {-64 * 5, 64}, {64 * 100000, -64 * 77777}, {64 * 3 + 1, 64 * 2 - 7},
  };
  const auto scaled = [](int64_t q) { return int32_t(uint32_t((q + (q < 0 ? 32 : 0)) >> 6)); };
  const uint64_t step = Q(1.37);
  constexpr int frames = 60;
  for (const Case& c : cases) {
    for (bool backward : {false, true}) {
      const uint64_t start = backward ? Q(300.7) : Q(100.3);
      Voice& v = Play(sample.get(), start, step);
      v.backward = backward;
      v.currentLeft = c.left;
      v.currentRight = c.right;
      // Targets whose ramp increment is 0: no ramp is set up.
      v.targetLeft = (c.left + 63) >> 6;
      v.targetRight = (c.right + 63) >> 6;
      v.lastTargetLeft = uint16_t(v.targetLeft);
      v.lastTargetRight = uint16_t(v.targetRight);
      std::memset(playerState.mixBuffer, 0, sizeof playerState.mixBuffer);
      MixVoices(0, frames);
      for (int f = 0; f < frames; ++f) {
        const uint64_t position = backward ? start - f * step : start + f * step;
        const int64_t value = Interpolated(sample.get(), position);
        ASSERT_EQ(Left(f), scaled(value * c.left)) << c.left << (backward ? " backward" : "") << " frame " << f;
        ASSERT_EQ(Right(f), scaled(value * c.right)) << c.right << (backward ? " backward" : "") << " frame " << f;
      }
      EXPECT_EQ(PositionOf(v), backward ? start - frames * step : start + frames * step);
      EXPECT_EQ(v.currentLeft, c.left);
      EXPECT_EQ(v.currentRight, c.right);
    }
  }
}

// Every sounding voice of every channel adds into the span; free ones do not.
TEST_F(MixerTest, AllVoicesAddIntoTheSpan) {
  TestSample sample(std::vector<int16_t>(100, 100), 0, 100, 1);
  Voice pair[4] = {};
  playerState.sequencer.voices = pair;
  playerState.sequencer.channelCount = 2;
  for (int i : {0, 1, 3}) {
    pair[i].sample = sample.get();
    pair[i].stepInt = 1;
    pair[i].targetLeft = pair[i].targetRight = 1;
    pair[i].currentLeft = pair[i].currentRight = 64;
    pair[i].lastTargetLeft = pair[i].lastTargetRight = 1;
  }
  MixVoices(100, 5);
  EXPECT_EQ(Left(99), 0);
  EXPECT_EQ(Left(100), 3 * 3200);
  EXPECT_EQ(Right(104), 3 * 3200);
  EXPECT_EQ(Left(105), 0);
  EXPECT_EQ(pair[3].positionInt, 5);
  EXPECT_EQ(pair[2].positionInt, 0);
}

}  // namespace

// The fields of two voices that differ, by name; empty when they agree.
std::string VoiceDifferences(const Voice& a, const Voice& b) {
  std::string differences;
#define COMPARE_FIELD(field) \
  if (a.field != b.field) differences += std::string(" " #field);
  COMPARE_FIELD(voiceVolume) COMPARE_FIELD(scaledVolume) COMPARE_FIELD(voicePanning) COMPARE_FIELD(startOffset)
  COMPARE_FIELD(targetRight) COMPARE_FIELD(targetLeft) COMPARE_FIELD(positionInt) COMPARE_FIELD(stepFrac)
  COMPARE_FIELD(stepInt) COMPARE_FIELD(lastTargetRight) COMPARE_FIELD(lastTargetLeft) COMPARE_FIELD(rampIncRight)
  COMPARE_FIELD(rampIncLeft) COMPARE_FIELD(sample) COMPARE_FIELD(positionFrac) COMPARE_FIELD(currentRight)
  COMPARE_FIELD(currentLeft) COMPARE_FIELD(rampFrames) COMPARE_FIELD(backward) COMPARE_FIELD(muted)
  COMPARE_FIELD(blockEnd) COMPARE_FIELD(nextSample)
#undef COMPARE_FIELD
  return differences;
}

// A step drawn from every size the mixer meets: 0, below its 32 units, a
// fraction, about one value, more than a short loop, more than 2^32 values.
uint64_t RandomStep(std::mt19937_64& random) {
  switch (random() % 7) {
    case 0: return 0;
    case 1: return random() % 40;
    case 2: return random() % Q(1.0);
    case 3: return Q(0.9) + random() % Q(0.2);
    case 4: return random() % Q(40.0);
    case 5: return random();
    default: return Q(1.0) << (random() % 8);
  }
}

// AdvanceVoices leaves a voice exactly as MixVoices does over the spans of a
// run between two ticks (to the next buffer, whole buffers, the rest),
// through loops both ways, ends, zero and huge steps, ramps begun, in
// progress, ended and restarted, and muted voices, over runs of every length.
TEST_F(MixerTest, AdvancingLeavesVoicesAsMixingDoes) {
  std::mt19937_64 random(77);
  for (int trial = 0; trial < 4000; ++trial) {
    const int length = int(random() % 120);
    const uint8_t loopMode = uint8_t(random() % 4);
    const uint32_t loopStart = length ? uint32_t(random() % length) : 0;
    const uint32_t loopLength = length ? 1 + uint32_t(random() % (length - loopStart)) : 0;
    std::vector<int16_t> values(length);
    for (int16_t& value : values) value = int16_t(random());
    TestSample sample(values, loopStart, loopLength, length ? loopMode : 0);
    const Sample& s = *sample.get();
    Voice start = Play(sample.get(), 0, random() % 3 ? RandomStep(random) : random() % Q(0.01), int32_t(random() % 129));
    start.backward = s.loopMode == 2 && random() % 2;
    const uint32_t low = start.backward ? s.loopStart : 0;
    const uint32_t high = start.backward ? s.loopStart + s.loopLength : s.length + (random() % 8 == 0 ? 2 : 0);
    SetPosition(start, (uint64_t(low + random() % (high - low + 1)) << 32 | uint32_t(random())) &
                           (high == low ? ~uint64_t(0) << 32 : ~uint64_t(0)));
    start.currentLeft = int32_t(random() % 8193);
    start.currentRight = random() % 2 ? start.currentLeft : int32_t(random() % 8193) & ~63;
    start.targetLeft = int32_t(random() % 129);
    start.muted = random() % 6 == 0;  // a muted voice's targets are 0 (its ramp may not have ended)
    if (start.muted) start.targetLeft = start.targetRight = 0;
    if (random() % 3 == 0) {  // a ramp under way
      start.rampFrames = uint16_t(1 + random() % 64);
      start.rampIncLeft = int32_t(random() % 257) - 128;
      start.rampIncRight = int32_t(random() % 257) - 128;
      start.lastTargetLeft = uint16_t(start.targetLeft);
      start.lastTargetRight = uint16_t(start.targetRight);
    }
    Voice mixed = start, advanced = start;
    uint32_t bufferFrame = uint32_t(random() % BUFFER_FRAMES);  // where in its buffer the run begins
    // Ramps and ticks as at 48000 Hz, and as at 8000 and 192000 Hz (ticks up
    // to 15,000 frames).
    constexpr uint32_t rampLengths[] = {64, 64, 11, 256};
    const uint32_t rampFrames = rampLengths[random() % 4];
    for (int run = 0; run < 6 && mixed.sample; ++run) {
      const uint32_t frames = 1 + uint32_t(random() % (random() % 2 ? (random() % 4 ? 4000 : 15000) : 70));
      const uint32_t firstSpan = BUFFER_FRAMES - bufferFrame;
      voices_[0] = mixed;
      for (uint32_t done = 0; done < frames;) {
        const uint32_t span = std::min(frames - done, BUFFER_FRAMES - bufferFrame);
        MixVoices(voices_, 2, MixSums(), bufferFrame, span, rampFrames);
        done += span;
        bufferFrame = (bufferFrame + span) % BUFFER_FRAMES;
      }
      mixed = voices_[0];
      voices_[0] = advanced;
      AdvanceVoices(voices_, &channel_, 1, frames, firstSpan, rampFrames, playerState.requests.stopRequest);
      advanced = voices_[0];
      ASSERT_EQ(VoiceDifferences(mixed, advanced), "")
          << "trial " << trial << ", run " << run << ": length " << length << ", loop " << int(s.loopMode) << " "
          << s.loopStart << "+" << s.loopLength;
      if (random() % 4 == 0 && !mixed.muted) mixed.targetRight = advanced.targetRight = int32_t(random() % 129);  // a new ramp
    }
  }
}

// AdvanceVoices writes no sum.
TEST_F(MixerTest, AdvancingLeavesTheSumsAlone) {
  TestSample sample(Ramp(100, 50), 10, 80, 2);
  Play(sample.get(), Q(3.5), Q(1.75), 100);
  std::memset(playerState.mixBuffer, 0x5A, sizeof playerState.mixBuffer);
  AdvanceVoices(3000, 1024);
  for (uint8_t byte : playerState.mixBuffer) ASSERT_EQ(byte, 0x5A);
  EXPECT_NE(PositionOf(voices_[0]), Q(3.5));
}

// The partner of the voice a channel plays stays where it is only while
// nothing of it can be heard: the smallest volume, target or ramp left moves
// it as mixing does.
TEST_F(MixerTest, AdvancingLeavesOnlyASilentPartnerAlone) {
  TestSample sample(Ramp(100, 50), 10, 80, 1);
  struct Case {
    const char* name;
    int32_t currentLeft, targetRight, rampIncLeft;
    bool moves;
  };
  for (const Case& c : {Case{"silent", 0, 0, 0, false}, Case{"volume left", -1, 0, 0, true},
                        Case{"target left", 0, 1, 0, true}, Case{"ramp left", 0, 0, 1, true}}) {
    SCOPED_TRACE(c.name);
    Play(sample.get(), Q(3.5), Q(1.75), 100);
    voices_[1] = voices_[0];
    voices_[1].currentLeft = c.currentLeft;
    voices_[1].currentRight = 0;
    voices_[1].targetLeft = 0;
    voices_[1].targetRight = c.targetRight;
    voices_[1].rampIncLeft = c.rampIncLeft;
    voices_[1].rampFrames = c.rampIncLeft ? 10 : 0;
    AdvanceVoices(500, 200);
    EXPECT_EQ(PositionOf(voices_[1]) != Q(3.5), c.moves);
    EXPECT_NE(PositionOf(voices_[0]), Q(3.5));
  }
}

// Every steady loop gives the one-frame loop's sums and voice, bit for bit:
// random sums to add into, full-scale and extreme values, whole-unit volumes
// up to far beyond any target (the products wrap like the sums), steps from
// a hair to many loop lengths, both directions, spans of every length and
// start, so every group of four, pair and odd frame is met.
TEST_F(MixerTest, VectorLoopsMatchTheScalarLoop) {
  std::mt19937_64 random(1914);
  std::vector<int32_t> startSums(2 * BUFFER_FRAMES);
  for (int trial = 0; trial < 3000; ++trial) {
    const int length = 1 + int(random() % 3000);
    const uint8_t loopMode = uint8_t(random() % 3);
    const uint32_t loopStart = uint32_t(random() % length);
    const uint32_t loopLength = 1 + uint32_t(random() % (length - loopStart));
    std::vector<int16_t> values(length);
    for (int16_t& value : values) value = random() % 4 ? int16_t(random()) : int16_t(random() % 2 ? 32767 : -32768);
    TestSample sample(values, loopStart, loopLength, loopMode);
    const Sample& s = *sample.get();
    const int32_t volumes[] = {0, 64, 64 * 128, -64 * 128, 64 * 33554431, int32_t(random()) & ~63};
    Voice start = Play(sample.get(), 0, RandomStep(random), 1);
    start.currentLeft = volumes[random() % 6];
    start.currentRight = volumes[random() % 6];
    start.targetLeft = start.currentLeft >> 6;  // no ramp: the increments are 0
    start.targetRight = start.currentRight >> 6;
    start.lastTargetLeft = uint16_t(start.targetLeft);
    start.lastTargetRight = uint16_t(start.targetRight);
    start.backward = s.loopMode == 2 && random() % 2;
    const uint32_t low = start.backward ? s.loopStart : 0;
    const uint32_t high = start.backward ? s.loopStart + s.loopLength : s.length;
    SetPosition(start, uint64_t(low + random() % (high - low)) << 32 | uint32_t(random()));
    const uint32_t spanStart = uint32_t(random() % 1024);
    const uint32_t frames = 1 + uint32_t(random() % (1024 - spanStart));
    for (int32_t& sum : startSums) sum = int32_t(random());
    std::vector<int32_t> sums[3];
    Voice ends[3];
    const MixLoops widths[] = {MixLoops::scalar, MixLoops::pairs, MixLoops::widest};
    for (int w = 0; w < 3; ++w) {
      voices_[0] = start;
      std::memcpy(MixSums(), startSums.data(), startSums.size() * sizeof(int32_t));
      MixVoices(spanStart, frames, widths[w]);
      sums[w].assign(MixSums(), MixSums() + 2 * BUFFER_FRAMES);
      ends[w] = voices_[0];
    }
    for (int w = 1; w < 3; ++w) {
      ASSERT_EQ(VoiceDifferences(ends[0], ends[w]), "") << "trial " << trial << ", width " << w;
      ASSERT_EQ(sums[0], sums[w]) << "trial " << trial << ", width " << w << ": step " << start.stepInt << "."
                                  << start.stepFrac << ", " << frames << " frames from " << spanStart;
    }
  }
}
