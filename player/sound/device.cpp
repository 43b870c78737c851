// Choosing, opening and feeding the sound device: the name the host or the
// user gave, else the OSS device and then ALSA's default PCM; whichever
// backend opened it takes the buffers from here on.
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "player/records.h"
#include "player/sound/device.h"
#include "player/control.h"
#include "player/sound/output.h"
#include "player/sound/render.h"
#include "player/sound/watch.h"

namespace {

constexpr char DEVICE_VARIABLE[] = "MODPLAYER_DEVICE";
constexpr size_t ALSA_PREFIX_LENGTH = sizeof ALSA_PREFIX - 1;

#if !defined(MODPLAYER_WITH_ALSA) && !defined(__EMSCRIPTEN__)
bool OpenLeftOut(SoundDevice&, const char*, FailureText& why) {
  AppendText(why, "this build leaves ALSA out");
  return false;
}
constexpr DeviceBackend leftOutBackend = {OpenLeftOut, nullptr, nullptr, nullptr, nullptr};
#endif

// The backend of a device name, and the name in that backend's terms.
const DeviceBackend* BackendFor(const char*& name) {
#if defined(__EMSCRIPTEN__)
  return &noBackend;
#else
  if (std::strncmp(name, ALSA_PREFIX, ALSA_PREFIX_LENGTH) != 0) return &ossBackend;
  name += ALSA_PREFIX_LENGTH;
#if defined(MODPLAYER_WITH_ALSA)
  return &alsaBackend;
#else
  return &leftOutBackend;
#endif
#endif
}

// Opens one device; on failure notes "NAME: why; " in the failure text.
bool TryDevice(const char* name) {
  FailureText& why = playerState.loadErrorText;
  const char* ownName = name;
  const DeviceBackend* backend = BackendFor(ownName);
  AppendText(why, name);
  AppendText(why, ": ");
  if (backend->Open(playerState.device, ownName, why)) {
    playerState.device.backend = backend;
    playerState.deviceName = name;
    return true;
  }
  AppendText(why, "; ");
  return false;
}

// The host's choice (SetSoundDevice), else the user's (the variable), else null.
const char* NamedDevice() {
  const char* name = playerState.deviceChoice;
  if (!name || !*name) name = std::getenv(DEVICE_VARIABLE);
  return name && *name ? name : nullptr;
}

}  // namespace

void AppendText(FailureText& failure, const char* piece) {
  const size_t used = std::strlen(failure.text);
  std::strncat(failure.text + used, piece, sizeof failure.text - 1 - used);
}

// Tried in turn when no device is named: the OSS device, then ALSA's default.
bool OpenDevice() {
  FailureText& why = playerState.loadErrorText;
  AppendText(why, "no sound device: ");
  const char* named = NamedDevice();
  const bool opened = named ? TryDevice(named) : TryDevice("/dev/dsp") || TryDevice(DEFAULT_ALSA_DEVICE);
  if (opened) {
    why.text[0] = '\0';
    return true;
  }
  why.text[std::strlen(why.text) - 2] = '\0';  // the last "; "
  return false;
}

bool ConfigureDevice() {
  SoundDevice& device = playerState.device;
  FailureText& why = playerState.loadErrorText;
  AppendText(why, "the sound device ");
  AppendText(why, playerState.deviceName);
  AppendText(why, " ");
  if (const uint32_t failure = device.backend->Configure(device, why); failure != LOAD_ERROR_NONE) {
    playerState.loadError = uint8_t(failure);
    return false;
  }
  why.text[0] = '\0';
  playerState.ringCount = device.heldBuffers;
  return true;
}

void CloseDevice() {
  SoundDevice& device = playerState.device;
  if (device.backend) device.backend->Close(device);
  device = SoundDevice{};
}

#if defined(MODPLAYER_WITH_ALSA)
namespace {

// Where the device tells how much it holds, the queries describe the buffer
// after the one being heard from that figure: the frame heard now lies
// ceil(delay / 1024) buffers back from the end of the last one written.
// Never the entry the next buffer will overwrite.
void FollowDelay(int32_t delayFrames) {
  const int32_t count = playerState.ringCount;
  int32_t back = (delayFrames + int32_t(BUFFER_FRAMES) - 1) / int32_t(BUFFER_FRAMES) - 2;
  if (back > count - 2) back = count - 2;
  if (back < 0) back = 0;
  ShowDeviceBuffer(back);
}

}  // namespace
#endif

void ShowDeviceBuffer(int32_t back) {
  ShowBuffer(back);
  PublishNoteStartsOfEntry(HeardRingEntry());
}

bool WriteBufferToDevice(uint32_t firstFrame) {
  SoundDevice& device = playerState.device;
  if (!device.backend) return true;
  const uint8_t* data = playerState.mixBuffer + firstFrame * 4;  // within the buffer's 4096 bytes
  uint32_t left = BUFFER_BYTES - firstFrame * 4;
  // A write may take part of the buffer (an emulation's, or a device without
  // room yet): the rest follows, unless a stop was asked for meanwhile.
  while (left > 0) {
    const int32_t taken = device.backend->Write(device, data, left);
    if (taken < 0) return false;
    data += taken;
    left -= uint32_t(taken);
    if (left > 0 && playerState.stopRequest.load(std::memory_order_relaxed) != 0) return true;
  }
#if defined(MODPLAYER_WITH_ALSA)
  const int32_t delay = device.backend->Delay(device);
  if (delay >= 0) FollowDelay(delay);
#endif
  return true;
}

#if defined(MODPLAYER_WITH_ALSA)
// Waits in steps of about 5 ms, never longer than the sound held lasts plus
// a few steps, so that a device whose figure stands still cannot hold the
// caller.
void PlayOutDevice() {
  SoundDevice& device = playerState.device;
  if (!device.backend) return;
  constexpr timespec STEP = {0, 5000000};
  constexpr int32_t STEP_FRAMES = int32_t(OUTPUT_RATE) / 200;
  const int32_t held = device.backend->Delay(device);
  for (int32_t waited = 0; waited < held + 4 * STEP_FRAMES; waited += STEP_FRAMES) {
    if (playerState.stopRequest.load(std::memory_order_relaxed) != 0 || device.backend->Delay(device) <= 0) return;
    nanosleep(&STEP, nullptr);
  }
}
#else
// OSS plays out what it holds by itself, at the close.
void PlayOutDevice() {}
#endif
