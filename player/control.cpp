// The control interface: start and stop, pause, volume, jumps and queries.
#include "player/control.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "player/io/pool.h"
#include "player/loader/loader.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "player/sequencer/watch.h"
#include "player/sound/output.h"
#include "player/sound/render.h"
#include "player/sound/song_time.h"

namespace {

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
    {LoadError::DEVICE_BUSY, "the sound device is in use"},
    {LoadError::BAD_RATE, "rate outside 8000..192000 Hz"},
    {LoadError::DEVICE_LOST, "the sound device went away while it was filled"},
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
int32_t FailStart(PlayerState& player) {
  StopPlayback(player);
  return 0;
}

int32_t FailStart(PlayerState& player, LoadError reason) {
  player.loadError = uint8_t(reason);
  return FailStart(player);
}

// What PlayModule and OpenModule do first: stop, forget the last failure and
// an earlier stop request, take the output rate, and give the output volume
// its default once.
void BeginStart(PlayerState& player, uint32_t flags, uint32_t rate) {
  StopPlayback(player);
  player.loadError = uint8_t(LoadError::NONE);
  SetOutputRate(player.sequencer, rate);
  player.loadErrorText.text[0] = '\0';
  constexpr uint32_t ONCE_THROUGH = PLAY_NO_LOOP | PLAY_END_AT_REPEAT;
  SetSongEndDetection(player.sequencer.songEnd, (flags & ONCE_THROUGH) == ONCE_THROUGH);
  // From here a stop request (RequestStop) ends the song this call starts:
  // the playback thread finds it at its first turn, RenderFrames at its call.
  HostRequests& requests = player.requests;
  requests.stopRequest.store(0, std::memory_order_relaxed);
  if (requests.volumeScale.load(std::memory_order_relaxed) == 0) {
    requests.volumeScale.store(UNITY_VOLUME, std::memory_order_relaxed);
  }
}

// --- Pull rendering ---------------------------------------------------------

// Where pulled frames go: the host's buffers and the copy that fills them
// with `count` frames of the held buffer from frame `from` on, as frame
// `at` onwards of the host's.
struct FrameSink {
  void* out[2];  // interleaved samples in out[0], or left and right apart
  void (*copy)(const FrameSink& sink, const PlayerState& player, uint32_t from, uint32_t at, uint32_t count);
};

void CopyShorts(const FrameSink& sink, const PlayerState& player, uint32_t from, uint32_t at, uint32_t count) {
  std::memcpy(static_cast<int16_t*>(sink.out[0]) + 2 * size_t(at), player.mixBuffer + 4 * size_t(from),
              size_t(count) * 4);
}

void CopyFloats(const FrameSink& sink, const PlayerState& player, uint32_t from, uint32_t at, uint32_t count) {
  std::memcpy(static_cast<float*>(sink.out[0]) + 2 * size_t(at), player.pull.floatMix + 2 * size_t(from),
              size_t(count) * 2 * sizeof(float));
}

void CopyPlanarFloats(const FrameSink& sink, const PlayerState& player, uint32_t from, uint32_t at,
                      uint32_t count) {
  const float* const mix = player.pull.floatMix + 2 * size_t(from);
  float* const left = static_cast<float*>(sink.out[0]) + at;
  float* const right = static_cast<float*>(sink.out[1]) + at;
  for (uint32_t k = 0; k < count; ++k) {
    left[k] = mix[2 * k];
    right[k] = mix[2 * k + 1];
  }
}

// Copies up to `frames` frames from the held buffer, taking the next buffer
// (NextBuffer) when the host has taken all of it, and wherever a seek is
// pending, also for 0 frames. The queries describe the buffer that holds the
// next frame handed out. False when a song without looping ended.
bool TakePulledFrames(PlayerState& player, const FrameSink& sink, uint32_t frames, uint32_t& written) {
  PullState& pull = player.pull;
  bool seek = player.requests.pendingSeek.load(std::memory_order_relaxed) != NO_PENDING_SEEK;
  while (seek || written < frames) {
    if (seek || pull.framesTaken == BUFFER_FRAMES) {
      const int32_t first = NextBuffer(player);
      if (first == NEXT_BUFFER_ENDED) return false;
      pull.framesTaken = uint32_t(first);
      ShowBuffer(player.stats, 0);
      seek = false;
      continue;
    }
    const uint32_t take = std::min(frames - written, BUFFER_FRAMES - pull.framesTaken);
    sink.copy(sink, player, pull.framesTaken, written, take);
    pull.framesTaken += take;
    written += take;
  }
  return true;
}

// Fills the device's buffer before the thread exists: one buffer per StatsRing
// index, so that ringWriteIndex (0 after the stop) comes round to 0 again.
// A song without looping that ends on the way, or a device that goes away,
// fails the start, which releases the song.
LoadError PreRender(PlayerState& player) {
  for (int32_t buffer = 0; buffer < player.stats.ringCount; ++buffer) {
    if (!RenderBuffer(player)) return LoadError::ENDED_IN_START;
    if (!WriteBufferToDevice(player, 0)) return LoadError::DEVICE_LOST;
  }
  return LoadError::NONE;
}

void ClearStats(PlayerState& player, bool clearTitle) {
  StatsState& stats = player.stats;
  stats.ringReadIndex.store(0, std::memory_order_relaxed);
  stats.elapsedMs.store(0, std::memory_order_relaxed);
  player.sequencer.songFrames = 0;
  stats.songDurationMs.store(0, std::memory_order_relaxed);
  for (StatsEntry& entry : stats.statsRing) {
    entry.levelWord.store(0, std::memory_order_relaxed);
    entry.positionWord.store(0, std::memory_order_relaxed);
  }
  if (clearTitle) std::memset(player.song.titleText, 0, sizeof player.song.titleText);
}

const StatsEntry& CurrentStatsEntry(const StatsState& stats) { return stats.statsRing[HeardRingEntry(stats)]; }



}  // namespace

// The loader builds the song's records; the start puts the song at its start
// (the stop before it has set the song time and elapsedMs to 0). A jump or a
// seek asked while idle is forgotten.
bool LoadSong(PlayerState& player, const void* data, int32_t size, uint32_t flags) {
  if (!LoadModuleFrom(player, data, size, flags)) return false;
  ResetSongToStart(player);
  player.requests.pendingJump.store(NO_PENDING_JUMP, std::memory_order_relaxed);
  player.requests.pendingSeek.store(NO_PENDING_SEEK, std::memory_order_relaxed);
  return true;
}

// Index i lives in entry i * 16 / ringCount.
uint32_t HeardRingEntry(const StatsState& stats) {
  uint32_t index = uint32_t(stats.ringReadIndex.load(std::memory_order_relaxed));
  uint32_t entry = 0;
  if (stats.ringCount != 0) entry = index * STATS_RING_SIZE / uint32_t(stats.ringCount);
  return entry % STATS_RING_SIZE;
}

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
void ReleasePlayer(PlayerState& player, ReleasingThread thread) {
  const bool host = thread == ReleasingThread::HOST;
  player.stats.ringWriteIndex = 0;
  CloseDevice(player.output);
  if (host) {
    PoolReleaseAll(player.poolHead);  // empties the chain too
    ForgetChannelWatch(player.sequencer.watch);
  }
  ClearStats(player, host);
  // Pull mode is the host's alone, and no thread plays then.
  if (host) player.pull = PullState{};
  player.held = HeldBuffer{};
  player.output.threadPlaying.store(0, std::memory_order_release);
}

bool SongLoaded(const PlayerState& player) {
  if (!player.poolHead) return false;
  return !(player.output.threadJoinable && player.output.threadPlaying.load(std::memory_order_acquire) == 0);
}

// A thread that stopped itself (its song ended, or RequestStop) is joined here
// too (by the next start or stop), which reclaims it.
void StopPlayback(PlayerState& player) {
  if (player.output.threadJoinable) {
    player.requests.stopRequest.store(1, std::memory_order_relaxed);
    JoinPlaybackThread(player.output);
  }
  ReleasePlayer(player, ReleasingThread::HOST);
}

// RenderFrames' steps: a stop request, a pending seek, then the frames.
uint32_t RenderPulledFrames(PlayerState& player, const FrameSink& sink, uint32_t frames) {
  if (!player.pull.open) return 0;
  if (player.requests.stopRequest.load(std::memory_order_relaxed) != 0) {
    StopPlayback(player);
    return 0;
  }
  if (!sink.out[0]) frames = 0;
  uint32_t written = 0;
  if (!TakePulledFrames(player, sink, frames, written)) {
    StopPlayback(player);  // a song without looping ended: released as live playback releases it
    return written;
  }
  // The song's frames handed out, those of a paused buffer not counted.
  PublishNoteStartsBefore(player.sequencer, uint32_t(PublishSongTime(player, player.pull.framesTaken)));
  return written;
}

// --- Instances --------------------------------------------------------------

// The record goes at the memory's first address aligned for it, within
// alignof - 1 bytes of its start.
constexpr uint32_t INSTANCE_BYTES = sizeof(PlayerState) + alignof(PlayerState) - 1;
static_assert(INSTANCE_BYTES <= MODPLAYER_MEMORY_BYTES);

uint32_t modplayer_size(void) { return INSTANCE_BYTES; }

// Idle, as the built-in instance is at program start.
modplayer* modplayer_init(void* memory, uint32_t size) {
  if (!memory || size < INSTANCE_BYTES) return nullptr;
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(memory) + alignof(PlayerState) - 1) & ~(alignof(PlayerState) - 1);
  return reinterpret_cast<modplayer*>(new (reinterpret_cast<void*>(aligned)) PlayerState{});
}

// The source size, the no-loop and the paused flag are the loader's to set,
// once the data and the flags have checked out (LoadModuleFrom, in LoadSong).
int32_t modplayer_play(modplayer* instance, const void* data, int32_t size, uint32_t flags) {
  PlayerState& player = StateOf(instance);
  if (!data) {
    StopPlayback(player);
    return size;
  }
  BeginStart(player, flags, OUTPUT_RATE);
  // The module first: one that cannot play is refused as such whatever the device.
  if (!LoadSong(player, data, size, flags)) return FailStart(player);
  if (!OpenDevice(player)) return FailStart(player);
  MeasureSongDuration(player);
  if (!ConfigureDevice(player)) return FailStart(player);
  if (const LoadError failure = PreRender(player); failure != LoadError::NONE) {
    if (failure == LoadError::ENDED_IN_START) PlayOutDevice(player);  // a song that short is heard whole
    return FailStart(player, failure);
  }
  // The queries describe the first buffer from here.
  PublishNoteStartsOfEntry(player.sequencer, HeardRingEntry(player.stats));
  // Read before the thread exists: a song that ends in the thread's first
  // turns closes the device on that thread. ALSA has no descriptor to show.
  const int32_t device = player.output.deviceFd > 0 ? player.output.deviceFd : 1;
  if (!StartPlaybackThread(player)) return FailStart(player, LoadError::NO_THREAD);
  return device;
}

// No device answers a free-space query: the StatsRing has one entry per
// buffer, as with a device of 16 fragments. The float copy of the buffers
// takes its memory with the song's.
int32_t modplayer_open(modplayer* instance, const void* data, int32_t size, uint32_t flags, uint32_t rate) {
  PlayerState& player = StateOf(instance);
  if (rate == 0) rate = OUTPUT_RATE;
  const bool rateOutside = rate < LOWEST_RATE || rate > HIGHEST_RATE;
  BeginStart(player, flags, rateOutside ? OUTPUT_RATE : rate);
  if (rateOutside) return FailStart(player, LoadError::BAD_RATE);
  if (!LoadSong(player, data, size, flags)) return FailStart(player);
  if (flags & PLAY_FLOAT) {
    player.pull.floatMix = static_cast<float*>(PoolAlloc(player.poolHead, int32_t(2 * BUFFER_FRAMES * sizeof(float))));
    if (!player.pull.floatMix) return FailStart(player, LoadError::OUT_OF_MEMORY);
  }
  MeasureSongDuration(player);
  player.stats.ringCount = STATS_RING_SIZE;
  // The stop in BeginStart left the pull state zero: open, and no frame held.
  player.pull.open = 1;
  player.pull.framesTaken = BUFFER_FRAMES;
  return 1;
}

uint32_t modplayer_render(modplayer* instance, int16_t* out, uint32_t frames) {
  return RenderPulledFrames(StateOf(instance), {{out, nullptr}, CopyShorts}, frames);
}

uint32_t modplayer_render_float(modplayer* instance, float* out, uint32_t frames) {
  PlayerState& player = StateOf(instance);
  if (!player.pull.floatMix) return 0;
  return RenderPulledFrames(player, {{out, nullptr}, CopyFloats}, frames);
}

uint32_t modplayer_render_planar(modplayer* instance, float* left, float* right, uint32_t frames) {
  PlayerState& player = StateOf(instance);
  if (!player.pull.floatMix || !right) return 0;
  return RenderPulledFrames(player, {{left, right}, CopyPlanarFloats}, frames);
}

// Async-signal-safe: one lock-free store, nothing else.
void modplayer_request_stop(modplayer* instance) {
  StateOf(instance).requests.stopRequest.store(1, std::memory_order_relaxed);
}

void modplayer_pause(modplayer* instance) { StateOf(instance).requests.pausedFlag.store(1, std::memory_order_relaxed); }

void modplayer_resume(modplayer* instance) {
  StateOf(instance).requests.pausedFlag.store(0, std::memory_order_relaxed);
}

void modplayer_set_volume(modplayer* instance, uint32_t step) {
  if (step > LAST_VOLUME_STEP) step = LAST_VOLUME_STEP;
  StateOf(instance).requests.volumeScale.store(volumeTable[step], std::memory_order_relaxed);
}

// The step whose multiplier is in force; none was set before the first
// start (a scale of 0), which then sets unity.
uint32_t modplayer_volume(const modplayer* instance) {
  const uint32_t scale = StateOf(instance).requests.volumeScale.load(std::memory_order_relaxed);
  uint32_t step = LAST_VOLUME_STEP;
  while (scale != 0 && step > 0 && volumeTable[step] != scale) --step;
  return step;
}

// Order and row in one word, so that the row tick takes the whole jump or
// none of it (RenderBuffer's ticks).
void modplayer_jump(modplayer* instance, uint32_t order) {
  PlayerState& player = StateOf(instance);
  uint32_t position = order & 0xFFFF;
  if (position >= player.song.header.songLength) position = 0;
  player.requests.pendingJump.store(position << 16, std::memory_order_relaxed);
}

uint32_t modplayer_levels(const modplayer* instance) {
  return CurrentStatsEntry(StateOf(instance).stats).levelWord.load(std::memory_order_relaxed);
}

uint32_t modplayer_position(const modplayer* instance) {
  return CurrentStatsEntry(StateOf(instance).stats).positionWord.load(std::memory_order_relaxed);
}

uint32_t modplayer_elapsed_ms(const modplayer* instance) {
  return StateOf(instance).stats.elapsedMs.load(std::memory_order_relaxed);
}

uint32_t modplayer_duration_ms(const modplayer* instance) {
  return StateOf(instance).stats.songDurationMs.load(std::memory_order_relaxed);
}

// The later of a jump and a seek wins: a seek forgets the jump asked before
// it, and one asked after it is taken after the seek's buffer.
void modplayer_seek(modplayer* instance, uint32_t ms) {
  HostRequests& requests = StateOf(instance).requests;
  requests.pendingJump.store(NO_PENDING_JUMP, std::memory_order_relaxed);
  requests.pendingSeek.store(std::min(ms, NO_PENDING_SEEK - 1), std::memory_order_relaxed);
}

// loadError only ever holds a LoadError below COUNT, each with its text; a
// device's failure has its own words.
const char* modplayer_load_error(const modplayer* instance) {
  const PlayerState& player = StateOf(instance);
  if (player.loadErrorText.text[0] != '\0') return player.loadErrorText.text;
  return loadErrorTexts.text[player.loadError];
}

void modplayer_set_device(modplayer* instance, const char* name) { StateOf(instance).output.deviceChoice = name; }

uint32_t modplayer_load_error_code(const modplayer* instance) { return StateOf(instance).loadError; }

const char* GetLoadErrorText(uint32_t code) { return loadErrorTexts.text[code < LOAD_ERROR_CODES ? code : 0]; }

uint32_t GetPlayerVersion() { return MODPLAYER_VERSION; }

int32_t modplayer_is_playing(const modplayer* instance) {
  const PlayerState& player = StateOf(instance);
  if (player.pull.open) return 2;
  return player.output.threadJoinable && player.output.threadPlaying.load(std::memory_order_acquire) != 0;
}

// A started thread that no longer plays has stopped itself and released the song.
const char* modplayer_title(const modplayer* instance) {
  const PlayerState& player = StateOf(instance);
  if (player.output.threadJoinable && player.output.threadPlaying.load(std::memory_order_acquire) == 0) return "";
  return player.song.titleText;
}

// --- The built-in instance ----------------------------------------------------

modplayer* modplayer_builtin(void) { return BuiltIn(); }


int32_t PlayModule(const void* data, int32_t size, uint32_t flags) { return modplayer_play(BuiltIn(), data, size, flags); }
int32_t OpenModule(const void* data, int32_t size, uint32_t flags) {
  return modplayer_open(BuiltIn(), data, size, flags, OUTPUT_RATE);
}
uint32_t RenderFrames(int16_t* out, uint32_t frames) { return modplayer_render(BuiltIn(), out, frames); }
void RequestStop() { modplayer_request_stop(BuiltIn()); }
void PausePlayback() { modplayer_pause(BuiltIn()); }
void ResumePlayback() { modplayer_resume(BuiltIn()); }
void SetOutputVolume(uint32_t step) { modplayer_set_volume(BuiltIn(), step); }
uint32_t GetOutputVolume() { return modplayer_volume(BuiltIn()); }
void JumpToOrder(uint32_t order) { modplayer_jump(BuiltIn(), order); }
uint32_t GetLevels() { return modplayer_levels(BuiltIn()); }
uint32_t GetPosition() { return modplayer_position(BuiltIn()); }
uint32_t GetElapsedMs() { return modplayer_elapsed_ms(BuiltIn()); }
uint32_t GetSongDurationMs() { return modplayer_duration_ms(BuiltIn()); }
void SeekToMs(uint32_t ms) { modplayer_seek(BuiltIn(), ms); }
void SetSoundDevice(const char* name) { modplayer_set_device(BuiltIn(), name); }
const char* GetLoadError() { return modplayer_load_error(BuiltIn()); }
uint32_t GetLoadErrorCode() { return modplayer_load_error_code(BuiltIn()); }
int32_t IsPlaying() { return modplayer_is_playing(BuiltIn()); }
const char* GetModuleTitle() { return modplayer_title(BuiltIn()); }
