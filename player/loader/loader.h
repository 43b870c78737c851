// The XM loader: builds the song in the page pool from the open source.
#pragma once

#include <cstdint>

// Non-zero on success, 0 when the module is rejected or memory runs out. What
// was built stays in the pool until the player releases it.
[[nodiscard]] int32_t LoadModule();
