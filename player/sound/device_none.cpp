// No device: the web build, whose page or Node program pulls the frames
// (OpenModule, RenderFrames) from its own audio code. Every device name fails
// to open, so live playback fails at its first step, as on a machine without
// a device: PlayModule returns 0 and GetLoadError says "no sound device".
#include "player/sound/device.h"

namespace {

uint32_t OpenNone(OutputState&, const char*, FailureText& why) {
  AppendText(why, "this build plays through the host's own audio only");
  return LOAD_ERROR_NO_DEVICE;
}

uint32_t ConfigureNone(OutputState&, FailureText&) { return LOAD_ERROR_DEVICE_FORMAT; }

int32_t WriteNone(OutputState&, const uint8_t*, uint32_t bytes) { return int32_t(bytes); }

int32_t NoDelay(OutputState&) { return -1; }

void CloseNone(OutputState&) {}

}  // namespace

const DeviceBackend noBackend = {OpenNone, ConfigureNone, WriteNone, NoDelay, CloseNone};
