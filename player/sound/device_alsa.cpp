// ALSA: any PCM by name ("default", which plain ALSA, sound servers and their
// plug layers all serve on a desktop; "hw:0,0"; "file:FILE=out.raw"), through
// libasound.so.2 loaded at the first open, so that the player links against
// nothing new and runs unchanged where ALSA is absent. The PCM is opened
// non-blocking and each write waits for room a bounded time, so that the
// playback thread sees a stop request within about a buffer whatever the
// device does.
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "player/records.h"
#include "player/sound/device.h"

namespace {

struct Pcm;  // the library's snd_pcm_t
using Frames = unsigned long;  // snd_pcm_uframes_t
using SignedFrames = long;     // snd_pcm_sframes_t

constexpr int PLAYBACK = 0;          // SND_PCM_STREAM_PLAYBACK
constexpr int NON_BLOCKING = 1;      // SND_PCM_NONBLOCK
constexpr int INTERLEAVED = 3;       // SND_PCM_ACCESS_RW_INTERLEAVED
constexpr int S16_LE = 2;            // SND_PCM_FORMAT_S16_LE
constexpr unsigned CHANNELS = 2;
constexpr Frames ASKED_BUFFERS = 4;  // the device buffer asked for, in periods of one buffer
constexpr int ROOM_WAIT_MS = 25;     // a little more than a period
constexpr size_t PARAMETER_BYTES = 2048;  // room for the library's hardware parameter record (608 bytes in 1.2)

// The library's calls the player makes, by the names it exports.
struct AlsaCalls {
  int (*open)(Pcm** pcm, const char* name, int stream, int mode);
  size_t (*parametersSize)();
  int (*anyParameters)(Pcm* pcm, void* parameters);
  int (*setAccess)(Pcm* pcm, void* parameters, int access);
  int (*setFormat)(Pcm* pcm, void* parameters, int format);
  int (*setChannels)(Pcm* pcm, void* parameters, unsigned channels);
  int (*setRate)(Pcm* pcm, void* parameters, unsigned rate, int direction);
  int (*setPeriodNear)(Pcm* pcm, void* parameters, Frames* frames, int* direction);
  int (*setBufferNear)(Pcm* pcm, void* parameters, Frames* frames);
  int (*installParameters)(Pcm* pcm, void* parameters);
  int (*getParameters)(Pcm* pcm, Frames* buffer, Frames* period);
  SignedFrames (*write)(Pcm* pcm, const void* frames, Frames count);
  int (*wait)(Pcm* pcm, int timeoutMs);
  int (*delay)(Pcm* pcm, SignedFrames* frames);
  int (*recover)(Pcm* pcm, int error, int silent);
  int (*close)(Pcm* pcm);
  const char* (*errorText)(int error);
  int (*setErrorHandler)(void (*handler)(const char*, int, const char*, int, const char*, ...));
};
// In the order of AlsaCalls' fields.
constexpr const char* callNames[] = {
    "snd_pcm_open",
    "snd_pcm_hw_params_sizeof",
    "snd_pcm_hw_params_any",
    "snd_pcm_hw_params_set_access",
    "snd_pcm_hw_params_set_format",
    "snd_pcm_hw_params_set_channels",
    "snd_pcm_hw_params_set_rate",
    "snd_pcm_hw_params_set_period_size_near",
    "snd_pcm_hw_params_set_buffer_size_near",
    "snd_pcm_hw_params",
    "snd_pcm_get_params",
    "snd_pcm_writei",
    "snd_pcm_wait",
    "snd_pcm_delay",
    "snd_pcm_recover",
    "snd_pcm_close",
    "snd_strerror",
    "snd_lib_error_set_handler",
};
static_assert(sizeof(AlsaCalls) == sizeof callNames);

// Filled once for the process, at the first open (any instance's, on any
// thread); loadFailure then says why when the library or a call is missing.
AlsaCalls alsa;
const char* loadFailure;
char loadFailureText[160];
pthread_once_t alsaOnce = PTHREAD_ONCE_INIT;

// The library reports its errors on standard error by default; the player
// prints nothing, and says why in its failure text instead.
void IgnoreLibraryMessage(const char*, int, const char*, int, const char*, ...) {}

// The library stays loaded once found: its plugins (a sound server's client
// among them) may keep threads and state of their own in it.
void LoadAlsaOnce() {
  void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::strncpy(loadFailureText, dlerror(), sizeof loadFailureText - 1);
    loadFailure = loadFailureText;
    return;
  }
  char* field = reinterpret_cast<char*>(&alsa);
  for (const char* name : callNames) {
    void* symbol = dlsym(library, name);
    if (!symbol) {
      loadFailure = "libasound.so.2 lacks a call the player makes";
      return;
    }
    std::memcpy(field, &symbol, sizeof symbol);
    field += sizeof symbol;
  }
  alsa.setErrorHandler(IgnoreLibraryMessage);
}

bool LoadAlsa(FailureText& why) {
  pthread_once(&alsaOnce, LoadAlsaOnce);
  if (loadFailure) AppendText(why, loadFailure);
  return !loadFailure;
}

Pcm* PcmOf(const OutputState& output) { return static_cast<Pcm*>(output.pcm); }

uint32_t OpenAlsa(OutputState& output, const char* name, FailureText& why) {
  if (!LoadAlsa(why)) return LOAD_ERROR_NO_DEVICE;
  Pcm* pcm = nullptr;
  const int failure = alsa.open(&pcm, name, PLAYBACK, NON_BLOCKING);
  if (failure < 0) {
    AppendText(why, alsa.errorText(failure));
    return failure == -EBUSY ? LOAD_ERROR_DEVICE_BUSY : LOAD_ERROR_NO_DEVICE;
  }
  output.pcm = pcm;
  return LOAD_ERROR_NONE;
}

// The format, then periods of one buffer and about four of them in the
// device; a plug layer (as "default" has) converts a rate or format the
// hardware lacks.
int SetHardwareParameters(Pcm* pcm, void* parameters) {
  Frames period = BUFFER_FRAMES, buffer = ASKED_BUFFERS * BUFFER_FRAMES;
  int direction = 0;
  int failure = alsa.anyParameters(pcm, parameters);
  if (failure >= 0) failure = alsa.setAccess(pcm, parameters, INTERLEAVED);
  if (failure >= 0) failure = alsa.setFormat(pcm, parameters, S16_LE);
  if (failure >= 0) failure = alsa.setChannels(pcm, parameters, CHANNELS);
  if (failure >= 0) failure = alsa.setRate(pcm, parameters, OUTPUT_RATE, 0);
  if (failure >= 0) failure = alsa.setPeriodNear(pcm, parameters, &period, &direction);
  if (failure >= 0) failure = alsa.setBufferNear(pcm, parameters, &buffer);
  if (failure >= 0) failure = alsa.installParameters(pcm, parameters);
  return failure;
}

uint32_t ConfigureAlsa(OutputState& output, FailureText& why) {
  alignas(16) unsigned char parameters[PARAMETER_BYTES];
  const bool fits = alsa.parametersSize() <= sizeof parameters;
  const int failure = fits ? SetHardwareParameters(PcmOf(output), parameters) : -ENOMEM;
  Frames buffer = 0, period = 0;
  if (failure < 0) {
    AppendText(why, "refuses 48000 Hz 16-bit stereo: ");
    AppendText(why, alsa.errorText(failure));
    return LOAD_ERROR_DEVICE_FORMAT;
  }
  alsa.getParameters(PcmOf(output), &buffer, &period);
  const Frames held = buffer / BUFFER_FRAMES;
  if (held < 2) {
    AppendText(why, "has room for fewer than two buffers");
    return LOAD_ERROR_DEVICE_ROOM;
  }
  output.heldBuffers = int32_t(held < STATS_RING_SIZE ? held : STATS_RING_SIZE);
  return LOAD_ERROR_NONE;
}

// An underrun (EPIPE: the thread was late) is recovered once per write and
// the write goes on; any other failure, or one that recovery cannot mend
// (a suspend, an unplugged device, a sound server that quit), ends playback.
int32_t WriteAlsa(OutputState& output, const uint8_t* data, uint32_t bytes) {
  Pcm* pcm = PcmOf(output);
  bool waited = false, recovered = false;
  for (;;) {
    SignedFrames result = alsa.write(pcm, data, bytes / 4);
    if (result >= 0) return int32_t(result * 4);
    if (result == -EAGAIN) {
      if (waited) return 0;
      waited = true;
      result = alsa.wait(pcm, ROOM_WAIT_MS);
      if (result >= 0) continue;
    }
    if (recovered || (result != -EPIPE && result != -EINTR) || alsa.recover(pcm, int(result), 1) < 0) return -1;
    recovered = true;
  }
}

int32_t AlsaDelay(OutputState& output) {
  SignedFrames frames = 0;
  if (alsa.delay(PcmOf(output), &frames) < 0) return -1;
  return frames < 0 ? 0 : int32_t(frames);
}

void CloseAlsa(OutputState& output) { alsa.close(PcmOf(output)); }

}  // namespace

const DeviceBackend alsaBackend = {OpenAlsa, ConfigureAlsa, WriteAlsa, AlsaDelay, CloseAlsa};
