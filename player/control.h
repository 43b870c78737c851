// Stop and release steps shared by the public operations and the renderer.
#pragma once

#include <cstdint>

#include "player/player.h"
#include "player/records.h"

// Stops the playback thread (waiting for it) and releases everything. Host
// thread only.
struct PlayerState;

void StopPlayback(PlayerState& player);

// A start's load: the module's song records built (LoadModuleFrom, whose
// result it passes on) and the song put at its start (ResetSongToStart), so
// that the first render begins with the row tick of order 0, row 0. On false
// the caller releases the pool (StopPlayback).
[[nodiscard]] bool LoadSong(PlayerState& player, const void* data, int32_t size, uint32_t flags);

// The thread that runs a release, which its caller always knows: the
// playback thread leaves alone what the host may still be reading.
enum class ReleasingThread { HOST, PLAYBACK };

// Releases device, pool, stats and title without waiting for any thread.
void ReleasePlayer(PlayerState& player, ReleasingThread thread);

// The StatsRing entry the queries read: the buffer about to be heard (live),
// the one holding the last frame handed out (pull).
struct StatsState;
uint32_t HeardRingEntry(const StatsState& stats);

// A song is loaded and has not been ended by the playback thread (which
// keeps the song's memory for the host's next stop to release): what the
// module information reads is there and in use.
bool SongLoaded(const PlayerState& player);

// The public layer's view of an instance, and the built-in one that today's
// operations act on (the only place that names it).
inline PlayerState& StateOf(modplayer* player) { return *reinterpret_cast<PlayerState*>(player); }
inline const PlayerState& StateOf(const modplayer* player) { return *reinterpret_cast<const PlayerState*>(player); }
inline modplayer* BuiltIn() { return reinterpret_cast<modplayer*>(&playerState); }
