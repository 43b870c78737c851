#include "player/sound/output.h"

#include <signal.h>
#include <time.h>

#include "player/control.h"
#include "player/records.h"
#include "player/sound/render.h"

namespace {

constexpr timespec TURN_PAUSE = {0, 0x400000};  // about 4.2 ms between the thread's turns
// An ordinary stack: compiled frames, the C library and the sanitizers all
// need far more than a hand-made 1 KB stack would hold.
constexpr size_t THREAD_STACK_BYTES = 256 * 1024;

// One turn's sound for the device: the next buffer (NextBuffer) from its
// first frame, a seek's target or 0. The queries describe the buffer the
// device takes next, counted one step per turn (the one after the buffer
// about to be rendered, of those the device holds), for silent buffers
// while paused as for the song's, so that they keep one relation to the ear
// across any number of pauses; a device that tells how much it holds
// corrects them after the write. False when a song without looping ended
// (the device then plays out what it holds) or the device went away.
bool PlayTurn(PlayerState& player) {
  ShowDeviceBuffer(player, player.stats.ringCount - 2);
  const int32_t first = NextBuffer(player);
  if (first == NEXT_BUFFER_ENDED) {
    PlayOutDevice(player);
    return false;
  }
  PublishSongTime(player, BUFFER_FRAMES);
  return WriteBufferToDevice(player, uint32_t(first));
}

// The playback thread: one buffer per turn, paced by the device's write,
// until a stop request, the end of a song without looping, or a device that
// went away. Either way it releases the player itself before it ends, so
// that the player is idle even when nobody waits for the thread
// (RequestStop from a signal handler); a StopPlayback joining it finds
// nothing left to release.
void* PlaybackThread(void* argument) {
  PlayerState& player = *static_cast<PlayerState*>(argument);
  for (;;) {
    nanosleep(&TURN_PAUSE, nullptr);
    if (player.requests.stopRequest.load(std::memory_order_relaxed) != 0) break;
    if (!PlayTurn(player)) break;
  }
  ReleasePlayer(player, ReleasingThread::PLAYBACK);
  return nullptr;
}

}  // namespace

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
