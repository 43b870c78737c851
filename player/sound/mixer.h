// The mixer: adds every sounding voice into a span of the mix buffer.
#pragma once

#include <cstdint>

// Adds frameCount (>= 1) frames of all voices into the mix sums from frame
// spanStart on.
void MixVoices(uint32_t spanStart, uint32_t frameCount);
