// The sound devices live playback writes to, each behind the same five calls,
// one file per backend with its own error texts: OSS (device_oss.cpp), ALSA
// (device_alsa.cpp, loaded at run time) and none (device_none.cpp: pull mode
// and the web build, where the host takes the frames).
#pragma once

#include <cstdint>

#include "player/player.h"

struct DeviceBackend;

// An open device, whichever backend opened it. All zero while closed.
struct SoundDevice {
  const DeviceBackend* backend;  // the backend that opened it, null while closed
  int32_t fd;                    // OSS: the descriptor (never 0 while open)
  void* pcm;                     // ALSA: the PCM handle
  int32_t heldBuffers;           // buffers of 1024 frames the device holds, from Configure
};

// A failure text being composed: pieces appended, cut short at its size.
struct FailureText {
  char text[200];
};
void AppendText(FailureText& failure, const char* piece);

// The calls that can fail say so and append why to `why`: the device's
// own words (the C library's or ALSA's error text) where it has them.
struct DeviceBackend {
  // Opens the device `name` (the backend's own part of a device name: a path,
  // an ALSA PCM name).
  bool (*Open)(SoundDevice& device, const char* name, FailureText& why);
  // 48000 Hz, signed 16-bit little-endian stereo, and the device's buffer;
  // sets heldBuffers (at least 2). Returns LOAD_ERROR_NONE, or
  // LOAD_ERROR_DEVICE_FORMAT or LOAD_ERROR_DEVICE_ROOM with the text, which
  // follows the device's name ("refuses 48000 Hz 16-bit stereo").
  uint32_t (*Configure)(SoundDevice& device, FailureText& why);
  // Writes up to `bytes` bytes of output and returns how many the device took:
  // all of them, fewer (0 too) when it had room for fewer within about a
  // buffer's time, or -1 when the device has gone away for good.
  int32_t (*Write)(SoundDevice& device, const uint8_t* data, uint32_t bytes);
  // Frames written that the device has yet to play, or -1 when it cannot tell
  // (the writes are then counted: the device is taken to be full).
  int32_t (*Delay)(SoundDevice& device);
  // Closes at once, dropping what the device still holds.
  void (*Close)(SoundDevice& device);
};

extern const DeviceBackend ossBackend;
extern const DeviceBackend alsaBackend;  // only where the build keeps ALSA (MODPLAYER_ALSA)
extern const DeviceBackend noBackend;

// Device names: "alsa:" and an ALSA PCM name, or an OSS device path.
constexpr char ALSA_PREFIX[] = "alsa:";
constexpr char DEFAULT_ALSA_DEVICE[] = "alsa:default";
