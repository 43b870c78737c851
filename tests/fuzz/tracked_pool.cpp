// The page pool of the fuzz build: the same contract as the real one (zeroed
// storage of the size rounded up to 4, null for sizes of 0, negative or above
// 0x7FFFFFFC, everything released at once), but every piece is a heap block
// of its own, so that AddressSanitizer sees a read or write one byte past any
// piece: a grid, a sample's data and guard, the channel area. In the real pool
// the pieces lie side by side in one mapping, where such a stray access would
// go unnoticed.
#include <cstdint>
#include <cstdlib>

#include "player/io/pool.h"

namespace {

// Each piece is preceded by the link to the one allocated before it.
struct PieceHeader {
  PieceHeader* previous;
  uint64_t padding;  // keeps the piece 16-byte aligned, as from the real pool's pages
};

// Requests beyond this are refused as the kernel may refuse a mapping; it
// keeps the fuzzer's memory bounded and exercises the loader's failure path.
constexpr int32_t LARGEST_PIECE = 256 << 20;

// The instance's chain holds the newest piece's header.
PieceHeader*& NewestPiece(PoolBlock*& head) { return reinterpret_cast<PieceHeader*&>(head); }

}  // namespace

void* PoolAlloc(PoolBlock*& head, int32_t size) {
  PieceHeader*& newestPiece = NewestPiece(head);
  const int32_t rounded = int32_t((uint32_t(size) + 3u) & ~3u);
  if (rounded <= 0 || rounded > LARGEST_PIECE) return nullptr;
  auto* header = static_cast<PieceHeader*>(std::calloc(1, sizeof(PieceHeader) + size_t(rounded)));
  if (!header) return nullptr;
  header->previous = newestPiece;
  newestPiece = header;
  return header + 1;
}

void PoolReleaseAll(PoolBlock*& head) {
  PieceHeader*& newestPiece = NewestPiece(head);
  while (newestPiece) {
    PieceHeader* previous = newestPiece->previous;
    std::free(newestPiece);
    newestPiece = previous;
  }
}
