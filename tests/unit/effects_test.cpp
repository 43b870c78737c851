// Effect commands: memories, the waveform step, arpeggio, sample offset,
// global volume, retrig, tremor, envelope position and the slides.
#include <gtest/gtest.h>

#include <vector>

#include "song_steps.h"

using steps::At;
using steps::ChannelAt;
using steps::Sequencer;

namespace {

constexpr uint8_t C4 = 49;  // period 4608 in linear mode, 1712 in Amiga mode

// Runs `ticks` ticks and collects a channel field after each.
template <typename Field>
std::vector<int32_t> PerTick(int ticks, Field field) {
  std::vector<int32_t> values;
  for (int t = 0; t < ticks; ++t) {
    SequencerTick();
    values.push_back(field(ChannelAt(0)));
  }
  return values;
}

int32_t PeriodOf(const Channel& channel) { return channel.period; }
int32_t PeriodDeltaOf(const Channel& channel) { return channel.periodDelta; }
int32_t VolumeDeltaOf(const Channel& channel) { return channel.volumeDelta; }

// Portamento up and down keep a memory each; up stops at period 1.
TEST(Effects, PortamentoMemoriesAndTheStopAtOne) {
  xm::Module module = steps::Song(1, 5);
  At(module, 0, 0) = {C4, 1, 0, 0x1, 0x10};
  At(module, 1, 0) = {0, 0, 0, 0x2, 0x00};  // no memory of its own yet
  At(module, 2, 0) = {0, 0, 0, 0x2, 0x08};
  At(module, 3, 0) = {0, 0, 0, 0x1, 0x00};  // 1's own memory
  At(module, 4, 0) = {0, 0, 0, 0x1, 0xFF};
  ASSERT_TRUE(steps::Load(module));
  EXPECT_EQ(PerTick(6, PeriodOf), (std::vector<int32_t>{4608, 4544, 4480, 4416, 4352, 4288}));
  EXPECT_EQ(PerTick(6, PeriodOf), (std::vector<int32_t>(6, 4288)));
  EXPECT_EQ(PerTick(6, PeriodOf), (std::vector<int32_t>{4288, 4320, 4352, 4384, 4416, 4448}));
  EXPECT_EQ(PerTick(6, PeriodOf), (std::vector<int32_t>{4448, 4384, 4320, 4256, 4192, 4128}));
  EXPECT_EQ(PerTick(6, PeriodOf), (std::vector<int32_t>{4128, 3108, 2088, 1068, 48, 1}));
}

// Periods are 16-bit: a slide down that ends at 32000..32767 stops at
// 31999, a larger step wraps on past 32767, and the period stays within
// 0..65535 however long it slides. The volume column's panning slides stop
// at 255.
TEST(Effects, SlidesStayWithinSixteenBits) {
  xm::Module module = steps::Song(2, 1, 2);
  module.restartPosition = 1;  // order 1 for ever, without the notes of order 0
  At(module, 0, 0) = {C4, 1, 0, 0x2, 0xFF};
  At(module, 0, 1) = {C4, 1, 0xEF, 0, 0};
  At(module, 0, 0, 1) = {0, 0, 0, 0x2, 0xFF};
  At(module, 0, 1, 1) = {0, 0, 0xEF, 0, 0};
  ASSERT_TRUE(steps::Load(module));
  auto period = [](const Channel& channel) { return channel.period; };
  const std::vector<int32_t> periods = PerTick(34, period);  // 5 slides a row of 6 ticks
  EXPECT_EQ(periods[31], 31128);
  EXPECT_EQ(periods[32], 31999);  // 32148 would be above 31999
  EXPECT_EQ(periods[33], 33019);  // 31999 + 1020 is past 32767: taken as it is
  steps::Ticks(600 - 34);
  EXPECT_EQ(ChannelAt(0).period, 50359);
  steps::Ticks(20000);
  EXPECT_GE(ChannelAt(0).period, 0);
  EXPECT_LT(ChannelAt(0).period, 65536);
  EXPECT_EQ(ChannelAt(1).panning, 255);
  EXPECT_EQ(ChannelAt(1).currentVoice->voicePanning, 255);
}

// Volume slides act on the ticks after the row tick; the high nibble wins;
// 5, 6 and A share one memory.
TEST(Effects, VolumeSlideAndItsSharedMemory) {
  struct Case {
    xm::Cell first, second;  // two rows after a note at volume 32
    int32_t afterFirst, afterSecond;
  };
  const Case cases[] = {
      {{0, 0, 0, 0xA, 0x01}, {0, 0, 0, 0xA, 0x00}, 27, 22},
      {{0, 0, 0, 0xA, 0x11}, {0, 0, 0, 0xA, 0x00}, 37, 42},
      {{0, 0, 0, 0xA, 0x02}, {0, 0, 0, 0x6, 0x00}, 22, 12},
      {{0, 0, 0, 0x5, 0x03}, {0, 0, 0, 0xA, 0x00}, 17, 2},
      {{0, 0, 0, 0xA, 0xF0}, {0, 0, 0, 0xA, 0x0F}, 64, 0},  // clamped once per tick
  };
  for (const Case& c : cases) {
    xm::Module module = steps::Song(1, 4);
    At(module, 0, 0) = c.first;
    At(module, 0, 0).note = C4;
    At(module, 0, 0).instrument = 1;
    At(module, 0, 0).volume = 0x30;
    At(module, 1, 0) = c.second;
    ASSERT_TRUE(steps::Load(module));
    steps::Row();
    EXPECT_EQ(ChannelAt(0).volume, c.afterFirst) << int(c.first.effect) << "/" << int(c.first.parameter);
    steps::Row();
    EXPECT_EQ(ChannelAt(0).volume, c.afterSecond) << int(c.second.effect) << "/" << int(c.second.parameter);
  }
}

// The vibrato steps on every tick of the row, the value taken before the
// The vibrato's waveforms at depth 15 (speed 8): a half sine of peak 255, a
// square of 255 and a ramp rising over each half (255 - 8 p in the second),
// each times depth / 32. The first half lowers the pitch: a positive period
// delta in both tables. The row tick takes no step.
TEST(Effects, VibratoWaveforms) {
  struct Case {
    uint8_t control;  // E4y
    std::vector<int32_t> periodDeltas;
  };
  const Case cases[] = {
      {0, {0, 0, 84, 119, 84, 0}},          // sine at positions 0, 8, 16, 24, 32
      {2, {0, 119, 119, 119, 119, -119}},   // square
      {1, {0, 0, 30, 60, 90, -119}},        // ramp
  };
  for (const Case& c : cases) {
    xm::Module module = steps::Song(1, 4);
    At(module, 0, 0) = {C4, 1, 0, 0xE, uint8_t(0x40 | c.control)};
    At(module, 1, 0) = {0, 0, 0, 0x4, 0x8F};
    ASSERT_TRUE(steps::Load(module));
    steps::Row();
    EXPECT_EQ(PerTick(6, PeriodDeltaOf), c.periodDeltas) << int(c.control);
    EXPECT_EQ(ChannelAt(0).vibratoPosition, 40);
  }
}

// On the row tick a vibrato (4, 6 or the volume column's 0xBy) holds the
// offset of the tick before, unless that tick had no vibrato step or a note
// starts without tone portamento (which also starts the waveform over). The
// Amiga table takes the same offsets.
TEST(Effects, VibratoHoldsTheLastOffsetOnTheRowTick) {
  struct Case {
    const char* name;
    xm::Cell first, second, third;  // rows after a note with 4 4F at speed 6
    bool amiga;
    int32_t first0, second0, third0;  // period delta on each row tick
  };
  const xm::Cell vibrato{0, 0, 0, 0x4, 0x00};
  const Case cases[] = {
      {"4xy held", vibrato, {}, vibrato, false, 119, 0, 0},
      {"6xy held", {0, 0, 0, 0x6, 0x00}, vibrato, vibrato, false, 119, -45, -84},
      {"volume column Bx held", {0, 0, 0xB0, 0, 0}, vibrato, vibrato, false, 119, -45, -84},
      {"Amiga table", vibrato, vibrato, {}, true, 119, -45, 0},
      {"a note starts over", {C4, 0, 0, 0x4, 0x00}, vibrato, vibrato, false, 0, 119, -45},
      {"a tone portamento note holds", {C4, 0, 0xF0, 0x4, 0x00}, vibrato, vibrato, false, 119, -45, -84},
      {"an instrument alone holds", {0, 1, 0, 0x4, 0x00}, vibrato, vibrato, false, 119, -45, -84},
  };
  for (const Case& c : cases) {
    xm::Module module = steps::Song(1, 4);
    module.flags = c.amiga ? 0 : 1;
    At(module, 0, 0) = {C4, 1, 0, 0x4, 0x4F};
    At(module, 1, 0) = c.first;
    At(module, 2, 0) = c.second;
    At(module, 3, 0) = c.third;
    ASSERT_TRUE(steps::Load(module));
    steps::Row();
    const int32_t expected[] = {c.first0, c.second0, c.third0};
    for (int32_t periodDelta : expected) {
      SequencerTick();
      EXPECT_EQ(ChannelAt(0).periodDelta, periodDelta) << c.name << " row " << Sequencer().row;
      steps::Ticks(5);
    }
  }
}

// The tremolo (depth / 64 of the same waveforms, raising the volume first)
// takes no step on the row tick; a row that goes on with 7 keeps the last
// tick's offset there, and a row without it returns to the base volume.
TEST(Effects, TremoloHoldsItsOffsetOnlyWhileItGoesOn) {
  xm::Module module = steps::Song(1, 4);
  At(module, 0, 0) = {C4, 1, 0x20, 0x7, 0x44};
  At(module, 1, 0) = {0, 0, 0, 0x7, 0x00};
  ASSERT_TRUE(steps::Load(module));
  EXPECT_EQ(PerTick(6, VolumeDeltaOf), (std::vector<int32_t>{0, 0, 6, 11, 14, 15}));
  EXPECT_EQ(PerTick(6, VolumeDeltaOf), (std::vector<int32_t>{15, 14, 11, 6, 0, -6}));
  EXPECT_EQ(ChannelAt(0).tremoloPosition, 40);
  SequencerTick();
  EXPECT_EQ(ChannelAt(0).volume, 16);
  EXPECT_EQ(ChannelAt(0).volumeDelta, 0);
}

// The ramp tremolo (E71) rises as 8 x its position, inverted (XOR 255) while
// the vibrato's position is in its second half.
TEST(Effects, TremoloRampFollowsTheVibratoHalf) {
  struct Case {
    uint8_t vibratoSpeed;  // a vibrato of depth 0 on row 0 moves the position by 5 x speed
    std::vector<int32_t> volumeDeltas;  // row 2's ticks 1..5 at depth 4
  };
  for (const Case& c : {Case{4, {0, 2, 4, 6, 8}}, Case{8, {15, 13, 11, 9, 7}}}) {
    xm::Module module = steps::Song(1, 4);
    At(module, 0, 0) = {C4, 1, 0x30, 0x4, uint8_t(c.vibratoSpeed << 4)};
    At(module, 1, 0) = {0, 0, 0, 0xE, 0x71};
    At(module, 2, 0) = {0, 0, 0, 0x7, 0x44};
    ASSERT_TRUE(steps::Load(module));
    steps::Row();
    steps::Row();
    SequencerTick();
    EXPECT_EQ(PerTick(5, VolumeDeltaOf), c.volumeDeltas) << int(c.vibratoSpeed);
  }
}

// The arpeggio counts from the end of the row: 037 at speed 6 plays +7, +3,
// 0, +7, +3 semitones on ticks 1 to 5 (smaller periods). Beyond 15 ticks from
// the row's end it plays 0 at 16 and y further out. The notes come from the
// table: a 0 nibble plays the rounded note, and after a slide the arpeggio
// plays whole semitones above the nearest note.
TEST(Effects, Arpeggio) {
  struct Case {
    uint8_t speed;
    std::vector<int32_t> periodDeltas;  // row tick, then ticks 1..
  };
  const Case cases[] = {
      {6, {0, -448, -192, 0, -448, -192}},
      {18, {0, -448, 0, 0, -448, -192, 0, -448}},  // 17 and 16 ticks from the end, then 15, 14, ...
      {3, {0, -448, -192}},
  };
  for (const Case& c : cases) {
    xm::Module module = steps::Song(1, 4);
    module.tempo = c.speed;
    At(module, 0, 0) = {C4, 1, 0, 0x0, 0x37};
    ASSERT_TRUE(steps::Load(module));
    EXPECT_EQ(PerTick(int(c.periodDeltas.size()), PeriodDeltaOf), c.periodDeltas) << int(c.speed);
  }

  xm::Module module = steps::Song(1, 4);
  module.flags = 0;
  At(module, 0, 0) = {C4, 1, 0, 0x0, 0xC0};
  ASSERT_TRUE(steps::Load(module));
  EXPECT_EQ(PerTick(4, PeriodDeltaOf), (std::vector<int32_t>{0, 0, 856 - 1712, 0}));
  EXPECT_EQ(ChannelAt(0).period, 1712);

  // E1x moved the period 20 above C-4: rounded back to C-4 (4608), then +3
  // semitones from there.
  module = steps::Song(1, 4);
  At(module, 0, 0) = {C4, 1, 0, 0xE, 0x15};
  At(module, 1, 0) = {0, 0, 0, 0x0, 0x30};
  ASSERT_TRUE(steps::Load(module));
  steps::Row();
  EXPECT_EQ(PerTick(6, PeriodDeltaOf), (std::vector<int32_t>{0, 20, 4416 - 4588, 0, 20, 4416 - 4588}));
}

// 9xx sets the start of a note that starts in its cell (900 reuses the
// offset); without a note it is only remembered, beside the volume column's
// tone portamento it does nothing, and at or beyond the loop end the note
// starts on silence.
TEST(Effects, SampleOffset) {
  xm::Module module = steps::Song(1, 8);
  module.instruments[0].samples[0] = steps::FlatSample(100, 9000);
  At(module, 0, 0) = {C4, 1, 0, 0x9, 0x20};
  At(module, 1, 0) = {C4, 0, 0, 0x9, 0x00};
  At(module, 2, 0) = {0, 0, 0, 0x9, 0x10};  // remembered only
  At(module, 3, 0) = {C4, 0, 0, 0, 0};
  At(module, 4, 0) = {C4, 0, 0, 0x9, 0x00};
  At(module, 5, 0) = {C4, 0, 0xF0, 0x9, 0x04};  // nothing at all
  At(module, 6, 0) = {C4, 0, 0, 0x9, 0x00};
  At(module, 7, 0) = {C4, 0, 0, 0x9, 0x24};
  ASSERT_TRUE(steps::Load(module));
  const int32_t starts[] = {8192, 8192, -1, 0, 4096, -1, 4096};
  for (int32_t start : starts) {
    SequencerTick();
    const Voice& voice = *ChannelAt(0).currentVoice;
    if (start >= 0) {
      EXPECT_EQ(voice.positionInt, start) << "row " << Sequencer().row;
    }
    EXPECT_EQ(voice.startOffset, 0u);
    steps::Ticks(5);
  }
  SequencerTick();
  EXPECT_EQ(ChannelAt(0).currentVoice->sample, &playerState.song.emptySample);
  EXPECT_EQ(ChannelAt(0).sampleOffsetMemory, 0x24u * 256);
}

// G sets the global volume (at most 64); H slides it per tick within 0..64.
TEST(Effects, GlobalVolume) {
  struct Case {
    xm::Cell first, second;
    int32_t expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0x10, 0x41}, {}, 64},
      {{0, 0, 0, 0x10, 0x20}, {}, 32},
      {{0, 0, 0, 0x10, 0x0A}, {0, 0, 0, 0x11, 0x0F}, 0},
      {{0, 0, 0, 0x10, 0x3C}, {0, 0, 0, 0x11, 0x20}, 64},
      {{0, 0, 0, 0x11, 0x02}, {0, 0, 0, 0x11, 0x00}, 64 - 20},
  };
  for (const Case& c : cases) {
    xm::Module module = steps::Song(1, 4);
    At(module, 0, 0) = c.first;
    At(module, 1, 0) = c.second;
    ASSERT_TRUE(steps::Load(module));
    steps::Row();
    steps::Row();
    EXPECT_EQ(Sequencer().globalVolume, c.expected) << int(c.first.parameter) << " " << int(c.second.parameter);
  }
}

// R counts its steps in the channel (from 0 at the note's instrument reset)
// and restarts the note at each y-th, changing the volume by its code x
// (within 0..64; 6 takes v/2 + v/8 + v/16); a volume-column set volume of the
// cell is taken again after it. The step runs on every tick after the row
// tick, through a pattern delay, and on the row tick too where the volume
// column leaves 0 (empty, or set volume 0).
TEST(Effects, MultiRetrig) {
  struct Case {
    uint8_t parameter, volumeColumn;
    uint8_t delay;  // EEy in channel 2
    std::vector<int> triggerTicks;
    int32_t volume;  // after the row, from the sample's 64 or the volume column's
  };
  const Case cases[] = {
      {0x13, 0, 0, {2, 5}, 62},    {0x03, 0, 0, {2, 5}, 64},       {0x18, 0, 0, {}, 64},
      {0x63, 0, 0, {2, 5}, 29},    {0x73, 0, 0, {2, 5}, 16},       {0xE3, 0, 0, {2, 5}, 64},
      {0x53, 0, 0, {2, 5}, 32},    {0x83, 0, 0, {2, 5}, 64},       {0x13, 0, 1, {2, 5, 8, 11}, 60},
      {0x13, 0x30, 0, {3}, 32},    {0x93, 0x10, 0, {2, 5}, 0},     {0x71, 0x50, 0, {1, 2, 3, 4, 5}, 64},
  };
  for (const Case& c : cases) {
    xm::Module module = steps::Song(2, 4);
    At(module, 0, 0) = {C4, 1, c.volumeColumn, 0x1B, c.parameter};
    if (c.delay) At(module, 0, 1) = {0, 0, 0, 0xE, uint8_t(0xE0 | c.delay)};
    ASSERT_TRUE(steps::Load(module));
    SequencerTick();
    std::vector<int> triggers;
    for (int t = 1; Sequencer().tick != 0; ++t) {
      SequencerTick();
      if (ChannelAt(0).updateFlags & TRIGGER_NOTE) triggers.push_back(t);
    }
    EXPECT_EQ(triggers, c.triggerTicks) << int(c.parameter);
    EXPECT_EQ(ChannelAt(0).volume, c.volume) << int(c.parameter);
  }
}

// T11: on for two ticks, off for two, counting only the ticks after the row
// tick, which keeps the phase; the cycle runs on across rows. The silence
// outlasts the effect, through a set volume, until an instrument resets it.
TEST(Effects, TremorCycleAndItsSilence) {
  xm::Module module = steps::Song(1, 8);
  At(module, 0, 0) = {C4, 1, 0, 0x1D, 0x11};
  At(module, 1, 0) = {0, 0, 0, 0x1D, 0x00};
  At(module, 2, 0) = {0, 0, 0, 0x1D, 0x00};
  At(module, 3, 0) = {0, 0, 0x40, 0x0C, 0x30};
  At(module, 4, 0) = {0, 1, 0, 0, 0};
  ASSERT_TRUE(steps::Load(module));
  std::vector<int32_t> on;
  auto heard = [](const Channel& channel) { return int32_t(channel.currentVoice->targetLeft > 0); };
  for (int32_t tick : PerTick(18, heard)) on.push_back(tick);
  EXPECT_EQ(on, (std::vector<int32_t>{1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 0}));
  EXPECT_EQ(PerTick(6, heard), (std::vector<int32_t>(6, 0)));
  EXPECT_EQ(PerTick(1, heard), (std::vector<int32_t>{1}));
}

// L places the volume envelope inside the segment holding the tick, or at its
// end beyond the last point; the envelope goes on from there.
TEST(Effects, SetEnvelopePosition) {
  struct Case {
    uint8_t position;
    int32_t envelopeVolume, point, done, nextTickVolume;
  };
  const Case cases[] = {{5, 32, 1, 0, 25}, {15, 15, 2, 0, 19}, {25, 32, 3, 1, 32}, {0, 64, 1, 0, 57}};
  for (const Case& c : cases) {
    xm::Module module = steps::Song(1, 4);
    module.instruments[0].volumeEnvelope = {{0, 64}, {10, 0}, {20, 32}};
    module.instruments[0].volumeType = 1;
    At(module, 0, 0) = {C4, 1, 0, 0x15, c.position};
    ASSERT_TRUE(steps::Load(module));
    SequencerTick();
    const Channel& channel = ChannelAt(0);
    EXPECT_EQ(channel.envelopeVolume, c.envelopeVolume) << int(c.position);
    EXPECT_EQ(channel.volumeEnvelopePoint, c.point) << int(c.position);
    EXPECT_EQ(channel.volumeEnvelopeDone, c.done) << int(c.position);
    SequencerTick();
    EXPECT_EQ(channel.envelopeVolume, c.nextTickVolume) << int(c.position);
  }
}

// After L the envelope goes on as if it had stepped there: the next point is
// reached on its own tick, once, and the next segment follows.
TEST(Effects, SetEnvelopePositionReachesTheNextPointOnItsTick) {
  xm::Module module = steps::Song(1, 4);
  module.instruments[0].volumeEnvelope = {{0, 64}, {10, 0}, {20, 32}};
  module.instruments[0].volumeType = 1;
  At(module, 0, 0) = {C4, 1, 0, 0x15, 8};
  ASSERT_TRUE(steps::Load(module));
  auto envelopeVolume = [](const Channel& channel) { return channel.envelopeVolume; };
  EXPECT_EQ(PerTick(6, envelopeVolume), (std::vector<int32_t>{12, 6, 0, 3, 6, 9}));
}

// L also places the panning envelope (8.8), on or not, while the volume
// envelope has its sustain bit; that tick's panning step then runs from
// there: inside a segment it reaches the segment's value at P, on a point
// it takes the point, and beyond the last point the last value stays.
TEST(Effects, SetEnvelopePositionMovesThePanningEnvelope) {
  struct Case {
    uint8_t volumeType, position;
    int32_t rowTick, nextTick;  // envelope panning, 8.8
  };
  const Case cases[] = {
      {3, 6, 44 * 256, 44 * 256 - 1536}, {3, 4, 56 * 256, 56 * 256 - 1536},
      {3, 20, 8 * 256, 8 * 256},         {1, 6, 32 * 256, 32 * 256 + 1536},
  };
  for (const Case& c : cases) {
    xm::Module module = steps::Song(1, 4);
    module.instruments[0].volumeEnvelope = {{0, 64}, {10, 0}};
    module.instruments[0].volumeType = c.volumeType;
    module.instruments[0].panningEnvelope = {{0, 32}, {4, 56}, {12, 8}};
    module.instruments[0].panningType = 1;
    At(module, 0, 0) = {C4, 1, 0, 0x15, c.position};
    ASSERT_TRUE(steps::Load(module));
    auto panning = [](const Channel& channel) { return channel.envelopePanning; };
    EXPECT_EQ(PerTick(2, panning), (std::vector<int32_t>{c.rowTick, c.nextTick}))
        << int(c.volumeType) << " L" << int(c.position);
  }
}

// P slides the panning per tick and clamps it to 0..255; 8xx sets it.
TEST(Effects, PanningSlideClamps) {
  struct Case {
    uint8_t panning, slide;
    int32_t expected;
  };
  for (const Case& c : {Case{10, 0x0F, 0}, Case{250, 0xF0, 255}, Case{128, 0x02, 118}, Case{128, 0x31, 143}}) {
    xm::Module module = steps::Song(1, 4);
    At(module, 0, 0) = {C4, 1, 0, 0x8, c.panning};
    At(module, 1, 0) = {0, 0, 0, 0x19, c.slide};
    ASSERT_TRUE(steps::Load(module));
    steps::Row();
    EXPECT_EQ(ChannelAt(0).panning, c.panning);
    steps::Row();
    EXPECT_EQ(ChannelAt(0).panning, c.expected) << int(c.panning) << " " << int(c.slide);
  }
}

// X1y and X2y move the period by y once, each with a memory of its own.
TEST(Effects, ExtraFinePortamento) {
  xm::Module module = steps::Song(1, 8);
  const uint8_t parameters[] = {0x13, 0x10, 0x22, 0x20, 0x30};
  const int32_t expected[] = {4605, 4602, 4604, 4606, 4606};
  At(module, 0, 0) = {C4, 1, 0, 0, 0};
  for (int r = 0; r < 5; ++r) At(module, r + 1, 0) = {0, 0, 0, 0x21, parameters[r]};
  ASSERT_TRUE(steps::Load(module));
  steps::Row();
  for (int r = 0; r < 5; ++r) {
    steps::Row();
    EXPECT_EQ(ChannelAt(0).period, expected[r]) << int(parameters[r]);
  }
}

// Tone portamento slides toward the note at 4 x speed a tick and stops on it;
// 300 keeps the speed.
TEST(Effects, TonePortamentoStopsOnTheTarget) {
  xm::Module module = steps::Song(1, 4);
  At(module, 0, 0) = {C4, 1, 0, 0, 0};
  At(module, 1, 0) = {C4 + 12, 0, 0, 0x3, 0x10};
  At(module, 2, 0) = {0, 0, 0, 0x3, 0x00};
  At(module, 3, 0) = {0, 0, 0, 0x3, 0x00};
  ASSERT_TRUE(steps::Load(module));
  steps::Row();
  const int32_t expected[] = {4608 - 320, 4608 - 640, 3840};
  for (int32_t period : expected) {
    steps::Row();
    EXPECT_EQ(ChannelAt(0).period, period);
  }
  EXPECT_EQ(ChannelAt(0).note, C4 - 1);  // the slide's note is not taken
}

}  // namespace
