#include "player/sequencer/sequencer.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "player/sequencer/effects.h"
#include "player/sound/channel.h"

namespace {

// Stands in for the instrument record of a module that has none: no samples,
// envelopes off, no fade-out.
constexpr Instrument noInstrument{};

// Stands in for the cells of a pattern stored without data.
constexpr NoteCell emptyCell{};

// Row ticks played one after another inside a pattern loop's rows after which
// a song whose loops never finish (two loops of one channel restarting each
// other) counts as ended: about eight minutes at speed 6 and 125 BPM.
constexpr int32_t LOOP_ROWS_LIMIT = 4096;

SequencerState& Sequencer() { return playerState.sequencer; }

const PatternSlot* CurrentPattern() {
  const SequencerState& sequencer = Sequencer();
  uint8_t pattern = playerState.header.orderTable[sequencer.orderIndex & 0xFF];
  if (pattern >= playerState.header.slotCount) return nullptr;
  return &sequencer.patternSlots[pattern];
}

// The current row's cells, or null when the pattern has no grid (its cells
// are then all empty). The row is always below the pattern's row count.
const NoteCell* CurrentRowCells() {
  const PatternSlot* slot = CurrentPattern();
  if (!slot || !slot->cells || Sequencer().row >= slot->rowCount) return nullptr;
  return slot->cells + size_t(Sequencer().row) * Sequencer().channelCount;
}

const NoteCell& CellOf(const NoteCell* rowCells, uint32_t channel) {
  return rowCells ? rowCells[channel] : emptyCell;
}

const Instrument* InstrumentOf(const Channel& channel) {
  uint32_t count = playerState.header.instrumentCountField & 0xFF;
  if (channel.instrumentIndex >= count) return &noInstrument;
  return &Sequencer().instruments[channel.instrumentIndex];
}

// The sample the instrument's keymap assigns to the channel's note.
Sample* SampleOf(const Instrument* instrument, const Channel& channel) {
  uint8_t number = instrument->keymap[channel.note];
  if (number < 16 && instrument->samples[number]) return instrument->samples[number];
  return &playerState.emptySample;
}

bool LinearPeriods() { return playerState.header.songFlags & 1; }

// Instrument reset: the channel starts over from the sample's defaults.
void ResetToSample(Channel& channel, const Sample* sample) {
  channel.volume = sample->volume;
  channel.panning = sample->panning;
  channel.envelopeVolume = 64;
  channel.envelopePanning = 32;
  channel.fadeoutVolume = 65536;
  ResetNoteState(channel);
  channel.updateFlags |= CHANGE_VOLUME | CHANGE_PANNING;
}

void StartNote(Channel& channel, uint8_t note, const Sample* sample, bool tonePortamento) {
  int32_t realNote = note - 1 + sample->relativeNote;
  channel.realNote = uint8_t(realNote);
  int32_t period = LinearPeriods() ? LinearPeriod(realNote, sample->finetune) : AmigaPeriod(realNote, sample);
  channel.notePeriod = period;
  if (!tonePortamento) channel.period = period;
  channel.updateFlags |= TRIGGER_NOTE;  // effects 3 and 5 clear it again
}

void FadeOut(Channel& channel, const Instrument* instrument) {
  channel.fadeoutVolume -= instrument->fadeoutSpeed;
  if (channel.fadeoutVolume < 0) channel.fadeoutVolume = 0;
}

void StepEnvelopes(Channel& channel, const Instrument* instrument) {
  if (instrument->volumeType & 1) StepEnvelope(&channel, instrument, VOLUME_ENVELOPE);
  if (instrument->panningType & 1) StepEnvelope(&channel, instrument, PANNING_ENVELOPE);
}

// K with a parameter releases the note on a later tick (its tick handler);
// only K00 and key-off notes release it on the row tick.
bool KeysOffOnRowTick(const NoteCell& cell) {
  return cell.note >= 97 || (cell.effect == EFFECT_KEY_OFF && cell.parameter == 0);
}

void ProcessChannelRow(Channel& channel, const NoteCell& cell, RowState& row) {
  bool tonePortamento = cell.effect == EFFECT_TONE_PORTAMENTO || cell.effect == EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE;
  if (!tonePortamento) {
    if (cell.instrument >= 1 && cell.instrument <= 128) channel.instrumentIndex = cell.instrument - 1;
    if (cell.note >= 1 && cell.note <= 96) channel.note = cell.note - 1;
  }
  const Instrument* instrument = InstrumentOf(channel);
  Sample* sample = SampleOf(instrument, channel);
  row.savedPeriod = channel.period;
  row.savedVolume = channel.volume;
  row.savedPanning = channel.panning;
  // A row after a tremolo keeps the tremolo's last offset in the volume.
  if (cell.effect != EFFECT_TREMOLO && channel.lastEffect == EFFECT_TREMOLO) channel.volume += channel.volumeDelta;
  channel.lastEffect = cell.effect;
  channel.volumeDelta = 0;
  channel.periodDelta = 0;
  channel.updateFlags = CHANGE_PITCH | CHANGE_VOLUME;
  if (cell.note >= 1 && cell.note <= 96) StartNote(channel, cell.note, sample, tonePortamento);
  if (cell.instrument != 0) ResetToSample(channel, sample);
  VolumeColumnRow(channel, cell.volumeColumn);
  if (KeysOffOnRowTick(cell)) channel.keyOff = 1;
  if (instrument->volumeType & 1) {
    StepEnvelope(&channel, instrument, VOLUME_ENVELOPE);
  } else if (channel.keyOff) {
    channel.envelopeVolume = 0;  // silent until the next instrument reset
  }
  if (instrument->panningType & 1) StepEnvelope(&channel, instrument, PANNING_ENVELOPE);
  if (channel.keyOff) FadeOut(channel, instrument);
  EffectContext context{&channel, &cell, instrument, sample, cell.parameter, uint8_t(cell.parameter >> 4),
                        uint8_t(cell.parameter & 15)};
  RunRowEffect(cell.effect, context, row);
  UpdateChannel(&channel, sample, instrument);
}

void ProcessChannelTick(Channel& channel, const NoteCell& cell) {
  const Instrument* instrument = InstrumentOf(channel);
  Sample* sample = SampleOf(instrument, channel);
  channel.volumeDelta = 0;
  channel.periodDelta = 0;
  channel.updateFlags = 0;
  StepEnvelopes(channel, instrument);
  if (channel.keyOff) {
    FadeOut(channel, instrument);
    channel.updateFlags |= CHANGE_VOLUME;
  }
  VolumeColumnTick(channel, cell.volumeColumn);
  EffectContext context{&channel, &cell, instrument, sample, cell.parameter, uint8_t(cell.parameter >> 4),
                        uint8_t(cell.parameter & 15)};
  RunTickEffect(cell.effect, context);
  UpdateChannel(&channel, sample, instrument);
}

// Row advance: where the row after this one is, when no effect chose it.
void AdvanceRow(const PatternSlot* pattern) {
  SequencerState& sequencer = Sequencer();
  int32_t rowCount = pattern ? pattern->rowCount : 0;
  if (sequencer.row + 1 < rowCount) {
    sequencer.nextRow.store(sequencer.row + 1, std::memory_order_relaxed);
    return;
  }
  const ModuleHeader& header = playerState.header;
  if (sequencer.orderIndex + 1 < header.songLength) {
    sequencer.nextRow.store(0, std::memory_order_relaxed);
    sequencer.nextOrder.store(sequencer.orderIndex + 1, std::memory_order_relaxed);
  } else if (playerState.noLoopFlag) {
    // The last row still plays all its ticks; the song ends at the next row tick.
    playerState.songEnd.endPending = 1;
  } else {
    sequencer.nextRow.store(0, std::memory_order_relaxed);
    sequencer.nextOrder.store(header.restartPosition < header.songLength ? header.restartPosition : 0,
                              std::memory_order_relaxed);
  }
}

// --- Song end -------------------------------------------------------------

void ForgetPlayedRows() {
  SongEndState& songEnd = playerState.songEnd;
  std::memset(songEnd.visitedRows, 0, sizeof songEnd.visitedRows);
  songEnd.loopOrder = -1;
  songEnd.loopRowsPlayed = 0;
}

// A pending position that differs from what the last row tick left was written
// by someone else (the host's jump, or a new song's load): the song goes on
// from there, whatever end was pending.
void NoteWrittenPosition(int32_t order, int32_t row) {
  SongEndState& songEnd = playerState.songEnd;
  if (order < 0 && row < 0) return;
  if (order == songEnd.leftOrder && row == songEnd.leftRow) return;
  songEnd.endPending = 0;
  if (songEnd.detectRepeats) ForgetPlayedRows();
}

bool RowWasPlayed(int32_t order, int32_t row) {
  uint32_t bit = uint32_t(order & 0xFF) * 256 + uint32_t(row & 0xFF);
  return playerState.songEnd.visitedRows[bit >> 3] & (1u << (bit & 7));
}

void MarkRowPlayed(int32_t order, int32_t row) {
  uint32_t bit = uint32_t(order & 0xFF) * 256 + uint32_t(row & 0xFF);
  playerState.songEnd.visitedRows[bit >> 3] |= uint8_t(1u << (bit & 7));
}

// Whether playing (order, row) next returns to a row already played. Rows a
// pattern loop repeats count as new until the loop is left.
bool ReturnsToPlayedRow(int32_t order, int32_t row) {
  SongEndState& songEnd = playerState.songEnd;
  if (songEnd.loopOrder >= 0) {
    if (order == songEnd.loopOrder && row >= songEnd.loopFirstRow && row <= songEnd.loopLastRow) {
      return ++songEnd.loopRowsPlayed > LOOP_ROWS_LIMIT;
    }
    songEnd.loopOrder = -1;
  }
  return RowWasPlayed(order, row);
}

// After the row: a pending row at or before this one without a pending order
// is a pattern loop's jump back (breaks and jumps always set an order).
void NoteLoopJump() {
  SongEndState& songEnd = playerState.songEnd;
  const SequencerState& sequencer = Sequencer();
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
  songEnd.loopRowsPlayed = 0;
}

// A row beyond the pattern's end (a break or loop into a shorter pattern)
// plays as the pattern's first row.
int32_t RowWithinPattern(int32_t row) {
  const PatternSlot* pattern = CurrentPattern();
  return pattern && row < pattern->rowCount ? row : 0;
}

// Row tick, first step: takes the pending position. False when the song ends
// here instead.
bool TakePendingPosition() {
  SequencerState& sequencer = Sequencer();
  SongEndState& songEnd = playerState.songEnd;
  int32_t order = sequencer.nextOrder.exchange(-1, std::memory_order_relaxed);
  int32_t row = sequencer.nextRow.exchange(-1, std::memory_order_relaxed);
  NoteWrittenPosition(order, row);
  if (songEnd.endPending) return false;
  int32_t previousOrder = sequencer.orderIndex;
  if (order >= 0) sequencer.orderIndex = order;
  int32_t target = RowWithinPattern(row >= 0 ? row : sequencer.row);
  if (songEnd.detectRepeats && ReturnsToPlayedRow(sequencer.orderIndex, target)) {
    sequencer.orderIndex = previousOrder;  // the position stays at the last row played
    songEnd.endPending = 1;
    songEnd.leftOrder = songEnd.leftRow = -1;
    return false;
  }
  sequencer.row = target;
  if (songEnd.detectRepeats) MarkRowPlayed(sequencer.orderIndex, target);
  return true;
}

// Row tick, last step: what this row left pending, to tell later writes apart.
void NotePositionLeft() {
  SongEndState& songEnd = playerState.songEnd;
  songEnd.leftOrder = Sequencer().nextOrder.load(std::memory_order_relaxed);
  songEnd.leftRow = Sequencer().nextRow.load(std::memory_order_relaxed);
}

// --- Periods --------------------------------------------------------------

// 13.375 x 2^((132 - m) / 12) with 1/12 as a single-precision constant and the
// rest in extended precision, rounded to nearest with ties to even.
int32_t AmigaBase(int32_t note) {
  constexpr float twelfth = 1.0f / 12.0f;
  long double exponent = static_cast<long double>(132 - note) * static_cast<long double>(twelfth);
  return int32_t(std::nearbyintl(13.375L * std::exp2l(exponent)));
}

}  // namespace

uint32_t SequencerTick() {
  SequencerState& sequencer = Sequencer();
  if (sequencer.tick == 0) {
    if (!TakePendingPosition()) return 0;
    ProcessRow();
    if (playerState.songEnd.detectRepeats) NoteLoopJump();
    if (sequencer.nextRow.load(std::memory_order_relaxed) == -1) AdvanceRow(CurrentPattern());
    NotePositionLeft();
  } else {
    ProcessTick();
  }
  // Read after the processing: a tempo set on this row governs this tick.
  uint32_t frames = sequencer.framesPerTick ? sequencer.framesPerTick : 1;
  if (++sequencer.tick >= sequencer.speed + sequencer.patternDelayTicks) {
    sequencer.tick = 0;
    sequencer.patternDelayTicks = 0;
  }
  return frames;
}

void ProcessRow() {
  SequencerState& sequencer = Sequencer();
  const NoteCell* cells = CurrentRowCells();
  RowState row{};
  for (uint32_t c = 0; c < sequencer.channelCount; ++c) ProcessChannelRow(sequencer.channels[c], CellOf(cells, c), row);
}

void ProcessTick() {
  SequencerState& sequencer = Sequencer();
  const NoteCell* cells = CurrentRowCells();
  for (uint32_t c = 0; c < sequencer.channelCount; ++c) ProcessChannelTick(sequencer.channels[c], CellOf(cells, c));
}

void SetTempo(uint32_t bpm) { Sequencer().framesPerTick = bpm ? 120000 / bpm : 120000; }

int32_t LinearPeriod(int32_t realNote, int8_t finetune) { return 7680 - 64 * realNote - finetune / 2; }

int32_t AmigaPeriod(int32_t realNote, const Sample* sample) {
  int32_t finetune = sample->finetune;
  int32_t base = AmigaBase(realNote);
  int32_t neighbour = AmigaBase(realNote + (finetune >= 0 ? 1 : -1));
  int32_t magnitude = finetune < 0 ? -finetune : finetune;
  return base + magnitude * (neighbour - base) / 128;
}

void SetSongEndDetection(bool enabled) {
  SongEndState& songEnd = playerState.songEnd;
  songEnd.detectRepeats = enabled ? 1 : 0;
  songEnd.endPending = 0;
  songEnd.leftOrder = songEnd.leftRow = -2;
  ForgetPlayedRows();
}
