// The buffer render loop: conversion figures on hand-set sums, and small
// songs rendered one buffer at a time without a device.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "offline_player.h"
#include "player/builtin.h"
#include "player/records.h"
#include "player/sound/render.h"
#include "song_steps.h"

namespace {

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedVolume_ = playerState.requests.volumeScale.load();
    savedRingCount_ = playerState.stats.ringCount;
    playerState.requests.volumeScale = 32768;
  }
  void TearDown() override {
    offline::Unload();
    playerState.requests.volumeScale = savedVolume_;
    playerState.stats.ringCount = savedRingCount_;
    playerState.requests.pausedFlag = 0;
  }
  static void FillSums(int32_t left, int32_t right) {
    for (uint32_t f = 0; f < BUFFER_FRAMES; ++f) {
      MixSums()[2 * f] = left;
      MixSums()[2 * f + 1] = right;
    }
  }
  // A song of one channel: a note of the flat sample on `noteRow`, or none.
  static void LoadSong(int noteRow, uint16_t bpm = 125, bool loop = true, uint16_t rows = 16) {
    xm::Module module = steps::Song(1, rows);
    module.bpm = bpm;
    if (noteRow >= 0) steps::At(module, noteRow, 0) = {49, 1, 0, 0, 0};
    ASSERT_TRUE(steps::Load(module, loop));
  }
  static int FirstSoundingFrame(int buffers) {
    for (int b = 0; b < buffers; ++b) {
      if (!RenderBuffer()) return -1;
      for (uint32_t f = 0; f < BUFFER_FRAMES; ++f) {
        if (MixOutput()[2 * f] != 0) return int(b * BUFFER_FRAMES + f);
      }
    }
    return -1;
  }

  uint32_t savedVolume_ = 0;
  int32_t savedRingCount_ = 0;
};

// Sums to 16-bit output: |sum| / 8160 rounded half up in magnitude, clipped
// to 32767 (so never -32768), sign restored.
TEST_F(RenderTest, ConversionRoundsAndClips) {
  struct Case {
    int32_t sum;
    int16_t output;
  } cases[] = {
      {0, 0},          {4079, 0},          {4080, 1},          {-4079, 0},         {-4080, -1},
      {12239, 1},      {12240, 2},         {8160000, 1000},    {-8160000, -1000},  {267374639, 32766},
      {267374640, 32767}, {INT32_MAX, 32767}, {-267374640, -32767}, {INT32_MIN, -32767},
  };
  for (const Case& c : cases) {
    const bool mostNegative = c.sum == INT32_MIN;  // has no positive counterpart
    FillSums(c.sum, mostNegative ? c.sum : -c.sum);
    ConvertMixBuffer();
    EXPECT_EQ(MixOutput()[0], c.output) << c.sum;
    EXPECT_EQ(MixOutput()[2047], mostNegative ? -32767 : -c.output) << c.sum;
  }
}

// The output volume scales after the clip, rounding down; the level word is
// the mean magnitude per side after the volume.
TEST_F(RenderTest, ConversionVolumeAndLevels) {
  struct Case {
    uint32_t volumeScale;
    int32_t sum;
    int16_t output;
  } cases[] = {
      {32768, 267374640, 32767}, {1, 267374640, 0}, {130, 267374640, 129}, {130, -267374640, -129},
      {16384, 8160 * 3, 1},  // 1.5 rounds down
  };
  for (const Case& c : cases) {
    playerState.requests.volumeScale = c.volumeScale;
    FillSums(c.sum, 0);
    ConvertMixBuffer();
    EXPECT_EQ(MixOutput()[0], c.output) << c.volumeScale;
  }
  playerState.requests.volumeScale = 32768;
  FillSums(8160 * 1000, 0);
  EXPECT_EQ(ConvertMixBuffer(), 1000u << 16);
  FillSums(-8160 * 7, 8160 * 300);
  MixSums()[1] = 8160 * 1324;  // one sample of 1324 more: mean 301
  EXPECT_EQ(ConvertMixBuffer(), 7u << 16 | 301u);
}

// Song time is the whole milliseconds of all frames rendered, whatever the
// tick length: 1024 frames a buffer, 48 frames a millisecond.
TEST_F(RenderTest, ElapsedTimeCarriesTheRemainder) {
  for (uint16_t bpm : {125, 73, 255}) {
    LoadSong(-1, bpm);
    for (uint32_t buffers = 1; buffers <= 200; ++buffers) {
      ASSERT_TRUE(RenderBuffer());
      ASSERT_EQ(playerState.stats.elapsedMs.load(), buffers * BUFFER_FRAMES / 48) << bpm << " bpm, buffer " << buffers;
    }
  }
}

// Ticks fall on their frames: a note on row 1 (speed 6, 960 frames a tick)
// starts at frame 5760 and ramps in from silence, so frame 5761 is the first
// one heard; at BPM 73 (1643 frames a tick) it is 6 x 1643 + 1.
TEST_F(RenderTest, TicksInterleaveWithMixing) {
  LoadSong(1, 125);
  EXPECT_EQ(FirstSoundingFrame(8), 5761);
  LoadSong(1, 73);
  EXPECT_EQ(FirstSoundingFrame(12), 6 * 1643 + 1);
  LoadSong(0, 125);
  EXPECT_EQ(FirstSoundingFrame(1), 1);
}

// With 5 ring indices, buffer b stores its position word and its level word
// side by side at index b mod 5; index i is entry i x 16 / 5.
TEST_F(RenderTest, StatsRingEntries) {
  LoadSong(0);
  playerState.stats.ringCount = 5;
  const int entryOf[5] = {0, 3, 6, 9, 12};
  for (int b = 0; b < 12; ++b) {
    ASSERT_TRUE(RenderBuffer());
    const SequencerState& sequencer = playerState.sequencer;
    const uint32_t position = uint32_t(sequencer.orderIndex) << 16 | uint32_t(sequencer.row);
    EXPECT_EQ(playerState.stats.statsRing[entryOf[b % 5]].positionWord.load(), position) << b;
    EXPECT_EQ(playerState.stats.ringWriteIndex, (b + 1) % 5);
    uint32_t sums[2] = {0, 0};
    for (uint32_t k = 0; k < 2 * BUFFER_FRAMES; ++k) sums[k & 1] += uint32_t(std::abs(MixOutput()[k]));
    const uint32_t level = (sums[0] / 1024) << 16 | sums[1] / 1024;
    EXPECT_EQ(playerState.stats.statsRing[entryOf[b % 5]].levelWord.load(), level) << b;
    EXPECT_NE(level, 0u);  // the note sounds from frame 1
  }
  EXPECT_EQ(playerState.stats.statsRing[6].positionWord.load() >> 16, 0u);
  EXPECT_EQ(playerState.stats.statsRing[6].positionWord.load() & 0xFFFF, 1u);  // buffer 7 ends in row 1
  for (int entry : {1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 15}) {
    EXPECT_EQ(playerState.stats.statsRing[entry].levelWord.load(), 0u) << entry;
    EXPECT_EQ(playerState.stats.statsRing[entry].positionWord.load(), 0u) << entry;
  }
}

// A paused buffer is silent and holds the song: countdown, position and time.
// It still takes its ring index, with no level and the position held.
TEST_F(RenderTest, PausedBufferIsSilentAndHoldsTheSong) {
  LoadSong(0);
  for (int b = 0; b < 7; ++b) ASSERT_TRUE(RenderBuffer());  // 7168 frames: into row 1
  const SequencerState& sequencer = playerState.sequencer;
  const uint32_t countdown = sequencer.framesToNextTick;
  const int32_t tick = sequencer.tick;
  const uint32_t elapsed = playerState.stats.elapsedMs.load();
  ASSERT_EQ(playerState.stats.statsRing[6].positionWord.load(), 1u);
  ASSERT_NE(playerState.stats.statsRing[6].levelWord.load(), 0u);
  playerState.requests.pausedFlag = 1;
  ASSERT_TRUE(RenderBuffer());
  for (int k = 0; k < 2048; ++k) ASSERT_EQ(MixOutput()[k], 0) << k;
  EXPECT_EQ(playerState.stats.statsRing[7].levelWord.load(), 0u);
  EXPECT_EQ(playerState.stats.statsRing[7].positionWord.load(), 1u);
  EXPECT_EQ(sequencer.framesToNextTick, countdown);
  EXPECT_EQ(sequencer.tick, tick);
  EXPECT_EQ(playerState.stats.elapsedMs.load(), elapsed);
  EXPECT_EQ(playerState.stats.ringWriteIndex, 8);
  // Resuming goes on with the song where it held.
  playerState.requests.pausedFlag = 0;
  ASSERT_TRUE(RenderBuffer());
  EXPECT_EQ(playerState.stats.elapsedMs.load(), 8 * BUFFER_FRAMES / 48);
  EXPECT_NE(MixOutput()[0], 0);
}

// A song without looping (one row of 6 ticks, 5760 frames) ends in its sixth
// buffer: that buffer is dropped, and so is every later one. The renderer
// releases nothing itself, on whatever thread it runs: the song stays loaded
// until its caller releases it.
TEST_F(RenderTest, SongEndLeavesTheReleaseToTheCaller) {
  LoadSong(0, 125, false, 1);
  for (int b = 0; b < 5; ++b) ASSERT_TRUE(RenderBuffer()) << b;
  EXPECT_FALSE(RenderBuffer());
  EXPECT_EQ(playerState.requests.stopRequest.load(), 0);
  EXPECT_NE(playerState.poolHead, nullptr);
  EXPECT_EQ(playerState.stats.ringWriteIndex, 5);
  EXPECT_FALSE(RenderBuffer());
  EXPECT_EQ(playerState.stats.ringWriteIndex, 5);
  offline::Unload();
  EXPECT_EQ(playerState.poolHead, nullptr);
  EXPECT_EQ(playerState.stats.ringWriteIndex, 0);
  EXPECT_EQ(playerState.stats.elapsedMs.load(), 0u);
  EXPECT_STREQ(playerState.song.titleText, "");
}

// The vector conversion gives the one-sum loop's outputs and level word bit
// for bit: random sums of every size, the values on either side of each
// rounding step and of the clip, both signs and the most negative sum, at
// full volume and at random, tiny and near-full output volumes.
TEST_F(RenderTest, VectorConversionMatchesTheScalarLoop) {
  std::mt19937_64 random(2048);
  const int32_t edges[] = {0, 4079, 4080, 12239, 12240, 267374639, 267374640, 267386879, 267386880,
                           INT32_MAX, INT32_MIN, -4080, -267374640, -267386880};
  const uint32_t volumes[] = {32768, 1, 130, 16384, 32767};
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<int32_t> sums(2 * BUFFER_FRAMES);
    for (int32_t& sum : sums) {
      switch (random() % 4) {
        case 0: sum = int32_t(random()); break;
        case 1: sum = int32_t(uint32_t(edges[random() % std::size(edges)]) + uint32_t(random() % 3) - 1); break;
        case 2: sum = int32_t(random() % 600000) - 300000; break;
        default: sum = int32_t(random() % (2 * 267386880u)) - 267386880; break;
      }
    }
    playerState.requests.volumeScale = trial < 200 ? volumes[trial % 5] : uint32_t(random() % 40000);
    std::vector<int16_t> outputs[2];
    uint32_t levels[2];
    for (int w = 0; w < 2; ++w) {
      std::memcpy(MixSums(), sums.data(), sums.size() * sizeof(int32_t));
      levels[w] = w == 0 ? ConvertMixBufferOneSum() : ConvertMixBuffer();
      outputs[w].assign(MixOutput(), MixOutput() + 2 * BUFFER_FRAMES);
    }
    ASSERT_EQ(levels[0], levels[1]) << "trial " << trial;
    ASSERT_EQ(outputs[0], outputs[1]) << "trial " << trial << ", volume " << playerState.requests.volumeScale.load();
  }
}

}  // namespace
