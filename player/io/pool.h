// The page pool: all of a loaded song's memory, carved from anonymous
// mappings and released as a whole.
#pragma once

#include <cstdint>

// Zeroed storage of size rounded up to 4 bytes, 4-byte aligned; null when the
// size is rejected or the kernel refuses a mapping (the load then ends).
[[nodiscard]] void* PoolAlloc(int32_t size);

// Unmaps every block and empties the chain.
void PoolReleaseAll();
