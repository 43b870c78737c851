#include "player/sound/mixer.h"

// Placeholder until the mixer lands.
void MixVoices(uint32_t, uint32_t) {}
