// The control interface: start and stop, pause, volume, jumps and queries.
#include "player/control.h"

#include <cstring>

#include "player/io/pool.h"
#include "player/loader/loader.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sound/output.h"
#include "player/sound/render.h"

namespace {

constexpr uint32_t UNITY_VOLUME = 32768;
constexpr uint32_t LAST_VOLUME_STEP = 25;

// Output multipliers by volume step: steps 1 to 25 are 2 dB apart,
// round(32768 * 10^(-(25 - step) / 10)); step 0 is 1, which converts every
// sample to 0.
constexpr uint16_t volumeTable[LAST_VOLUME_STEP + 1] = {
    1,    130,  164,  207,  260,  328,  413,   519,   654,   823,   1036,  1305,  1642,
    2068, 2603, 3277, 4125, 5193, 6538, 8231, 10362, 13045, 16423, 20675, 26029, 32768,
};
static_assert(volumeTable[LAST_VOLUME_STEP] == UNITY_VOLUME);

// Every failed start leaves the player idle, as a stop does.
int32_t FailStart() {
  StopPlayback();
  return 0;
}

// Fills the device's buffer before the thread exists: one buffer per StatsRing
// index, so that ringWriteIndex (0 after the stop) comes round to 0 again.
// False when a song without looping ended on the way: the start then fails
// and releases it.
bool PreRender() {
  for (int32_t buffer = 0; buffer < playerState.ringCount; ++buffer) {
    if (!RenderBuffer()) return false;
  }
  return true;
}

void ClearStats(bool clearTitle) {
  playerState.ringReadIndex.store(0, std::memory_order_relaxed);
  playerState.elapsedMs.store(0, std::memory_order_relaxed);
  playerState.elapsedFrameRemainder = 0;
  for (StatsEntry& entry : playerState.statsRing) {
    entry.levelWord.store(0, std::memory_order_relaxed);
    entry.positionWord.store(0, std::memory_order_relaxed);
  }
  if (clearTitle) std::memset(playerState.titleText, 0, sizeof playerState.titleText);
}

// The StatsRing entry the queries read: index i lives in entry i * 16 / ringCount.
const StatsEntry& CurrentStatsEntry() {
  uint32_t index = uint32_t(playerState.ringReadIndex.load(std::memory_order_relaxed));
  uint32_t entry = 0;
  if (playerState.ringCount != 0) entry = index * STATS_RING_SIZE / uint32_t(playerState.ringCount);
  return playerState.statsRing[entry % STATS_RING_SIZE];
}

}  // namespace

// The release steps of a stop. The playback thread runs them when it ends,
// whether its song ended or a stop was requested; StopPlayback runs them after
// the thread has been joined, so they never run twice at once and a second run
// finds nothing left to release. threadPlaying goes to 0 last, with release
// order: a host that reads 0 with acquire order finds the release complete.
//
// The playback thread leaves the title's text alone, since the host may be
// reading it: GetModuleTitle answers "" from then on, and the next stop on
// the host's thread clears the text.
void ReleasePlayer(ReleasingThread thread) {
  playerState.ringWriteIndex = 0;
  CloseDevice();
  PoolReleaseAll();
  playerState.poolHead = nullptr;
  ClearStats(thread == ReleasingThread::HOST);
  playerState.threadPlaying.store(0, std::memory_order_release);
}

// A thread that stopped itself (its song ended, or RequestStop) is joined here
// too (by the next start or stop), which reclaims it.
void StopPlayback() {
  if (playerState.threadJoinable) {
    playerState.stopRequest.store(1, std::memory_order_relaxed);
    JoinPlaybackThread();
  }
  ReleasePlayer(ReleasingThread::HOST);
}

// The source size, the no-loop and the paused flag are the loader's to set,
// once the data and the flags have checked out (LoadModuleFrom).
int32_t PlayModule(const void* data, int32_t size, uint32_t flags) {
  StopPlayback();
  if (!data) return size;
  // From here a stop request (RequestStop) ends the song this call starts:
  // the playback thread finds it at its first turn.
  playerState.stopRequest.store(0, std::memory_order_relaxed);
  if (!(flags & (PLAY_FROM_MEMORY | PLAY_FROM_FILE))) return FailStart();
  if (playerState.volumeScale.load(std::memory_order_relaxed) == 0) {
    playerState.volumeScale.store(UNITY_VOLUME, std::memory_order_relaxed);
  }
  if (!OpenDevice()) return FailStart();
  if (!LoadModuleFrom(data, size, flags)) return FailStart();
  if (!ConfigureDevice()) return FailStart();
  if (!PreRender()) return FailStart();
  // Read before the thread exists: a song that ends in the thread's first
  // turns closes the device on that thread.
  int32_t device = playerState.deviceFd;
  if (!StartPlaybackThread()) return FailStart();
  return device;
}

// Async-signal-safe: one lock-free store, nothing else.
void RequestStop() { playerState.stopRequest.store(1, std::memory_order_relaxed); }

void PausePlayback() { playerState.pausedFlag.store(1, std::memory_order_relaxed); }

void ResumePlayback() { playerState.pausedFlag.store(0, std::memory_order_relaxed); }

void SetOutputVolume(uint32_t step) {
  if (step > LAST_VOLUME_STEP) step = LAST_VOLUME_STEP;
  playerState.volumeScale.store(volumeTable[step], std::memory_order_relaxed);
}

// Order and row in one word, so that the row tick takes the whole jump or
// none of it (RenderBuffer's ticks).
void JumpToOrder(uint32_t order) {
  uint32_t position = order & 0xFFFF;
  if (position >= playerState.header.songLength) position = 0;
  playerState.pendingJump.store(position << 16, std::memory_order_relaxed);
}

uint32_t GetLevels() { return CurrentStatsEntry().levelWord.load(std::memory_order_relaxed); }

uint32_t GetPosition() { return CurrentStatsEntry().positionWord.load(std::memory_order_relaxed); }

uint32_t GetElapsedMs() { return playerState.elapsedMs.load(std::memory_order_relaxed); }

// A started thread that no longer plays has stopped itself and released the song.
const char* GetModuleTitle() {
  if (playerState.threadJoinable && playerState.threadPlaying.load(std::memory_order_acquire) == 0) return "";
  return playerState.titleText;
}
