// The page pool: all of a loaded song's memory, carved from anonymous
// mappings and released as a whole.
#pragma once

#include <cstddef>
#include <cstdint>

// One anonymous mapping, this header first, then its storage. The storage not
// yet handed out is always its lowest `free` bytes; pieces lie above, the
// newest lowest. The header is 16 bytes on a 64-bit build (next pointer 8,
// free 4, length 4) and 12 on a 32-bit one; either way the storage starts
// pointer-aligned.
struct PoolBlock {
  PoolBlock* next;  // following block in creation order, null in the last
  int32_t free;     // storage bytes not yet handed out, 0..length - header, multiple of 4
  uint32_t length;  // bytes of the whole mapping, a multiple of POOL_PAGE
};

constexpr uint32_t POOL_PAGE = 8192;  // mapping lengths are whole multiples of this
constexpr uint32_t POOL_BLOCK_HEADER_SIZE = sizeof(PoolBlock);
static_assert(POOL_BLOCK_HEADER_SIZE == sizeof(void*) + 8, "16 bytes on 64-bit, 12 on 32-bit");
static_assert(POOL_BLOCK_HEADER_SIZE % alignof(void*) == 0, "storage starts pointer-aligned");

// Zeroed storage of size rounded up to 4 bytes, 4-byte aligned; null when the
// size is rejected or the kernel refuses a mapping (the load then ends).
// `head` is the instance's chain (PlayerState::poolHead).
[[nodiscard]] void* PoolAlloc(PoolBlock*& head, int32_t size);

// Unmaps every block and empties the chain.
void PoolReleaseAll(PoolBlock*& head);
