#include "player/loader/loader.h"

// Placeholder until the loader lands.
int32_t LoadModule() { return 0; }
