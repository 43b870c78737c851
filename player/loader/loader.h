// The XM loader: builds the song in the page pool from the open source.
#pragma once

#include <cstdint>

// Non-zero on success, 0 when the module is rejected or memory runs out. What
// was built stays in the pool until the player releases it. Expects the
// source open at position 0 and, for the layout it promises, an empty pool.
[[nodiscard]] int32_t LoadModule();

// Loads a module without touching the sound device: stores the source size
// and position, takes the source the flags name (PLAY_FROM_MEMORY wins over
// PLAY_FROM_FILE; `data` is then the image of `size` bytes, else a path), sets
// the no-loop and paused flags, opens the source, runs LoadModule and closes
// the source whatever the result. Returns LoadModule's result; 0 when no
// source flag is set, `data` is null or the source cannot be opened. On 0
// the caller releases the pool (StopPlayback / ReleasePlayer).
[[nodiscard]] int32_t LoadModuleFrom(const void* data, int32_t size, uint32_t flags);
