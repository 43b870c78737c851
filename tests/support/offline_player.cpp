#include "offline_player.h"

#include "player/control.h"
#include "player/io/source.h"
#include "player/loader/loader.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sound/render.h"

namespace offline {

bool Load(const uint8_t* image, size_t size, bool loop) {
  StopPlayback();
  if (playerState.volumeScale.load() == 0) playerState.volumeScale = 32768;
  // No device answered the free-space query: the ring size a start would take.
  if (playerState.ringCount == 0) playerState.ringCount = STATS_RING_SIZE;
  playerState.noLoopFlag = loop ? 0 : 1;
  playerState.pausedFlag = 0;
  playerState.sourceSize = int32_t(size);
  playerState.sourcePos = 0;
  playerState.sourceBase = image;
  playerState.source = MemorySource;
  bool loaded = false;
  if (playerState.source.SourceOpen()) {
    loaded = LoadModule() != 0;
    playerState.source.SourceClose();
  }
  if (!loaded) StopPlayback();
  return loaded;
}

int Render(int buffers, void (*sink)(const int16_t*, void*), void* context) {
  for (int done = 0; done < buffers; ++done) {
    if (!RenderBuffer()) return done;
    if (sink) sink(MixOutput(), context);
  }
  return buffers;
}

void Unload() { StopPlayback(); }

}  // namespace offline
