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

SongCount CountSongFrames(PlayerState& player) {
  uint64_t frames = 0;
  for (uint32_t rows = 0; rows < LONGEST_SONG_ROWS && frames < LONGEST_SONG_FRAMES; ++rows) {
    const uint32_t tickFrames = PlayTick(player);  // the ticks RenderBuffer runs, the host's jump included
    if (tickFrames == 0) return {frames, true};
    frames += tickFrames + SkipRestOfRow(player.sequencer);
  }
  return {std::min(frames, LONGEST_SONG_FRAMES), false};
}

void MeasureSongDuration(PlayerState& player) {
  SongEndState& songEnd = player.sequencer.songEnd;
  const uint8_t detectRepeats = songEnd.detectRepeats;
  const uint8_t noLoop = songEnd.noLoop;
  songEnd.detectRepeats = 1;
  songEnd.countingOnly = 1;
  songEnd.noLoop = 1;
  const SongCount count = CountSongFrames(player);
  songEnd.countingOnly = 0;
  const bool endedAtRepeat = songEnd.endedAtRepeat != 0;
  songEnd.detectRepeats = detectRepeats;
  songEnd.noLoop = noLoop;
  player.stats.songDurationMs.store(uint32_t(count.frames / FRAMES_PER_MS), std::memory_order_relaxed);
  player.time.durationIsEnd = noLoop && count.ended && !endedAtRepeat;
  ResetSongToStart(player);
}

// The duration bounds the work of a seek in a song that never ends; one that
// ends stops at its end anyway.
uint64_t SeekTargetFrame(const PlayerState& player, uint32_t ms) {
  if (!player.time.durationIsEnd) ms = std::min(ms, player.stats.songDurationMs.load(std::memory_order_relaxed));
  return uint64_t(ms) * FRAMES_PER_MS;
}

// Song buffers start at multiples of 1024 song frames (paused buffers hold
// the song), so the buffer holding the target begins at the last multiple at
// or before it, and the spans of every buffer are those of continuous play.
int32_t SeekSong(PlayerState& player, uint32_t ms) {
  const uint64_t target = SeekTargetFrame(player, ms);
  SongTime& time = player.time;
  if (time.songDetoured || target < time.songFrames) ResetSongToStart(player);
  while (time.songFrames + BUFFER_FRAMES <= target) {
    if (!AdvanceBuffer(player)) return SEEK_ENDED;
  }
  const int32_t landingFrame = int32_t(target - time.songFrames);
  if (!RenderBufferInPlace(player, BufferKind::LAND)) return SEEK_ENDED;
  return landingFrame;
}
