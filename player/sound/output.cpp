#include "player/sound/output.h"

#include <errno.h>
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
#include "player/sound/watch.h"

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
void AdvanceReadIndex(PlayerState& player) {
  StatsState& stats = player.stats;
  const int32_t next = (stats.ringReadIndex.load(std::memory_order_relaxed) + 1) % stats.ringCount;
  stats.ringReadIndex.store(next, std::memory_order_relaxed);
  PublishNoteStartsOfEntry(player.sequencer, uint32_t(next) * STATS_RING_SIZE / uint32_t(stats.ringCount));
}

// One turn's sound: the next buffer, or where the host asked for a seek, the
// buffer holding the seek's target from the target on (a turn that writes
// less than a buffer; the following ones are whole buffers again). False
// when a song without looping ended.
bool RenderTurn(PlayerState& player) {
  const uint32_t seek = player.requests.pendingSeek.exchange(NO_PENDING_SEEK, std::memory_order_relaxed);
  if (seek == NO_PENDING_SEEK) return RenderBuffer(player);
  const int32_t landingFrame = SeekSong(player, seek);
  if (landingFrame < 0) return false;
  WriteBufferToDevice(player, uint32_t(landingFrame));
  return true;
}

// The playback thread: one buffer per turn, paced by the device's blocking
// write, until a stop request or the end of a song without looping. Either
// way it releases the player itself before it ends, so that the player is
// idle even when nobody waits for the thread (RequestStop from a signal
// handler); a StopPlayback joining it finds nothing left to release.
void* PlaybackThread(void* argument) {
  PlayerState& player = *static_cast<PlayerState*>(argument);
  for (;;) {
    nanosleep(&TURN_PAUSE, nullptr);
    if (player.requests.stopRequest.load(std::memory_order_relaxed) != 0) break;
    AdvanceReadIndex(player);
    if (!RenderTurn(player)) break;
  }
  ReleasePlayer(player, ReleasingThread::PLAYBACK);
  return nullptr;
}

// Sends one request whose argument the device may change, and returns what it
// left there. A request that fails leaves the argument as it was.
int Request(const OutputState& output, unsigned long request, int value) {
  CallsOf(output).Ioctl(output.deviceFd, request, &value);
  return value;
}

// StatsRing indices from the free space: one per fragment the device holds,
// 16 when the query fails, at most the ring's 16 entries; 0 for too little room.
int32_t RingCountFromFreeSpace(const OutputState& output) {
  audio_buf_info space = {};
  if (CallsOf(output).Ioctl(output.deviceFd, SNDCTL_DSP_GETOSPACE, &space) < 0) return STATS_RING_SIZE;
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

bool RefuseDevice(PlayerState& player, LoadError reason) {
  player.loadError = uint8_t(reason);
  return false;
}

}  // namespace

const DeviceCalls systemDeviceCalls = {SystemOpen, SystemIoctl, write, close, pthread_create};

bool OpenDevice(PlayerState& player) {
  const DeviceCalls& calls = CallsOf(player.output);
  int fd = calls.Open(DEVICE_PATH, O_WRONLY);
  if (fd == 0) {
    // deviceFd 0 means closed, so the device must not live on descriptor 0
    // (a host that closed its standard input gets it). Opening again yields
    // another number; the emulation layers that track descriptors see both.
    int again = calls.Open(DEVICE_PATH, O_WRONLY);
    calls.Close(0);
    fd = again;
  }
  // A device that plays for one program at a time (another instance holds
  // it, or another program) answers EBUSY.
  if (fd <= 0) return RefuseDevice(player, errno == EBUSY ? LoadError::DEVICE_BUSY : LoadError::NO_DEVICE);
  player.output.deviceFd = fd;
  return true;
}

bool ConfigureDevice(PlayerState& player) {
  OutputState& output = player.output;
  for (const DeviceSetting& setting : deviceSettings) {
    if (Request(output, setting.request, setting.value) != setting.value && setting.mustKeep) {
      return RefuseDevice(player, LoadError::DEVICE_FORMAT);
    }
  }
  int32_t ringCount = RingCountFromFreeSpace(output);
  if (ringCount == 0) return RefuseDevice(player, LoadError::DEVICE_ROOM);
  player.stats.ringCount = ringCount;
  return true;
}

void CloseDevice(OutputState& output) {
  int32_t fd = output.deviceFd;
  if (fd == 0) return;
  output.deviceFd = 0;
  CallsOf(output).Close(fd);
}

void WriteBufferToDevice(PlayerState& player, uint32_t firstFrame) {
  const OutputState& output = player.output;
  if (output.deviceFd == 0) return;
  const uint32_t skipped = firstFrame * 4;  // within the buffer's 4096 bytes
  [[maybe_unused]] ssize_t written =
      CallsOf(output).Write(output.deviceFd, player.mixBuffer + skipped, BUFFER_BYTES - skipped);
}

bool StartPlaybackThread(PlayerState& player) {
  OutputState& output = player.output;
  output.threadPlaying.store(1, std::memory_order_relaxed);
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
  int failure = CallsOf(output).CreateThread(&output.threadHandle, &attributes, PlaybackThread, &player);
  pthread_sigmask(SIG_SETMASK, &hostSignals, nullptr);
  pthread_attr_destroy(&attributes);
  if (failure) {
    output.threadPlaying.store(0, std::memory_order_relaxed);
    return false;
  }
  output.threadJoinable = 1;
  return true;
}

void JoinPlaybackThread(OutputState& output) {
  if (!output.threadJoinable) return;
  pthread_join(output.threadHandle, nullptr);
  output.threadJoinable = 0;
}
