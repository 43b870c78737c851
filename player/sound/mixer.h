// The mixer: adds every sounding voice into a span of the mix buffer.
#pragma once

#include <atomic>
#include <cstdint>

struct Channel;
struct Voice;

// How the mixer reads the samples, and by which loops: linearly
// interpolated between their values by the widest loops the processor runs
// (for voices at steady volumes four frames at a time in AVX2 where it is
// there, two in SSE2 on any x86-64), as the value nearest each position, or
// interpolated by a narrower loop, two frames at a time or one, the reference
// every vector loop matches bit for bit. The narrower loops are for holding
// the wider ones to that reference; the size build (-Os) has the one-frame
// loop only.
enum class MixLoops : uint8_t { widest, nearest, pairs, scalar };

// Adds frameCount (>= 1) frames of the voiceCount voices into the 1024
// frames of mix sums (interleaved left and right) from frame spanStart on;
// volume changes ramp over rampFrames frames (RateScale, 64 at 48000 Hz).
void MixVoices(Voice* voices, uint32_t voiceCount, int32_t* mixSums, uint32_t spanStart, uint32_t frameCount,
               uint32_t rampFrames, MixLoops loops = MixLoops::widest);

// Leaves every voice of the channelCount channels (voices 2c and 2c + 1 for
// channel c) as mixing frameCount (>= 1) frames between two ticks
// leaves it (position, direction, ramp, a voice stopped at its sample's end),
// bit for bit, without touching the mix sums: the spans that mixing takes are
// firstSpan frames (1..1024, to the next buffer's start), then whole buffers
// of 1024, then the rest. Where spans begin and end can matter (seldom: the
// frame count before a boundary comes from shortened distances), so a voice
// whose boundary may lie within reach goes through those very spans; every
// other voice moves in one step, its ramp included. False, the voices left
// part-way, when a stop was requested (stopRequest, read before each voice).
bool AdvanceVoices(Voice* voices, const Channel* channels, uint32_t channelCount, uint32_t frameCount,
                   uint32_t firstSpan, uint32_t rampFrames, const std::atomic<int32_t>& stopRequest);
