// The channel update and the envelope step driven directly on hand-set
// channels, voices and instruments.
#include <gtest/gtest.h>

#include <vector>

#include "player/records.h"
#include "player/sound/channel.h"
#include "player/sound/mixer.h"

namespace {

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {playerState.sequencer.voices, playerState.sequencer.channels, playerState.sequencer.channelCount,
              playerState.sequencer.globalVolume, playerState.header.songFlags};
    playerState.sequencer.voices = voices_;
    playerState.sequencer.channels = &channel_;
    playerState.sequencer.channelCount = 1;
    playerState.sequencer.globalVolume = 64;
    playerState.header.songFlags = 1;
    channel_.currentVoice = &voices_[0];
    channel_.envelopeVolume = 64;
    channel_.envelopePanning = 32;
    channel_.fadeoutVolume = 65536;
  }
  void TearDown() override {
    playerState.sequencer.voices = saved_.voices;
    playerState.sequencer.channels = saved_.channels;
    playerState.sequencer.channelCount = saved_.channelCount;
    playerState.sequencer.globalVolume = saved_.globalVolume;
    playerState.header.songFlags = saved_.songFlags;
  }
  void Update(uint8_t flags, const Instrument* instrument = nullptr, const Sample* sample = nullptr) {
    channel_.updateFlags = flags;
    channel_.periodDelta = 0;
    UpdateChannel(&channel_, sample, instrument);
  }

  Channel channel_ = {};
  Voice voices_[2] = {};
  Instrument instrument_ = {};
  struct {
    Voice* voices;
    Channel* channels;
    uint32_t channelCount;
    int32_t globalVolume;
    uint16_t songFlags;
  } saved_;
};

// The auto-vibrato waveforms, seen as the period delta at depth 64 (which
// adds the wave value itself) and at depth 15.
TEST_F(ChannelTest, AutoVibratoWaveforms) {
  struct Case {
    uint8_t type, depth;
    int32_t phase, delta;
  } cases[] = {
      {0, 64, 0, 0},     {0, 64, 16, 24},   {0, 64, 32, 45},   {0, 64, 48, 59},    {0, 64, 64, 64},
      {0, 64, 96, 45},   {0, 64, 128, 0},   {0, 64, 160, -45}, {0, 64, 192, -64},  {0, 64, 224, -45},
      {1, 64, 127, 64},  {1, 64, 128, -64}, {2, 64, 0, 0},     {2, 64, 1, -1},     {2, 64, 127, -64},
      {2, 64, 128, 64},  {2, 64, 255, 0},   {3, 64, 0, 0},     {3, 64, 1, 0},      {3, 64, 2, 1},
      {3, 64, 128, 64},  {3, 64, 129, -64}, {3, 64, 255, -1},  {7, 64, 129, -64},  {0, 15, 64, 15},
      {0, 15, 192, -15},
  };
  for (const Case& c : cases) {
    instrument_.autoVibratoType = c.type;
    instrument_.autoVibratoDepth = c.depth;
    instrument_.autoVibratoRate = 200;
    channel_.autoVibratoPosition = c.phase;
    Update(0, &instrument_);
    EXPECT_EQ(channel_.periodDelta, c.delta) << "type " << int(c.type) << " phase " << c.phase;
    EXPECT_EQ(channel_.autoVibratoPosition, (c.phase + 200) % 256);
    EXPECT_TRUE(channel_.updateFlags & CHANGE_PITCH);
  }
}

// With a sweep of 4 the depth grows 0/4, 1/4, 2/4, 3/4, then stays full.
TEST_F(ChannelTest, AutoVibratoSweep) {
  instrument_.autoVibratoType = 1;  // square: 64 in the first half
  instrument_.autoVibratoDepth = 64;
  instrument_.autoVibratoSweep = 4;
  const int32_t expected[] = {0, 16, 32, 48, 64, 64};
  for (int32_t delta : expected) {
    Update(0, &instrument_);
    EXPECT_EQ(channel_.periodDelta, delta);
  }
  EXPECT_EQ(channel_.autoVibratoSweep, 4);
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
      {"envelope 64 pans right", CHANGE_VOLUME | CHANGE_PANNING, 64, 0, 64, 64, 65536, 128, 64, 0, 64, 127, 8160, 255, 128, 8},
      {"panning 20 ignores the envelope", CHANGE_PANNING, 64, 0, 64, 64, 65536, 20, 0, 0, 64, 100, 6400, 20, 28, 96},
      {"panning 170, envelope 40: factor 2", CHANGE_PANNING, 64, 0, 64, 64, 65536, 170, 40, 0, 64, 100, 6400, 186, 86, 52},
      {"panning 160, envelope 40: factor 3", CHANGE_PANNING, 64, 0, 64, 64, 65536, 160, 40, 0, 64, 100, 6400, 184, 85, 53},
      {"panning alone keeps the volume", CHANGE_PANNING, 0, 0, 0, 0, 0, 255, 32, 0, 0, 100, 6400, 255, 100, 6},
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

// Frequencies of both tables, seen through the step (frequency / 48000).
TEST_F(ChannelTest, PitchStage) {
  struct Case {
    bool linear;
    int32_t period, periodDelta;
    uint32_t frequency;
  } cases[] = {
      {false, 1712, 0, 8363},  {false, 856, 0, 16726}, {true, 4608, 0, 8363},    {true, 3840, 0, 16726},
      {true, 5376, 0, 4181},   {true, 4608, 64, 8860}, {false, 1712, 64, 8061},  {false, 10, -20, 40},
      {true, 10, -20, 40},     {false, 1, 0, 14317456}, {true, 100000, 0, 0},
      {true, 1, 100000, 0xFFFFFFFF},  // beyond 32 bits: the highest frequency
  };
  for (const Case& c : cases) {
    playerState.header.songFlags = c.linear ? 1 : 0;
    channel_.period = c.period;
    channel_.updateFlags = CHANGE_PITCH;
    channel_.periodDelta = c.periodDelta;
    UpdateChannel(&channel_, nullptr, nullptr);
    const Voice& voice = voices_[0];
    EXPECT_EQ(voice.stepInt, c.frequency / 48000) << c.period << (c.linear ? " linear" : " amiga");
    EXPECT_EQ(voice.stepFrac, uint32_t((uint64_t(c.frequency % 48000) << 32) / 48000)) << c.period;
  }
  // The step fractions the tables are known by.
  playerState.header.songFlags = 0;
  channel_.period = 1712;
  Update(CHANGE_PITCH);
  EXPECT_EQ(voices_[0].stepFrac, 748308572u);
  channel_.period = 10;
  channel_.updateFlags = CHANGE_PITCH;
  channel_.periodDelta = -20;
  UpdateChannel(&channel_, nullptr, nullptr);
  EXPECT_EQ(voices_[0].stepFrac, 3579139u);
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
  Update(TRIGGER_NOTE, nullptr, &playerState.emptySample);
  EXPECT_EQ(channel_.currentVoice, &a);
  EXPECT_EQ(a.sample, &playerState.emptySample);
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
      EXPECT_EQ(volume ? channel.envelopeVolume : channel.envelopePanning, c.outputs[tick])
          << c.name << (volume ? " volume" : " panning") << " tick " << tick;
      EXPECT_EQ(channel.updateFlags, volume ? CHANGE_VOLUME : CHANGE_PANNING);
      const bool done = volume ? channel.volumeEnvelopeDone : channel.panningEnvelopeDone;
      EXPECT_EQ(done, c.doneTick >= 0 && int(tick) >= c.doneTick) << c.name << " tick " << tick;
    }
  }
}

const EnvelopeCase envelopeCases[] = {
    {"straight fall", {{0, 64}, {10, 0}}, 0, 0, 0, 0, 0, -1, {64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0}, 10},
    {"sustain holds until the release",
     {{0, 0}, {4, 40}, {8, 20}}, 0, 2, 1, 0, 0, 7,
     {0, 10, 20, 30, 40, 40, 40, 40, 35, 30, 25, 20, 20}, 11},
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
  EXPECT_EQ(channel_.volumeEnvelopeSlope, -419430);
  EXPECT_EQ(channel_.volumeEnvelopeValue, 64 << 16);
  EXPECT_EQ(channel_.volumeEnvelopePoint, 1);
  EXPECT_EQ(channel_.volumeEnvelopeTick, 1);
}

}  // namespace
