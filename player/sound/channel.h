// The channel update: a channel's musical state into its voices.
#pragma once

#include "player/records.h"

enum EnvelopeKind { VOLUME_ENVELOPE, PANNING_ENVELOPE };

void UpdateChannel(Channel* channel, const Sample* sample, const Instrument* instrument);
// The voice's mixer targets from its volume and panning as they stand (0 while muted).
void SetVoiceTargets(Voice& voice);
void StepEnvelope(Channel* channel, const Instrument* instrument, EnvelopeKind envelope);

// The voice's step per output frame in 16.16 for a period (taken modulo
// 65536) in the linear or the Amiga table at OUTPUT_RATE.
uint32_t StepOfPeriod(uint32_t period, bool linear);
