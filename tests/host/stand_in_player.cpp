// A stand-in for the player, linked into cubedemo_stand_in so that the host's
// window, picture and input checks can run while the real player cannot start
// (no song yet, or its pieces still missing). Like the player it owns the
// sound device from a start until the next stop: it opens "/dev/dsp"
// write-only, sends one buffer of silence, and closes it when stopped.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "player/player.h"

namespace {
int deviceDescriptor = -1;  // open sound device while "playing", -1 when idle
}  // namespace

int32_t PlayModule(const void* data, int32_t size, uint32_t) {
  if (deviceDescriptor >= 0) close(deviceDescriptor);
  deviceDescriptor = -1;
  if (!data) return size;
  deviceDescriptor = open("/dev/dsp", O_WRONLY);
  if (deviceDescriptor < 0) return 0;
  static const uint8_t silence[4096] = {};
  if (write(deviceDescriptor, silence, sizeof silence) < 0) return 0;
  return deviceDescriptor;
}
