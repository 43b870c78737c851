// The web build's device and thread: a page or a Node program pulls the
// frames (OpenModule, RenderFrames) from its own audio code, so there is no
// sound device to open and no playback thread to start. Live playback fails
// at its first step, as on a machine without a device: PlayModule returns 0
// and GetLoadError says "no sound device".
#include "player/sound/output.h"

#include "player/records.h"

bool OpenDevice() { return false; }

bool ConfigureDevice() { return false; }

void CloseDevice() { playerState.deviceFd = 0; }

void WriteBufferToDevice(uint32_t) {}

bool StartPlaybackThread() { return false; }

void JoinPlaybackThread() { playerState.threadJoinable = 0; }

