// The records' layout on both builds, and on 32-bit x86 (the player's own
// platform) the page pool's 12-byte block header with its worked figures.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "player/builtin.h"
#include "player/io/pool.h"
#include "player/records.h"

namespace {

constexpr bool is32Bit = sizeof(void*) == 4;

// Fields in their documented order with natural alignment; the 32-bit sizes
// are the reference layout, the 64-bit ones follow from wider pointers.
static_assert(sizeof(NoteCell) == 5);
static_assert(sizeof(EnvelopePoint) == 4);
static_assert(sizeof(Sample) == 44);
static_assert(sizeof(SongHeader) == 268);
static_assert(sizeof(StatsEntry) == 8);
static_assert(sizeof(PatternSlot) == (is32Bit ? 8 : 16));
static_assert(sizeof(Instrument) == (is32Bit ? 296 : 360));
static_assert(sizeof(Voice) == (is32Bit ? 76 : 88));
static_assert(sizeof(Channel) == (is32Bit ? 152 : 160));
static_assert(offsetof(SequencerState, songEnd) == (is32Bit ? 80 : 88));
static_assert(sizeof(ModuleSource) == 3 * sizeof(void*));
// The hand-over copies voiceVolume..rampIncLeft, the mixer's view ends there.
static_assert(offsetof(Voice, rampIncLeft) == 44 && offsetof(Voice, sample) == 48);
static_assert(offsetof(Channel, currentVoice) == (is32Bit ? 4 : 8));
static_assert(offsetof(Instrument, keymap) == 16 * sizeof(void*));

// The page pool's block header: next, free, length; 12 bytes on 32-bit.
static_assert(POOL_BLOCK_HEADER_SIZE == (is32Bit ? 12 : 16));
static_assert(offsetof(PoolBlock, free) == sizeof(void*) && offsetof(PoolBlock, length) == sizeof(void*) + 4);

uint8_t* StorageOf(PoolBlock* block) { return reinterpret_cast<uint8_t*>(block) + 12; }

void EmptyPool() {
  PoolReleaseAll();
  playerState.poolHead = nullptr;
}

TEST(PoolLayout32, WorkedFiguresWithTwelveByteHeader) {
  if (!is32Bit) GTEST_SKIP() << "the 12-byte header is the 32-bit layout";
  EmptyPool();
  // 100,000 bytes map 13 x 8192; the piece sits above the 6,484 bytes left.
  void* first = PoolAlloc(100000);
  PoolBlock* block = playerState.poolHead;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->length, 106496u);
  EXPECT_EQ(first, StorageOf(block) + 6484);
  // 5,000 more fit the same block, directly below.
  EXPECT_EQ(PoolAlloc(5000), StorageOf(block) + 1484);
  EXPECT_EQ(block->free, 1484);
  EmptyPool();

  // 8,180 bytes fill one 8192-byte mapping exactly; 8,181 need 16,384.
  void* exact = PoolAlloc(8180);
  block = playerState.poolHead;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(exact, StorageOf(block));
  EXPECT_EQ(block->length, 8192u);
  EXPECT_EQ(block->free, 0);
  ASSERT_NE(PoolAlloc(8181), nullptr);
  ASSERT_NE(block->next, nullptr);
  EXPECT_EQ(block->next->length, 16384u);
  EXPECT_EQ(block->next->free, 8188);
  EmptyPool();
}

}  // namespace
