// The page pool's rules: mapping lengths, first fit, top-down carving, zeroed
// storage. The figures in the comments are those of a 64-bit build, whose
// block header is 16 bytes; the expectations follow the header of the build
// (12 bytes on 32-bit).
#include <gtest/gtest.h>

#include <cstdint>

#include "player/builtin.h"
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
  // 100000 + 16 bytes need 13 pages; the piece is the top of the mapping,
  // free 6480 below it.
  auto* first = static_cast<uint8_t*>(PoolAlloc(100000));
  PoolBlock* block = playerState.poolHead;
  ASSERT_NE(block, nullptr);
  const int32_t freeAfterFirst = int32_t(106496 - HEADER - 100000);
  EXPECT_EQ(block->length, 106496u);
  EXPECT_EQ(block->free, freeAfterFirst);
  EXPECT_EQ(first, Storage(block) + freeAfterFirst);
  // The next piece lies directly below the first one, in the same block (free 1480).
  auto* second = static_cast<uint8_t*>(PoolAlloc(5000));
  EXPECT_EQ(block->free, freeAfterFirst - 5000);
  EXPECT_EQ(second, Storage(block) + freeAfterFirst - 5000);
  EXPECT_EQ(BlockCount(), 1);
}

TEST_F(Pool, OnePageHoldsAtMostItsStorage) {
  struct Case {
    int32_t size;
    uint32_t length;
    int32_t freeAfter;
  };
  const int32_t storage = int32_t(POOL_PAGE - HEADER);  // 8176
  const Case cases[] = {
      {storage, 8192, 0},                   // exactly the storage of one page
      {storage + 1, 16384, 16384 - int32_t(HEADER) - (storage + 4)},  // 8188: needs 8196 bytes
      {1, 8192, storage - 4},               // sizes 1..4 all take 4 bytes
      {4, 8192, storage - 4},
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
  const int32_t leftInA = int32_t(POOL_PAGE - HEADER - 8000);
  EXPECT_EQ(a->free, leftInA);
  // Small requests go to the older block while it has room; an exact fit empties it.
  EXPECT_EQ(PoolAlloc(100), Storage(a) + leftInA - 100);
  EXPECT_EQ(PoolAlloc(leftInA - 100), Storage(a));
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
