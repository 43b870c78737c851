// The loader: builds the song in the page pool from the open source, by the
// loader of its format (xm.h, mod.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "player/records.h"

// Non-zero on success, 0 when the module is rejected or memory runs out. What
// was built stays in the pool until the player releases it. Expects the
// source open at position 0 and, for the layout it promises, an empty pool.
[[nodiscard]] int32_t LoadModule(PlayerState& state);

// Loads a module without touching the sound device: takes the source the
// flags name (PLAY_FROM_MEMORY wins over PLAY_FROM_FILE; `data` is then the
// image of `size` bytes, else a path), stores its size and position, sets the
// no-loop and paused flags (the only place that sets them), opens the source,
// runs LoadModule and closes the source whatever the result. Returns
// LoadModule's result; 0 when no source flag is set, `data` is null, an
// image's size is negative or the source cannot be opened: nothing is stored
// for the first three. On 0 the caller releases the pool (StopPlayback).
[[nodiscard]] int32_t LoadModuleFrom(PlayerState& state, const void* data, int32_t size, uint32_t flags);

// Steps the format loaders share.
// Records why the load fails and returns false, for the caller to return.
// Inline, so that the callers see the false and need not test or widen it.
inline bool RefuseLoad(PlayerState& player, LoadError reason) {
  player.loadError = uint8_t(reason);
  return false;
}
// The same, except that a check failing at or beyond the end of the source
// met the zeros that stand in for the missing bytes, or was the last thing
// the module held: the module was cut short.
bool RefuseLoadUnlessCut(PlayerState& player, LoadError reason);
// A field of the file in the byte order of the formats that store them so
// (XM) and of the machines the player runs on.
inline uint32_t ReadU32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}
inline uint16_t ReadU16(const uint8_t* bytes) {
  uint16_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}
// The module's name as both formats store it at the start of the file.
constexpr int32_t MODULE_NAME_BYTES = 20;
// The title: the printable bytes 0x20..0x7F of the 20-byte name in order, then four zeros.
void CopyTitle(char* title, const uint8_t* name);
// Voices (two per channel), Channels, PatternSlots and Instruments in one
// zeroed piece of the pool, and the sequencer's channel count, by which the
// patterns' cells are counted; false when memory runs out.
[[nodiscard]] bool AllocateSongArrays(PlayerState& player, uint32_t channels, uint32_t slots, uint32_t instruments);
