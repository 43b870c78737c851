// The instrument part of the XM loader: instrument headers, sample headers,
// sample data and loop guards, read after the patterns.
#pragma once

#include <cstdint>

#include "player/records.h"

// Reads `count` instruments into the zeroed records; false when the module is
// rejected or memory runs out (the load then ends at once).
[[nodiscard]] bool LoadInstruments(Instrument* instruments, uint32_t count);

// SourceRead into a zeroed buffer: what a short header or a read past the
// end of the source leaves unfilled reads as zero.
void ReadZeroed(void* destination, int32_t count);
