// The channel update: a channel's musical state into its voices.
#pragma once

#include "player/records.h"

enum EnvelopeKind { VOLUME_ENVELOPE, PANNING_ENVELOPE };

// The voice's mixer targets from its volume and panning as they stand (0 while
// muted); `voices` is the song's voice array, which places the voice's channel.
void SetVoiceTargets(const Song& song, const Voice* voices, Voice& voice);
// One channel's state for this tick into its voice pair (sequencer.voices),
// with the song's frequency table and the sequencer's global volume.
void UpdateChannel(const Song& song, SequencerState& sequencer, Channel* channel, const Sample* sample,
                   const Instrument* instrument);
void StepEnvelope(Channel* channel, const Instrument* instrument, EnvelopeKind envelope);
// The step of each envelope of the instrument that is on.
inline void StepEnvelopes(Channel& channel, const Instrument& instrument) {
  if (EnvelopeOn(instrument.volumeType)) StepEnvelope(&channel, &instrument, VOLUME_ENVELOPE);
  if (EnvelopeOn(instrument.panningType)) StepEnvelope(&channel, &instrument, PANNING_ENVELOPE);
}

// The voice's step per output frame in 16.16 for a period (taken modulo
// 65536) in the linear or the Amiga table at the scale's output rate.
uint32_t StepOfPeriod(uint32_t period, bool linear, const RateScale& scale);
