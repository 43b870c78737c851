#include "player/sound/render.h"

#include <cstring>

#include "player/records.h"
#include "player/sound/output.h"

// Placeholder until the render loop lands: a silent buffer.
bool RenderBuffer() {
  std::memset(playerState.mixBuffer, 0, sizeof playerState.mixBuffer);
  WriteBufferToDevice();
  return true;
}
