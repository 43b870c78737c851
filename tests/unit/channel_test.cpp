// The channel update and the envelope step driven directly on hand-set
// channels, voices and instruments.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "player/builtin.h"
#include "player/records.h"
#include "player/sequencer/channel.h"
#include "player/sound/mixer.h"

namespace {

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {playerState.sequencer.voices, playerState.sequencer.channels, playerState.sequencer.channelCount,
              playerState.sequencer.globalVolume, playerState.song.header.linearPeriods};
    playerState.sequencer.voices = voices_;
    playerState.sequencer.channels = &channel_;
    playerState.sequencer.channelCount = 1;
    playerState.sequencer.globalVolume = 64;
    playerState.song.header.linearPeriods = 1;
    channel_.currentVoice = &voices_[0];
    channel_.envelopeVolume = 64;
    channel_.envelopePanning = 32 * 256;
    channel_.fadeoutVolume = 65536;
  }
  void TearDown() override {
    playerState.sequencer.voices = saved_.voices;
    playerState.sequencer.channels = saved_.channels;
    playerState.sequencer.channelCount = saved_.channelCount;
    playerState.sequencer.globalVolume = saved_.globalVolume;
    playerState.song.header.linearPeriods = saved_.linearPeriods;
  }
  void Update(uint8_t flags, const Instrument* instrument = nullptr, const Sample* sample = nullptr) {
    channel_.updateFlags = flags;
    channel_.periodDelta = 0;
    UpdateChannel(&channel_, sample, instrument ? instrument : &instrument_);
  }

  Channel channel_ = {};
  Voice voices_[2] = {};
  Instrument instrument_ = {};
  struct {
    Voice* voices;
    Channel* channels;
    uint32_t channelCount;
    int32_t globalVolume;
    uint8_t linearPeriods;
  } saved_;
};

// The auto-vibrato waveforms, seen as the period delta at depth 64 (which
// adds the wave value itself) and at depth 15, rounding down; the phase
// advances before it is read, and a depth of 0 gives none.
TEST_F(ChannelTest, AutoVibratoWaveforms) {
  struct Case {
    uint8_t type, depth;
    int32_t phase, delta;
  } cases[] = {
      {0, 64, 0, 0},     {0, 64, 16, -24},  {0, 64, 32, -45},  {0, 64, 48, -59},   {0, 64, 64, -64},
      {0, 64, 96, -45},  {0, 64, 128, 0},   {0, 64, 160, 45},  {0, 64, 192, 64},   {0, 64, 224, 45},
      {1, 64, 127, -64}, {1, 64, 128, 64},  {2, 64, 0, 0},     {2, 64, 1, 0},      {2, 64, 2, 1},
      {2, 64, 127, 63},  {2, 64, 128, -64}, {2, 64, 255, -1},  {3, 64, 0, 0},      {3, 64, 1, 0},
      {3, 64, 2, -1},    {3, 64, 128, -64}, {3, 64, 129, -64}, {3, 64, 255, 1},    {7, 64, 129, -64},
      {0, 15, 64, -15},  {0, 15, 192, 15},  {0, 15, 16, -6},   {0, 0, 64, 0},
  };
  for (const Case& c : cases) {
    instrument_.autoVibratoType = c.type;
    instrument_.autoVibratoDepth = c.depth;
    instrument_.autoVibratoRate = 200;
    channel_.autoVibratoStarted = 0;  // as after an instrument reset
    channel_.autoVibratoPosition = (c.phase + 56) % 256;
    Update(0, &instrument_);
    EXPECT_EQ(channel_.periodDelta, c.delta) << "type " << int(c.type) << " phase " << c.phase;
    if (c.depth) {
      EXPECT_EQ(channel_.autoVibratoPosition, c.phase);
    }
    EXPECT_TRUE(channel_.updateFlags & CHANGE_PITCH);
  }
}

// The depth grows by (depth x 256) / sweep a tick (8.8, truncated) and is
// full once its whole part would pass the depth; a release stops the growth,
// and one made while it grew leaves the growth step alone as the depth.
TEST_F(ChannelTest, AutoVibratoSweep) {
  struct Case {
    uint8_t sweep;
    int releaseTick;  // -1 never
    std::vector<int32_t> deltas;
  } cases[] = {
      {4, -1, {2, 4, 6, 8, 8, 8}},
      {3, -1, {2, 5, 7, 8, 8}},
      {4, 2, {2, 4, 2, 2, 2}},
      {4, 5, {2, 4, 6, 8, 8, 8, 8}},
      {0, -1, {8, 8}},
  };
  for (const Case& c : cases) {
    instrument_.autoVibratoType = 1;  // square: +64 from phase 128
    instrument_.autoVibratoDepth = 8;
    instrument_.autoVibratoSweep = c.sweep;
    instrument_.autoVibratoRate = 0;
    channel_.autoVibratoStarted = 0;
    channel_.autoVibratoPosition = 128;
    channel_.keyOff = 0;
    std::vector<int32_t> deltas;
    for (size_t tick = 0; tick < c.deltas.size(); ++tick) {
      if (int(tick) == c.releaseTick) channel_.keyOff = 1;
      Update(0, &instrument_);
      deltas.push_back(channel_.periodDelta);
    }
    EXPECT_EQ(deltas, c.deltas) << "sweep " << int(c.sweep) << " release " << c.releaseTick;
  }
}

// Volume and panning stages: the voice volume, the square-root pan law (full
// volume gives 128 on one side, 91 on each at the centre, and a sixteenth
// leaks to the left at panning 255) and the clamps.
TEST_F(ChannelTest, VolumeAndPanningTargets) {
  struct Case {
    const char* name;
    uint8_t flags;
    int32_t volume, volumeDelta, envelopeVolume, globalVolume, fadeout, panning, envelopePanning;
    uint8_t muted;
    int32_t storedVolume, voiceVolume, scaledVolume, voicePanning, right, left;
  } cases[] = {
      {"full volume, centre", CHANGE_VOLUME, 64, 0, 64, 64, 65536, 0, 32, 0, 64, 127, 8160, 128, 91, 91},
      {"volume 70 clamps to 64", CHANGE_VOLUME, 70, 0, 64, 64, 65536, 0, 32, 0, 64, 127, 8160, 128, 91, 91},
      {"volume -3 clamps to 0", CHANGE_VOLUME, -3, 0, 64, 64, 65536, 0, 32, 0, 0, 0, 0, 128, 0, 0},
      {"tremolo below 0 is silence", CHANGE_VOLUME, 10, -30, 64, 64, 65536, 0, 32, 0, 10, 0, 0, 128, 0, 0},
      {"tremolo above 64 stays 64", CHANGE_VOLUME, 60, 30, 64, 64, 65536, 0, 32, 0, 60, 127, 8160, 128, 91, 91},
      {"tremor off phase is silence", CHANGE_VOLUME, 64, 0, 64, 64, 65536, 0, 32, 1, 64, 0, 0, 128, 0, 0},
      {"volume 1 is still heard", CHANGE_VOLUME, 1, 0, 64, 64, 65536, 0, 32, 0, 1, 1, 127, 128, 1, 1},
      {"half fade-out, half global", CHANGE_VOLUME, 64, 0, 64, 32, 32768, 0, 32, 0, 64, 31, 2040, 128, 23, 23},
      {"envelope 0 pans hard left", CHANGE_VOLUME | CHANGE_PANNING, 64, 0, 64, 64, 65536, 128, 0, 0, 64, 127, 8160, 0, 0, 128},
      // The swing of 128 read as a signed byte is -128: the sum wraps to the left.
      {"envelope 64 at the centre wraps", CHANGE_VOLUME | CHANGE_PANNING, 64, 0, 64, 64, 65536, 128, 64 * 256, 0, 64, 127, 8160, 0, 0, 128},
      {"envelope 63 at the centre pans right", CHANGE_PANNING, 64, 0, 64, 64, 65536, 128, 63 * 256, 0, 64, 100, 6400, 252, 100, 13},
      {"panning 20, envelope 0: to the side", CHANGE_PANNING, 64, 0, 64, 64, 65536, 20, 0, 0, 64, 100, 6400, 0, 0, 100},
      {"panning 170, envelope 40", CHANGE_PANNING, 64, 0, 64, 64, 65536, 170, 40 * 256, 0, 64, 100, 6400, 191, 87, 51},
      {"panning 160, envelope 40.5", CHANGE_PANNING, 64, 0, 64, 64, 65536, 160, 40 * 256 + 128, 0, 64, 100, 6400, 185, 85, 53},
      {"panning alone keeps the volume", CHANGE_PANNING, 0, 0, 0, 0, 0, 255, 32 * 256, 0, 0, 100, 6400, 255, 100, 6},
  };
  for (const Case& c : cases) {
    Voice& voice = voices_[0];
    voice.voiceVolume = 100;  // what an earlier volume stage left
    voice.scaledVolume = 6400;
    voice.voicePanning = 128;
    channel_.volume = c.volume;
    channel_.volumeDelta = c.volumeDelta;
    channel_.envelopeVolume = c.envelopeVolume;
    channel_.fadeoutVolume = c.fadeout;
    channel_.panning = c.panning;
    channel_.envelopePanning = c.envelopePanning;
    channel_.tremorMuted = c.muted;
    playerState.sequencer.globalVolume = c.globalVolume;
    Update(c.flags);
    EXPECT_EQ(channel_.volume, c.storedVolume) << c.name;
    EXPECT_EQ(voice.voiceVolume, c.voiceVolume) << c.name;
    EXPECT_EQ(voice.scaledVolume, c.scaledVolume) << c.name;
    EXPECT_EQ(voice.voicePanning, c.voicePanning) << c.name;
    EXPECT_EQ(voice.targetRight, c.right) << c.name;
    EXPECT_EQ(voice.targetLeft, c.left) << c.name;
  }
}

// The step of both tables in 16.16, widened to 32.32: the linear table's
// octave steps round(2^24 x 2^(r / 768)) times round(2^24 x 8363 / 48000),
// shifted down by octave, both shifts rounding down; the Amiga table's
// 19548100 / period. The period heard is taken modulo 65536, and 0 is still.
TEST_F(ChannelTest, PitchStage) {
  struct Case {
    bool linear;
    int32_t period, periodDelta;
    uint32_t step;
  } cases[] = {
      {true, 4608, 0, 11418},        {false, 1712, 0, 11418},     {true, 3840, 0, 22836},
      {true, 4608, 64, 10777},       {false, 1712, 64, 11006},    {true, 9216, 0, 178},
      {true, 0, 0, 0},               {false, 0, 0, 0},            {false, 1, 0, 19548100},
      {true, 65536 + 4608, 0, 11418}, {true, 4608, -65536, 11418}, {false, 1712, -65536, 11418},
      {true, 64, 0, 689755},        {true, 9217, 0, 0},
  };
  for (const Case& c : cases) {
    playerState.song.header.linearPeriods = c.linear ? 1 : 0;
    channel_.period = c.period;
    channel_.updateFlags = CHANGE_PITCH;
    channel_.periodDelta = c.periodDelta;
    UpdateChannel(&channel_, nullptr, &instrument_);
    const Voice& voice = voices_[0];
    EXPECT_EQ(voice.stepInt, c.step >> 16) << c.period << (c.linear ? " linear" : " amiga");
    EXPECT_EQ(voice.stepFrac, c.step << 16) << c.period << (c.linear ? " linear" : " amiga");
  }
  // Every linear period against the octave steps worked out in long double.
  for (uint32_t period = 1; period < 65536; ++period) {
    const uint32_t i = (9216 - period) & 0xFFFF;
    const auto octaveStep = uint64_t(std::llround(std::ldexp(std::exp2(static_cast<long double>(i % 768) / 768), 24)));
    const uint32_t expected = uint32_t((octaveStep * 2923080) >> 24) >> ((14 - i / 768) & 31);
    ASSERT_EQ(StepOfPeriod(period, true), expected) << period;
  }
}

// A note start on a sounding voice hands the old note to fade out in place
// and starts the new one in the partner; on a free voice it stays there.
TEST_F(ChannelTest, NoteStartAndHandOver) {
  Sample first = {}, second = {};
  Voice& a = voices_[0];
  Voice& b = voices_[1];
  a.startOffset = 300;
  channel_.volume = 64;
  channel_.period = 4608;
  Update(TRIGGER_NOTE | CHANGE_VOLUME | CHANGE_PITCH, nullptr, &first);
  ASSERT_EQ(channel_.currentVoice, &a);
  EXPECT_EQ(a.sample, &first);
  EXPECT_EQ(a.positionInt, 300);
  EXPECT_EQ(a.startOffset, 0u);
  EXPECT_EQ(a.voiceVolume, 127);
  a.positionInt = 1234;
  a.positionFrac = 55;
  a.currentLeft = a.currentRight = 4000;
  a.rampFrames = 20;
  a.startOffset = 700;  // pending sample offset for the next note

  Update(TRIGGER_NOTE | CHANGE_VOLUME | CHANGE_PITCH, nullptr, &second);
  EXPECT_EQ(channel_.currentVoice, &b);
  EXPECT_EQ(b.sample, &second);
  EXPECT_EQ(b.positionInt, 700);
  EXPECT_EQ(b.positionFrac, 0u);
  EXPECT_EQ(b.currentLeft, 0);
  EXPECT_EQ(b.currentRight, 0);
  EXPECT_EQ(b.rampFrames, 0);
  EXPECT_EQ(b.voiceVolume, 127);
  EXPECT_EQ(b.stepFrac, a.stepFrac);
  // The old note keeps playing where it was, towards silence.
  EXPECT_EQ(a.sample, &first);
  EXPECT_EQ(a.positionInt, 1234);
  EXPECT_EQ(a.positionFrac, 55u);
  EXPECT_EQ(a.currentLeft, 4000);
  EXPECT_EQ(a.rampFrames, 20);
  EXPECT_EQ(a.voiceVolume, 0);
  EXPECT_EQ(a.targetLeft, 0);
  EXPECT_EQ(a.targetRight, 0);

  // A note of the empty sample still hands over; the mixer stops it at once.
  Update(TRIGGER_NOTE, nullptr, &playerState.song.emptySample);
  EXPECT_EQ(channel_.currentVoice, &a);
  EXPECT_EQ(a.sample, &playerState.song.emptySample);
  EXPECT_EQ(b.sample, &second);
  EXPECT_EQ(b.targetLeft, 0);
  MixVoices(0, 1);
  EXPECT_EQ(a.sample, nullptr);
  // Now the current voice is free: the next note stays in it.
  Update(TRIGGER_NOTE, nullptr, &first);
  EXPECT_EQ(channel_.currentVoice, &a);
  EXPECT_EQ(a.sample, &first);
}

struct EnvelopeCase {
  const char* name;
  std::vector<EnvelopePoint> points;
  uint8_t pointCount;  // 0: the number of points given
  uint8_t type, sustain, loopStart, loopEnd;
  int releaseTick;  // tick from which the key is released, -1 never
  std::vector<int32_t> outputs;
  int doneTick;  // first tick after which the envelope is done, -1 never
  std::vector<int32_t> panningOutputs = {};  // the panning envelope's where they differ
  int panningDoneTick = -1;
};

void PrintTo(const EnvelopeCase& c, std::ostream* out) { *out << c.name; }

class EnvelopeTest : public ChannelTest, public ::testing::WithParamInterface<EnvelopeCase> {};

// Output of the volume envelope tick by tick; the panning envelope runs the
// same steps on its own fields.
TEST_P(EnvelopeTest, Trace) {
  const EnvelopeCase& c = GetParam();
  for (EnvelopeKind kind : {VOLUME_ENVELOPE, PANNING_ENVELOPE}) {
    Instrument instrument = {};
    EnvelopePoint* points = kind == VOLUME_ENVELOPE ? instrument.volumeEnvelope : instrument.panningEnvelope;
    for (size_t i = 0; i < c.points.size() && i < 12; ++i) points[i] = c.points[i];
    const uint8_t count = c.pointCount ? c.pointCount : uint8_t(c.points.size());
    const uint8_t type = uint8_t(1 | c.type);
    if (kind == VOLUME_ENVELOPE) {
      instrument.volumePointCount = count;
      instrument.volumeType = type;
      instrument.volumeSustainPoint = c.sustain;
      instrument.volumeLoopStart = c.loopStart;
      instrument.volumeLoopEnd = c.loopEnd;
      // Stored points beyond the 12 lie in the panning envelope: make them
      // values that would show.
      for (EnvelopePoint& p : instrument.panningEnvelope) p = {1000, 33};
    } else {
      instrument.panningPointCount = count;
      instrument.panningType = type;
      instrument.panningSustainPoint = c.sustain;
      instrument.panningLoopStart = c.loopStart;
      instrument.panningLoopEnd = c.loopEnd;
    }
    Channel channel = {};
    for (size_t tick = 0; tick < c.outputs.size(); ++tick) {
      channel.keyOff = c.releaseTick >= 0 && int(tick) >= c.releaseTick;
      channel.updateFlags = 0;
      StepEnvelope(&channel, &instrument, kind);
      const bool volume = kind == VOLUME_ENVELOPE;
      // The panning envelope's output is its 8.8 value; on its sustain point
      // it stays for good.
      const std::vector<int32_t>& outputs = volume || c.panningOutputs.empty() ? c.outputs : c.panningOutputs;
      const int doneTick = volume || c.panningOutputs.empty() ? c.doneTick : c.panningDoneTick;
      EXPECT_EQ(volume ? channel.envelopeVolume : channel.envelopePanning >> 8, outputs[tick])
          << c.name << (volume ? " volume" : " panning") << " tick " << tick;
      EXPECT_EQ(channel.updateFlags, volume ? CHANGE_VOLUME : CHANGE_PANNING);
      const bool done = volume ? channel.volumeEnvelopeDone : channel.panningEnvelopeDone;
      EXPECT_EQ(done, doneTick >= 0 && int(tick) >= doneTick) << c.name << " tick " << tick;
    }
  }
}

const EnvelopeCase envelopeCases[] = {
    {"straight fall", {{0, 64}, {10, 0}}, 0, 0, 0, 0, 0, -1, {64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0}, 10},
    {"sustain holds until the release",
     {{0, 0}, {4, 40}, {8, 20}}, 0, 2, 1, 0, 0, 7,
     {0, 10, 20, 30, 40, 40, 40, 40, 35, 30, 25, 20, 20}, 11,
     {0, 10, 20, 30, 40, 40, 40, 40, 40, 40, 40, 40, 40}, 4},
    {"a release before the sustain point lets both go on",
     {{0, 0}, {4, 40}, {8, 20}}, 0, 2, 1, 0, 0, 4,
     {0, 10, 20, 30, 40, 35, 30, 25, 20, 20}, 8},
    {"sustain without its bit does not hold", {{0, 0}, {4, 40}, {8, 20}}, 0, 0, 1, 0, 0, -1,
     {0, 10, 20, 30, 40, 35, 30, 25, 20}, 8},
    {"loop repeats before and after the release",
     {{0, 0}, {2, 20}, {4, 0}}, 0, 4, 0, 0, 2, 5,
     {0, 10, 20, 10, 0, 10, 20, 10, 0, 10}, -1},
    {"two points on one tick hold the first value", {{0, 64}, {0, 32}, {5, 0}}, 0, 0, 0, 0, 0, -1,
     {64, 64, 64, 64, 64, 64, 64, 64}, -1},
    {"a point count above 12 counts as 12",
     {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}}, 200, 0, 0,
     0, 0, -1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11}, 11},
    {"a loop starting beyond the points is not taken", {{0, 0}, {2, 20}}, 0, 4, 0, 12, 1, -1, {0, 10, 20, 20}, 2},
    {"ticks falling back: the value holds", {{0, 0}, {2, 64}, {1, 0}, {9, 0}}, 0, 0, 0, 0, 0, -1,
     {0, 32, 64, 64, 64, 64, 64}, -1},
    {"point values above 64 count as 64", {{0, 0}, {2, 500}}, 0, 0, 0, 0, 0, -1, {0, 32, 64, 64}, 2},
};

INSTANTIATE_TEST_SUITE_P(Envelopes, EnvelopeTest, ::testing::ValuesIn(envelopeCases));

// The straight fall's slope, the figure the trace above is made of.
TEST_F(ChannelTest, EnvelopeSlopeTruncatesTowardZero) {
  instrument_.volumeEnvelope[0] = {0, 64};
  instrument_.volumeEnvelope[1] = {10, 0};
  instrument_.volumePointCount = 2;
  instrument_.volumeType = 1;
  StepEnvelope(&channel_, &instrument_, VOLUME_ENVELOPE);
  EXPECT_EQ(channel_.volumeEnvelopeSlope, -1638);  // 8.8: -64 x 256 / 10
  EXPECT_EQ(channel_.volumeEnvelopeValue, 64 << 8);
  EXPECT_EQ(channel_.volumeEnvelopePoint, 1);
  EXPECT_EQ(channel_.volumeEnvelopeTick, 1);
}

}  // namespace
