#include "player/sound/output.h"

#include <unistd.h>

#include "player/records.h"

void WriteBufferToDevice() {
  if (playerState.deviceFd != 0) {
    [[maybe_unused]] ssize_t written = write(playerState.deviceFd, playerState.mixBuffer, BUFFER_BYTES);
  }
}
