// Stop and release steps shared by the public operations and the renderer.
#pragma once

// Stops the playback thread (waiting for it) and releases everything.
void StopPlayback();

// Releases device, pool, stats and title without waiting for any thread.
void ReleasePlayer();
