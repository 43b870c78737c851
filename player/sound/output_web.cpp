// The web build's playback thread: a page or a Node program pulls the frames
// (OpenModule, RenderFrames) from its own audio code, and no device opens
// (device_none.cpp), so live playback never gets as far as a thread.
#include "player/sound/output.h"

#include "player/records.h"

bool StartPlaybackThread(PlayerState&) { return false; }

void JoinPlaybackThread(OutputState& output) { output.threadJoinable = 0; }
