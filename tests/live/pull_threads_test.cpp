// Pull mode with the host's controls on a thread of their own: RenderFrames
// on one thread (an audio callback's), pause, volume, jumps, seeks and the
// queries on another, as the header allows. Run under ThreadSanitizer too
// (ctest label "threads"); the answers stay inside the song meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "live_support.h"
#include "player/player.h"
#include "player/builtin.h"
#include "player/records.h"

namespace {

constexpr int ORDERS = 5;
constexpr int CALLS = 5000;  // of RenderFrames, up to 4096 frames each

TEST(PullThreads, ControlsAndQueriesBesideRenderFrames) {
  const std::vector<uint8_t> song = live::Song(ORDERS, 8, 2);
  ASSERT_NE(OpenModule(song.data(), int32_t(song.size()), PLAY_FROM_MEMORY), 0);
  const uint32_t duration = GetSongDurationMs();
  ASSERT_GT(duration, 0u);
  std::atomic<bool> rendering{true};
  uint64_t pulled = 0;  // the renderer's alone until it is joined
  std::thread callback([&] {
    std::vector<int16_t> frames(2 * 4096);
    std::minstd_rand random(4);
    for (int call = 0; call < CALLS; ++call) pulled += RenderFrames(frames.data(), uint32_t(random() % 4096) + 1);
    rendering = false;
  });
  std::minstd_rand random(9);
  int requests = 0;
  while (rendering) {
    switch (random() % 6) {
      case 0: SeekToMs(uint32_t(random() % (duration + 1000))); break;
      case 1: JumpToOrder(uint32_t(random() % ORDERS)); break;
      case 2: PausePlayback(); break;
      case 3: ResumePlayback(); break;
      default: SetOutputVolume(uint32_t(random() % 26)); break;
    }
    ++requests;
    ASSERT_LT(GetPosition() >> 16, uint32_t(ORDERS));
    ASSERT_EQ(GetSongDurationMs(), duration);
    (void)GetElapsedMs();
    (void)GetLevels();
    for (uint32_t spin = random() % 20000; spin > 0 && rendering; --spin) std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  callback.join();
  EXPECT_GT(requests, 100);
  EXPECT_GT(pulled, uint64_t(CALLS) * 1000);  // a looping song never runs out
  PlayModule(nullptr, 0, 0);
  ResumePlayback();
  SetOutputVolume(OUTPUT_VOLUME_UNITY);
}

}  // namespace
