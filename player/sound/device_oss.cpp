// OSS: a device path ("/dev/dsp", "/dev/dsp1"), opened write-only and
// blocking, asked for 16 fragments of one buffer each.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "player/records.h"
#include "player/sound/device.h"
#include "player/sound/output.h"

namespace {

constexpr int FRAGMENT_REQUEST = 0x0010000C;  // at most 16 fragments of 2^12 bytes

int SystemOpen(const char* path, int flags) { return open(path, flags); }
int SystemIoctl(int fd, unsigned long request, void* argument) { return ioctl(fd, request, argument); }

// Sends one request whose argument the device may change, and returns what it
// left there. A request that fails leaves the argument as it was.
int Request(const OutputState& output, unsigned long request, int value) {
  CallsOf(output).Ioctl(output.deviceFd, request, &value);
  return value;
}

// Buffers the device holds, from its free space: one per fragment, 16 when
// the query fails, at most the StatsRing's 16 entries.
int32_t BuffersFromFreeSpace(const OutputState& output) {
  audio_buf_info space = {};
  if (CallsOf(output).Ioctl(output.deviceFd, SNDCTL_DSP_GETOSPACE, &space) < 0) return STATS_RING_SIZE;
  return std::min(space.bytes / int32_t(BUFFER_BYTES), int32_t(STATS_RING_SIZE));
}

// The device's set-up, request by request in this order: the fragments, a
// hint whatever the device leaves of it, then the format, channel count and
// rate, which the device must keep as asked.
struct DeviceSetting {
  unsigned long request;
  int value;
  bool mustKeep;
};
constexpr DeviceSetting deviceSettings[] = {
    {SNDCTL_DSP_SETFRAGMENT, FRAGMENT_REQUEST, false},
    {SNDCTL_DSP_SETFMT, AFMT_S16_LE, true},
    {SNDCTL_DSP_STEREO, 1, true},
    {SNDCTL_DSP_SPEED, int(OUTPUT_RATE), true},
};

uint32_t OpenOss(OutputState& output, const char* path, FailureText& why) {
  const DeviceCalls& calls = CallsOf(output);
  int fd = calls.Open(path, O_WRONLY);
  if (fd == 0) {
    // fd 0 means closed, so the device must not live on descriptor 0 (a
    // host that closed its standard input gets it). Opening again yields
    // another number; the emulation layers that track descriptors see both.
    int again = calls.Open(path, O_WRONLY);
    calls.Close(0);
    fd = again;
  }
  // A device that plays for one program at a time (another player holds
  // it, or another program) answers EBUSY.
  if (fd <= 0) {
    const int error = errno;
    AppendText(why, std::strerror(error));
    return error == EBUSY ? LOAD_ERROR_DEVICE_BUSY : LOAD_ERROR_NO_DEVICE;
  }
  output.deviceFd = fd;
  return LOAD_ERROR_NONE;
}

uint32_t ConfigureOss(OutputState& output, FailureText& why) {
  for (const DeviceSetting& setting : deviceSettings) {
    if (Request(output, setting.request, setting.value) != setting.value && setting.mustKeep) {
      AppendText(why, "refuses 48000 Hz 16-bit stereo");
      return LOAD_ERROR_DEVICE_FORMAT;
    }
  }
  const int32_t buffers = BuffersFromFreeSpace(output);
  if (buffers < 2) {
    AppendText(why, "has room for fewer than two buffers");
    return LOAD_ERROR_DEVICE_ROOM;
  }
  output.heldBuffers = buffers;
  return LOAD_ERROR_NONE;
}

// A blocking write takes everything unless the device went away; an
// emulation may take less, and an interrupted write nothing.
int32_t WriteOss(OutputState& output, const uint8_t* data, uint32_t bytes) {
  const ssize_t written = CallsOf(output).Write(output.deviceFd, data, bytes);
  if (written > 0) return int32_t(written);
  return written < 0 && errno == EINTR ? 0 : -1;
}

// The fragments are counted as written: the blocking write keeps the device full.
int32_t OssDelay(OutputState&) { return -1; }

void CloseOss(OutputState& output) { CallsOf(output).Close(output.deviceFd); }

}  // namespace

const DeviceCalls systemDeviceCalls = {SystemOpen, SystemIoctl, write, close, pthread_create};

const DeviceBackend ossBackend = {OpenOss, ConfigureOss, WriteOss, OssDelay, CloseOss};
