// The mixer: adds every sounding voice into a span of the mix buffer.
#pragma once

#include <cstdint>

// Adds frameCount (>= 1) frames of all voices into the mix sums from frame
// spanStart on.
void MixVoices(uint32_t spanStart, uint32_t frameCount);

// Leaves every voice as mixing frameCount (>= 1) frames between two ticks
// leaves it (position, direction, ramp, a voice stopped at its sample's end),
// bit for bit, without touching the mix sums: the spans that mixing takes are
// firstSpan frames (1..1024, to the next buffer's start), then whole buffers
// of 1024, then the rest. Where spans begin and end can matter (seldom: the
// frame count before a boundary comes from shortened distances), so a voice
// whose boundary may lie within reach goes through those very spans; every
// other voice moves in one step, its ramp included. False, the voices left
// part-way, when a stop was requested (stopRequest, read before each voice).
bool AdvanceVoices(uint32_t frameCount, uint32_t firstSpan);

// The loop that mixes voices at steady volumes: the widest the processor
// runs (the default: four frames at a time in AVX2 where it is there, two in
// SSE2 on any x86-64), two at a time, or one frame at a time, the reference
// every vector loop matches bit for bit. Narrower loops are for holding the
// wider ones to that reference. The size build (-Os) has the scalar loop only.
enum class MixerWidth : uint8_t { widest, pairs, scalar };
void SetMixerWidth(MixerWidth width);
