// GetSongDurationMs: the length worked out when the song starts, from the
// sequencer alone, and the song left untouched by the working out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mod_writer.h"
#include "player/builtin.h"
#include "player/control.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "player/sound/render.h"
#include "pull_support.h"
#include "tests/unit/song_steps.h"

namespace {

// The length as playing the song tick by tick finds it: every tick run, the
// song ending where it would repeat or at the end of its order table.
uint32_t DurationTickByTick(const std::vector<uint8_t>& image) {
  PlayModule(nullptr, 0, 0);
  SetSongEndDetection(true);
  EXPECT_TRUE(offline::Load(image.data(), image.size(), /*loop=*/false));
  uint64_t frames = 0;
  for (uint32_t tick; frames < uint64_t(48000) * 36000 && (tick = PlayTick()) != 0;) frames += tick;
  PlayModule(nullptr, 0, 0);
  SetSongEndDetection(false);
  return uint32_t(frames / 48);
}

uint32_t DurationOf(const std::vector<uint8_t>& image, uint32_t flags = 0) {
  if (!pull::Open(image, flags)) return 0xFFFFFFFF;
  const uint32_t ms = GetSongDurationMs();
  PlayModule(nullptr, 0, 0);
  return ms;
}

// Every song the tests have: the figure of running every tick, though the
// count runs only the row ticks' jumps, breaks, speeds, loops and delays
// and counts the ticks after them.
TEST(Duration, EqualsTheTickByTickFigure) {
  for (const pull::Song& song : pull::Songs()) {
    SCOPED_TRACE(song.name);
    EXPECT_EQ(DurationOf(song.image), DurationTickByTick(song.image));
  }
  const std::vector<uint8_t> longSong = xm::Write(pull::LongSong(8, 40));
  EXPECT_EQ(DurationOf(longSong), DurationTickByTick(longSong));
  xm::Module nested = steps::Song(3, 32, 1);  // loops of three channels, nested, and one that never ends
  steps::At(nested, 0, 0) = {0, 0, 0, 0xE, 0x60};
  steps::At(nested, 31, 0) = {0, 0, 0, 0xE, 0x63};
  steps::At(nested, 4, 1) = {0, 0, 0, 0xE, 0x60};
  steps::At(nested, 9, 1) = {0, 0, 0, 0xE, 0x62};
  steps::At(nested, 9, 2) = {0, 0, 0, 0xE, 0x61};
  for (const bool endless : {false, true}) {
    if (endless) steps::At(nested, 20, 2) = {0, 0, 0, 0xE, 0x61};
    const std::vector<uint8_t> image = xm::Write(nested);
    EXPECT_EQ(DurationOf(image), DurationTickByTick(image)) << (endless ? "endless" : "finite");
  }
}

// Each effect type and extended command, alone in a cell with parameters
// that move the song (a jump, a break, a speed, a tempo, a loop, a delay)
// where the command steers: the count takes each as running every tick
// does, so an effect whose table entry says it only sounds cannot change
// the song's course.
TEST(Duration, EachEffectCountsAsItPlays) {
  constexpr uint8_t PARAMETERS[] = {0x01, 0x12, 0x63, 0xA0};
  constexpr uint8_t EXTENDED_ARGUMENTS[] = {0x1, 0x2};
  struct Cell {
    uint8_t effect, parameter;
  };
  std::vector<Cell> cells;
  for (uint8_t effect = 0; effect < 36; ++effect) {
    if (effect == 0xE) {
      for (uint8_t x = 0; x < 16; ++x) {
        for (const uint8_t y : EXTENDED_ARGUMENTS) cells.push_back({effect, uint8_t(x << 4 | y)});
      }
      continue;
    }
    for (const uint8_t parameter : PARAMETERS) cells.push_back({effect, parameter});
  }
  for (const Cell& c : cells) {
    xm::Module module = steps::Song(2, 8, 2);
    steps::At(module, 0, 0) = {49, 1, 0, 0, 0};
    steps::At(module, 3, 1) = {0, 0, 0, c.effect, c.parameter};
    const std::vector<uint8_t> image = xm::Write(module);
    EXPECT_EQ(DurationOf(image), DurationTickByTick(image)) << "effect " << int(c.effect) << " parameter "
                                                            << int(c.parameter);
  }
}

// Hand-worked lengths: at 125 BPM a tick is 960 frames (20 ms).
TEST(Duration, HandWorkedSongs) {
  using steps::At;
  struct Case {
    const char* name;
    xm::Module module;
    uint32_t ms;
  };
  std::vector<Case> cases;
  xm::Module plain = steps::Song(2, 4, 2);  // 8 rows of 6 ticks
  cases.push_back({"8 rows at speed 6", plain, 8 * 6 * 20});
  xm::Module speeds = plain;
  At(speeds, 1, 0) = {0, 0, 0, 0xF, 0x02};  // from row 1: speed 2
  At(speeds, 2, 1, 1) = {0, 0, 0, 0xF, 0x40};  // from the second pattern's row 2: 64 BPM, 1875 frames a tick
  cases.push_back({"speed and tempo changes", speeds, (6 * 960 + 3 * 2 * 960 + 2 * 2 * 960 + 2 * 2 * 1875) / 48});
  xm::Module delayed = plain;
  At(delayed, 3, 1) = {0, 0, 0, 0xE, 0xE2};  // row 3 lasts three times six ticks
  cases.push_back({"pattern delay", delayed, (8 + 2) * 6 * 20});
  xm::Module looped = plain;
  At(looped, 0, 0) = {0, 0, 0, 0xE, 0x60};
  At(looped, 2, 0) = {0, 0, 0, 0xE, 0x62};  // rows 0..2 three times
  cases.push_back({"pattern loop", looped, (3 * 3 + 1 + 4) * 6 * 20});
  xm::Module jumpsBack = plain;
  At(jumpsBack, 1, 1, 1) = {0, 0, 0, 0xB, 0x00};  // back to order 0 after 6 rows
  cases.push_back({"jump back", jumpsBack, 6 * 6 * 20});
  xm::Module restarts = plain;
  restarts.restartPosition = 1;
  cases.push_back({"restart position", restarts, 8 * 6 * 20});
  xm::Module nested = steps::Song(2, 64, 1);  // channel 2 loops rows 0-15, channel 1 rows 0-63
  At(nested, 0, 0) = {0, 0, 0, 0xE, 0x60};
  At(nested, 63, 0) = {0, 0, 0, 0xE, 0x6F};
  At(nested, 0, 1) = {0, 0, 0, 0xE, 0x60};
  At(nested, 15, 1) = {0, 0, 0, 0xE, 0x6F};
  cases.push_back({"nested loops: 16 x (16 x 16 + 48) rows", nested, 16 * (16 * 16 + 48) * 6 * 20});
  // The longest song counted ends at the first row that begins after 10
  // hours or after 2^23 channel ticks.
  xm::Module slowest = steps::Song(1, 64, 1);  // 256 orders of 64 rows, 31 ticks of 3750 frames each: 11 h
  slowest.orders.assign(256, 0);
  slowest.tempo = 31;
  slowest.bpm = 32;
  constexpr uint64_t tenHours = uint64_t(48000) * 36000, slowRow = 31 * 3750;
  cases.push_back({"more than ten hours", slowest, uint32_t((tenHours + slowRow - 1) / slowRow * slowRow / 48)});
  // Loops that play 3855 new rows in each of 256 orders, a row a tick of 470
  // frames: 986,880 rows (2:41:03), to the end with 2 channels; 64 channels
  // reach 2^23 channel ticks after 131,072 of them.
  // Nested loops in every order play 986,880 rows (2:41:03) to the end with 2
  // channels; 64 channels reach 2^23 channel ticks after 131,072 of them.
  cases.push_back({"a million rows of loops", pull::LoopsInEveryOrder(2), uint32_t(uint64_t(3855) * 256 * 470 / 48)});
  cases.push_back({"2^23 channel ticks", pull::LoopsInEveryOrder(64), uint32_t(uint64_t(1 << 17) * 470 / 48)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> image = xm::Write(c.module);
    EXPECT_EQ(DurationOf(image), c.ms);
    EXPECT_EQ(DurationOf(image, PLAY_NO_LOOP), c.ms);
  }
}

// A 4-channel MOD plays by the Amiga tracker's tick length, which the loader
// settles only after the patterns: the count takes it from the first tick.
// At 33799 Hz and 125 BPM a tick is 676 frames by that rule, 675 by the XM
// one; 64 rows of 6 ticks tell them apart by 11 ms.
TEST(Duration, AModCountsByItsOwnTickLength) {
  mod::Module module;
  module.patterns.resize(1);
  mod::At(module.patterns[0], module.channels, 63, 0);  // 64 empty rows
  const std::vector<uint8_t> image = mod::Write(module);
  constexpr uint32_t rate = 33799;
  ASSERT_NE(modplayer_open(BuiltIn(), image.data(), int32_t(image.size()), PLAY_FROM_MEMORY, rate), 0);
  EXPECT_EQ(playerState.song.format.playbackMode, PLAYBACK_PROTRACKER);
  EXPECT_EQ(GetSongDurationMs(), uint64_t(64) * 6 * 676 * 1000 / rate);
  PlayModule(nullptr, 0, 0);
  SetOutputRate(OUTPUT_RATE);  // as the other tests' loads without a start expect
}

// The figure is the same for a live start, and working it out leaves the
// song-end detection (PLAY_END_AT_REPEAT, with PLAY_NO_LOOP only) and the
// no-loop flag as the start set them; the song starts
// from its beginning (the pull tests compare its frames with a render that
// worked out nothing).
TEST(Duration, KeepsTheFlagsAndIsZeroWhileIdle) {
  const std::vector<uint8_t> image = xm::Write(pull::WorkoutModule());
  const uint32_t expected = DurationTickByTick(image);
  for (const bool detect : {false, true}) {
    for (const uint32_t flags : {0u, uint32_t(PLAY_NO_LOOP)}) {
      ASSERT_TRUE(pull::Open(image, flags | (detect ? uint32_t(PLAY_END_AT_REPEAT) : 0u)));
      EXPECT_EQ(GetSongDurationMs(), expected);
      EXPECT_EQ(playerState.sequencer.songEnd.detectRepeats, detect && flags ? 1 : 0);
      EXPECT_EQ(playerState.sequencer.songEnd.noLoop, flags ? 1 : 0);
      EXPECT_EQ(playerState.sequencer.orderIndex, 0);
      EXPECT_EQ(playerState.sequencer.tick, 0);
      PlayModule(nullptr, 0, 0);
      EXPECT_EQ(GetSongDurationMs(), 0u);
    }
  }
  SetSongEndDetection(false);
}

}  // namespace
