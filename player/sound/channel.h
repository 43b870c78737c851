// The channel update: a channel's musical state into its voices.
#pragma once

#include "player/records.h"

enum EnvelopeKind { VOLUME_ENVELOPE, PANNING_ENVELOPE };

// One channel's state for this tick into its voice pair (sequencer.voices),
// with the song's frequency table and the sequencer's global volume.
void UpdateChannel(const Song& song, const SequencerState& sequencer, Channel* channel, const Sample* sample,
                   const Instrument* instrument);
void StepEnvelope(Channel* channel, const Instrument* instrument, EnvelopeKind envelope);
