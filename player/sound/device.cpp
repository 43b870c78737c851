// Choosing, opening and feeding the sound device: the name the host or the
// user gave, else the OSS device and then ALSA's default PCM; whichever
// backend opened it takes the buffers from here on.
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "player/control.h"
#include "player/records.h"
#include "player/sequencer/watch.h"
#include "player/sound/device.h"
#include "player/sound/output.h"
#include "player/sound/render.h"

#if !defined(__EMSCRIPTEN__)  // the web build's devices are device_none.cpp's
namespace {

constexpr char DEVICE_VARIABLE[] = "MODPLAYER_DEVICE";
constexpr size_t ALSA_PREFIX_LENGTH = sizeof ALSA_PREFIX - 1;

#if !defined(MODPLAYER_WITH_ALSA)
uint32_t OpenLeftOut(OutputState&, const char*, FailureText& why) {
  AppendText(why, "this build leaves ALSA out");
  return LOAD_ERROR_NO_DEVICE;
}
constexpr DeviceBackend leftOutBackend = {OpenLeftOut, nullptr, nullptr, nullptr, nullptr};
#endif

// The backend of a device name, and the name in that backend's terms.
const DeviceBackend* BackendFor(const char*& name) {
  if (std::strncmp(name, ALSA_PREFIX, ALSA_PREFIX_LENGTH) != 0) return &ossBackend;
  name += ALSA_PREFIX_LENGTH;
#if defined(MODPLAYER_WITH_ALSA)
  return &alsaBackend;
#else
  return &leftOutBackend;
#endif
}

// Opens one device; on failure notes "NAME: why; " in the failure text and
// keeps the failure's code (a busy device's above a missing one's).
bool TryDevice(PlayerState& player, const char* name, uint32_t& failure) {
  OutputState& output = player.output;
  FailureText& why = player.loadErrorText;
  const char* ownName = name;
  const DeviceBackend* backend = BackendFor(ownName);
  AppendText(why, name);
  AppendText(why, ": ");
  const uint32_t code = backend->Open(output, ownName, why);
  if (code == LOAD_ERROR_NONE) {
    output.backend = backend;
    output.deviceName = name;
    return true;
  }
  if (failure != LOAD_ERROR_DEVICE_BUSY) failure = code;
  AppendText(why, "; ");
  return false;
}

// The host's choice (SetSoundDevice), else the user's (the variable), else null.
const char* NamedDevice(const OutputState& output) {
  const char* name = output.deviceChoice;
  if (!name || !*name) name = std::getenv(DEVICE_VARIABLE);
  return name && *name ? name : nullptr;
}

// Puts the failure's own text and ": " before the devices tried.
void StartWithCodeText(FailureText& failure, uint32_t code) {
  FailureText tried;
  std::memcpy(tried.text, failure.text, sizeof tried.text);
  failure.text[0] = '\0';
  AppendText(failure, GetLoadErrorText(code));
  AppendText(failure, ": ");
  AppendText(failure, tried.text);
}

// Tried in turn when no device is named: the OSS device, then ALSA's default.
bool OpenDefaultDevice(PlayerState& player, uint32_t& failure) {
  return TryDevice(player, "/dev/dsp", failure) || TryDevice(player, DEFAULT_ALSA_DEVICE, failure);
}

}  // namespace
#endif

void AppendText(FailureText& failure, const char* piece) {
  const size_t used = std::strlen(failure.text);
  std::strncat(failure.text + used, piece, sizeof failure.text - 1 - used);
}

#if !defined(__EMSCRIPTEN__)
bool OpenDevice(PlayerState& player) {
  FailureText& why = player.loadErrorText;
  const char* named = NamedDevice(player.output);
  uint32_t failure = LOAD_ERROR_NO_DEVICE;
  const bool opened = named ? TryDevice(player, named, failure) : OpenDefaultDevice(player, failure);
  if (opened) {
    why.text[0] = '\0';
    return true;
  }
  why.text[std::strlen(why.text) - 2] = '\0';  // the last "; "
  StartWithCodeText(why, failure);
  player.loadError = uint8_t(failure);
  return false;
}
#endif

bool ConfigureDevice(PlayerState& player) {
  OutputState& output = player.output;
  FailureText& why = player.loadErrorText;
  AppendText(why, "the sound device ");
  AppendText(why, output.deviceName);
  AppendText(why, " ");
  if (const uint32_t failure = output.backend->Configure(output, why); failure != LOAD_ERROR_NONE) {
    player.loadError = uint8_t(failure);
    return false;
  }
  why.text[0] = '\0';
  player.stats.ringCount = output.heldBuffers;
  return true;
}

void CloseDevice(OutputState& output) {
  if (output.backend) output.backend->Close(output);
  output.backend = nullptr;
  output.deviceFd = 0;
  output.pcm = nullptr;
}

#if defined(MODPLAYER_WITH_ALSA)
namespace {

// Where the device tells how much it holds, the queries describe the buffer
// after the one being heard from that figure: the frame heard now lies
// ceil(delay / 1024) buffers back from the end of the last one written.
// Never the entry the next buffer will overwrite.
void FollowDelay(PlayerState& player, int32_t delayFrames) {
  const int32_t count = player.stats.ringCount;
  int32_t back = (delayFrames + int32_t(BUFFER_FRAMES) - 1) / int32_t(BUFFER_FRAMES) - 2;
  if (back > count - 2) back = count - 2;
  if (back < 0) back = 0;
  ShowDeviceBuffer(player, back);
}

}  // namespace
#endif

void ShowDeviceBuffer(PlayerState& player, int32_t back) {
  ShowBuffer(player.stats, back);
  PublishNoteStartsOfEntry(player.sequencer, HeardRingEntry(player.stats));
}

bool WriteBufferToDevice(PlayerState& player, uint32_t firstFrame) {
  OutputState& output = player.output;
  if (!output.backend) return true;
  const uint8_t* data = player.mixBuffer + firstFrame * 4;  // within the buffer's 4096 bytes
  uint32_t left = BUFFER_BYTES - firstFrame * 4;
  // A write may take part of the buffer (an emulation's, or a device without
  // room yet): the rest follows, unless a stop was asked for meanwhile.
  while (left > 0) {
    const int32_t taken = output.backend->Write(output, data, left);
    if (taken < 0) return false;
    data += taken;
    left -= uint32_t(taken);
    if (left > 0 && player.requests.stopRequest.load(std::memory_order_relaxed) != 0) return true;
  }
#if defined(MODPLAYER_WITH_ALSA)
  const int32_t delay = output.backend->Delay(output);
  if (delay >= 0) FollowDelay(player, delay);
#endif
  return true;
}

#if defined(MODPLAYER_WITH_ALSA)
// Waits in steps of about 5 ms, never longer than the sound held lasts plus
// a few steps, so that a device whose figure stands still cannot hold the
// caller.
void PlayOutDevice(PlayerState& player) {
  OutputState& output = player.output;
  if (!output.backend) return;
  constexpr timespec STEP = {0, 5000000};
  constexpr int32_t STEP_FRAMES = int32_t(OUTPUT_RATE) / 200;
  const int32_t held = output.backend->Delay(output);
  for (int32_t waited = 0; waited < held + 4 * STEP_FRAMES; waited += STEP_FRAMES) {
    if (player.requests.stopRequest.load(std::memory_order_relaxed) != 0 || output.backend->Delay(output) <= 0) return;
    nanosleep(&STEP, nullptr);
  }
}
#else
// OSS plays out what it holds by itself, at the close.
void PlayOutDevice(PlayerState&) {}
#endif
