// Rendering one output buffer: ticks and mixing, conversion, stats.
#pragma once

#include <cstdint>

#include "player/sound/mixer.h"

// Renders one 1024-frame buffer into the mix buffer as 16-bit output, stores
// its level and end position in the StatsRing entry of ringWriteIndex,
// advances that index and hands the buffer to the device (when one is open).
// Returns false when a song without looping ended inside it: the buffer is
// dropped and the song stays loaded for the caller to release (every later
// call returns false too). The same on every thread: which one renders is
// the caller's business.
bool RenderBuffer();

// Which buffer RenderBufferInPlace renders.
enum class BufferKind {
  PLAY,  // as RenderBuffer: silence while paused, the host's jump taken at its row tick
  LAND,  // the song's next buffer whether paused or not, the host's jump left for the next one (a seek's last buffer)
};
// RenderBuffer without the device: the buffer stays in the mix buffer.
bool RenderBufferInPlace(BufferKind kind);

// The song's next buffer without output: the sequencer's ticks as in
// RenderBuffer and the voices advanced (AdvanceVoices) over the same spans,
// the song time counted, the host's jump left pending, the mix buffer and
// the stats untouched. Afterwards the song is exactly where rendering the
// buffer would have left it. False when a song without looping ended inside it.
bool AdvanceBuffer();

// The StatsRing index of the buffer rendered last.
int32_t LastRenderedRingIndex();

// One sequencer tick, as RenderBuffer runs it: a row tick first takes the
// host's pending jump (JumpToOrder). Returns what SequencerTick returns.
uint32_t PlayTick();

// Converts the 2048 mix sums in place into the 16-bit output at the start of
// the mix buffer, with rounding, clipping and the output volume. Returns the
// buffer's level word: left mean magnitude << 16 | right mean magnitude.
uint32_t ConvertMixBuffer();

// The conversion loop: the widest the processor runs (the default), or the
// one-sum loop that every vector loop matches bit for bit (pairs and scalar
// both choose it); for tests.
void SetOutputWidth(MixerWidth width);
