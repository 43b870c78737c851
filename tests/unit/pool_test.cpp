// The page pool's rules with the figures of a 64-bit build, whose block header
// is 16 bytes: mapping lengths, first fit, top-down carving, zeroed storage.
#include <gtest/gtest.h>

#include <cstdint>

#include "player/io/pool.h"
#include "player/records.h"

namespace {

constexpr uint32_t HEADER = POOL_BLOCK_HEADER_SIZE;
static_assert(sizeof(void*) != 8 || HEADER == 16);

class Pool : public ::testing::Test {
 protected:
  void SetUp() override { PoolReleaseAll(); }
  void TearDown() override { PoolReleaseAll(); }

  static uint8_t* Storage(PoolBlock* block) { return reinterpret_cast<uint8_t*>(block) + HEADER; }
  static int BlockCount() {
    int count = 0;
    for (PoolBlock* block = playerState.poolHead; block; block = block->next) ++count;
    return count;
  }
};

TEST_F(Pool, RejectsSizesThatRoundToZeroOrBeyondTheSignedRange) {
  for (int32_t size : {0, -1, -4, INT32_MIN, 0x7FFFFFFD, INT32_MAX}) {
    EXPECT_EQ(PoolAlloc(size), nullptr) << size;
  }
  EXPECT_EQ(playerState.poolHead, nullptr);
}

TEST_F(Pool, LargestAcceptedSizeMapsWithoutOverflowingFree) {
  // 0x7FFFFFFC + 16 rounds up to 0x80002000 bytes; the rest fits `free`.
  auto* piece = static_cast<uint8_t*>(PoolAlloc(0x7FFFFFFC));
  ASSERT_NE(piece, nullptr);
  PoolBlock* block = playerState.poolHead;
  EXPECT_EQ(block->length, 0x80002000u);
  EXPECT_EQ(block->free, int32_t(0x80002000u - HEADER - 0x7FFFFFFCu));
  EXPECT_EQ(piece, reinterpret_cast<uint8_t*>(block) + block->length - 0x7FFFFFFC);
}

TEST_F(Pool, LengthsAndCarvingFollowTheRequestPlusHeader) {
  // 100000 + 16 bytes need 13 pages; the piece is the top of the mapping.
  auto* first = static_cast<uint8_t*>(PoolAlloc(100000));
  PoolBlock* block = playerState.poolHead;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->length, 106496u);
  EXPECT_EQ(block->free, 6480);
  EXPECT_EQ(first, Storage(block) + 6480);
  // The next piece lies directly below the first one, in the same block.
  auto* second = static_cast<uint8_t*>(PoolAlloc(5000));
  EXPECT_EQ(block->free, 1480);
  EXPECT_EQ(second, Storage(block) + 1480);
  EXPECT_EQ(BlockCount(), 1);
}

TEST_F(Pool, OnePageHoldsAtMostItsStorage) {
  struct Case {
    int32_t size;
    uint32_t length;
    int32_t freeAfter;
  };
  const Case cases[] = {
      {8176, 8192, 0},      // exactly the storage of one page
      {8177, 16384, 8188},  // rounds to 8180, which with the header needs 8196
      {1, 8192, 8172},      // sizes 1..4 all take 4 bytes
      {4, 8192, 8172},
  };
  for (const Case& c : cases) {
    PoolReleaseAll();
    ASSERT_NE(PoolAlloc(c.size), nullptr) << c.size;
    EXPECT_EQ(playerState.poolHead->length, c.length) << c.size;
    EXPECT_EQ(playerState.poolHead->free, c.freeAfter) << c.size;
  }
}

TEST_F(Pool, ExactFitAndFirstFitInCreationOrder) {
  ASSERT_NE(PoolAlloc(8000), nullptr);  // block A: 176 bytes left
  PoolBlock* a = playerState.poolHead;
  ASSERT_NE(PoolAlloc(200), nullptr);   // does not fit A: block B
  PoolBlock* b = a->next;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->free, 176);
  // Small requests go to the older block while it has room; an exact fit empties it.
  EXPECT_EQ(PoolAlloc(100), Storage(a) + 76);
  EXPECT_EQ(PoolAlloc(76), Storage(a));
  EXPECT_EQ(a->free, 0);
  uint8_t* bottomOfB = Storage(b) + b->free;
  EXPECT_EQ(PoolAlloc(4), bottomOfB - 4);
  // A request no single block can hold gets a new block at the tail, even
  // when the free space of all blocks together would do.
  ASSERT_NE(PoolAlloc(8000), nullptr);
  EXPECT_EQ(BlockCount(), 3);
  EXPECT_EQ(b->next->next, nullptr);
}

TEST_F(Pool, EveryPieceReadsZeroAndIsFourByteAligned) {
  for (int32_t size : {13, 4096, 3, 9000, 1, 700}) {
    auto* piece = static_cast<uint8_t*>(PoolAlloc(size));
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % 4, 0u);
    for (int32_t i = 0; i < size; ++i) ASSERT_EQ(piece[i], 0) << size << " at " << i;
    for (int32_t i = 0; i < size; ++i) piece[i] = 0xA5;  // dirty it for the next pieces
  }
}

TEST_F(Pool, ReleaseEmptiesTheChainAndTheNextRequestMapsAfresh) {
  ASSERT_NE(PoolAlloc(20000), nullptr);
  ASSERT_NE(PoolAlloc(20000), nullptr);
  PoolReleaseAll();
  EXPECT_EQ(playerState.poolHead, nullptr);
  PoolReleaseAll();  // releasing an empty pool is harmless
  auto* piece = static_cast<uint8_t*>(PoolAlloc(16));
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(BlockCount(), 1);
  EXPECT_EQ(playerState.poolHead->free, int32_t(8192 - HEADER - 16));
}

}  // namespace
