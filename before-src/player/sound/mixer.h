// The mixer: adds every sounding voice into a span of the mix buffer.
#pragma once

#include <cstdint>

// Adds frameCount (>= 1) frames of all voices into the mix sums from frame
// spanStart on.
void MixVoices(uint32_t spanStart, uint32_t frameCount);

// Leaves every voice as MixVoices(spanStart, frameCount >= 1) leaves it (position,
// direction, ramp, a voice stopped at its sample's end), bit for bit, without
// touching the mix sums, at a cost per boundary rather than per frame.
// Where spans begin and end can matter (seldom: the frame count before a
// boundary comes from shortened distances), so a caller that wants the
// state of mixing calls it with the very spans mixing would have.
void AdvanceVoices(uint32_t spanStart, uint32_t frameCount);

// The loop that mixes voices at steady volumes: the widest the processor
// runs (the default: four frames at a time in AVX2 where it is there, two in
// SSE2 on any x86-64), two at a time, or one frame at a time, the reference
// every vector loop matches bit for bit. Narrower loops are for holding the
// wider ones to that reference. The size build (-Os) has the scalar loop only.
enum class MixerWidth : uint8_t { widest, pairs, scalar };
void SetMixerWidth(MixerWidth width);
