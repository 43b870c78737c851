#include "player/sequencer/sequencer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "player/sequencer/channel.h"
#include "player/sequencer/effects.h"
#include "player/sequencer/protracker.h"
#include "player/sequencer/watch.h"
#include "player/size_build.h"

namespace {

// Stands in for the instrument record of a module that has none: no samples,
// envelopes off, no fade-out; its notes play silence (fixture:
// Sequencer.MissingInstrumentsAndSamplesPlaySilence).
constexpr Instrument noInstrument{};

// Stands in for the cells of a pattern stored without data.
constexpr NoteCell emptyCell{};

// A song that neither ends nor repeats (its pattern loops, nested over many
// channels, take that long to finish) counts as ending at the first row that
// begins after 10 hours of song or after 2^23 channel ticks (ticks x
// channels: 43 minutes of 64 channels at 125 BPM), whichever comes first,
// which bounds the work of a count of its length and of a seek into it.
constexpr uint64_t LONGEST_SONG_SECONDS = 60 * 60 * 10;
constexpr uint64_t LONGEST_SONG_CHANNEL_TICKS = uint64_t(1) << 23;

const PatternSlot* CurrentPattern(const Song& song, const SequencerState& sequencer) {
  uint8_t pattern = song.header.orderTable[sequencer.orderIndex & 0xFF];
  if (pattern >= song.header.slotCount) return nullptr;
  return &song.patternSlots[pattern];
}

// The current row's cells, or null when the order names no pattern slot
// (its cells are then all empty). Every slot has a grid after a load, and the
// row is always below the pattern's row count: the row tick takes a position
// only within its pattern (TakePendingPosition).
const NoteCell* CurrentRowCells(const Song& song, const SequencerState& sequencer) {
  const PatternSlot* slot = CurrentPattern(song, sequencer);
  if (!slot) return nullptr;
  return slot->cells + size_t(sequencer.row) * sequencer.channelCount;
}

// The cell of a channel in the row, the empty cell for a row without cells.
const NoteCell& CellOf(const NoteCell* rowCells, uint32_t channel) {
  return rowCells ? rowCells[channel] : emptyCell;
}

}  // namespace

const Instrument* InstrumentOf(const Song& song, const Channel& channel) {
  uint32_t count = song.header.instrumentCount;
  if (channel.instrumentIndex >= count) return &noInstrument;
  return &song.instruments[channel.instrumentIndex];
}

Sample* SampleOf(Song& song, const Instrument* instrument, const Channel& channel) {
  uint8_t number = instrument->keymap[channel.note];
  if (number < INSTRUMENT_SAMPLES && instrument->samples[number]) return instrument->samples[number];
  return &song.emptySample;
}

namespace {

// Instrument reset: the channel starts over from the sample's defaults
// (fixture: Sequencer.InstrumentWithoutNoteAndKeyOff); ProTracker's takes the
// sample's finetune and start with every instrument number (fixtures:
// mod-finetune-command, mod-sample-offset-kept).
void ResetToSample(const Song& song, Channel& channel, const Sample* sample) {
  channel.volume = sample->volume;
  if (ProTracker(song)) {  // with every instrument number
    channel.finetune = sample->finetune;
    channel.sampleStart = 0;
    channel.sampleOneWord = 0;
  }
  channel.panning = sample->panning;
  channel.envelopeVolume = 64;
  channel.envelopePanning = 32 * 256;
  ResetPlayingInstrument(channel);
  channel.updateFlags |= CHANGE_VOLUME | CHANGE_PANNING;
}

// A note delay (EDy, y > 0) starts its note on tick y, ED0 at once (fixtures:
// Extended.NoteDelay, note-delay-zero); ProTracker's has rules of its own
// there.
bool DelaysNote(const Song& song, const NoteCell& cell) {
  return cell.effect == EFFECT_EXTENDED && (cell.parameter >> 4) == EXTENDED_NOTE_DELAY && (cell.parameter & 15) &&
         !ProTracker(song);
}

// ProTracker's voice goes on, at the end of what it plays, with the loop of
// its channel's sample, the one the last instrument number named: every row
// tick passes the channel's loop on to it (the mixer takes it there), and a
// note starting on the tick plays that sample anyway. So an instrument number
// that starts no note (alone, beside 3xx or 5xy, beside a delayed note) leaves
// the old sample playing until then. A voice that played and fell silent
// takes a loop at once; one that never played stays silent (fixtures:
// mod-sample-swap, mod-sample-swap-note-delay).
void LatchChannelLoop(Channel& channel, const Sample* sample) {
  if (channel.updateFlags & TRIGGER_NOTE) return;
  Voice& voice = *channel.currentVoice;
  voice.nextSample = nullptr;
  if (voice.sample == sample) return;
  if (voice.sample != nullptr && voice.sample->length != 0) {
    voice.nextSample = sample;
    return;
  }
  if (sample->loopMode == 0 || !channel.voicePlayed) return;
  voice.sample = sample;
  voice.blockEnd = 0;
  voice.positionInt = int32_t(sample->loopStart);
  voice.positionFrac = 0;
}

// E5y in the note's own cell sets the finetune the note plays with, as
// (y - 8) x 16; otherwise the note takes its sample's (fixtures:
// finetune-command, finetune-command-amiga, Extended.SetFinetuneActsOnItsOwnNote).
int8_t FinetuneFor(const NoteCell& cell, const Sample* sample) {
  if (cell.effect == EFFECT_EXTENDED && (cell.parameter >> 4) == EXTENDED_SET_FINETUNE) {
    return int8_t(((cell.parameter & 15) - 8) * 16);
  }
  return sample->finetune;
}

// ProTracker's finetune is the channel's: an instrument number loads its
// sample's, and E5x in the cell (nibble 0..7, then -8..-1) wins (fixture:
// mod-finetune-command).
int8_t ProTrackerFinetuneFor(const Channel& channel, const NoteCell& cell, const Sample* sample) {
  if (cell.effect == EFFECT_EXTENDED && (cell.parameter >> 4) == EXTENDED_SET_FINETUNE) {
    return int8_t(uint8_t(cell.parameter << 4));
  }
  return cell.instrument ? sample->finetune : channel.finetune;
}

void StartNote(const Song& song, Channel& channel, const NoteCell& cell, uint8_t note, const Sample* sample,
               bool tonePortamento) {
  // The real note, 0-based: beyond the table nothing starts, and just below
  // it the sample starts on the old period (fixture: notes-out-of-range).
  const int32_t realNote = note - 1 + sample->relativeNote;
  if (realNote >= 119 || realNote < -1) return;
  if (ProTracker(song)) channel.finetune = ProTrackerFinetuneFor(channel, cell, sample);
  if (!tonePortamento) {
    if (!ProTracker(song)) channel.finetune = FinetuneFor(cell, sample);
    // A new note starts its vibrato over; an instrument byte alone does not
    // (fixtures: vibrato-row-tick, vibrato-control-keeps-position).
    if ((channel.waveformControl & 15) < 4) channel.vibratoPosition = 0;
  }
  channel.realNote = uint8_t(realNote);
  if (realNote >= 0) {
    channel.notePeriod = NotePeriod(song, realNote, channel.finetune);
    if (!tonePortamento) channel.period = channel.notePeriod;
  }
  channel.updateFlags |= TRIGGER_NOTE;  // effects 3 and 5 clear it again
}

// The envelopes' step of every tick, and after a release the fade-out's,
// which changes the volume (the row tick has marked it changed already)
// (fixture: Sequencer.InstrumentWithoutNoteAndKeyOff).
// Inline: the optimised build takes it into both channel loops, the size
// build keeps one copy.
inline void StepEnvelopesAndFadeOut(Channel& channel, const Instrument* instrument) {
  StepEnvelopes(channel, *instrument);
  if (!channel.keyOff) return;
  channel.fadeoutVolume -= instrument->fadeoutSpeed;
  if (channel.fadeoutVolume < 0) channel.fadeoutVolume = 0;
  channel.updateFlags |= CHANGE_VOLUME;
}

// K with a parameter releases the note on a later tick (its tick handler);
// K00 releases it on the row tick, as a key-off note does (fixture:
// Effects.KeyOffOnItsTick).
bool IsKeyOffAtOnce(const NoteCell& cell) { return cell.effect == EFFECT_KEY_OFF && cell.parameter == 0; }

// The tone portamento of effects 3 and 5 and of the volume column's 0xFy
// slides to the cell's note instead of starting it; E90 beside 0xFy starts
// the note all the same (fixture: retrigger-on-row-tick).
bool IsTonePortamento(const NoteCell& cell) {
  return cell.effect == EFFECT_TONE_PORTAMENTO || cell.effect == EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE ||
         (cell.volumeColumn >= VOLUME_COLUMN_TONE_PORTAMENTO &&
          !(cell.effect == EFFECT_EXTENDED && cell.parameter == EXTENDED_RETRIGGER_AT_ONCE));
}

// Vibrato (4, 6 or the volume column's 0xBy) does not step on the row tick:
// the pitch stays where the last tick's step left it, unless a note starts
// (fixtures: vibrato-row-tick, Effects.VibratoHoldsTheLastOffsetOnTheRowTick).
bool HoldsVibrato(const NoteCell& cell) {
  return cell.effect == EFFECT_VIBRATO || cell.effect == EFFECT_VIBRATO_VOLUME_SLIDE ||
         (cell.volumeColumn >> 4) == VOLUME_COLUMN_VIBRATO >> 4;
}

// The note byte the row tick plays: K00 plays as a key-off note, and a note
// beside it is not taken (fixture: key-off-effect-with-note). The row's steps
// read every note byte from 97 up, and none, alike but for the release, which
// each of them from 97 up makes. The effect handlers see the cell's own byte,
// which differs only beside K00, whose handlers never read it.
uint8_t RowNote(const NoteCell& cell) { return IsKeyOffAtOnce(cell) ? 97 : cell.note; }

// Whether the channel's note with its instrument's sample is a real note the
// table holds (0-based -1..118, -1 keeping the old period).
bool InTable(Song& song, const Channel& channel) {
  const int32_t realNote = int32_t(channel.note) + SampleOf(song, InstrumentOf(song, channel), channel)->relativeNote;
  return realNote >= -1 && realNote < 119;
}

// The row tick's first step for one channel: an instrument byte selects the
// instrument, and a note the cell starts (not beside a tone portamento,
// which slides to it, nor beside a note delay) plays it; a note beyond the
// table starts nothing, and the row goes on without it (note 0) (fixtures:
// instrument-byte-selects, notes-out-of-range,
// Sequencer.InstrumentByteSelectsForTheNextNote). Returns whether the cell's
// tone portamento slides. ProTracker plays an instrument number at once,
// beside a tone portamento too (fixture: mod-tone-portamento-instrument).
bool TakeRowCell(Song& song, Channel& channel, const NoteCell& cell, uint8_t& note, bool delayed) {
  if (cell.instrument >= 1 && cell.instrument <= 128) channel.selectedInstrument = cell.instrument - 1;
  if (delayed) return false;
  if (IsTonePortamento(cell) && !ProTracker(song)) return true;
  if (ProTracker(song)) channel.instrumentIndex = channel.selectedInstrument;
  if (IsNote(note)) {
    const uint8_t oldNote = channel.note, oldInstrument = channel.instrumentIndex;
    channel.note = note - 1;
    channel.instrumentIndex = channel.selectedInstrument;
    if (!ProTracker(song) && !InTable(song, channel)) {
      channel.note = oldNote;
      channel.instrumentIndex = oldInstrument;
      note = 0;
    }
  }
  return IsTonePortamento(cell);
}

// The row tick's steps for one channel from its instrument and sample to its
// envelopes' step: what a note delay restores, the offsets cleared, the note
// start, the release and the instrument reset. A cell that delays its note
// starts, releases and resets nothing on the row tick.
void RowSteps(const Song& song, Channel& channel, const NoteCell& cell, uint8_t note, bool tonePortamento,
              bool delayed, const Instrument* instrument, Sample* sample, RowState& row) {
  row.savedPeriod = channel.period;
  row.savedVolume = channel.volume;
  row.savedPanning = channel.panning;
  row.noteSample = sample;
  // A tremolo going on into this row keeps its last offset on the row tick
  // (fixture: Effects.TremoloHoldsItsOffsetOnlyWhileItGoesOn); ProTracker's
  // row tick plays the plain volume and period (fixtures:
  // mod-tremolo-row-tick, mod-vibrato-row-tick).
  if (cell.effect != EFFECT_TREMOLO || ProTracker(song)) channel.volumeDelta = 0;
  int32_t heldVibrato = channel.vibratoOffset;
  channel.vibratoOffset = 0;
  channel.periodDelta = 0;
  channel.updateFlags = CHANGE_PITCH | CHANGE_VOLUME;
  // A note delayed past its row reaches the voice with the next row's tick,
  // where a note beside a tone portamento slides from it (fixtures:
  // mod-note-delay, mod-note-delay-then-tone-portamento).
  if (MODPLAYER_MOD && channel.delayedPeriodPending) {
    channel.delayedPeriodPending = 0;
    if (!IsNote(note) || tonePortamento) channel.period = channel.notePeriod;
  }
  if (IsNote(note) && !delayed) {
    StartNote(song, channel, cell, note, sample, tonePortamento);
    if (!tonePortamento) heldVibrato = 0;
  }
  // Set here, as none of the row's later steps changes the period offset;
  // a glissando holds its semitone through a tone portamento's row tick
  // (fixture: glissando). ProTracker's row tick sends the plain period
  // (fixture: mod-tone-portamento-sends-nothing).
  if (!ProTracker(song)) {
    if (HoldsVibrato(cell)) channel.periodDelta = heldVibrato;
    if (tonePortamento && channel.glissando) channel.periodDelta = GlissandoOffset(channel, song);
  }
  if (delayed) return;
  // A release without a volume envelope silences at once, before this cell's
  // instrument, set volume or C can bring the volume back (fixture:
  // key-off-without-envelope). Beside a release an instrument byte brings
  // back only the sample's volume and panning (fixture:
  // Sequencer.InstrumentByteSelectsForTheNextNote).
  const bool keyOff = note >= 97;  // a key-off note, or K00
  if (keyOff && !EnvelopeOn(instrument->volumeType)) channel.envelopeVolume = 0;
  if (cell.instrument != 0) {
    if (keyOff && !ProTracker(song)) {
      RestoreSampleDefaults(channel, *instrument, *sample);
    } else {
      ResetToSample(song, channel, sample);
    }
  }
  // ProTracker's notes start at the channel's start pointer (fixture:
  // mod-sample-offset-kept).
  if (ProTracker(song) && (channel.updateFlags & TRIGGER_NOTE) && !tonePortamento) {
    StartAtStartPointer(channel);
  }
  if (keyOff) channel.keyOff = 1;
}

// The effects that steer the song's course (the tables' column), all on the
// row tick.
bool SteersTheSong(const NoteCell& cell) {
  if (cell.effect == EFFECT_EXTENDED) return (steeringExtendedCommands >> (cell.parameter >> 4)) & 1;
  return cell.effect < 32 && ((steeringEffects >> cell.effect) & 1);
}

// The ticks after the row tick, for one channel up to its envelopes' step.
void TickSteps(Channel& channel) {
  channel.volumeDelta = 0;
  channel.periodDelta = 0;
  channel.vibratoOffset = 0;
  channel.updateFlags = 0;
}

// The channel update runs for every channel after all of them have had their
// steps, so that a global volume set in any channel reaches them all on the
// tick it is set (fixture: global-volume-all-channels). Each channel plays
// the sample given for it with its own instrument.
void UpdateChannels(const Song& song, SequencerState& sequencer, const Sample* const* samples) {
  // Read once, as the compiler cannot tell that the channel update leaves them.
  const uint32_t channelCount = sequencer.channelCount;
  Channel* const channels = sequencer.channels;
  for (uint32_t c = 0; c < channelCount; ++c) {
    Channel& channel = channels[c];
    if (sequencer.globalVolumeTouched) channel.updateFlags |= CHANGE_VOLUME;
    UpdateChannel(song, sequencer, &channel, samples[c], InstrumentOf(song, channel));
  }
  sequencer.globalVolumeTouched = 0;
}

// The optimised builds give the row tick, the other ticks and the count of
// a song's length a copy each of the channel loop below, with the kind of
// tick fixed; the size build (-Os) keeps one loop for all three.
// size: 184 bytes against a copy each (92 of the packed demo).

// Every channel's steps, on the row tick with the row's state or on the other
// ticks with null, then the channel update. Both kinds of tick take the
// channel's instrument and sample, step its envelopes and run its volume
// column and effect. A count of the song's length (steeringOnly, on the row
// tick) runs only the effects that steer the song, which read neither the
// instrument nor the sample: notes, volumes and envelopes rest, and the song
// is reset to its start after the count.
COPY_FOR_EACH_CALLER void ProcessChannels(Song& song, SequencerState& sequencer, RowState* row,
                                          bool steeringOnly) {
  const NoteCell* cells = CurrentRowCells(song, sequencer);
  const Sample* samples[MAX_CHANNELS];
  for (uint32_t c = 0; c < sequencer.channelCount; ++c) {
    Channel& channel = sequencer.channels[c];
    const NoteCell& cell = CellOf(cells, c);
    if (steeringOnly) {
      if (SteersTheSong(cell)) RunEffect(song, sequencer, channel, cell, nullptr, nullptr, row);
      continue;
    }
    uint8_t note = cell.note;  // the row tick's note byte
    bool tonePortamento = false;
    bool delayed = false;
    if (row) {
      note = RowNote(cell);
      delayed = DelaysNote(song, cell);
      tonePortamento = TakeRowCell(song, channel, cell, note, delayed);
    }
    const Instrument* instrument = InstrumentOf(song, channel);
    Sample* sample = SampleOf(song, instrument, channel);
    if (row) {
      RowSteps(song, channel, cell, note, tonePortamento, delayed, instrument, sample, *row);
    } else {
      TickSteps(channel);
    }
    // The envelopes' step and the volume column's part change different
    // fields, so either can come first.
    StepEnvelopesAndFadeOut(channel, instrument);
    if (row) {
      if (!delayed) VolumeColumnRow(channel, cell.volumeColumn, note, *instrument);
    } else if (cell.volumeColumn >= VOLUME_COLUMN_FIRST_TICK_COMMAND) {
      VolumeColumnTick(channel, cell.volumeColumn, song);
    }
    RunEffect(song, sequencer, channel, cell, instrument, sample, row);
    if (row && ProTracker(song)) LatchChannelLoop(channel, sample);
    // On the row tick, the sample a note start plays; on the others, that of
    // the note playing, which a delayed start may have just begun.
    samples[c] = row ? row->noteSample : SampleOf(song, InstrumentOf(song, channel), channel);
  }
  if (!steeringOnly) UpdateChannels(song, sequencer, samples);
}

// The row tick of a count of the song's length, a function of its own so
// that the optimised build's row tick does not take in this copy of the loop.
void CountRow(Song& song, SequencerState& sequencer, RowState& row) { ProcessChannels(song, sequencer, &row, true); }

// Where the song would end: true when a repeat is left (the count of the
// duration ignores them), which then starts a fresh record of rows played.
void ForgetPlayedRows(SongEndState& songEnd);
bool TakeRepeat(SongEndState& songEnd) {
  if (songEnd.repeatsLeft == 0 || songEnd.countingOnly) return false;
  if (songEnd.repeatsLeft > 0) --songEnd.repeatsLeft;
  ForgetPlayedRows(songEnd);
  return true;
}

// Row advance: where the row after this one is, when no effect chose it.
void AdvanceRow(const Song& song, SequencerState& sequencer) {
  const PatternSlot* pattern = CurrentPattern(song, sequencer);
  int32_t rowCount = pattern ? pattern->rowCount : 0;
  if (sequencer.row + 1 < rowCount) {
    sequencer.nextRow.store(sequencer.row + 1, std::memory_order_relaxed);
    return;
  }
  const SongHeader& header = song.header;
  int32_t order = sequencer.orderIndex + 1;
  if (order >= header.songLength) {
    if (sequencer.songEnd.noLoop && !TakeRepeat(sequencer.songEnd)) {
      // The last row still plays all its ticks; the song ends at the next row tick.
      sequencer.songEnd.endPending = 1;
      return;
    }
    // (fixture: SongEnd.LoopingRestarts)
    order = header.restartPosition < header.songLength ? header.restartPosition : 0;
  }
  sequencer.nextRow.store(0, std::memory_order_relaxed);
  sequencer.nextOrder.store(order, std::memory_order_relaxed);
}

// --- Song end -------------------------------------------------------------

// No row played and no loop being repeated: the record of the song's rows
// and its length starts again.
void ForgetPlayedRows(SongEndState& songEnd) {
  std::memset(songEnd.visitedRows, 0, sizeof songEnd.visitedRows);
  songEnd.loopOrder = -1;
  songEnd.ticksPlayed = 0;
  songEnd.framesPlayed = 0;
}

// No end pending and no row played; whether repeats end the song stays.
void ResetSongEnd(SongEndState& songEnd) {
  songEnd.endPending = 0;
  songEnd.endedAtRepeat = 0;
  songEnd.leftOrder = songEnd.leftRow = -2;
  ForgetPlayedRows(songEnd);
}

// A pending position that differs from what the last row tick left was written
// by someone else (the host's jump, or a new song's load): the song goes on
// from there, whatever end was pending.
void NoteWrittenPosition(SongEndState& songEnd, int32_t order, int32_t row) {
  if (order < 0 && row < 0) return;
  if (order == songEnd.leftOrder && row == songEnd.leftRow) return;
  songEnd.endPending = 0;
  if (songEnd.detectRepeats) ForgetPlayedRows(songEnd);
}

// Marks (order, row) as played; true when it already was.
bool MarkRowPlayed(SongEndState& songEnd, int32_t order, int32_t row) {
  uint32_t bit = uint32_t(order & 0xFF) * 256 + uint32_t(row & 0xFF);
  uint8_t& rows = songEnd.visitedRows[bit >> 3];
  const uint8_t mask = uint8_t(1u << (bit & 7));
  const bool played = rows & mask;
  rows |= mask;
  return played;
}

// Inside a pattern loop the song's course from a row tick on follows from the
// row and every channel's loop start and count alone: a loop whose state at a
// row tick is one it had before plays those rows for ever. The state is
// compared with one saved at the loop's row ticks 1, 2, 4, 8, ... (each save
// twice as far on as the last), which meets any cycle within a few times its
// length once the loop has entered it; a finite loop, nested as deep as its
// channels allow, never meets its own state again.
bool LoopStateRepeats(SongEndState& songEnd, const SequencerState& sequencer, int32_t row) {
  uint8_t state[sizeof songEnd.savedLoopState];
  state[0] = uint8_t(row);
  const uint32_t channelCount = sequencer.channelCount;
  for (uint32_t c = 0; c < channelCount; ++c) {
    state[1 + 2 * c] = uint8_t(sequencer.channels[c].loopRow);
    state[2 + 2 * c] = sequencer.channels[c].loopCount;
  }
  const size_t size = 1 + 2 * size_t(channelCount);
  if (songEnd.loopStatesSaved != 0 && std::memcmp(state, songEnd.savedLoopState, size) == 0) return true;
  if (++songEnd.loopRowsSinceSave >= songEnd.loopStatesSaved) {
    std::memcpy(songEnd.savedLoopState, state, size);
    songEnd.loopStatesSaved = songEnd.loopStatesSaved ? 2 * songEnd.loopStatesSaved : 1;
    songEnd.loopRowsSinceSave = 0;
  }
  return false;
}

// Whether playing (order, row) next returns to a row already played; the row
// counts as played from now on. Rows a pattern loop repeats count as new
// until the loop is left, unless the loop never ends.
bool ReturnsToPlayedRow(SongEndState& songEnd, const SequencerState& sequencer, int32_t order, int32_t row) {
  const bool played = MarkRowPlayed(songEnd, order, row);
  if (songEnd.loopOrder >= 0) {
    if (order == songEnd.loopOrder && row >= songEnd.loopFirstRow && row <= songEnd.loopLastRow) {
      return LoopStateRepeats(songEnd, sequencer, row);
    }
    songEnd.loopOrder = -1;
  }
  return played;
}

// The rows the record holds make the longest song counted.
bool ReachedLongestSong(const SongEndState& songEnd, const SequencerState& sequencer) {
  return songEnd.framesPlayed >= LONGEST_SONG_SECONDS * sequencer.scale.rate ||
         songEnd.ticksPlayed * sequencer.channelCount >= LONGEST_SONG_CHANNEL_TICKS;
}

// At the row tick, which lasts rowTickFrames: the row's ticks and frames, all
// known now (speed, delay and tempo change on row ticks alone), go into the
// song's length.
void CountRowPlayed(const SequencerState& sequencer, SongEndState& songEnd, uint32_t rowTickFrames) {
  const uint32_t ticks = uint32_t(sequencer.speed + sequencer.patternDelayTicks);
  songEnd.ticksPlayed += ticks;
  songEnd.framesPlayed += rowTickFrames + uint64_t(ticks - 1) * sequencer.framesPerTick;
}

// After the row: a pending row at or before this one without a pending order
// is a pattern loop's jump back (breaks and jumps always set an order).
void NoteLoopJump(const SequencerState& sequencer, SongEndState& songEnd) {
  int32_t target = sequencer.nextRow.load(std::memory_order_relaxed);
  if (sequencer.nextOrder.load(std::memory_order_relaxed) >= 0 || target < 0 || target > sequencer.row) return;
  if (songEnd.loopOrder == sequencer.orderIndex) {
    if (target < songEnd.loopFirstRow) songEnd.loopFirstRow = target;
    if (sequencer.row > songEnd.loopLastRow) songEnd.loopLastRow = sequencer.row;
    return;
  }
  songEnd.loopOrder = sequencer.orderIndex;
  songEnd.loopFirstRow = target;
  songEnd.loopLastRow = sequencer.row;
  songEnd.loopStatesSaved = 0;
  songEnd.loopRowsSinceSave = 0;
}

// A row beyond the pattern's end (a break or loop into a shorter pattern)
// plays as the pattern's first row (fixture: Sequencer.RowBeyondThePatternPlaysRowZero).
int32_t RowWithinPattern(const Song& song, const SequencerState& sequencer, int32_t row) {
  const PatternSlot* pattern = CurrentPattern(song, sequencer);
  return pattern && row < pattern->rowCount ? row : 0;
}

// Row tick, first step: takes the pending position. False when the song ends
// here instead.
bool TakePendingPosition(const Song& song, SequencerState& sequencer) {
  SongEndState& songEnd = sequencer.songEnd;
  int32_t order = sequencer.nextOrder.exchange(-1, std::memory_order_relaxed);
  int32_t row = sequencer.nextRow.exchange(-1, std::memory_order_relaxed);
  NoteWrittenPosition(songEnd, order, row);
  if (songEnd.endPending) return false;
  int32_t previousOrder = sequencer.orderIndex;
  if (order >= 0) sequencer.orderIndex = order;
  int32_t target = RowWithinPattern(song, sequencer, row >= 0 ? row : sequencer.row);
  if (songEnd.detectRepeats &&
      (ReachedLongestSong(songEnd, sequencer) || ReturnsToPlayedRow(songEnd, sequencer, sequencer.orderIndex, target))) {
    if (!TakeRepeat(songEnd)) {
      sequencer.orderIndex = previousOrder;  // the position stays at the last row played
      songEnd.endPending = 1;
      songEnd.endedAtRepeat = 1;
      songEnd.leftOrder = songEnd.leftRow = -1;
      return false;
    }
    MarkRowPlayed(songEnd, sequencer.orderIndex, target);  // the new pass's first row
  }
  sequencer.row = target;
  return true;
}

// Row tick, last step: what this row left pending, to tell later writes apart.
void NotePositionLeft(const SequencerState& sequencer, SongEndState& songEnd) {
  songEnd.leftOrder = sequencer.nextOrder.load(std::memory_order_relaxed);
  songEnd.leftRow = sequencer.nextRow.load(std::memory_order_relaxed);
}

// ProTracker goes on at the row after a break's, jump's or loop's target
// when the row that asked for it was delayed: past row 63 to the next order
// (fixture: mod-pattern-delay-break).
void SkipJumpTargetRow(const Song& song, SequencerState& sequencer) {
  const int32_t row = sequencer.nextRow.load(std::memory_order_relaxed);
  if (row < 0) return;
  if (row + 1 < 64) {
    sequencer.nextRow.store(row + 1, std::memory_order_relaxed);
    return;
  }
  const int32_t pending = sequencer.nextOrder.load(std::memory_order_relaxed);
  const int32_t order = (pending >= 0 ? pending : sequencer.orderIndex) + 1;
  sequencer.nextOrder.store(order < song.header.songLength ? order : 0, std::memory_order_relaxed);
  sequencer.nextRow.store(0, std::memory_order_relaxed);
}

// --- Periods --------------------------------------------------------------

// The Amiga table's even steps of octave 4 (C-4..B-4, finetune steps 0, 2,
// ..., 14): every other entry follows from them (PeriodAt) (fixtures:
// amiga-table, amiga-table-odd-entries, Periods.LinearAndAmigaTables).
constexpr uint16_t amigaOctave[96] = {
    1712, 1700, 1688, 1676, 1664, 1652, 1640, 1628, 1616, 1604, 1592, 1582, 1570, 1558, 1548, 1536,
    1524, 1514, 1504, 1492, 1482, 1472, 1460, 1450, 1440, 1430, 1418, 1408, 1398, 1388, 1378, 1368,
    1356, 1350, 1340, 1330, 1320, 1310, 1302, 1292, 1280, 1272, 1264, 1256, 1246, 1238, 1228, 1220,
    1208, 1202, 1194, 1184, 1176, 1168, 1160, 1150, 1140, 1134, 1126, 1118, 1110, 1102, 1094, 1086,
    1076, 1070, 1064, 1056, 1048, 1040, 1032, 1026, 1016, 1010, 1004, 996,  988,  982,  974,  968,
    960,  954,  948,  940,  934,  926,  920,  914,  907,  900,  894,  887,  881,  875,  868,  862,
};

// An even step p of the Amiga table (16ths of a semitone from C-0): octave
// 4's value at the same place in the octave, doubled for each octave below
// and halved, rounding up, for each above.
int32_t AmigaEvenStep(int32_t p) {
  const int32_t octave = p >= 0 ? p / 192 : -1;
  const int32_t value = amigaOctave[(p - 192 * octave) >> 1];
  if (octave <= 4) return value << (4 - octave);
  return (value + (1 << (octave - 5)) - 1) >> (octave - 4);
}

// The last entry a note can ask for (real note 119, finetune +120 or more).
constexpr int32_t AMIGA_LAST_NOTE_INDEX = 1919;

// The note search of the arpeggio and the glissando: 16 x the semitone of
// the nearest note at or above the period, in the table's steps (fixtures:
// arpeggio-after-slide, Periods.NearestNote).
int32_t NoteSearch(const Song& song, int32_t period, int32_t fine) {
  int32_t low = 0;
  int32_t high = 1536;
  for (int step = 0; step < 8; ++step) {
    const int32_t mid = ((low + high) >> 1) & ~15;
    const int32_t look = std::max(mid + fine - 8, 0);
    if (period >= PeriodAt(song, look)) {
      high = mid;
    } else {
      low = mid;
    }
  }
  return low;
}

}  // namespace

uint32_t SequencerTick(Song& song, SequencerState& sequencer) {
  SongEndState& songEnd = sequencer.songEnd;
  // ProTracker's tempo is heard from the tick after the one that sets it
  // (fixture: mod-tempo-next-tick).
  const uint32_t framesBefore = sequencer.framesPerTick;
  if (sequencer.tick == 0) {
    if (!TakePendingPosition(song, sequencer)) return 0;
    ProcessRow(song, sequencer);
    if (ProTracker(song) && sequencer.patternDelayTicks != 0) SkipJumpTargetRow(song, sequencer);
    if (songEnd.detectRepeats) NoteLoopJump(sequencer, songEnd);
    if (sequencer.nextRow.load(std::memory_order_relaxed) == -1) AdvanceRow(song, sequencer);
    NotePositionLeft(sequencer, songEnd);
  } else {
    ProcessTick(song, sequencer);
  }
  // Read after the processing: a tempo set on this row governs this tick
  // (fixture: Effects.SetSpeedOrTempo). Never 0: SetTempo sets it for every
  // loaded song, and only a loaded song ticks.
  uint32_t frames = ProTracker(song) ? framesBefore : sequencer.framesPerTick;
  if (sequencer.tick == 0 && songEnd.detectRepeats) CountRowPlayed(sequencer, songEnd, frames);
  if (++sequencer.tick >= sequencer.speed + sequencer.patternDelayTicks) {
    sequencer.tick = 0;
    sequencer.patternDelayTicks = 0;
  }
  return frames;
}

void ProcessRow(Song& song, SequencerState& sequencer) {
  // The rest of the row's state is each channel's, which the row's steps set
  // before its handlers run (the count's handlers read none of it).
  RowState row;
  row.jumpSeen = false;
  if (sequencer.songEnd.countingOnly) return CountRow(song, sequencer, row);
  ProcessChannels(song, sequencer, &row, false);
}

void ProcessTick(Song& song, SequencerState& sequencer) { ProcessChannels(song, sequencer, nullptr, false); }

// A tick lasts 2.5 / BPM s, rate x 5 / (2 x BPM) frames rounded down
// (120000 / BPM at 48000 Hz) (fixture: Sequencer.RowTickThenFiveTicksAtSpeedSix);
// ProTracker's timer makes it (1773447 / BPM + 1) counts of 709379 Hz, a
// frame longer at a few tempos (fixture: mod-tempo-next-tick).
void SetTempo(SequencerState& sequencer, const Song& song, uint32_t bpm) {
  constexpr uint64_t TIMER_HZ = 709379, TIMER_BPM_COUNTS = 1773447;
  const uint32_t rate = sequencer.scale.rate;
  sequencer.framesPerTick = ProTracker(song) ? uint32_t(rate * (TIMER_BPM_COUNTS / bpm + 1) / TIMER_HZ)
                                             : rate * 5 / (2 * bpm);
}

void SetOutputRate(SequencerState& sequencer, uint32_t rate) { sequencer.scale = ScaleFor(rate); }

int32_t PeriodAt(const Song& song, int32_t index) {
  if (song.header.linearPeriods) return 7744 - 4 * index;
  if (index == AMIGA_LAST_NOTE_INDEX) return 22;
  const int32_t p = index - 16;
  if (p & 1) return (AmigaEvenStep(p - 1) + AmigaEvenStep(p + 1)) >> 1;
  return AmigaEvenStep(p);
}

// Finetune counts in steps of 8 (16 steps a semitone), rounding toward minus
// infinity (-3 acts as -8) (fixtures: linear-finetune-steps,
// Periods.LinearAndAmigaTables).
int32_t NotePeriod(const Song& song, int32_t realNote, int8_t finetune) {
  if (ProTracker(song)) return ProTrackerNotePeriod(realNote, finetune);
  return PeriodAt(song, 16 * realNote + (finetune >> 3) + 16);
}

int32_t NearestNotePeriod(const Song& song, int32_t period, int8_t finetune, int32_t semitones) {
  const int32_t fine = (finetune >> 3) + 16;
  const int32_t index = NoteSearch(song, period, fine) + fine + 16 * semitones;
  return PeriodAt(song, index >= 1550 ? 1551 : index);
}

void SetSongEndDetection(SongEndState& songEnd, bool enabled) {
  songEnd.detectRepeats = enabled ? 1 : 0;
  ResetSongEnd(songEnd);
}

uint64_t SkipRestOfRow(SequencerState& sequencer) {
  if (sequencer.tick == 0) return 0;
  const uint64_t ticksLeft = uint64_t(int64_t(sequencer.speed) + sequencer.patternDelayTicks - sequencer.tick);
  sequencer.tick = 0;
  sequencer.patternDelayTicks = 0;
  return ticksLeft * sequencer.framesPerTick;  // never 0, as for SequencerTick
}

// The song's records (patterns, instruments, samples) are only read while it
// plays, so the sequencer, the channels, the voices and the song time are all
// there is to set back.
void ResetSongToStart(PlayerState& state) {
  SequencerState& sequencer = state.sequencer;
  // The header's values are clamped into the ranges that effect F sets:
  // 1..31 ticks a row, 32..255 BPM (fixture: Sequencer.HeaderSpeedAndTempoClampedIntoRange).
  const SongHeader& header = state.song.header;
  SetTempo(sequencer, state.song, std::clamp<uint32_t>(header.defaultBpm, FIRST_BPM, LAST_BPM));  // the tempo rule effect F uses too
  sequencer.globalVolume = 64;
  sequencer.speed = std::clamp<int32_t>(header.defaultSpeed, 1, FIRST_BPM - 1);
  sequencer.framesToNextTick = 0;
  sequencer.tick = 0;
  sequencer.patternDelayTicks = 0;
  sequencer.orderIndex = 0;
  sequencer.row = 0;
  sequencer.globalVolumeSlideMemory = 0;
  sequencer.globalVolumeTouched = 0;
  sequencer.nextOrder.store(0, std::memory_order_relaxed);
  sequencer.nextRow.store(0, std::memory_order_relaxed);
  // Read once, as the compiler cannot tell that clearing the records leaves them.
  const uint32_t channels = sequencer.channelCount;
  Voice* const voices = sequencer.voices;
  for (uint32_t c = 0; c < channels; ++c) {
    sequencer.channels[c] = Channel{};
    sequencer.channels[c].currentVoice = &voices[2 * c];
  }
  for (uint32_t v = 0; v < 2 * channels; ++v) voices[v] = Voice{};
  ResetSongEnd(sequencer.songEnd);
  sequencer.songEnd.repeatsLeft = state.requests.repeatCount.load(std::memory_order_relaxed);
  sequencer.songFrames = 0;
  state.time.songDetoured = 0;
  RestartChannelWatch(sequencer, state.song);
}
