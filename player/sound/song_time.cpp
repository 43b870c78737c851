#include "player/sound/song_time.h"

#include <algorithm>

#include "player/control.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "player/sound/mixer.h"
#include "player/sound/render.h"

uint64_t CountSongFrames(PlayerState& player) {
  uint64_t frames = 0;
  for (;;) {
    const uint32_t tickFrames = PlayTick(player);  // the ticks RenderBuffer runs, the host's jump included
    if (tickFrames == 0) return frames;
    frames += tickFrames + SkipRestOfRow(player.sequencer);
  }
}

namespace {

// The song counted once through from where it stands, to where it would
// repeat or its order table ends, the sequencer's rows alone (channels and
// voices rest); the flags in force are kept. The song is used up.
struct OnceThrough {
  uint64_t frames;
  bool endedAtRepeat;
};
OnceThrough CountOnceThrough(PlayerState& player) {
  SongEndState& songEnd = player.sequencer.songEnd;
  const uint8_t detectRepeats = songEnd.detectRepeats;
  const uint8_t noLoop = songEnd.noLoop;
  songEnd.detectRepeats = 1;
  songEnd.countingOnly = 1;
  songEnd.noLoop = 1;
  const uint64_t frames = CountSongFrames(player);
  songEnd.countingOnly = 0;
  const bool endedAtRepeat = songEnd.endedAtRepeat != 0;
  songEnd.detectRepeats = detectRepeats;
  songEnd.noLoop = noLoop;
  return {frames, endedAtRepeat};
}

}  // namespace

void MeasureSongDuration(PlayerState& player) {
  const OnceThrough count = CountOnceThrough(player);
  player.stats.songDurationMs.store(SongMilliseconds(count.frames, player.sequencer.scale), std::memory_order_relaxed);
  player.time.durationIsEnd = player.sequencer.songEnd.noLoop && !count.endedAtRepeat;
  ResetSongToStart(player);
}

// Only before the first frame, when nothing of the song's own course is
// lost by putting it back at its start; the host's pending jump, taken by
// the count, is asked again.
uint32_t modplayer_frames_from_order(modplayer* instance, uint32_t order) {
  PlayerState& player = StateOf(instance);
  const PullState& pull = player.pull;
  if (!SongLoaded(player) || !pull.open || pull.framesTaken != BUFFER_FRAMES || player.sequencer.songFrames != 0) {
    return 0;
  }
  std::atomic<uint32_t>& jump = player.requests.pendingJump;
  const uint32_t pending = jump.load(std::memory_order_relaxed);
  modplayer_jump(instance, order);
  const uint64_t frames = CountOnceThrough(player).frames;
  ResetSongToStart(player);
  jump.store(pending, std::memory_order_relaxed);
  return uint32_t(frames);
}

uint32_t CountFramesFromOrder(uint32_t order) { return modplayer_frames_from_order(BuiltIn(), order); }

// The duration bounds the work of a seek in a song that never ends; one that
// ends stops at its end anyway.
uint64_t SeekTargetFrame(const PlayerState& player, uint32_t ms) {
  if (!player.time.durationIsEnd) ms = std::min(ms, player.stats.songDurationMs.load(std::memory_order_relaxed));
  return uint64_t(ms) * player.sequencer.scale.rate / 1000;  // rounded down
}

namespace {

// The song without output from its next tick up to song frame `end`: from
// tick to tick the sequencer's ticks (the host's jump left pending) and the
// voices advanced over the frames between (AdvanceVoices), whose spans are
// those of the buffers mixing would render, as song buffers start at
// multiples of 1024 song frames. False when a song without looping ended, or
// when a stop was requested: read at every tick and before every voice
// advanced, a few microseconds apart, so it is seen within far less than a
// millisecond of the run's work.
bool RunForward(PlayerState& player, uint64_t end) {
  SequencerState& sequencer = player.sequencer;
  uint64_t& songFrames = sequencer.songFrames;
  uint32_t countdown = sequencer.framesToNextTick;
  while (songFrames < end) {
    if (countdown == 0) {
      if (player.requests.stopRequest.load(std::memory_order_relaxed) != 0) return false;
      countdown = SequencerTick(player.song, sequencer);
      if (countdown == 0) return false;
    }
    const uint32_t frames = uint32_t(std::min<uint64_t>(countdown, end - songFrames));
    if (!AdvanceVoices(sequencer.voices, sequencer.channels, sequencer.channelCount, frames,
                       BUFFER_FRAMES - uint32_t(songFrames % BUFFER_FRAMES), sequencer.scale.rampFrames,
                       player.requests.stopRequest)) {
      return false;
    }
    songFrames += frames;
    countdown -= frames;
  }
  sequencer.framesToNextTick = countdown;
  return true;
}

}  // namespace

// Paused buffers hold the song, so the buffer holding the target begins at
// the last multiple of 1024 song frames at or before it, and the spans of
// every buffer are those of continuous play.
int32_t SeekSong(PlayerState& player, uint32_t ms) {
  const uint64_t target = SeekTargetFrame(player, ms);
  const uint64_t& songFrames = player.sequencer.songFrames;
  if (player.time.songDetoured || target < songFrames) ResetSongToStart(player);
  if (!RunForward(player, target / BUFFER_FRAMES * BUFFER_FRAMES)) return SEEK_ENDED;
  const int32_t landingFrame = int32_t(target - songFrames);
  if (!RenderBufferInPlace(player, BufferKind::LAND)) return SEEK_ENDED;
  return landingFrame;
}
