// The instrument part of the XM loader: instrument headers, sample headers,
// sample data and loop guards, read after the patterns.
#pragma once

#include <cstdint>

#include "player/records.h"

// Reads `count` instruments into the zeroed records; false when the module is
// rejected or memory runs out (the load then ends at once).
[[nodiscard]] bool LoadInstruments(PlayerState& player, Instrument* instruments, uint32_t count);

// The value after a sample's loop end is what the mixer interpolates towards
// there: the loop start for a forward loop, the last loop value for ping-pong.
void WriteLoopGuard(Sample* sample);
