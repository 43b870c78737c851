// The sound device and the playback thread.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "player/records.h"

// The calls through which the player reaches the OSS device and starts its
// thread. They are the C library's own functions, so that an LD_PRELOAD-based
// OSS emulation can carry the sound; tests give an instance a table of their
// own (OutputState::calls) to play against devices that refuse a format or
// report little free space.
struct DeviceCalls {
  int (*Open)(const char* path, int flags);
  int (*Ioctl)(int fd, unsigned long request, void* argument);
  ssize_t (*Write)(int fd, const void* data, size_t count);
  int (*Close)(int fd);
  int (*CreateThread)(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                      void* argument);
};
extern const DeviceCalls systemDeviceCalls;  // the C library's

// The calls an instance uses: its own table, or the C library's.
inline const DeviceCalls& CallsOf(const OutputState& output) {
  return output.calls ? *output.calls : systemDeviceCalls;
}

// Opens the player's device: the one SetSoundDevice named, else the one
// MODPLAYER_DEVICE names, else "/dev/dsp" and then "alsa:default", the first
// that opens. False when none does: loadError says whether one was busy or
// none is there, and the failure text names each device tried and why it
// failed.
#if defined(__EMSCRIPTEN__)
// The web build has no device (device_none.cpp): the refusal is seen in line,
// so that the rest of live playback's start leaves the module.
void RefuseDevice(PlayerState& player);
[[nodiscard]] inline bool OpenDevice(PlayerState& player) {
  RefuseDevice(player);
  return false;
}
#else
[[nodiscard]] bool OpenDevice(PlayerState& player);
#endif

// Sets the open device to 48000 Hz 16-bit stereo and sizes the StatsRing
// (ringCount) to the buffers it holds. False when it refuses (loadError and
// the failure text then say why).
[[nodiscard]] bool ConfigureDevice(PlayerState& player);

// Closes the device if it is open, dropping what it holds, and marks it closed.
void CloseDevice(OutputState& output);

// Writes the 16-bit output at the start of the mix buffer from frame
// firstFrame to its end (4096 bytes from frame 0) to the open device, if
// any, all of it unless a stop is asked for meanwhile. firstFrame is
// 0..1023: 0, or a seek's landing frame inside its buffer. False when the
// device has gone away.
[[nodiscard]] bool WriteBufferToDevice(PlayerState& player, uint32_t firstFrame);

// Live playback's queries describe the buffer `back` buffers before the one
// rendered last (ShowBuffer), and the note starts in it count as heard.
void ShowDeviceBuffer(PlayerState& player, int32_t back);

// Lets the device play what it holds, as a song that ended is heard to its
// end (closing drops the rest), unless a stop is asked for meanwhile; at
// once for a device that cannot tell what it holds.
void PlayOutDevice(PlayerState& player);

// Starts the playback thread; false when it cannot be created. threadPlaying
// is 1 from here until the thread has released the player. A stop request
// made before the call is found by the thread's first turn.
[[nodiscard]] bool StartPlaybackThread(PlayerState& player);

// Waits for a started thread to end, whether asked to by the stop request or
// stopped by itself at the end of a song, and reclaims it. Nothing when none
// was started.
void JoinPlaybackThread(OutputState& output);
