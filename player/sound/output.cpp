#include "player/sound/output.h"

#include <signal.h>
#include <time.h>

#include "player/control.h"
#include "player/records.h"
#include "player/sound/render.h"
#include "player/sound/song_time.h"

namespace {

constexpr timespec TURN_PAUSE = {0, 0x400000};  // about 4.2 ms between the thread's turns
// An ordinary stack: compiled frames, the C library and the sanitizers all
// need far more than a hand-made 1 KB stack would hold.
constexpr size_t THREAD_STACK_BYTES = 256 * 1024;

// The queries read the index of the buffer the device takes next: one step
// per turn, for silent buffers while paused as for the song's, so that the
// queries keep one relation to the ear across any number of pauses. A device
// that tells how much it holds corrects the step after each write.
void AdvanceReadIndex() {
  const int32_t next = (playerState.ringReadIndex.load(std::memory_order_relaxed) + 1) % playerState.ringCount;
  playerState.ringReadIndex.store(next, std::memory_order_relaxed);
}

// One turn's sound: the next buffer, or where the host asked for a seek, the
// buffer holding the seek's target from the target on (a turn that writes
// less than a buffer; the following ones are whole buffers again). False
// when a song without looping ended or the device went away.
bool RenderTurn() {
  const uint32_t seek = playerState.pendingSeek.exchange(NO_PENDING_SEEK, std::memory_order_relaxed);
  if (seek == NO_PENDING_SEEK) return RenderBuffer();
  const int32_t landingFrame = SeekSong(seek);
  if (landingFrame < 0) return false;
  return WriteBufferToDevice(uint32_t(landingFrame));
}

// The playback thread: one buffer per turn, paced by the device's write,
// until a stop request, the end of a song without looping, or a device that
// went away. Either way it releases the player itself before it ends, so that the player is
// idle even when nobody waits for the thread (RequestStop from a signal
// handler); a StopPlayback joining it finds nothing left to release.
void* PlaybackThread(void*) {
  for (;;) {
    nanosleep(&TURN_PAUSE, nullptr);
    if (playerState.stopRequest.load(std::memory_order_relaxed) != 0) break;
    AdvanceReadIndex();
    if (!RenderTurn()) {
      PlayOutDevice();
      break;
    }
  }
  ReleasePlayer(ReleasingThread::PLAYBACK);
  return nullptr;
}

}  // namespace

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
