// The extended commands (effect E): command x with argument y, a row part and
// a tick part per command, reached through two tables indexed by x.
#include "player/sequencer/channel.h"
#include "player/sequencer/effects.h"
#include "player/sequencer/sequencer.h"

namespace {

// E1y and E2y keep a memory each (fixture: Extended.FinePortamentoMemories);
// ProTracker's stop at its slides' limits (fixture: mod-portamento-limits).
void FinePortamentoUp(const EffectContext& c, RowState&) {
  if (ProTracker(c)) return ProTrackerSlide(*c.channel, -c.y);
  FineSlidePeriod(c, c.channel->finePortaUpMemory, -4);
}
void FinePortamentoDown(const EffectContext& c, RowState&) {
  if (ProTracker(c)) return ProTrackerSlide(*c.channel, c.y);
  FineSlidePeriod(c, c.channel->finePortaDownMemory, 4);
}

// The tone portamento then plays semitones only (ProTracker: its table's
// notes) (fixtures: glissando, mod-glissando).
void GlissandoControl(const EffectContext& c, RowState&) { c.channel->glissando = c.y ? 1 : 0; }

// E4y's y from 4 up keeps the vibrato's position when a note starts (fixtures:
// vibrato-ramp, vibrato-square, vibrato-control-keeps-position).
void VibratoControl(const EffectContext& c, RowState&) {
  c.channel->waveformControl = uint8_t((c.channel->waveformControl & 0xF0) | c.y);
}


// E60 marks the loop's first row; E6y plays from there y more times. Only the
// row changes, so the loop stays in this pattern. Each channel keeps its own
// loop (fixtures: Extended.PatternLoop, Extended.PatternLoopsPerChannel).
void PatternLoop(const EffectContext& c, RowState&) {
  Channel& channel = *c.channel;
  if (!c.y) {
    channel.loopRow = Sequencer(c).row;
    return;
  }
  if (channel.loopCount == 0) {
    channel.loopCount = c.y;
  } else if (--channel.loopCount == 0) {
    return;
  }
  Sequencer(c).nextRow.store(channel.loopRow, std::memory_order_relaxed);
}

// E7y's y from 4 up keeps the tremolo's position when a note starts (fixture:
// tremolo-control-keeps-position).
void TremoloControl(const EffectContext& c, RowState&) {
  c.channel->waveformControl = uint8_t((c.channel->waveformControl & 0x0F) | (c.y << 4));
}

// E8y sets the panning to y x 16 (fixture: coarse-panning).
void SetCoarsePanning(const EffectContext& c, RowState&) {
  c.channel->panning = c.y * 16;
  c.channel->updateFlags |= CHANGE_PANNING;
}

// EAy and EBy keep a memory each: EA0 repeats the last EA, EB0 the last EB
// (fixtures: fine-volume-slide-memories, Extended.FineVolumeSlidesKeepAMemoryEach).
void FineVolumeSlideUp(const EffectContext& c, RowState&) {
  if (c.y) c.channel->fineVolumeUpMemory = c.y;
  c.channel->volume += c.channel->fineVolumeUpMemory;
}

void FineVolumeSlideDown(const EffectContext& c, RowState&) {
  if (c.y) c.channel->fineVolumeDownMemory = c.y;
  c.channel->volume -= c.channel->fineVolumeDownMemory;
}

// The row tick has taken only the cell's instrument byte, as the selected
// instrument: the old note plays on until tick y (fixtures:
// note-delay-old-note-plays-on, Extended.NoteDelay). ED0 delays nothing, and
// the cell plays as a plain row (fixture: note-delay-zero). ProTracker's row
// tick leaves the voice as it was, but gives it an instrument number's volume
// at once, and a note delayed past the row's end leaves its period for the
// next row tick without a note (fixture: mod-note-delay).
void NoteDelayRow(const EffectContext& c, RowState& row) {
  if (!c.y || !ProTracker(c)) return;
  Channel& channel = *c.channel;
  channel.period = row.savedPeriod;
  channel.panning = row.savedPanning;
  channel.updateFlags = 0;
  if (c.cell->instrument) {
    channel.updateFlags = CHANGE_VOLUME;
  } else {
    channel.volume = row.savedVolume;
  }
  if (c.y >= Sequencer(c).speed && IsNote(c.cell->note)) channel.delayedPeriodPending = 1;
}

// ProTracker's retrigger restarts the voice at the channel's start pointer
// (fixture: mod-sample-offset-kept).
void RetriggerFromStart(const EffectContext& c) {
  c.channel->updateFlags |= CHANGE_PITCH | CHANGE_VOLUME | TRIGGER_NOTE;
  StartAtStartPointer(*c.channel);
}

// ProTracker retriggers on the row tick too, only where no note starts
// (fixture: mod-retrigger-row-tick). E90 retriggers on the row tick alone:
// without a note in its cell it plays the channel's last note again from the
// sample's start, at the note's period with the sample's finetune (an
// instrument byte has reset the channel) (fixtures: retrigger-on-row-tick,
// Extended.Retrigger).
void RetriggerRow(const EffectContext& c, RowState&) {
  Channel& channel = *c.channel;
  if (IsNote(c.cell->note)) {
    // Beside the volume column's 0xFy, which held the note back.
    if (c.parameter == EXTENDED_RETRIGGER_AT_ONCE && !ProTracker(c)) channel.updateFlags |= TRIGGER_NOTE;
    return;
  }
  if (ProTracker(c)) {
    if (c.y) RetriggerFromStart(c);
    return;
  }
  if (c.y) return;
  const int32_t realNote = int32_t(channel.note) + c.sample->relativeNote;
  if (realNote >= 119 || realNote < -1) return;
  channel.finetune = c.sample->finetune;
  if (realNote >= 0) channel.period = channel.notePeriod = NotePeriod(*c.song, realNote, channel.finetune);
  channel.updateFlags |= CHANGE_PITCH | CHANGE_VOLUME | TRIGGER_NOTE;
}

// EC0 cuts on the row tick (fixtures: note-cut-zero, mod-note-cut-row-tick).
void NoteCutRow(const EffectContext& c, RowState&) {
  if (c.y == 0) c.channel->volume = 0;
}

// ProTracker's E5x sets the channel's finetune, nibble x 16, on every tick
// (fixture: mod-finetune-command).
void SetFinetune(const EffectContext& c, RowState&) {
  if (ProTracker(c)) c.channel->finetune = int8_t(uint8_t(c.y << 4));
}
void SetFinetuneTick(const EffectContext& c) {
  RowState unused;
  SetFinetune(c, unused);
}

// The first tick of each repeat of a delayed row is ProTracker's tick 0 for
// the fine slides again (fixture: mod-pattern-delay-fine-slide).
template <void (*RowHandler)(const EffectContext&, RowState&)>
void AgainOnRepeat(const EffectContext& c) {
  if (!ProTracker(c) || RowTick(Sequencer(c)) != 0) return;
  RowState unused;
  RowHandler(c, unused);
}

// EEy plays the row y + 1 times, its notes once (fixture:
// Extended.PatternDelayLengthensTheRow).
void PatternDelay(const EffectContext& c, RowState&) { Sequencer(c).patternDelayTicks = c.y * Sequencer(c).speed; }

// t mod y = 0, t = 0 of a pattern delay's repetition included (fixtures:
// pattern-delay-retrigger, Extended.Retrigger); ProTracker's t = 0 only
// without a note (fixture: mod-retrigger-row-tick).
void Retrigger(const EffectContext& c) {
  const int32_t tick = RowTick(Sequencer(c));
  if (!c.y || tick % c.y || (tick == 0 && ProTracker(c) && IsNote(c.cell->note))) return;
  if (ProTracker(c)) return RetriggerFromStart(c);
  c.channel->updateFlags |= CHANGE_PITCH | CHANGE_VOLUME | TRIGGER_NOTE;
}

// ECy cuts on tick y of each pass of the row (fixtures: pattern-delay-note-cut,
// Extended.NoteCut).
void NoteCut(const EffectContext& c) {
  if (RowTick(Sequencer(c)) != c.y) return;
  c.channel->volume = 0;
  c.channel->updateFlags |= CHANGE_VOLUME;
}

// ProTracker's delayed note starts on tick y of each pass of its row, at
// the channel's start pointer; without a note ED starts nothing. The
// sample's volume and panning come back only with an instrument byte. Before
// tick y nothing reaches the voice; from tick y on the channel plays as on
// any other tick (fixtures: mod-note-delay, mod-note-delay-start-pointer).
void ProTrackerNoteDelayTick(const EffectContext& c) {
  Channel& channel = *c.channel;
  const int32_t tick = RowTick(Sequencer(c));
  if (tick > c.y || !c.y || !IsNote(c.cell->note)) return;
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
  if (EnvelopeOn(c.instrument->volumeType)) StepEnvelope(&channel, c.instrument, VOLUME_ENVELOPE);
  if ((channel.waveformControl & 15) < 4) channel.vibratoPosition = 0;
  channel.period = channel.notePeriod;
  channel.updateFlags |= CHANGE_PITCH | CHANGE_VOLUME | TRIGGER_NOTE;
  StartAtStartPointer(channel);
  VolumeColumnRow(channel, cell.volumeColumn, cell.note, *c.instrument);
}

// The delayed note starts: the cell's note, or the channel's last one
// (none before its first), with the selected instrument, from the sample's
// start at its own finetune, without the vibrato offset this tick's volume
// column gave and without tone portamento; a key-off byte releases instead
// (fixtures: note-delay-instrument-only, note-delay-vibrato-column,
// note-delay-key-off). Returns the sample the note plays (the playing one for
// a release).
const Sample* StartDelayedNote(Song& song, Channel& channel, uint8_t note) {
  if (note >= 97) {
    channel.keyOff = 1;
    if (!EnvelopeOn(InstrumentOf(song, channel)->volumeType)) channel.envelopeVolume = 0;
    return SampleOf(song, InstrumentOf(song, channel), channel);
  }
  if (IsNote(note)) {
    channel.note = note - 1;
  } else if (channel.notePeriod == 0) {
    return SampleOf(song, InstrumentOf(song, channel), channel);
  }
  channel.instrumentIndex = channel.selectedInstrument;
  const Sample* sample = SampleOf(song, InstrumentOf(song, channel), channel);
  const int32_t realNote = int32_t(channel.note) + sample->relativeNote;
  if (realNote >= 119 || realNote < -1) return sample;
  channel.finetune = sample->finetune;
  channel.realNote = uint8_t(realNote);
  if (realNote >= 0) channel.period = channel.notePeriod = NotePeriod(song, realNote, channel.finetune);
  channel.periodDelta = 0;
  channel.vibratoOffset = 0;
  channel.updateFlags |= TRIGGER_NOTE | CHANGE_PITCH;
  return sample;
}

// Tick y of each pass of the row (t = 0 of each repetition for ED0), after
// the volume column's tick part: the note starts, an instrument byte brings
// back the sample's volume and panning, the playing instrument starts over
// (both envelopes read their first point on this tick, the key-off is
// cleared, the vibrato and tremolo start over), and last the volume column's
// set volume or set panning is taken, the panning stored without reaching
// the voice until something marks it (fixtures: pattern-delay-note-delay,
// note-delay-instrument-defaults, note-delay-envelope, delayed-key-off-panning,
// Extended.NoteDelayStartsTheEnvelope, Extended.SetPanningBesideADelayedKeyOffWaits).
void NoteDelayTick(const EffectContext& c) {
  if (ProTracker(c)) return ProTrackerNoteDelayTick(c);
  if (RowTick(Sequencer(c)) != c.y) return;
  Channel& channel = *c.channel;
  const NoteCell& cell = *c.cell;
  const Sample* sample = StartDelayedNote(*c.song, channel, cell.note);
  const Instrument& instrument = *InstrumentOf(*c.song, channel);
  if (cell.instrument) RestoreSampleDefaults(channel, instrument, *sample);
  ResetPlayingInstrument(channel);
  if ((channel.waveformControl & 15) < 4) channel.vibratoPosition = 0;
  StepEnvelopes(channel, instrument);
  channel.updateFlags |= CHANGE_VOLUME;
  const uint8_t column = cell.volumeColumn;
  if (column >= 0x10 && column <= 0x50) SetChannelVolume(channel, instrument, column - 0x10);
  if ((column >> 4) == 0xC) channel.panning = (column & 15) * 16;
}

// The parts that only ProTracker's rules take, left out of a build without MODs.
template <typename Part>
constexpr Part ModOnly(Part part, Part otherwise) {
  return MODPLAYER_MOD ? part : otherwise;
}

// Commands E0..EF: the part on the row tick, the part on the other ticks,
// and whether the command steers the song.
constexpr Course SOUNDS = Course::SOUNDS, STEERS = Course::STEERS;
constexpr EffectEntry commandTable[16] = {
    {NothingOnRow, NothingOnTicks, SOUNDS},      // E0
    // E1 fine portamento up
    {FinePortamentoUp, ModOnly<TickHandler>(AgainOnRepeat<FinePortamentoUp>, NothingOnTicks), SOUNDS},
    // E2 fine portamento down
    {FinePortamentoDown, ModOnly<TickHandler>(AgainOnRepeat<FinePortamentoDown>, NothingOnTicks), SOUNDS},
    {GlissandoControl, NothingOnTicks, SOUNDS},  // E3 glissando control
    {VibratoControl, NothingOnTicks, SOUNDS},    // E4 vibrato control
    // E5 set finetune: XM's is taken by the note start of its cell
    {ModOnly<RowHandler>(SetFinetune, NothingOnRow), ModOnly<TickHandler>(SetFinetuneTick, NothingOnTicks), SOUNDS},
    {PatternLoop, NothingOnTicks, STEERS},       // E6 pattern loop
    {TremoloControl, NothingOnTicks, SOUNDS},    // E7 tremolo control
    {SetCoarsePanning, NothingOnTicks, SOUNDS},  // E8 set panning
    {RetriggerRow, Retrigger, SOUNDS},           // E9 retrigger: E90 on the row tick (ProTracker: E9y too)
    // EA fine volume slide up
    {FineVolumeSlideUp, ModOnly<TickHandler>(AgainOnRepeat<FineVolumeSlideUp>, NothingOnTicks), SOUNDS},
    // EB fine volume slide down
    {FineVolumeSlideDown, ModOnly<TickHandler>(AgainOnRepeat<FineVolumeSlideDown>, NothingOnTicks), SOUNDS},
    {NoteCutRow, NoteCut, SOUNDS},               // EC note cut: EC0 on the row tick
    {NoteDelayRow, NoteDelayTick, SOUNDS},       // ED note delay
    {PatternDelay, NothingOnTicks, STEERS},      // EE pattern delay
    {NothingOnRow, NothingOnTicks, SOUNDS},      // EF
};
constexpr std::array<EffectHandlers, 16> commandHandlers = HandlersOf(commandTable);

}  // namespace

extern const uint32_t steeringExtendedCommands = uint32_t(SteeringBits(commandTable));

// x is the parameter's high nibble, 0..15.
void RunExtendedRow(const EffectContext& context, RowState& row) { commandHandlers[context.x].row(context, row); }

void RunExtendedTick(const EffectContext& context) { commandHandlers[context.x].tick(context); }
