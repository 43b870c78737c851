#include "player/sound/song_time.h"

#include <algorithm>

#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "player/sound/render.h"

namespace {

constexpr uint32_t FRAMES_PER_MS = OUTPUT_RATE / 1000;
// A song whose loops keep it going for this long counts as this long.
constexpr uint64_t LONGEST_SONG_FRAMES = uint64_t(OUTPUT_RATE) * 60 * 60 * 10;
// Rows a count plays at most: 16 times a song of 256 orders of 64 rows. Each
// costs a row tick of every channel, so a count takes a fraction of a second
// whatever a module does; songs stop repeating their rows long before.
constexpr uint32_t LONGEST_SONG_ROWS = 1u << 18;

}  // namespace

SongCount CountSongFrames() {
  uint64_t frames = 0;
  for (uint32_t rows = 0; rows < LONGEST_SONG_ROWS && frames < LONGEST_SONG_FRAMES; ++rows) {
    const uint32_t tickFrames = PlayTick();  // the ticks RenderBuffer runs, the host's jump included
    if (tickFrames == 0) return {frames, true};
    frames += tickFrames + SkipRestOfRow();
  }
  return {std::min(frames, LONGEST_SONG_FRAMES), false};
}

void MeasureSongDuration() {
  SongEndState& songEnd = playerState.songEnd;
  const uint8_t detectRepeats = songEnd.detectRepeats;
  const uint8_t noLoop = playerState.noLoopFlag;
  songEnd.detectRepeats = 1;
  songEnd.countingOnly = 1;
  playerState.noLoopFlag = 1;
  const SongCount count = CountSongFrames();
  songEnd.countingOnly = 0;
  const bool endedAtRepeat = songEnd.endedAtRepeat != 0;
  songEnd.detectRepeats = detectRepeats;
  playerState.noLoopFlag = noLoop;
  playerState.songDurationMs.store(uint32_t(count.frames / FRAMES_PER_MS), std::memory_order_relaxed);
  playerState.durationIsEnd = noLoop && count.ended && !endedAtRepeat;
  ResetSongToStart();
}

// The duration bounds the work of a seek in a song that never ends; one that
// ends stops at its end anyway.
uint64_t SeekTargetFrame(uint32_t ms) {
  if (!playerState.durationIsEnd) ms = std::min(ms, playerState.songDurationMs.load(std::memory_order_relaxed));
  return uint64_t(ms) * FRAMES_PER_MS;
}

// Song buffers start at multiples of 1024 song frames (paused buffers hold
// the song), so the buffer holding the target begins at the last multiple at
// or before it, and the spans of every buffer are those of continuous play.
int32_t SeekSong(uint32_t ms) {
  const uint64_t target = SeekTargetFrame(ms);
  if (playerState.songDetoured || target < playerState.songFrames) ResetSongToStart();
  while (playerState.songFrames + BUFFER_FRAMES <= target) {
    if (!AdvanceBuffer()) return SEEK_ENDED;
  }
  const int32_t landingFrame = int32_t(target - playerState.songFrames);
  if (!RenderBufferInPlace(BufferKind::LAND)) return SEEK_ENDED;
  return landingFrame;
}
