#include "player/sound/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/soundcard.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "player/control.h"
#include "player/records.h"
#include "player/sound/render.h"
#include "player/sound/song_time.h"

namespace {

constexpr char DEVICE_PATH[] = "/dev/dsp";
constexpr int FRAGMENT_REQUEST = 0x0010000C;  // at most 16 fragments of 2^12 bytes
constexpr int DEVICE_RATE = int(OUTPUT_RATE);
constexpr timespec TURN_PAUSE = {0, 0x400000};  // about 4.2 ms between the thread's turns
// An ordinary stack: compiled frames, the C library and the sanitizers all
// need far more than a hand-made 1 KB stack would hold.
constexpr size_t THREAD_STACK_BYTES = 256 * 1024;

int SystemOpen(const char* path, int flags) { return open(path, flags); }
int SystemIoctl(int fd, unsigned long request, void* argument) { return ioctl(fd, request, argument); }

// The queries read the index of the buffer the device takes next: one step
// per turn, for silent buffers while paused as for the song's, so that the
// queries keep one relation to the ear across any number of pauses.
void AdvanceReadIndex() {
  const int32_t next = (playerState.ringReadIndex.load(std::memory_order_relaxed) + 1) % playerState.ringCount;
  playerState.ringReadIndex.store(next, std::memory_order_relaxed);
}

// One turn's sound: the next buffer, or where the host asked for a seek, the
// buffer holding the seek's target from the target on (a turn that writes
// less than a buffer; the following ones are whole buffers again). False
// when a song without looping ended.
bool RenderTurn() {
  const uint32_t seek = playerState.pendingSeek.exchange(NO_PENDING_SEEK, std::memory_order_relaxed);
  if (seek == NO_PENDING_SEEK) return RenderBuffer();
  const int32_t landingFrame = SeekSong(seek);
  if (landingFrame < 0) return false;
  WriteBufferToDevice(uint32_t(landingFrame));
  return true;
}

// The playback thread: one buffer per turn, paced by the device's blocking
// write, until a stop request or the end of a song without looping. Either
// way it releases the player itself before it ends, so that the player is
// idle even when nobody waits for the thread (RequestStop from a signal
// handler); a StopPlayback joining it finds nothing left to release.
void* PlaybackThread(void*) {
  for (;;) {
    nanosleep(&TURN_PAUSE, nullptr);
    if (playerState.stopRequest.load(std::memory_order_relaxed) != 0) break;
    AdvanceReadIndex();
    if (!RenderTurn()) break;
  }
  ReleasePlayer(ReleasingThread::PLAYBACK);
  return nullptr;
}

// Sends one request whose argument the device may change, and returns what it
// left there. A request that fails leaves the argument as it was.
int Request(unsigned long request, int value) {
  deviceCalls.Ioctl(playerState.deviceFd, request, &value);
  return value;
}

// StatsRing indices from the free space: one per fragment the device holds,
// 16 when the query fails, at most the ring's 16 entries; 0 for too little room.
int32_t RingCountFromFreeSpace() {
  audio_buf_info space = {};
  if (deviceCalls.Ioctl(playerState.deviceFd, SNDCTL_DSP_GETOSPACE, &space) < 0) return STATS_RING_SIZE;
  int32_t fragments = space.bytes / int32_t(BUFFER_BYTES);
  if (fragments <= 1) return 0;
  return std::min(fragments, int32_t(STATS_RING_SIZE));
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
    {SNDCTL_DSP_SPEED, DEVICE_RATE, true},
};

bool RefuseDevice(LoadError reason) {
  playerState.loadError = uint8_t(reason);
  return false;
}

}  // namespace

const DeviceCalls systemDeviceCalls = {SystemOpen, SystemIoctl, write, close, pthread_create};
DeviceCalls deviceCalls = systemDeviceCalls;

bool OpenDevice() {
  int fd = deviceCalls.Open(DEVICE_PATH, O_WRONLY);
  if (fd == 0) {
    // deviceFd 0 means closed, so the device must not live on descriptor 0
    // (a host that closed its standard input gets it). Opening again yields
    // another number; the emulation layers that track descriptors see both.
    int again = deviceCalls.Open(DEVICE_PATH, O_WRONLY);
    deviceCalls.Close(0);
    fd = again;
  }
  if (fd <= 0) return false;
  playerState.deviceFd = fd;
  return true;
}

bool ConfigureDevice() {
  for (const DeviceSetting& setting : deviceSettings) {
    if (Request(setting.request, setting.value) != setting.value && setting.mustKeep) {
      return RefuseDevice(LoadError::DEVICE_FORMAT);
    }
  }
  int32_t ringCount = RingCountFromFreeSpace();
  if (ringCount == 0) return RefuseDevice(LoadError::DEVICE_ROOM);
  playerState.ringCount = ringCount;
  return true;
}

void CloseDevice() {
  int32_t fd = playerState.deviceFd;
  if (fd == 0) return;
  playerState.deviceFd = 0;
  deviceCalls.Close(fd);
}

void WriteBufferToDevice(uint32_t firstFrame) {
  if (playerState.deviceFd == 0) return;
  const uint32_t skipped = firstFrame * 4;  // within the buffer's 4096 bytes
  [[maybe_unused]] ssize_t written =
      deviceCalls.Write(playerState.deviceFd, playerState.mixBuffer + skipped, BUFFER_BYTES - skipped);
}

bool StartPlaybackThread() {
  playerState.threadPlaying.store(1, std::memory_order_relaxed);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // A size below the system's least would be refused, leaving the default, larger one.
  pthread_attr_setstacksize(&attributes, THREAD_STACK_BYTES);
  // The thread takes no signals: the host's handlers run on the host's
  // threads, and a device that went away fails the write instead of killing
  // the process with SIGPIPE.
  sigset_t allSignals, hostSignals;
  sigfillset(&allSignals);
  pthread_sigmask(SIG_SETMASK, &allSignals, &hostSignals);
  int failure = deviceCalls.CreateThread(&playerState.threadHandle, &attributes, PlaybackThread, nullptr);
  pthread_sigmask(SIG_SETMASK, &hostSignals, nullptr);
  pthread_attr_destroy(&attributes);
  if (failure) {
    playerState.threadPlaying.store(0, std::memory_order_relaxed);
    return false;
  }
  playerState.threadJoinable = 1;
  return true;
}

void JoinPlaybackThread() {
  if (!playerState.threadJoinable) return;
  pthread_join(playerState.threadHandle, nullptr);
  playerState.threadJoinable = 0;
}
