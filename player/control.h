// Stop and release steps shared by the public operations and the renderer.
#pragma once

#include <cstdint>

// Stops the playback thread (waiting for it) and releases everything. Host
// thread only.
struct PlayerState;

void StopPlayback(PlayerState& player);

// The thread that runs a release, which its caller always knows: the
// playback thread leaves alone what the host may still be reading.
enum class ReleasingThread { HOST, PLAYBACK };

// Releases device, pool, stats and title without waiting for any thread.
void ReleasePlayer(PlayerState& player, ReleasingThread thread);

// RenderFrames over an instance.
uint32_t RenderPulledFrames(PlayerState& player, int16_t* out, uint32_t frames);
