// The extended commands (effect E): command x with argument y, a row part and
// a tick part per command, reached through two tables indexed by x.
#include "player/sequencer/effects.h"
#include "player/sound/channel.h"

namespace {

using RowPart = void (*)(const EffectContext&, RowState&);
using TickPart = void (*)(const EffectContext&);

SequencerState& Sequencer() { return playerState.sequencer; }

// No lower limit: the channel update plays a period of 0 or less at 40 Hz.
void FinePortamentoUp(const EffectContext& c, RowState&) { FineSlidePeriod(c, c.channel->finePortaUpMemory, -4); }
void FinePortamentoDown(const EffectContext& c, RowState&) { FineSlidePeriod(c, c.channel->finePortaDownMemory, 4); }

void VibratoControl(const EffectContext& c, RowState&) {
  c.channel->waveformControl = uint8_t((c.channel->waveformControl & 0xF0) | c.y);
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

// EAy and EBy keep a memory each: EA0 repeats the last EA, EB0 the last EB.
void FineVolumeSlideUp(const EffectContext& c, RowState&) {
  if (c.y) c.channel->fineVolumeUpMemory = c.y;
  c.channel->volume += c.channel->fineVolumeUpMemory;
}

void FineVolumeSlideDown(const EffectContext& c, RowState&) {
  if (c.y) c.channel->fineVolumeDownMemory = c.y;
  c.channel->volume -= c.channel->fineVolumeDownMemory;
}

// The row tick leaves the voice as it was: the note starts on tick y. ED0
// delays nothing, and the cell plays as a plain row.
void NoteDelayRow(const EffectContext& c, RowState& row) {
  if (!c.y) return;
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

// The delayed start on tick y, whether or not the cell holds a note (a
// key-off note starts no sample). The sample's volume and panning come back
// only with an instrument byte. Before tick y nothing reaches the voice;
// from tick y on the channel plays as on any other tick.
void NoteDelayTick(const EffectContext& c) {
  Channel& channel = *c.channel;
  const int32_t tick = Sequencer().tick;
  if (!c.y || tick > c.y) return;
  if (tick < c.y) {
    channel.updateFlags = 0;
    return;
  }
  const NoteCell& cell = *c.cell;
  channel.fadeoutVolume = 65536;
  if (cell.instrument) {
    channel.volume = c.sample->volume;
    channel.panning = c.sample->panning;
    channel.updateFlags |= CHANGE_PANNING;
  }
  channel.envelopeVolume = channel.envelopeVolume > 9 ? 64 : 0;
  ResetNoteState(channel);
  if (c.instrument->volumeType & 1) StepEnvelope(&channel, c.instrument, VOLUME_ENVELOPE);
  if ((channel.waveformControl & 15) < 4) channel.vibratoPosition = 0;
  channel.period = channel.notePeriod;
  channel.updateFlags |= CHANGE_PITCH | CHANGE_VOLUME | (cell.note < 97 ? TRIGGER_NOTE : 0);
  VolumeColumnRow(channel, cell.volumeColumn, cell.note, *c.instrument);
}

constexpr RowPart rowParts[16] = {
    NothingOnRow,         // E0
    FinePortamentoUp,     // E1 fine portamento up
    FinePortamentoDown,   // E2 fine portamento down
    NothingOnRow,         // E3 glissando control
    VibratoControl,       // E4 vibrato control
    NothingOnRow,         // E5 set finetune: taken by the note start of its cell
    PatternLoop,          // E6 pattern loop
    TremoloControl,       // E7 tremolo control
    SetCoarsePanning,     // E8 set panning
    NothingOnRow,         // E9 retrigger: ticks only
    FineVolumeSlideUp,    // EA fine volume slide up
    FineVolumeSlideDown,  // EB fine volume slide down
    NothingOnRow,         // EC note cut: ticks only
    NoteDelayRow,         // ED note delay
    PatternDelay,         // EE pattern delay
    NothingOnRow,         // EF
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

// x is the parameter's high nibble, 0..15.
void RunExtendedRow(const EffectContext& context, RowState& row) { rowParts[context.x](context, row); }

void RunExtendedTick(const EffectContext& context) { tickParts[context.x](context); }
