// The MOD loader: 31-sample files known by their signature at byte 1080 and
// 15-sample files without one.
#pragma once

#include <cstdint>

#include "player/records.h"

// The tracker family a MOD's signature names; the import and the playback
// mode follow from it.
// The values are the public MOD_FAMILY_* codes.
enum class ModFamily : uint8_t {
  PROTRACKER = MOD_FAMILY_PROTRACKER,
  NOISETRACKER = MOD_FAMILY_NOISETRACKER,  // no speed 0, no break row
  STARTREKKER = MOD_FAMILY_STARTREKKER,    // no E commands, speeds up to 1F
  SOUNDTRACKER = MOD_FAMILY_SOUNDTRACKER,
  PC_TRACKER = MOD_FAMILY_PC_TRACKER,
};

// How a MOD file is laid out; channels 0 when the bytes are no MOD.
struct ModLayout {
  uint8_t channels;       // 1..32
  uint8_t sampleCount;    // 15 or 31
  ModFamily family;
  uint8_t splitPatterns;  // 1: each pattern stored as two 4-channel halves (FLT8)
};

constexpr int32_t MOD_SIGNATURE_AT = 1080;
// Bytes the identification reads: the 15-sample layout's header and its first
// pattern, which cover a 31-sample file's signature too.
constexpr int32_t MOD_IDENTIFY_BYTES = 600 + 1024;

// Identifies a MOD from its first MOD_IDENTIFY_BYTES bytes (zeros past the
// source's end); `complete` says whether the source holds all of them, which
// a 15-sample file must.
ModLayout IdentifyMod(const uint8_t* head, bool complete);

// Loads the MOD the open source holds (from any position) into the pool, as
// LoadXm does an XM: non-zero on success, 0 with the reason recorded.
[[nodiscard]] int32_t LoadMod(PlayerState& state);
