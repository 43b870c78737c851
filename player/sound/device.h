// The sound devices live playback writes to, each behind the same five calls,
// one file per backend with its own error texts: OSS (device_oss.cpp) and
// ALSA (device_alsa.cpp, loaded at run time). The web build, where the host
// takes the frames, has none (device_none.cpp).
#pragma once

#include <cstdint>

#include "player/records.h"

// Appends `piece`, as much of it as the text has room for.
void AppendText(FailureText& failure, const char* piece);

// The calls that can fail return a load error code (LOAD_ERROR_NONE when
// they succeed) and append why to `why`: the device's own words (the C
// library's or ALSA's error text) where it has them. Each works on the
// output record of one player, whose device fields it owns.
struct DeviceBackend {
  // Opens the device `name` (the backend's own part of a device name: a path,
  // an ALSA PCM name). LOAD_ERROR_NO_DEVICE, or LOAD_ERROR_DEVICE_BUSY where
  // another program or player holds a device that serves one at a time.
  uint32_t (*Open)(OutputState& output, const char* name, FailureText& why);
  // 48000 Hz, signed 16-bit little-endian stereo, and the device's buffer;
  // sets heldBuffers (2..16). LOAD_ERROR_DEVICE_FORMAT or
  // LOAD_ERROR_DEVICE_ROOM, the text following the device's name ("refuses
  // 48000 Hz 16-bit stereo").
  uint32_t (*Configure)(OutputState& output, FailureText& why);
  // Writes up to `bytes` bytes of output and returns how many the device took:
  // all of them, fewer (0 too) when it had room for fewer within about a
  // buffer's time, or -1 when the device has gone away for good.
  int32_t (*Write)(OutputState& output, const uint8_t* data, uint32_t bytes);
  // Frames written that the device has yet to play, or -1 when it cannot tell
  // (the writes are then counted: the device is taken to be full).
  int32_t (*Delay)(OutputState& output);
  // Closes at once, dropping what the device still holds.
  void (*Close)(OutputState& output);
};

extern const DeviceBackend ossBackend;
extern const DeviceBackend alsaBackend;  // only where the build keeps ALSA (MODPLAYER_ALSA)

// Device names: "alsa:" and an ALSA PCM name, or an OSS device path.
constexpr char ALSA_PREFIX[] = "alsa:";
constexpr char DEFAULT_ALSA_DEVICE[] = "alsa:default";
