// Rendering one output buffer: ticks and mixing, conversion, stats.
#pragma once

#include <cstdint>

#include "player/records.h"
#include "player/sound/mixer.h"

// The step both drivers of rendering take, the playback thread for the
// device and RenderFrames for the host: the next buffer into the mix buffer
// as 16-bit output (the held buffer), with its level and end position in the
// StatsRing entry of ringWriteIndex, which it advances. It takes the host's
// pending seek (from the target on: the buffer holding it, or the held
// buffer again where the target lies inside it on the song's course), jump
// and pause (a silent buffer, the song held). Returns the frame the sound
// starts at, 0 or a seek's target within its buffer (0..1023), or
// NEXT_BUFFER_ENDED when a song without looping ended: the buffer is dropped
// and the song stays loaded for the caller to release (every later call ends
// too). The same on every thread: which one renders is the caller's business.
constexpr int32_t NEXT_BUFFER_ENDED = -1;
int32_t NextBuffer(PlayerState& player);

// GetElapsedMs as a driver hands the held buffer on: its start and the first
// `framesHandedOn` of its song frames. Returns that song frame.
uint64_t PublishSongTime(PlayerState& player, uint32_t framesHandedOn);

// The queries describe the buffer `back` buffers before the one rendered
// last (0: that one), as far back as the StatsRing reaches.
void ShowBuffer(StatsState& stats, int32_t back);

// NextBuffer with the song time published for the whole buffer: the next
// buffer of a render to a file or a test, where no device takes it. False
// when a song without looping ended.
bool RenderBuffer(PlayerState& player);

// Which buffer RenderBufferInPlace renders.
enum class BufferKind {
  PLAY,  // as RenderBuffer: silence while paused, the host's jump taken at its row tick
  LAND,  // the song's next buffer whether paused or not, the host's jump left for the next one (a seek's last buffer)
};
// One buffer of the song (or of silence) into the mix buffer and the
// StatsRing, without the seek and the held buffer's bookkeeping.
bool RenderBufferInPlace(PlayerState& player, BufferKind kind);

// The StatsRing index of the buffer rendered last.
int32_t LastRenderedRingIndex(const StatsState& stats);

// One sequencer tick, as RenderBuffer runs it: a row tick first takes the
// host's pending jump (JumpToOrder). Returns what SequencerTick returns.
uint32_t PlayTick(PlayerState& player);

// Converts the 2048 mix sums in place into the 16-bit output at the start of
// the mix buffer, with rounding, clipping and the output volume (volumeScale,
// 1..32768 = unity). Returns the buffer's level word: left mean magnitude
// << 16 | right mean magnitude.
// The widest loop the processor runs does it.
uint32_t ConvertMixBuffer(uint8_t* mixBuffer, uint32_t volumeScale);
// The same by the one-sum loop, the reference that every vector loop matches
// bit for bit. The size build, and other processors than x86-64, have only
// that loop. size: 569 bytes (2,719 of the packed demo) against the AVX2 loop.
#if defined(__x86_64__) && defined(__SSE2__) && !defined(__OPTIMIZE_SIZE__)
#define OUTPUT_AVX2 1
uint32_t ConvertMixBufferOneSum(uint8_t* mixBuffer, uint32_t volumeScale);
#else
inline uint32_t ConvertMixBufferOneSum(uint8_t* mixBuffer, uint32_t volumeScale) {
  return ConvertMixBuffer(mixBuffer, volumeScale);
}
#endif
