#include "player/io/pool.h"

// Placeholder until the pool lands.
void* PoolAlloc(int32_t) { return nullptr; }
void PoolReleaseAll() {}
