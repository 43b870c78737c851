// The module player's public operations.
//
// The player loads one FastTracker 2 XM module at a time into memory of its own
// and plays it from a thread of its own through the OSS sound device
// "/dev/dsp" (48000 Hz, stereo, 16-bit). All calls are plain functions over one
// fixed player state; call them from one host thread. They never throw.
#pragma once

#include <cstdint>

// Flags of PlayModule (other bits are ignored).
enum : uint32_t {
  PLAY_FROM_MEMORY = 1,  // data is a module image of size bytes
  PLAY_FROM_FILE = 2,    // data is a NUL-terminated file path; size unused
  PLAY_NO_LOOP = 8,      // stop at the end of the song instead of looping
  PLAY_PAUSED = 16,      // start paused
};

// Stops whatever plays, then loads and starts the module. Returns non-zero
// (the sound device's descriptor) on success and 0 on failure, after which the
// player is idle. With null data it only stops and returns size unchanged.
int32_t PlayModule(const void* data, int32_t size, uint32_t flags);

void PausePlayback();   // silence from the next buffer on; the song holds
void ResumePlayback();  // the song goes on from where it held

// Output volume in 26 steps of 2 dB: 25 is unity, 0 is silence; larger steps
// count as 25.
void SetOutputVolume(uint32_t step);

// Playback goes on at order position `order` (low 16 bits), row 0, from the
// next row; a position at or beyond the song length means position 0.
void JumpToOrder(uint32_t order);

uint32_t GetLevels();        // left mean level << 16 | right mean level
uint32_t GetPosition();      // order position << 16 | row
uint32_t GetElapsedMs();     // milliseconds of song rendered so far
const char* GetModuleTitle();  // the loaded module's title, "" when idle
