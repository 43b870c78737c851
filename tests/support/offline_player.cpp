#include "offline_player.h"

#include <cstdint>

#include "player/builtin.h"
#include "player/control.h"
#include "player/loader/loader.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sound/render.h"

namespace offline {

bool Load(const uint8_t* image, size_t size, bool loop) {
  StopPlayback();
  if (playerState.requests.volumeScale.load() == 0) playerState.requests.volumeScale = 32768;
  // No device answered the free-space query: the ring size a start would take.
  if (playerState.stats.ringCount == 0) playerState.stats.ringCount = STATS_RING_SIZE;
  const uint32_t flags = PLAY_FROM_MEMORY | (loop ? 0u : uint32_t(PLAY_NO_LOOP));
  const bool loaded = size <= INT32_MAX && LoadSong(image, int32_t(size), flags);
  if (!loaded) StopPlayback();
  return loaded;
}

int Render(int buffers, void (*sink)(const int16_t*, void*), void* context) {
  for (int done = 0; done < buffers; ++done) {
    if (!RenderBuffer()) {
      StopPlayback();  // the song ended: released as the playback thread releases it
      return done;
    }
    if (sink) sink(MixOutput(), context);
  }
  return buffers;
}

void Unload() { StopPlayback(); }

}  // namespace offline
