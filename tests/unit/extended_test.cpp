// Extended commands (effect E) and the volume column.
#include <gtest/gtest.h>

#include <vector>

#include "song_steps.h"

using steps::At;
using steps::ChannelAt;
using steps::Position;
using steps::Sequencer;

namespace {

constexpr uint8_t C4 = 49;  // period 4608 in linear mode

// E1y and E2y act once on the row tick, each with its own memory.
TEST(Extended, FinePortamentoMemories) {
  xm::Module module = steps::Song(1, 8);
  At(module, 0, 0) = {C4, 1, 0, 0xE, 0x12};
  At(module, 1, 0) = {0, 0, 0, 0xE, 0x10};
  At(module, 2, 0) = {0, 0, 0, 0xE, 0x20};
  At(module, 3, 0) = {0, 0, 0, 0xE, 0x23};
  At(module, 4, 0) = {0, 0, 0, 0xE, 0x20};
  ASSERT_TRUE(steps::Load(module));
  SequencerTick();
  EXPECT_EQ(ChannelAt(0).period, 4600);
  steps::Ticks(5);
  EXPECT_EQ(ChannelAt(0).period, 4600);
  const int32_t expected[] = {4592, 4592, 4604, 4616};
  for (int32_t period : expected) {
    steps::Row();
    EXPECT_EQ(ChannelAt(0).period, period);
  }
}

// EAy and EBy keep a memory each: EA0 repeats the last EA, EB0 the last EB.
TEST(Extended, FineVolumeSlidesKeepAMemoryEach) {
  const uint8_t parameters[] = {0xB2, 0xA0, 0xB0, 0xA5, 0xB0, 0xA0};
  const int32_t expected[] = {30, 30, 28, 33, 31, 36};
  xm::Module module = steps::Song(1, 8);
  At(module, 0, 0) = {C4, 1, 0x30, 0, 0};
  for (int r = 0; r < 6; ++r) At(module, r + 1, 0) = {0, 0, 0, 0xE, parameters[r]};
  ASSERT_TRUE(steps::Load(module));
  steps::Row();
  for (int r = 0; r < 6; ++r) {
    steps::Row();
    EXPECT_EQ(ChannelAt(0).volume, expected[r]) << std::hex << int(parameters[r]);
  }
}

// ECy silences from tick y; a y the row does not reach cuts nothing.
TEST(Extended, NoteCut) {
  for (uint8_t y : {0, 3, 5, 7}) {
    xm::Module module = steps::Song(1, 4);
    At(module, 0, 0) = {C4, 1, 0, 0xE, uint8_t(0xC0 | y)};
    ASSERT_TRUE(steps::Load(module));
    for (int t = 0; t < 6; ++t) {
      SequencerTick();
      bool cut = t >= y;  // EC0 on the row tick itself
      EXPECT_EQ(ChannelAt(0).volume, cut ? 0 : 64) << "EC" << int(y) << " tick " << t;
    }
  }
}

// E9y restarts the note where the row's tick t (counted again in each
// repetition of a delayed row) is a multiple of y, t = 0 of a repetition
// included. E90 restarts it on the row tick alone: a note beside it starts
// as usual, and without one the last note plays again from its start.
TEST(Extended, Retrigger) {
  struct Case {
    xm::Cell cell;  // row 1, after C-4 on row 0
    uint8_t delay;  // EEy beside it
    std::vector<int> ticks;  // of row 1 (0 the row tick) with a note start
  };
  const Case cases[] = {
      {{0, 0, 0, 0xE, 0x93}, 0, {3}},          {{0, 0, 0, 0xE, 0x92}, 0, {2, 4}},
      {{0, 0, 0, 0xE, 0x97}, 0, {}},           {{0, 0, 0, 0xE, 0x90}, 0, {0}},
      {{C4 + 2, 0, 0, 0xE, 0x90}, 0, {0}},     {{0, 0, 0, 0xE, 0x93}, 1, {3, 6, 9}},
      {{0, 0, 0, 0xE, 0x95}, 1, {5, 6, 11}},   {{0, 0, 0, 0xE, 0x90}, 1, {0}},
  };
  for (const Case& c : cases) {
    xm::Module module = steps::Song(2, 4);
    At(module, 0, 0) = {C4, 1, 0, 0, 0};
    At(module, 0, 0).effect = 0x1;  // slides the period away: E90 plays the note's own again
    At(module, 0, 0).parameter = 0x04;
    At(module, 1, 0) = c.cell;
    if (c.delay) At(module, 1, 1) = {0, 0, 0, 0xE, uint8_t(0xE0 | c.delay)};
    ASSERT_TRUE(steps::Load(module));
    steps::Row();
    std::vector<int> triggers;
    int t = 0;
    do {
      SequencerTick();
      if (ChannelAt(0).updateFlags & TRIGGER_NOTE) triggers.push_back(t);
      if (t == 0 && c.cell.effect == 0xE && c.cell.parameter == 0x90) {
        EXPECT_EQ(ChannelAt(0).period, c.cell.note ? 4608 - 128 : 4608);
      }
      ++t;
    } while (Sequencer().tick != 0);
    EXPECT_EQ(triggers, c.ticks) << int(c.cell.parameter) << " delay " << int(c.delay);
  }
}

// EDy: the row tick takes only the instrument byte; before tick y the old
// note plays on, the volume column's tick commands acting on it. On tick y
// the cell's note starts (the last note without one), with the sample's
// volume and panning only when the cell has an instrument byte, and the
// volume column's set volume or panning over them; from then on the row
// plays as any other. ED0 is a plain row, a y the row does not reach starts
// nothing, and a delayed key-off starts no sample and clears the release.
TEST(Extended, NoteDelay) {
  struct Case {
    const char* name;
    xm::Cell cell;  // after C-4 at volume 32, panned to 64
    int startTick;  // -1: never
    int32_t startPeriod, startVolume, startPanning, lastVolume;
  };
  const uint8_t C5 = C4 + 12;
  const Case cases[] = {
      {"ED3", {C5, 1, 0, 0xE, 0xD3}, 3, 3840, 40, 200, 40},
      {"ED3, set volume", {C5, 1, 0x20, 0xE, 0xD3}, 3, 3840, 16, 200, 16},
      {"ED3, set panning", {C5, 0, 0xCF, 0xE, 0xD3}, 3, 3840, 32, 240, 32},
      {"ED3, no instrument", {C5, 0, 0, 0xE, 0xD3}, 3, 3840, 32, 64, 32},
      {"ED3, no note", {0, 0, 0, 0xE, 0xD3}, 3, 4608, 32, 64, 32},
      {"ED3, volume slide before and after the start", {C5, 1, 0x62, 0xE, 0xD3}, 3, 3840, 40, 200, 36},
      {"ED0", {C5, 1, 0, 0xE, 0xD0}, 0, 3840, 40, 200, 40},
      {"ED6", {C5, 1, 0, 0xE, 0xD6}, -1, 0, 0, 0, 32},
      {"ED3, key-off", {97, 1, 0, 0xE, 0xD3}, -1, 0, 0, 0, 40},
  };
  for (const Case& c : cases) {
    xm::Module module = steps::Song(1, 4);
    module.instruments[0].samples[0].volume = 40;
    module.instruments[0].samples[0].panning = 200;
    At(module, 0, 0) = {C4, 1, 0x30, 0x8, 0x40};
    At(module, 1, 0) = c.cell;
    ASSERT_TRUE(steps::Load(module));
    steps::Row();
    const Voice* oldVoice = ChannelAt(0).currentVoice;
    const uint8_t y = c.cell.parameter & 15;
    for (int t = 0; t < 6; ++t) {
      SequencerTick();
      const Channel& channel = ChannelAt(0);
      bool started = c.startTick >= 0 && t >= c.startTick;
      EXPECT_EQ(channel.currentVoice != oldVoice, started) << c.name << " tick " << t;
      if (t < y) {
        EXPECT_EQ(channel.period, 4608) << c.name;
        EXPECT_EQ(channel.panning, 64) << c.name;
        EXPECT_EQ(channel.volume, c.cell.volume == 0x62 ? 32 - 2 * t : 32) << c.name << " tick " << t;
        EXPECT_EQ(channel.updateFlags & TRIGGER_NOTE, 0) << c.name << " tick " << t;
        EXPECT_EQ(channel.keyOff, 0) << c.name;
      }
      if (t == c.startTick) {
        EXPECT_EQ(channel.period, c.startPeriod) << c.name;
        EXPECT_EQ(channel.volume, c.startVolume) << c.name;
        EXPECT_EQ(channel.panning, c.startPanning) << c.name;
        EXPECT_EQ(channel.updateFlags & TRIGGER_NOTE, TRIGGER_NOTE) << c.name;
      }
      if (t > c.startTick && c.startTick >= 0) {
        EXPECT_EQ(channel.updateFlags & TRIGGER_NOTE, 0) << c.name << " tick " << t;
      }
    }
    EXPECT_EQ(ChannelAt(0).volume, c.lastVolume) << c.name;
    EXPECT_EQ(ChannelAt(0).keyOff, 0) << c.name;
  }
}

// A set panning beside a delayed key-off is stored on tick y without
// reaching the voice, which keeps its panning until something marks it: an
// instrument byte on that tick, or the next note start.
TEST(Extended, SetPanningBesideADelayedKeyOffWaits) {
  struct Case {
    uint8_t instrument;       // beside the delayed key-off
    int32_t heardAfterDelay;  // the voice's panning after tick 2
  };
  for (const Case& c : {Case{0, 128}, Case{1, 0}}) {
    xm::Module module = steps::Song(1, 4);
    module.instruments[0].volumeEnvelope = {{0, 64}, {100, 64}};
    module.instruments[0].volumeType = 3;
    At(module, 0, 0) = {C4, 1, 0, 0, 0};
    At(module, 1, 0) = {97, c.instrument, 0xC0, 0xE, 0xD2};
    At(module, 2, 0) = {C4, 0, 0, 0, 0};
    ASSERT_TRUE(steps::Load(module));
    steps::Row();
    steps::Ticks(3);
    EXPECT_EQ(ChannelAt(0).panning, 0) << int(c.instrument);
    EXPECT_EQ(ChannelAt(0).currentVoice->voicePanning, c.heardAfterDelay) << int(c.instrument);
    steps::Ticks(4);  // to row 2's tick 0, the note start
    EXPECT_EQ(ChannelAt(0).currentVoice->voicePanning, 0) << int(c.instrument);
  }
}

// The delayed start steps the volume envelope from its first point at once,
// and the envelope goes on reaching the voice on the ticks after it.
TEST(Extended, NoteDelayStartsTheEnvelope) {
  xm::Module module = steps::Song(1, 4);
  module.instruments[0].volumeEnvelope = {{0, 64}, {4, 0}};
  module.instruments[0].volumeType = 1;
  At(module, 0, 0) = {C4, 1, 0, 0, 0};
  At(module, 1, 0) = {C4, 1, 0, 0xE, 0xD2};
  ASSERT_TRUE(steps::Load(module));
  steps::Row();
  std::vector<int32_t> heard;
  for (int t = 0; t < 6; ++t) {
    SequencerTick();
    heard.push_back(ChannelAt(0).currentVoice->voiceVolume);
  }
  EXPECT_EQ(heard, (std::vector<int32_t>{0, 0, 127, 95, 63, 31}));
}

// E5y beside a note plays it with finetune (y - 8) x 16, from the linear
// table's steps of 8; the sample keeps its own for every other note.
TEST(Extended, SetFinetuneActsOnItsOwnNote) {
  xm::Module module = steps::Song(2, 4);
  module.instruments[0].samples[0].finetune = -16;
  At(module, 0, 0) = {C4, 1, 0, 0xE, 0x5F};
  At(module, 0, 1) = {C4, 1, 0, 0xE, 0x50};
  At(module, 1, 0) = {C4, 0, 0, 0, 0};
  ASSERT_TRUE(steps::Load(module));
  SequencerTick();
  EXPECT_EQ(ChannelAt(0).period, 4608 - 56);  // finetune 112
  EXPECT_EQ(ChannelAt(1).period, 4608 + 64);  // finetune -128
  EXPECT_EQ(playerState.song.instruments[0].samples[0]->finetune, -16);
  steps::Ticks(5);
  SequencerTick();
  EXPECT_EQ(ChannelAt(0).period, 4608 + 8);
}

// E60 on row 8 and E62 on row 15 play rows 8 to 15 three times, then row 16.
// Inside a pattern delay the loop's jump is taken at the end of the delayed row.
TEST(Extended, PatternLoop) {
  for (bool delayed : {false, true}) {
    xm::Module module = steps::Song(2, 32);
    At(module, 8, 0) = {0, 0, 0, 0xE, 0x60};
    At(module, 15, 0) = {0, 0, 0, 0xE, 0x62};
    if (delayed) At(module, 15, 1) = {0, 0, 0, 0xE, 0xE1};
    ASSERT_TRUE(steps::Load(module));
    std::vector<int> rows;
    for (int r = 0; r < 8 + 3 * 8 + 2; ++r) {
      SequencerTick();
      rows.push_back(Sequencer().row);
      int ticks = 1;
      while (Sequencer().tick != 0) {
        SequencerTick();
        ++ticks;
      }
      EXPECT_EQ(ticks, delayed && Sequencer().row == 15 ? 12 : 6);
    }
    std::vector<int> expected;
    for (int r = 0; r < 8; ++r) expected.push_back(r);
    for (int pass = 0; pass < 3; ++pass)
      for (int r = 8; r <= 15; ++r) expected.push_back(r);
    expected.push_back(16);
    expected.push_back(17);
    EXPECT_EQ(rows, expected) << delayed;
  }
}

// Each channel loops on its own, with its own loop row and counter: channel
// 0's finished loop starts again when channel 1's loop leads back to it.
TEST(Extended, PatternLoopsPerChannel) {
  xm::Module module = steps::Song(2, 8);
  At(module, 0, 0) = {0, 0, 0, 0xE, 0x60};
  At(module, 2, 0) = {0, 0, 0, 0xE, 0x61};
  At(module, 1, 1) = {0, 0, 0, 0xE, 0x60};
  At(module, 3, 1) = {0, 0, 0, 0xE, 0x61};
  ASSERT_TRUE(steps::Load(module));
  std::vector<int> rows;
  for (int r = 0; r < 10; ++r) {
    SequencerTick();
    rows.push_back(Sequencer().row);
    steps::Ticks(5);
  }
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 0, 1, 2, 3, 1, 2, 0}));
}

struct VolumeColumnCase {
  uint8_t volumeColumn;
  int32_t volume, panning;  // after the row, from volume 32 and panning 128
};

// The volume column after the instrument reset; the slides 6y and 7y and the
// panning slides Dy and Ey act on the ticks after the row tick, the fine
// ones on the row tick only.
TEST(VolumeColumn, RowAndTickParts) {
  const VolumeColumnCase cases[] = {
      {0x50, 64, 128}, {0x51, 32, 128}, {0x10, 0, 128},  {0x0F, 32, 128}, {0x62, 22, 128},
      {0x73, 47, 128}, {0x84, 28, 128}, {0x94, 36, 128}, {0xC8, 32, 128}, {0xC0, 32, 0},
      {0xCF, 32, 240}, {0xD2, 32, 118}, {0xE3, 32, 143},
  };
  for (const VolumeColumnCase& c : cases) {
    xm::Module module = steps::Song(1, 4);
    At(module, 0, 0) = {C4, 1, 0x30, 0, 0};
    At(module, 1, 0) = {0, 0, c.volumeColumn, 0, 0};
    ASSERT_TRUE(steps::Load(module));
    steps::Row();
    steps::Row();
    EXPECT_EQ(ChannelAt(0).volume, c.volume) << std::hex << int(c.volumeColumn);
    EXPECT_EQ(ChannelAt(0).panning, c.panning) << std::hex << int(c.volumeColumn);
  }
}

// The panning slides stop at the sides and keep no memory: Dy below y
// gives 0, D0 sets 0, E0 does nothing.
TEST(VolumeColumn, PanningSlidesStopAtTheSides) {
  struct Case {
    uint8_t set, slide;
    std::vector<int32_t> pannings;  // the row tick, then ticks 1..5
  };
  const Case cases[] = {
      {0xC1, 0xD4, {16, 12, 8, 4, 0, 0}},
      {0xC1, 0xD0, {16, 0, 0, 0, 0, 0}},
      {0xCF, 0xE7, {240, 247, 254, 255, 255, 255}},
      {0xC8, 0xE0, {128, 128, 128, 128, 128, 128}},
  };
  for (const Case& c : cases) {
    xm::Module module = steps::Song(1, 4);
    At(module, 0, 0) = {C4, 1, c.set, 0, 0};
    At(module, 1, 0) = {0, 0, c.slide, 0, 0};
    ASSERT_TRUE(steps::Load(module));
    steps::Row();
    std::vector<int32_t> pannings;
    for (int t = 0; t < 6; ++t) {
      SequencerTick();
      pannings.push_back(ChannelAt(0).panning);
    }
    EXPECT_EQ(pannings, c.pannings) << std::hex << int(c.set) << " " << int(c.slide);
  }
}

// Fy is a tone portamento like effect 3: a note beside it is slid to, not
// started. Only a cell with a note sets the target; without one the slide
// goes on toward the old target, also after a plain note in between. Beside
// 3xx the volume column's speed counts.
TEST(VolumeColumn, TonePortamento) {
  xm::Module module = steps::Song(1, 8);
  At(module, 0, 0) = {C4, 1, 0, 0, 0};
  At(module, 1, 0) = {C4 + 12, 0, 0xF3, 0, 0};
  At(module, 2, 0) = {0, 0, 0, 0xE, 0x2F};  // period + 60
  At(module, 3, 0) = {0, 0, 0xF1, 0, 0};
  At(module, 4, 0) = {C4 + 7, 0, 0, 0, 0};
  At(module, 5, 0) = {0, 0, 0, 0x3, 0x00};
  At(module, 6, 0) = {C4, 0, 0xF2, 0x3, 0x05};
  ASSERT_TRUE(steps::Load(module));
  steps::Row();
  const Voice* voice = ChannelAt(0).currentVoice;
  SequencerTick();
  EXPECT_EQ(ChannelAt(0).period, 4608);
  EXPECT_FALSE(ChannelAt(0).updateFlags & TRIGGER_NOTE);
  EXPECT_EQ(ChannelAt(0).currentVoice, voice);
  EXPECT_EQ(ChannelAt(0).note, C4 - 1);
  EXPECT_EQ(ChannelAt(0).tonePortamentoSpeed, 0x30);
  steps::Ticks(5);
  EXPECT_EQ(ChannelAt(0).period, 3840);
  const int32_t periods[] = {3900, 3840, 4160, 3840};
  for (int32_t period : periods) {
    steps::Row();
    EXPECT_EQ(ChannelAt(0).period, period) << "row " << Sequencer().row;
  }
  SequencerTick();
  EXPECT_EQ(ChannelAt(0).tonePortamentoSpeed, 0x20);
}

// Before any tone portamento has had a note, its slide does nothing.
TEST(VolumeColumn, TonePortamentoWithoutTargetStandsStill) {
  xm::Module module = steps::Song(1, 4);
  At(module, 0, 0) = {C4, 1, 0, 0, 0};
  At(module, 1, 0) = {0, 0, 0xF4, 0x3, 0x10};
  ASSERT_TRUE(steps::Load(module));
  steps::Row();
  steps::Row();
  EXPECT_EQ(ChannelAt(0).period, 4608);
}

// By runs the vibrato with depth y on the ticks after the row tick, B0 with
// the depth it had; Ay sets its speed (0 included).
TEST(VolumeColumn, Vibrato) {
  xm::Module module = steps::Song(1, 4);
  At(module, 0, 0) = {C4, 1, 0xA8, 0, 0};
  At(module, 1, 0) = {0, 0, 0xBF, 0, 0};
  At(module, 2, 0) = {0, 0, 0xB0, 0, 0};
  ASSERT_TRUE(steps::Load(module));
  steps::Row();
  auto deltas = [] {
    std::vector<int32_t> values;
    for (int t = 0; t < 6; ++t) {
      SequencerTick();
      values.push_back(ChannelAt(0).periodDelta);
    }
    return values;
  };
  EXPECT_EQ(deltas(), (std::vector<int32_t>{0, 0, 84, 119, 84, 0}));
  EXPECT_EQ(ChannelAt(0).vibratoPosition, 40);
  EXPECT_EQ(deltas(), (std::vector<int32_t>{0, -84, -119, -84, 0, 84}));
}

}  // namespace
