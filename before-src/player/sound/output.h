// The sound device and the playback thread.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// The calls through which the player reaches the sound device and starts its
// thread. They are the C library's own functions, so that an LD_PRELOAD-based
// OSS emulation can carry the sound; tests swap entries to play against
// devices that refuse a format or report little free space.
struct DeviceCalls {
  int (*Open)(const char* path, int flags);
  int (*Ioctl)(int fd, unsigned long request, void* argument);
  ssize_t (*Write)(int fd, const void* data, size_t count);
  int (*Close)(int fd);
  int (*CreateThread)(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                      void* argument);
};
extern DeviceCalls deviceCalls;             // the calls in use
extern const DeviceCalls systemDeviceCalls;  // the C library's, for tests to restore

// Opens "/dev/dsp" write-only and blocking into deviceFd; false when it cannot.
[[nodiscard]] bool OpenDevice();

// Asks for 16 fragments of 4096 bytes, then 16-bit signed little-endian,
// stereo, 48000 Hz, checking the value each request leaves, and sizes the
// StatsRing (ringCount) from the free space. False when the device refuses
// the format, the channels or the rate, or has room for fewer than 2 buffers
// (loadError then says which).
[[nodiscard]] bool ConfigureDevice();

// Closes the device if it is open and marks it closed.
void CloseDevice();

// Writes the 16-bit output at the start of the mix buffer from frame
// firstFrame to its end (4096 bytes from frame 0) to the open device, if
// any. firstFrame is 0..1023: 0, or a seek's landing frame inside its buffer.
void WriteBufferToDevice(uint32_t firstFrame);

// Starts the playback thread; false when it cannot be created. threadPlaying
// is 1 from here until the thread has released the player. A stop request
// made before the call is found by the thread's first turn.
[[nodiscard]] bool StartPlaybackThread();

// Waits for a started thread to end, whether asked to by the stop request or
// stopped by itself at the end of a song, and reclaims it. Nothing when none
// was started.
void JoinPlaybackThread();
