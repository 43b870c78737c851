// Fuzz target: the loader on arbitrary bytes through the memory source. Every
// read must stay inside the image, and a module the loader accepts must keep
// the promises the sequencer and mixer rely on.
#include <cstddef>
#include <cstdint>

#include "offline_player.h"
#include "song_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7fffffff) return 0;
  if (offline::Load(data, size, false)) CheckLoadedSong();
  offline::Unload();
  return 0;
}
