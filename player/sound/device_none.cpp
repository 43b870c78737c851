// No device: the web build, whose page or Node program pulls the frames
// (OpenModule, RenderFrames) from its own audio code. Live playback fails at
// its first step, as on a machine without a device: PlayModule returns 0 and
// GetLoadError says "no sound device".
#include "player/player.h"
#include "player/records.h"
#include "player/sound/device.h"
#include "player/sound/output.h"

void RefuseDevice(PlayerState& player) {
  AppendText(player.loadErrorText, GetLoadErrorText(LOAD_ERROR_NO_DEVICE));
  AppendText(player.loadErrorText, ": this build plays through the host's own audio only");
  player.loadError = uint8_t(LOAD_ERROR_NO_DEVICE);
}
