// Stop and release steps shared by the public operations and the renderer.
#pragma once

#include <cstdint>

// Stops the playback thread (waiting for it) and releases everything. Host
// thread only.
void StopPlayback();

// The thread that runs a release, which its caller always knows: the
// playback thread leaves alone what the host may still be reading.
enum class ReleasingThread { HOST, PLAYBACK };

// Releases device, pool, stats and title without waiting for any thread.
void ReleasePlayer(ReleasingThread thread);

struct PullState;
// RenderFrames over the pull state, which RenderFrames passes: reached
// through a reference, its fields sit at short offsets from a register
// instead of at the player state's fixed address (shorter instructions).
uint32_t RenderPulledFrames(PullState& pull, int16_t* out, uint32_t frames);

// A song is loaded and has not been ended by the playback thread (which
// keeps the song's memory for the host's next stop to release): what the
// module information reads is there and in use.
bool SongLoaded();

// The StatsRing entry the queries read: the buffer about to be heard (live),
// the one holding the last frame handed out (pull).
uint32_t HeardRingEntry();
