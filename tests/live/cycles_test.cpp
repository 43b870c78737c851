// Starting and stopping a thousand times, through the stand-in device: normal
// stops at varying moments, songs that end by themselves (some while the stop
// arrives), and starts that fail. Nothing may pile up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "live_support.h"
#include "player/player.h"
#include "player/builtin.h"
#include "player/records.h"

namespace {

// The sanitizers' runtimes map memory of their own for every thread there was.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

TEST(Cycles, ThousandStartsAndStopsLeaveNothingBehind) {
  if (access("/dev/dsp", W_OK) != 0) GTEST_SKIP() << "needs the stand-in device: run under fake_dsp";
  const std::vector<uint8_t> looping = live::Song(4, 16);
  const std::vector<uint8_t> endsSoon = live::Song(1, 6);  // ends in the thread's first turn
  const std::vector<uint8_t> endsLater = live::Song(1, 8);  // 6 turns after the pre-render
  const std::vector<uint8_t> broken(looping.begin(), looping.begin() + 100);
  auto play = [](const std::vector<uint8_t>& song, uint32_t flags) {
    return PlayModule(song.data(), int32_t(song.size()), PLAY_FROM_MEMORY | flags);
  };
  // One full cycle first: the C library keeps the stack of a joined thread
  // for the next one, and the first start maps the pool's first blocks.
  ASSERT_NE(play(looping, 0), 0);
  PlayModule(nullptr, 0, 0);
  const live::Resources before = live::CountResources();

  int started = 0, endedByThemselves = 0;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    switch (cycle % 5) {
      case 0:  // stopped while it plays, at a moment that varies
        started += play(looping, cycle % 10 ? 0u : uint32_t(PLAY_PAUSED)) != 0;
        usleep(useconds_t(cycle % 7) * 1500);
        break;
      case 1:  // ends by itself while the next start arrives
        started += play(endsSoon, PLAY_NO_LOOP) != 0;
        usleep(useconds_t(cycle % 9) * 1000);
        break;
      case 2:  // ends by itself and is found idle
        started += play(endsLater, PLAY_NO_LOOP) != 0;
        endedByThemselves += live::WaitUntilIdle();
        break;
      case 3:  // the loader rejects it after the device was opened
        EXPECT_EQ(play(broken, 0), 0);
        break;
      case 4:  // no source
        EXPECT_EQ(PlayModule(looping.data(), int32_t(looping.size()), PLAY_NO_LOOP), 0);
        break;
    }
    if (cycle % 3 == 0) PlayModule(nullptr, 0, 0);
  }
  PlayModule(nullptr, 0, 0);
  EXPECT_EQ(started, 600);
  EXPECT_EQ(endedByThemselves, 200);

  const live::Resources after = live::CountResources();
  EXPECT_EQ(after.descriptors, before.descriptors);
  EXPECT_EQ(after.threads, before.threads);
  if (!sanitized) {
    EXPECT_EQ(after.mappings, before.mappings);
    EXPECT_LE(after.residentPages, before.residentPages + 64) << "resident memory grew";
  }
  EXPECT_EQ(playerState.output.backend, nullptr);
  EXPECT_EQ(playerState.poolHead, nullptr);
  EXPECT_EQ(playerState.output.threadJoinable, 0);
}

}  // namespace
