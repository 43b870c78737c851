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

// Records why the load fails.
void RecordLoadError(PlayerState& player, LoadError reason);
// The same, except that a check failing at or beyond the end of the source
// met the zeros that stand in for the missing bytes, or was the last thing
// the module held: the module was cut short.
void RecordLoadErrorUnlessCut(PlayerState& player, LoadError reason);

// Record why and return false, for the caller to return. Inline, so that the
// callers see the false and need not test or widen it.
inline bool RefuseLoad(PlayerState& player, LoadError reason) {
  RecordLoadError(player, reason);
  return false;
}
inline bool RefuseLoadUnlessCut(PlayerState& player, LoadError reason) {
  RecordLoadErrorUnlessCut(player, reason);
  return false;
}
