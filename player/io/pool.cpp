// The page pool: first fit over a chain of anonymous mappings, each block
// handing out its storage from the top down. Nothing is freed piecewise; the
// whole chain is unmapped at once when the song is released.
#include "player/io/pool.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

constexpr uint32_t HEADER_SIZE = POOL_BLOCK_HEADER_SIZE;

uint8_t* StorageOf(PoolBlock* block) { return reinterpret_cast<uint8_t*>(block) + HEADER_SIZE; }

// Takes `rounded` bytes from the top of the block's free space.
void* CarveFrom(PoolBlock* block, int32_t rounded) {
  block->free -= rounded;
  return StorageOf(block) + block->free;
}

// Maps a block big enough for `rounded` bytes, links it at the tail (the
// chain's null link) and hands out its top `rounded` bytes; null when the
// kernel refuses the mapping.
void* CarveFromNewBlock(int32_t rounded, PoolBlock** tail) {
  // At most 0x7FFFFFFC bytes plus the header, rounded up to pages: below 2^32.
  uint32_t length = (uint32_t(rounded) + HEADER_SIZE + POOL_PAGE - 1) & ~(POOL_PAGE - 1);
#if defined(__EMSCRIPTEN__)
  // The web build's mappings would come from the module's heap too, each
  // aligned to a 64 KB page of its memory, with a list of their own to find
  // them by: the block comes from the heap directly, zeroed as a mapping is.
  void* mapping = std::calloc(length, 1);
  if (!mapping) return nullptr;
#else
  void* mapping = mmap(nullptr, size_t(length), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
#endif
  // Anonymous private mappings arrive zero-filled from the kernel, so the
  // storage needs no clearing of its own (and untouched pages stay uncommitted)
  // and the header's next pointer is already null.
  auto* block = static_cast<PoolBlock*>(mapping);
  block->length = length;
  // The whole storage can exceed the signed range of `free` for the largest
  // requests; what is left after this piece always fits.
  block->free = int32_t(length - HEADER_SIZE - uint32_t(rounded));
  *tail = block;
  return StorageOf(block) + block->free;
}

}  // namespace

void* PoolAlloc(PoolBlock*& head, int32_t size) {
  // Round up to 4 in wrapping 32-bit arithmetic: 0, negatives and anything
  // above 0x7FFFFFFC come out as 0 or negative and are refused.
  int32_t rounded = int32_t((uint32_t(size) + 3u) & ~3u);
  if (rounded <= 0) return nullptr;
  PoolBlock** link = &head;
  for (; *link; link = &(*link)->next) {
    if ((*link)->free >= rounded) return CarveFrom(*link, rounded);
  }
  return CarveFromNewBlock(rounded, link);
}

void PoolReleaseAll(PoolBlock*& head) {
  PoolBlock* block = head;
  while (block) {
    PoolBlock* next = block->next;  // read before the block disappears
#if defined(__EMSCRIPTEN__)
    std::free(block);
#else
    munmap(block, block->length);
#endif
    block = next;
  }
  head = nullptr;
}
