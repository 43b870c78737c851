// The XM loader: an XM file's header, patterns, instruments and samples.
#pragma once

#include <cstdint>

#include "player/records.h"

// Loads the XM the open source holds into the pool, its first XM_HEAD_BYTES
// bytes read already (`head`, where LoadModule found the ID text): non-zero
// on success, 0 with the reason recorded.
constexpr int32_t XM_HEAD_BYTES = 64;  // the file header up to its song length
[[nodiscard]] int32_t LoadXm(PlayerState& state, const uint8_t* head);
