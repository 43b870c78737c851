// Prints the player's fixed state size and the page-pool memory that our song
// takes once loaded (no sound device: the memory source and the loader).
// Built and run by tools/footprint.sh against the size-optimised library.
#include <cstdint>
#include <cstdio>

#include "assets/embedded_song.h"
#include "player/builtin.h"
#include "player/control.h"
#include "player/io/source.h"
#include "player/loader/loader.h"
#include "player/records.h"

// A pool block begins with three fields in this order: next block, bytes not
// yet handed out, length of the mapping.
struct PoolBlockHeader {
  PoolBlockHeader* next;
  int32_t free;
  uint32_t length;
};

int main() {
  std::printf("fixed state (sizeof PlayerState): %zu bytes\n", sizeof(PlayerState));
  if (embeddedSongSize <= 0) {
    std::printf("pool for our song: no song in assets/\n");
    return 0;
  }
  playerState.load.sourceSize = embeddedSongSize;
  playerState.load.sourcePos = 0;
  playerState.load.sourceBase = embeddedSong;
  playerState.load.source = MemorySource;
  bool loaded = playerState.load.source.SourceOpen(playerState.load) && LoadModule() != 0;
  playerState.load.source.SourceClose(playerState.load);
  if (!loaded) {
    std::printf("pool for our song: the loader rejects it\n");
    return 1;
  }
  uint64_t mapped = 0, used = 0;
  int blocks = 0;
  for (auto* block = reinterpret_cast<PoolBlockHeader*>(playerState.poolHead); block; block = block->next) {
    ++blocks;
    mapped += block->length;
    used += block->length - sizeof(PoolBlockHeader) - uint32_t(block->free);
  }
  std::printf("pool for our song (%d-byte image): %llu bytes handed out, %llu bytes mapped in %d blocks\n",
              int(embeddedSongSize), (unsigned long long)used, (unsigned long long)mapped, blocks);
  StopPlayback();
  return 0;
}
