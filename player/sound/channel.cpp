#include "player/sound/channel.h"

// Placeholder until the channel update lands.
void UpdateChannel(Channel*, const Sample*, const Instrument*) {}
void StepEnvelope(Channel*, const Instrument*, EnvelopeKind) {}
