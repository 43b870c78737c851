// The channel update: a channel's musical state into its voices.
#pragma once

#include "player/records.h"

enum EnvelopeKind { VOLUME_ENVELOPE, PANNING_ENVELOPE };

void UpdateChannel(Channel* channel, const Sample* sample, const Instrument* instrument);
void StepEnvelope(Channel* channel, const Instrument* instrument, EnvelopeKind envelope);
