// The control interface: start and stop, pause, volume, jumps and queries.
#include "player/control.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "player/io/pool.h"
#include "player/loader/loader.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "player/sound/output.h"
#include "player/sound/render.h"
#include "player/sound/song_time.h"

namespace {

constexpr uint32_t UNITY_VOLUME = 32768;
constexpr uint32_t LAST_VOLUME_STEP = OUTPUT_VOLUME_UNITY;

// Output multipliers by volume step: steps 1 to 25 are 2 dB apart,
// round(32768 * 10^(-(25 - step) / 10)); step 0 is 1, which converts every
// sample to 0.
constexpr uint16_t volumeTable[LAST_VOLUME_STEP + 1] = {
    1,    130,  164,  207,  260,  328,  413,   519,   654,   823,   1036,  1305,  1642,
    2068, 2603, 3277, 4125, 5193, 6538, 8231, 10362, 13045, 16423, 20675, 26029, 32768,
};
static_assert(volumeTable[LAST_VOLUME_STEP] == UNITY_VOLUME);

// GetLoadError's texts beside their codes. Only the texts reach the library:
// the table with the codes serves the check that each text sits at its code.
struct LoadErrorEntry {
  LoadError code;
  const char* text;
};
constexpr LoadErrorEntry loadErrors[] = {
    {LoadError::NONE, ""},
    {LoadError::NO_SOURCE_FLAG, "no source flag"},
    {LoadError::NO_DATA, "no module data"},
    {LoadError::NEGATIVE_SIZE, "negative image size"},
    {LoadError::CANNOT_OPEN_FILE, "cannot open the file"},
    {LoadError::NOT_XM, "not an XM module"},
    {LoadError::UNKNOWN_FORMAT, "not a module the player knows"},
    {LoadError::BAD_MOD, "bad MOD song length"},
    {LoadError::TRUNCATED, "module truncated"},
    {LoadError::BAD_PATTERN, "bad pattern row count"},
    {LoadError::BAD_INSTRUMENT, "bad instrument header"},
    {LoadError::SAMPLE_TOO_LARGE, "sample too large"},
    {LoadError::OUT_OF_MEMORY, "out of memory"},
    {LoadError::NO_DEVICE, "no sound device"},
    {LoadError::DEVICE_FORMAT, "the sound device refuses 48000 Hz 16-bit stereo"},
    {LoadError::DEVICE_ROOM, "the sound device has room for fewer than two buffers"},
    {LoadError::ENDED_IN_START, "the song ended while the sound device was filled"},
    {LoadError::NO_THREAD, "cannot start the playback thread"},
};
constexpr size_t LOAD_ERROR_CODES = std::size(loadErrors);
static_assert(LOAD_ERROR_CODES == size_t(LoadError::COUNT) && LOAD_ERROR_CODES == LOAD_ERROR_COUNT);
constexpr bool InCodeOrder() {
  for (size_t code = 0; code < LOAD_ERROR_CODES; ++code) {
    if (size_t(loadErrors[code].code) != code) return false;
  }
  return true;
}
static_assert(InCodeOrder(), "each text sits at its code");
struct LoadErrorTexts {
  const char* text[LOAD_ERROR_CODES];
};
constexpr LoadErrorTexts TextsOf() {
  LoadErrorTexts texts{};
  for (size_t code = 0; code < LOAD_ERROR_CODES; ++code) texts.text[code] = loadErrors[code].text;
  return texts;
}
constexpr LoadErrorTexts loadErrorTexts = TextsOf();

// Every failed start leaves the player idle, as a stop does. The step that
// failed has recorded why (the loader, the device's configuration), or the
// caller names it.
int32_t FailStart() {
  StopPlayback();
  return 0;
}

int32_t FailStart(LoadError reason) {
  playerState.loadError = uint8_t(reason);
  return FailStart();
}

// What PlayModule and OpenModule do first: stop, forget the last failure and
// an earlier stop request, and give the output volume its default once.
void BeginStart(uint32_t flags) {
  StopPlayback();
  playerState.loadError = uint8_t(LoadError::NONE);
  constexpr uint32_t ONCE_THROUGH = PLAY_NO_LOOP | PLAY_END_AT_REPEAT;
  SetSongEndDetection((flags & ONCE_THROUGH) == ONCE_THROUGH);
  // From here a stop request (RequestStop) ends the song this call starts:
  // the playback thread finds it at its first turn, RenderFrames at its call.
  playerState.stopRequest.store(0, std::memory_order_relaxed);
  if (playerState.volumeScale.load(std::memory_order_relaxed) == 0) {
    playerState.volumeScale.store(UNITY_VOLUME, std::memory_order_relaxed);
  }
}

// --- Pull rendering ---------------------------------------------------------

// Takes the buffer just rendered, which began at song frame `start`, as the
// one the host pulls from, `framesTaken` of its frames already handed out.
// The queries describe it from now on.
[[gnu::noinline]] void HoldRenderedBuffer(PullState& pull, uint64_t start, uint32_t framesTaken) {
  pull.bufferStartFrame = start;
  pull.songFrames = uint32_t(playerState.songFrames - start);
  pull.framesTaken = framesTaken;
  playerState.ringReadIndex.store(LastRenderedRingIndex(), std::memory_order_relaxed);
}

// Renders the next buffer for the host to take: it holds the next frame handed out.
bool RenderPulledBuffer(PullState& pull) {
  const uint64_t start = playerState.songFrames;
  if (!RenderBuffer()) return false;  // no device is open: nothing is written
  HoldRenderedBuffer(pull, start, 0);
  return true;
}

// A target inside the buffer held, on the song's own path, needs no run: its
// frames are there already.
bool SeekPulled(PullState& pull, uint32_t ms) {
  const uint64_t target = SeekTargetFrame(ms);
  if (!playerState.songDetoured && target >= pull.bufferStartFrame &&
      target < pull.bufferStartFrame + pull.songFrames) {
    pull.framesTaken = uint32_t(target - pull.bufferStartFrame);
    return true;
  }
  const int32_t landingFrame = SeekSong(ms);
  if (landingFrame < 0) return false;
  HoldRenderedBuffer(pull, playerState.songFrames - BUFFER_FRAMES, uint32_t(landingFrame));  // a buffer of song frames
  return true;
}

// GetElapsedMs in pull mode: the song frames handed out, those of a paused
// buffer not counted.
void StorePulledTime(const PullState& pull) {
  const uint64_t frames = pull.bufferStartFrame + std::min(pull.framesTaken, pull.songFrames);
  playerState.elapsedMs.store(uint32_t(frames / (OUTPUT_RATE / 1000)), std::memory_order_relaxed);
}

// Copies up to `frames` frames from the buffers, rendering each when the last
// is used up. False when a song without looping ended.
bool TakePulledFrames(PullState& pull, int16_t* out, uint32_t frames, uint32_t& written) {
  while (written < frames) {
    if (pull.framesTaken == BUFFER_FRAMES && !RenderPulledBuffer(pull)) return false;
    const uint32_t take = std::min(frames - written, BUFFER_FRAMES - pull.framesTaken);
    std::memcpy(out + 2 * size_t(written), MixOutput() + 2 * size_t(pull.framesTaken), size_t(take) * 4);
    pull.framesTaken += take;
    written += take;
  }
  return true;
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
  playerState.songFrames = 0;
  playerState.songDurationMs.store(0, std::memory_order_relaxed);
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
// The playback thread leaves the title's text and the song's memory alone,
// since the host may be reading them: GetModuleTitle and the module
// information answer as while idle from then on, and the next stop on the
// host's thread clears the text and unmaps the memory.
void ReleasePlayer(ReleasingThread thread) {
  const bool host = thread == ReleasingThread::HOST;
  playerState.ringWriteIndex = 0;
  CloseDevice();
  if (host) PoolReleaseAll();  // empties the chain too
  ClearStats(host);
  // Pull mode is the host's alone, and no thread plays then.
  if (host) playerState.pull = PullState{};
  playerState.threadPlaying.store(0, std::memory_order_release);
}

bool SongLoaded() {
  if (!playerState.poolHead) return false;
  return !(playerState.threadJoinable && playerState.threadPlaying.load(std::memory_order_acquire) == 0);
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
  if (!data) {
    StopPlayback();
    return size;
  }
  BeginStart(flags);
  if (!(flags & (PLAY_FROM_MEMORY | PLAY_FROM_FILE))) return FailStart(LoadError::NO_SOURCE_FLAG);
  if (!OpenDevice()) return FailStart(LoadError::NO_DEVICE);
  if (!LoadModuleFrom(data, size, flags)) return FailStart();
  MeasureSongDuration();
  if (!ConfigureDevice()) return FailStart();
  if (!PreRender()) return FailStart(LoadError::ENDED_IN_START);
  // Read before the thread exists: a song that ends in the thread's first
  // turns closes the device on that thread.
  int32_t device = playerState.deviceFd;
  if (!StartPlaybackThread()) return FailStart(LoadError::NO_THREAD);
  return device;
}

// No device answers a free-space query: the StatsRing has one entry per
// buffer, as with a device of 16 fragments.
int32_t OpenModule(const void* data, int32_t size, uint32_t flags) {
  BeginStart(flags);
  if (!LoadModuleFrom(data, size, flags)) return FailStart();
  MeasureSongDuration();
  playerState.ringCount = STATS_RING_SIZE;
  // The stop in BeginStart left the pull state zero: open, and no frame held.
  playerState.pull.open = 1;
  playerState.pull.framesTaken = BUFFER_FRAMES;
  return 1;
}

// RenderFrames over the pull state, which it passes: reached through a
// reference, the state's fields sit at short offsets from a register instead
// of at the player state's fixed address, which takes shorter instructions.
uint32_t RenderPulledFrames(PullState& pull, int16_t* out, uint32_t frames) {
  if (!pull.open) return 0;
  if (playerState.stopRequest.load(std::memory_order_relaxed) != 0) {
    StopPlayback();
    return 0;
  }
  if (!out) frames = 0;
  uint32_t written = 0;
  const uint32_t seek = playerState.pendingSeek.exchange(NO_PENDING_SEEK, std::memory_order_relaxed);
  const bool playing =
      (seek == NO_PENDING_SEEK || SeekPulled(pull, seek)) && TakePulledFrames(pull, out, frames, written);
  if (!playing) {
    StopPlayback();  // a song without looping ended: released as live playback releases it
    return written;
  }
  StorePulledTime(pull);
  return written;
}

uint32_t RenderFrames(int16_t* out, uint32_t frames) { return RenderPulledFrames(playerState.pull, out, frames); }

// Async-signal-safe: one lock-free store, nothing else.
void RequestStop() { playerState.stopRequest.store(1, std::memory_order_relaxed); }

void PausePlayback() { playerState.pausedFlag.store(1, std::memory_order_relaxed); }

void ResumePlayback() { playerState.pausedFlag.store(0, std::memory_order_relaxed); }

void SetOutputVolume(uint32_t step) {
  if (step > LAST_VOLUME_STEP) step = LAST_VOLUME_STEP;
  playerState.volumeScale.store(volumeTable[step], std::memory_order_relaxed);
}

// The step whose multiplier is in force; none was set before the first
// start (a scale of 0), which then sets unity.
uint32_t GetOutputVolume() {
  const uint32_t scale = playerState.volumeScale.load(std::memory_order_relaxed);
  uint32_t step = LAST_VOLUME_STEP;
  while (scale != 0 && step > 0 && volumeTable[step] != scale) --step;
  return step;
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

uint32_t GetSongDurationMs() { return playerState.songDurationMs.load(std::memory_order_relaxed); }

// The later of a jump and a seek wins: a seek forgets the jump asked before
// it, and one asked after it is taken after the seek's buffer.
void SeekToMs(uint32_t ms) {
  playerState.pendingJump.store(NO_PENDING_JUMP, std::memory_order_relaxed);
  playerState.pendingSeek.store(std::min(ms, NO_PENDING_SEEK - 1), std::memory_order_relaxed);
}

// loadError only ever holds a LoadError below COUNT, each with its text.
const char* GetLoadError() { return loadErrorTexts.text[playerState.loadError]; }

uint32_t GetLoadErrorCode() { return playerState.loadError; }

const char* GetLoadErrorText(uint32_t code) { return loadErrorTexts.text[code < LOAD_ERROR_CODES ? code : 0]; }

uint32_t GetPlayerVersion() { return MODPLAYER_VERSION; }

int32_t IsPlaying() {
  if (playerState.pull.open) return 2;
  return playerState.threadJoinable && playerState.threadPlaying.load(std::memory_order_acquire) != 0;
}

// A started thread that no longer plays has stopped itself and released the song.
const char* GetModuleTitle() {
  if (playerState.threadJoinable && playerState.threadPlaying.load(std::memory_order_acquire) == 0) return "";
  return playerState.titleText;
}
