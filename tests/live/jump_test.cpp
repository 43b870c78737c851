// Jumps from the host's thread against the renderer on another thread: every
// jump lands whole, on row 0 of an order of the song, whatever moment of the
// row tick it meets. Run under ThreadSanitizer too (ctest label "threads").
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "live_support.h"
#include "offline_player.h"
#include "player/player.h"
#include "player/builtin.h"
#include "player/records.h"

namespace {

constexpr int ORDERS = 5;
constexpr int ROWS = 6;
constexpr int SPEED = 2;  // 1920 frames a row: a buffer holds at most one row tick
constexpr int BUFFERS = 20000;

uint32_t Word(int order, int row) { return uint32_t(order) << 16 | uint32_t(row); }

// What may follow a row: the next row, the next order's first row (the song
// loops to order 0), or row 0 of any order of the song, where a jump lands.
bool MayFollow(uint32_t before, uint32_t after) {
  const int order = int(before >> 16), row = int(before & 0xFFFF);
  const int nextOrder = int(after >> 16), nextRow = int(after & 0xFFFF);
  if (nextOrder == order && nextRow == row + 1) return true;
  return nextRow == 0 && nextOrder < ORDERS;
}

TEST(Jumps, EveryJumpLandsOnRowZeroOfAnOrder) {
  const std::vector<uint8_t> song = live::Song(ORDERS, ROWS, SPEED);
  ASSERT_TRUE(offline::Load(song.data(), song.size(), true));
  std::vector<uint32_t> positions;  // the position after every buffer (renderer only)
  positions.reserve(BUFFERS);
  std::atomic<bool> rendering{true};
  std::thread renderer([&] {
    const SequencerState& sequencer = playerState.sequencer;
    for (int b = 0; b < BUFFERS && offline::Render(1) == 1; ++b) {
      positions.push_back(Word(sequencer.orderIndex, sequencer.row));
    }
    rendering = false;
  });
  // Jumps at every distance from the row ticks: bursts of a few, then pauses
  // of up to about a row's rendering.
  std::minstd_rand random(15);
  int jumps = 0;
  while (rendering) {
    const int burst = int(random() % 4) + 1;
    for (int i = 0; i < burst; ++i, ++jumps) JumpToOrder(uint32_t(random() % (ORDERS + 2)));
    for (uint32_t spin = random() % 50000; spin > 0 && rendering; --spin) std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  renderer.join();
  offline::Unload();

  ASSERT_EQ(positions.size(), size_t(BUFFERS));
  EXPECT_GT(jumps, 1000);
  int landings = 0;
  for (size_t b = 1; b < positions.size(); ++b) {
    const uint32_t before = positions[b - 1], after = positions[b];
    if (after == before) continue;
    ASSERT_TRUE(MayFollow(before, after)) << "buffer " << b << ": row " << (after >> 16) << ":" << (after & 0xFFFF)
                                          << " after " << (before >> 16) << ":" << (before & 0xFFFF);
    landings += (after & 0xFFFF) == 0 && after != Word(int(before >> 16) + 1, 0);
  }
  EXPECT_GT(landings, 100) << "the jumps hardly ever met the renderer";
}

}  // namespace
