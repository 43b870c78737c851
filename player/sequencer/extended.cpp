// The extended commands (effect E): command x with argument y, a row part and
// a tick part per command, reached through two tables indexed by x.
#include "player/sequencer/effects.h"

namespace {

using RowPart = void (*)(const EffectContext&, RowState&);
using TickPart = void (*)(const EffectContext&);

SequencerState& Sequencer() { return playerState.sequencer; }

void Ignored(const EffectContext&, RowState&) {}
void NothingOnTicks(const EffectContext&) {}

// No lower limit: the channel update plays a period of 0 or less at 40 Hz.
void FinePortamentoUp(const EffectContext& c, RowState&) {
  Channel& channel = *c.channel;
  if (c.y) channel.finePortaUpMemory = c.y;
  channel.period = WithinSlideLimit(channel.period - 4 * channel.finePortaUpMemory);
}

void FinePortamentoDown(const EffectContext& c, RowState&) {
  Channel& channel = *c.channel;
  if (c.y) channel.finePortaDownMemory = c.y;
  channel.period = WithinSlideLimit(channel.period + 4 * channel.finePortaDownMemory);
}

void VibratoControl(const EffectContext& c, RowState&) {
  c.channel->waveformControl = uint8_t((c.channel->waveformControl & 0xF0) | c.y);
}

// Writes y into the shared Sample record, for every later note on it. The
// stand-in for missing samples stays all zero.
void SetFinetune(const EffectContext& c, RowState&) {
  if (c.sample != &playerState.emptySample) c.sample->finetune = int8_t(c.y);
}

// E60 marks the loop's first row; E6y plays from there y more times. Only the
// row changes, so the loop stays in this pattern.
void PatternLoop(const EffectContext& c, RowState&) {
  Channel& channel = *c.channel;
  if (!c.y) {
    channel.loopRow = Sequencer().row;
    return;
  }
  if (channel.loopCount == 0) {
    channel.loopCount = c.y;
  } else if (--channel.loopCount == 0) {
    return;
  }
  Sequencer().nextRow.store(channel.loopRow, std::memory_order_relaxed);
}

void TremoloControl(const EffectContext& c, RowState&) {
  c.channel->waveformControl = uint8_t((c.channel->waveformControl & 0x0F) | (c.y << 4));
}

void SetCoarsePanning(const EffectContext& c, RowState&) {
  c.channel->panning = c.y * 16;
  c.channel->updateFlags |= CHANGE_PANNING;
}

// EAy and EBy share one signed memory: EA0 and EB0 repeat the last fine
// slide in its own direction.
void FineVolumeSlideUp(const EffectContext& c, RowState&) {
  if (c.y) c.channel->fineVolumeSlideMemory = int8_t(-c.y);
  c.channel->volume -= c.channel->fineVolumeSlideMemory;
}

void FineVolumeSlideDown(const EffectContext& c, RowState&) {
  if (c.y) c.channel->fineVolumeSlideMemory = int8_t(c.y);
  c.channel->volume -= c.channel->fineVolumeSlideMemory;
}

// The row tick leaves the voice as it was: the note starts on tick y.
void NoteDelayRow(const EffectContext& c, RowState& row) {
  Channel& channel = *c.channel;
  channel.period = row.savedPeriod;
  channel.volume = row.savedVolume;
  channel.panning = row.savedPanning;
  channel.updateFlags = 0;
}

void PatternDelay(const EffectContext& c, RowState&) { Sequencer().patternDelayTicks = c.y * Sequencer().speed; }

void Retrigger(const EffectContext& c) {
  if (!c.y || Sequencer().tick % c.y) return;
  c.channel->updateFlags |= CHANGE_PITCH | CHANGE_VOLUME | TRIGGER_NOTE;
}

void NoteCut(const EffectContext& c) {
  if (Sequencer().tick != c.y) return;
  c.channel->volume = 0;
  c.channel->updateFlags |= CHANGE_VOLUME;
}

// The delayed start on tick y, whether or not the cell holds a note; on the
// row's other ticks nothing reaches the voice.
void NoteDelayTick(const EffectContext& c) {
  Channel& channel = *c.channel;
  if (Sequencer().tick != c.y) {
    channel.updateFlags = 0;
    return;
  }
  channel.fadeoutVolume = 65536;
  channel.volume = c.sample->volume;
  channel.envelopeVolume = channel.envelopeVolume > 9 ? 64 : 0;
  ResetNoteState(channel);
  channel.period = channel.notePeriod;
  channel.updateFlags |= CHANGE_PITCH | CHANGE_VOLUME | TRIGGER_NOTE;
  VolumeColumnRow(channel, c.cell->volumeColumn);
}

constexpr RowPart rowParts[16] = {
    Ignored,              // E0
    FinePortamentoUp,     // E1 fine portamento up
    FinePortamentoDown,   // E2 fine portamento down
    Ignored,              // E3 glissando control
    VibratoControl,       // E4 vibrato control
    SetFinetune,          // E5 set finetune
    PatternLoop,          // E6 pattern loop
    TremoloControl,       // E7 tremolo control
    SetCoarsePanning,     // E8 set panning
    Ignored,              // E9 retrigger: ticks only
    FineVolumeSlideUp,    // EA fine volume slide up
    FineVolumeSlideDown,  // EB fine volume slide down
    Ignored,              // EC note cut: ticks only
    NoteDelayRow,         // ED note delay
    PatternDelay,         // EE pattern delay
    Ignored,              // EF
};

constexpr TickPart tickParts[16] = {
    NothingOnTicks,  // E0
    NothingOnTicks,  // E1
    NothingOnTicks,  // E2
    NothingOnTicks,  // E3
    NothingOnTicks,  // E4
    NothingOnTicks,  // E5
    NothingOnTicks,  // E6
    NothingOnTicks,  // E7
    NothingOnTicks,  // E8
    Retrigger,       // E9 retrigger note
    NothingOnTicks,  // EA
    NothingOnTicks,  // EB
    NoteCut,         // EC note cut
    NoteDelayTick,   // ED note delay
    NothingOnTicks,  // EE
    NothingOnTicks,  // EF
};

}  // namespace

void RunExtendedRow(const EffectContext& context, RowState& row) { rowParts[context.x & 15](context, row); }

void RunExtendedTick(const EffectContext& context) { tickParts[context.x & 15](context); }
