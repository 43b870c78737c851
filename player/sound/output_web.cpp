// The web build's device and thread: a page or a Node program pulls the
// frames (OpenModule, RenderFrames) from its own audio code, so there is no
// sound device to open and no playback thread to start. Live playback fails
// at its first step, as on a machine without a device: PlayModule returns 0
// and GetLoadError says "no sound device".
#include "player/sound/output.h"

#include "player/records.h"

bool OpenDevice(PlayerState& player) {
  player.loadError = uint8_t(LoadError::NO_DEVICE);
  return false;
}

bool ConfigureDevice(PlayerState&) { return false; }

void CloseDevice(OutputState& output) { output.deviceFd = 0; }

void WriteBufferToDevice(PlayerState&, uint32_t) {}

bool StartPlaybackThread(PlayerState&) { return false; }

void JoinPlaybackThread(OutputState& output) { output.threadJoinable = 0; }

