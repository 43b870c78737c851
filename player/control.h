// Stop and release steps shared by the public operations and the renderer.
#pragma once

// Stops the playback thread (waiting for it) and releases everything. Host
// thread only.
void StopPlayback();

// The thread that runs a release, which its caller always knows: the
// playback thread leaves alone what the host may still be reading.
enum class ReleasingThread { HOST, PLAYBACK };

// Releases device, pool, stats and title without waiting for any thread.
void ReleasePlayer(ReleasingThread thread);
