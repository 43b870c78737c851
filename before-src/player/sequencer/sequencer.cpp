#include "player/sequencer/sequencer.h"

#include <cstddef>
#include <cstring>

#include "player/sequencer/effects.h"
#include "player/size_build.h"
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

// The current row's cells, or null when the order names no pattern slot
// (its cells are then all empty). Every slot has a grid after a load, and the
// row is always below the pattern's row count: the row tick takes a position
// only within its pattern (TakePendingPosition).
const NoteCell* CurrentRowCells() {
  const PatternSlot* slot = CurrentPattern();
  if (!slot) return nullptr;
  return slot->cells + size_t(Sequencer().row) * Sequencer().channelCount;
}

// The cell of a channel in the row, the empty cell for a row without cells.
const NoteCell& CellOf(const NoteCell* rowCells, uint32_t channel) {
  return rowCells ? rowCells[channel] : emptyCell;
}

// Taken by the channel loop and the channel update: one copy in the size
// build.
OUT_OF_LINE_IN_SIZE_BUILD const Instrument* InstrumentOf(const Channel& channel) {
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

// Instrument reset: the channel starts over from the sample's defaults. A
// tremor starts again in its off phase, so its first tick turns the sound on.
void ResetToSample(Channel& channel, const Sample* sample) {
  channel.volume = sample->volume;
  channel.panning = sample->panning;
  channel.envelopeVolume = 64;
  channel.envelopePanning = 32;
  channel.fadeoutVolume = 65536;
  ResetNoteState(channel);
  channel.tremorOn = 0;
  channel.tremorCountdown = 0;
  channel.tremorMuted = 0;
  channel.updateFlags |= CHANGE_VOLUME | CHANGE_PANNING;
}

// E5y in the note's own cell sets the finetune the note plays with, as
// (y - 8) x 16; otherwise the note takes its sample's.
int8_t FinetuneFor(const NoteCell& cell, const Sample* sample) {
  if (cell.effect == EFFECT_EXTENDED && (cell.parameter >> 4) == EXTENDED_SET_FINETUNE) {
    return int8_t(((cell.parameter & 15) - 8) * 16);
  }
  return sample->finetune;
}

void StartNote(Channel& channel, const NoteCell& cell, uint8_t note, const Sample* sample, bool tonePortamento) {
  if (!tonePortamento) {
    channel.finetune = FinetuneFor(cell, sample);
    // A new note starts its vibrato over; an instrument byte alone does not.
    if ((channel.waveformControl & 15) < 4) channel.vibratoPosition = 0;
  }
  int32_t realNote = note - 1 + sample->relativeNote;
  channel.realNote = uint8_t(realNote);
  channel.notePeriod = NotePeriod(realNote, channel.finetune);
  if (!tonePortamento) channel.period = channel.notePeriod;
  channel.updateFlags |= TRIGGER_NOTE;  // effects 3 and 5 clear it again
}

// The envelopes' step of every tick, and after a release the fade-out's,
// which changes the volume (the row tick has marked it changed already).
// Inline: the optimised build takes it into both channel loops, the size
// build keeps one copy.
inline void StepEnvelopesAndFadeOut(Channel& channel, const Instrument* instrument) {
  if (instrument->volumeType & 1) StepEnvelope(&channel, instrument, VOLUME_ENVELOPE);
  if (instrument->panningType & 1) StepEnvelope(&channel, instrument, PANNING_ENVELOPE);
  if (!channel.keyOff) return;
  channel.fadeoutVolume -= instrument->fadeoutSpeed;
  if (channel.fadeoutVolume < 0) channel.fadeoutVolume = 0;
  channel.updateFlags |= CHANGE_VOLUME;
}

// K with a parameter releases the note on a later tick (its tick handler);
// K00 releases it on the row tick, as a key-off note does.
bool IsKeyOffAtOnce(const NoteCell& cell) { return cell.effect == EFFECT_KEY_OFF && cell.parameter == 0; }

// The tone portamento of effects 3 and 5 and of the volume column's 0xFy
// slides to the cell's note instead of starting it.
bool IsTonePortamento(const NoteCell& cell) {
  return cell.effect == EFFECT_TONE_PORTAMENTO || cell.effect == EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE ||
         cell.volumeColumn >= VOLUME_COLUMN_TONE_PORTAMENTO;
}

// Vibrato (4, 6 or the volume column's 0xBy) does not step on the row tick:
// the pitch stays where the last tick's step left it, unless a note starts.
bool HoldsVibrato(const NoteCell& cell) {
  return cell.effect == EFFECT_VIBRATO || cell.effect == EFFECT_VIBRATO_VOLUME_SLIDE ||
         (cell.volumeColumn >> 4) == VOLUME_COLUMN_VIBRATO >> 4;
}

// The note byte the row tick plays: K00 plays as a key-off note, and a note
// beside it is not taken. The row's steps read every note byte from 97 up,
// and none, alike but for the release, which each of them from 97 up makes.
// The effect handlers see the cell's own byte, which differs only beside
// K00, whose handlers never read it.
uint8_t RowNote(const NoteCell& cell) { return IsKeyOffAtOnce(cell) ? 97 : cell.note; }

// The row tick's first step for one channel: the instrument and note it takes
// from the cell, unless the cell's tone portamento slides to the note.
// Returns whether it does.
bool TakeRowCell(Channel& channel, const NoteCell& cell, uint8_t note) {
  if (IsTonePortamento(cell)) return true;
  if (cell.instrument >= 1 && cell.instrument <= 128) channel.instrumentIndex = cell.instrument - 1;
  if (IsNote(note)) channel.note = note - 1;
  return false;
}

// The row tick's steps for one channel from its instrument and sample to its
// envelopes' step: what a note delay restores, the offsets cleared, the note
// start, the release and the instrument reset.
void RowSteps(Channel& channel, const NoteCell& cell, uint8_t note, bool tonePortamento, const Instrument* instrument,
              Sample* sample, RowState& row) {
  row.savedPeriod = channel.period;
  row.savedVolume = channel.volume;
  row.savedPanning = channel.panning;
  row.noteSample = sample;
  // A tremolo going on into this row keeps its last offset on the row tick.
  if (cell.effect != EFFECT_TREMOLO) channel.volumeDelta = 0;
  int32_t heldVibrato = channel.vibratoOffset;
  channel.vibratoOffset = 0;
  channel.periodDelta = 0;
  channel.updateFlags = CHANGE_PITCH | CHANGE_VOLUME;
  if (IsNote(note)) {
    StartNote(channel, cell, note, sample, tonePortamento);
    if (!tonePortamento) heldVibrato = 0;
  }
  // Set here, as none of the row's later steps changes the period offset.
  if (HoldsVibrato(cell)) channel.periodDelta = heldVibrato;
  // A release without a volume envelope silences at once, before this cell's
  // instrument, set volume or C can bring the volume back.
  const bool keyOff = note >= 97;  // a key-off note, or K00
  if (keyOff && !(instrument->volumeType & 1)) channel.envelopeVolume = 0;
  if (cell.instrument != 0) ResetToSample(channel, sample);
  if (keyOff) channel.keyOff = 1;
}

// The effects that steer the song's course, all on the row tick: position
// jump, pattern break, speed and tempo, pattern loop and pattern delay.
bool SteersTheSong(const NoteCell& cell) {
  constexpr uint32_t STEERING = 1u << EFFECT_POSITION_JUMP | 1u << EFFECT_PATTERN_BREAK | 1u << EFFECT_SET_SPEED;
  constexpr uint32_t STEERING_EXTENDED = 1u << EXTENDED_PATTERN_LOOP | 1u << EXTENDED_PATTERN_DELAY;
  if (cell.effect == EFFECT_EXTENDED) return (STEERING_EXTENDED >> (cell.parameter >> 4)) & 1;
  return cell.effect < 32 && ((STEERING >> cell.effect) & 1);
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
// tick it is set. Each channel plays the sample given for it with its own
// instrument.
void UpdateChannels(const Sample* const* samples) {
  SequencerState& sequencer = Sequencer();
  // Read once, as the compiler cannot tell that the channel update leaves them.
  const uint32_t channelCount = sequencer.channelCount;
  Channel* const channels = sequencer.channels;
  for (uint32_t c = 0; c < channelCount; ++c) {
    Channel& channel = channels[c];
    if (sequencer.globalVolumeTouched) channel.updateFlags |= CHANGE_VOLUME;
    UpdateChannel(&channel, samples[c], InstrumentOf(channel));
  }
  sequencer.globalVolumeTouched = 0;
}

// The optimised builds give the row tick, the other ticks and the count of
// a song's length a copy each of the channel loop below, with the kind of
// tick fixed; the size build (-Os) keeps one loop for all three.

// Every channel's steps, on the row tick with the row's state or on the other
// ticks with null, then the channel update. Both kinds of tick take the
// channel's instrument and sample, step its envelopes and run its volume
// column and effect. A count of the song's length (steeringOnly, on the row
// tick) runs only the effects that steer the song, which read neither the
// instrument nor the sample: notes, volumes and envelopes rest, and the song
// is reset to its start after the count. (The flag is a word: as a bool the
// size build copies it to memory and back first.)
COPY_FOR_EACH_CALLER void ProcessChannels(RowState* row, uint32_t steeringOnly) {
  SequencerState& sequencer = Sequencer();
  const NoteCell* cells = CurrentRowCells();
  const Sample* samples[MAX_CHANNELS];
  for (uint32_t c = 0; c < sequencer.channelCount; ++c) {
    Channel& channel = sequencer.channels[c];
    const NoteCell& cell = CellOf(cells, c);
    if (steeringOnly) {
      if (SteersTheSong(cell)) RunEffect(channel, cell, nullptr, nullptr, row);
      continue;
    }
    uint8_t note = cell.note;  // the row tick's note byte
    bool tonePortamento = false;
    if (row) {
      note = RowNote(cell);
      tonePortamento = TakeRowCell(channel, cell, note);
    }
    const Instrument* instrument = InstrumentOf(channel);
    Sample* sample = SampleOf(instrument, channel);
    if (row) {
      RowSteps(channel, cell, note, tonePortamento, instrument, sample, *row);
    } else {
      TickSteps(channel);
    }
    // The envelopes' step and the volume column's part change different
    // fields, so either can come first.
    StepEnvelopesAndFadeOut(channel, instrument);
    if (row) {
      VolumeColumnRow(channel, cell.volumeColumn, note, *instrument);
    } else if (cell.volumeColumn >= VOLUME_COLUMN_FIRST_TICK_COMMAND) {
      VolumeColumnTick(channel, cell.volumeColumn);
    }
    RunEffect(channel, cell, instrument, sample, row);
    // On the row tick, the sample a note start plays.
    samples[c] = row ? row->noteSample : sample;
  }
  if (!steeringOnly) UpdateChannels(samples);
}

// The row tick of a count of the song's length, a function of its own so
// that the optimised build's row tick does not take in this copy of the loop.
void CountRow(RowState& row) { ProcessChannels(&row, true); }

// Row advance: where the row after this one is, when no effect chose it.
void AdvanceRow(SequencerState& sequencer, SongEndState& songEnd) {
  const PatternSlot* pattern = CurrentPattern();
  int32_t rowCount = pattern ? pattern->rowCount : 0;
  if (sequencer.row + 1 < rowCount) {
    sequencer.nextRow.store(sequencer.row + 1, std::memory_order_relaxed);
    return;
  }
  const ModuleHeader& header = playerState.header;
  int32_t order = sequencer.orderIndex + 1;
  if (order >= header.songLength) {
    if (playerState.noLoopFlag) {
      // The last row still plays all its ticks; the song ends at the next row tick.
      songEnd.endPending = 1;
      return;
    }
    order = header.restartPosition < header.songLength ? header.restartPosition : 0;
  }
  sequencer.nextRow.store(0, std::memory_order_relaxed);
  sequencer.nextOrder.store(order, std::memory_order_relaxed);
}

// --- Song end -------------------------------------------------------------

// No loop is being repeated (its count of rows starts with the next loop).
void ForgetPlayedRows(SongEndState& songEnd) {
  std::memset(songEnd.visitedRows, 0, sizeof songEnd.visitedRows);
  songEnd.loopOrder = -1;
}

// No end pending and no row played; whether repeats end the song stays.
void ResetSongEnd() {
  SongEndState& songEnd = playerState.songEnd;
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

// Whether playing (order, row) next returns to a row already played; the row
// counts as played from now on. Rows a pattern loop repeats count as new
// until the loop is left.
bool ReturnsToPlayedRow(SongEndState& songEnd, int32_t order, int32_t row) {
  const bool played = MarkRowPlayed(songEnd, order, row);
  if (songEnd.loopOrder >= 0) {
    if (order == songEnd.loopOrder && row >= songEnd.loopFirstRow && row <= songEnd.loopLastRow) {
      return ++songEnd.loopRowsPlayed > LOOP_ROWS_LIMIT;
    }
    songEnd.loopOrder = -1;
  }
  return played;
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
bool TakePendingPosition(SequencerState& sequencer, SongEndState& songEnd) {
  int32_t order = sequencer.nextOrder.exchange(-1, std::memory_order_relaxed);
  int32_t row = sequencer.nextRow.exchange(-1, std::memory_order_relaxed);
  NoteWrittenPosition(songEnd, order, row);
  if (songEnd.endPending) return false;
  int32_t previousOrder = sequencer.orderIndex;
  if (order >= 0) sequencer.orderIndex = order;
  int32_t target = RowWithinPattern(row >= 0 ? row : sequencer.row);
  if (songEnd.detectRepeats && ReturnsToPlayedRow(songEnd, sequencer.orderIndex, target)) {
    sequencer.orderIndex = previousOrder;  // the position stays at the last row played
    songEnd.endPending = 1;
    songEnd.endedAtRepeat = 1;
    songEnd.leftOrder = songEnd.leftRow = -1;
    return false;
  }
  sequencer.row = target;
  return true;
}

// Row tick, last step: what this row left pending, to tell later writes apart.
void NotePositionLeft(const SequencerState& sequencer, SongEndState& songEnd) {
  songEnd.leftOrder = sequencer.nextOrder.load(std::memory_order_relaxed);
  songEnd.leftRow = sequencer.nextRow.load(std::memory_order_relaxed);
}

// --- Periods --------------------------------------------------------------

// The Amiga base period of real note m: 13.375 x 2^((132 - m) / 12) with 1/12
// as a single-precision constant and the rest in x86 extended precision,
// rounded to nearest with ties to even. Computed once by tools/amiga_periods
// (a table, so that every platform gives the same integers and none needs
// extended-precision arithmetic); the unit test Periods.AmigaTableMatchesFormula
// checks it against the formula. It covers every note that can be asked: a
// note start's real note (-128..222) and an arpeggio's (0..270), each with
// the neighbour on the finetune's side.
constexpr int32_t FIRST_AMIGA_NOTE = -129;
constexpr int32_t amigaBases[401] = {
    47173314, 44525680, 42026645, 39667871, 37441484, 35340055, 33356570, 31484410,
    29717326, 28049420, 26475127, 24989192, 23586657, 22262839, 21013322, 19833935,
    18720742, 17670027, 16678285, 15742205, 14858662, 14024710, 13237563, 12494596,
    11793328, 11131419, 10506661, 9916967, 9360371, 8835013, 8339142, 7871102,
    7429331, 7012355, 6618782, 6247298, 5896664, 5565710, 5253330, 4958484,
    4680185, 4417507, 4169571, 3935551, 3714665, 3506177, 3309391, 3123649,
    2948332, 2782855, 2626665, 2479242, 2340093, 2208753, 2084785, 1967775,
    1857333, 1753089, 1654695, 1561824, 1474166, 1391427, 1313333, 1239621,
    1170046, 1104377, 1042393, 983888, 928666, 876544, 827348, 780912,
    737083, 695714, 656666, 619810, 585023, 552188, 521196, 491944,
    464333, 438272, 413674, 390456, 368541, 347857, 328333, 309905,
    292512, 276094, 260598, 245972, 232167, 219136, 206837, 195228,
    184271, 173928, 164167, 154953, 146256, 138047, 130299, 122986,
    116083, 109568, 103418, 97614, 92135, 86964, 82083, 77476,
    73128, 69024, 65150, 61493, 58042, 54784, 51709, 48807,
    46068, 43482, 41042, 38738, 36564, 34512, 32575, 30746,
    29021, 27392, 25855, 24404, 23034, 21741, 20521, 19369,
    18282, 17256, 16287, 15373, 14510, 13696, 12927, 12202,
    11517, 10871, 10260, 9685, 9141, 8628, 8144, 7687,
    7255, 6848, 6464, 6101, 5758, 5435, 5130, 4842,
    4570, 4314, 4072, 3843, 3628, 3424, 3232, 3050,
    2879, 2718, 2565, 2421, 2285, 2157, 2036, 1922,
    1814, 1712, 1616, 1525, 1440, 1359, 1283, 1211,
    1143, 1078, 1018, 961, 907, 856, 808, 763,
    720, 679, 641, 605, 571, 539, 509, 480,
    453, 428, 404, 381, 360, 340, 321, 303,
    286, 270, 254, 240, 227, 214, 202, 191,
    180, 170, 160, 151, 143, 135, 127, 120,
    113, 107, 101, 95, 90, 85, 80, 76,
    71, 67, 64, 60, 57, 54, 50, 48,
    45, 42, 40, 38, 36, 34, 32, 30,
    28, 27, 25, 24, 22, 21, 20, 19,
    18, 17, 16, 15, 14, 13, 13, 12,
    11, 11, 10, 9, 9, 8, 8, 8,
    7, 7, 6, 6, 6, 5, 5, 5,
    4, 4, 4, 4, 4, 3, 3, 3,
    3, 3, 3, 2, 2, 2, 2, 2,
    2, 2, 2, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0,
};

int32_t AmigaBase(int32_t note) { return amigaBases[note - FIRST_AMIGA_NOTE]; }

}  // namespace

uint32_t RunSequencerTick(SequencerState& sequencer, SongEndState& songEnd) {
  if (sequencer.tick == 0) {
    if (!TakePendingPosition(sequencer, songEnd)) return 0;
    ProcessRow();
    if (songEnd.detectRepeats) NoteLoopJump(sequencer, songEnd);
    if (sequencer.nextRow.load(std::memory_order_relaxed) == -1) AdvanceRow(sequencer, songEnd);
    NotePositionLeft(sequencer, songEnd);
  } else {
    ProcessTick();
  }
  // Read after the processing: a tempo set on this row governs this tick. Never
  // 0: SetTempo sets it for every loaded song, and only a loaded song ticks.
  uint32_t frames = sequencer.framesPerTick;
  if (++sequencer.tick >= sequencer.speed + sequencer.patternDelayTicks) {
    sequencer.tick = 0;
    sequencer.patternDelayTicks = 0;
  }
  return frames;
}

uint32_t SequencerTick() { return RunSequencerTick(playerState.sequencer, playerState.songEnd); }

void ProcessRow() {
  // The rest of the row's state is each channel's, which the row's steps set
  // before its handlers run (the count's handlers read none of it).
  RowState row;
  row.jumpSeen = false;
  if (playerState.songEnd.countingOnly) return CountRow(row);
  ProcessChannels(&row, false);
}

void ProcessTick() { ProcessChannels(nullptr, false); }

void SetTempo(uint32_t bpm) { Sequencer().framesPerTick = bpm ? 120000 / bpm : 120000; }

// Finetune counts in steps of 8 in this table (16 steps a semitone): its low
// three bits are cleared, rounding toward minus infinity (-3 acts as -8).
int32_t LinearPeriod(int32_t realNote, int8_t finetune) {
  const int32_t coarse = int32_t(finetune) & ~7;
  return 7680 - 64 * realNote - coarse / 2;
}

int32_t AmigaPeriod(int32_t realNote, int8_t finetune) {
  int32_t base = AmigaBase(realNote);
  int32_t neighbour = AmigaBase(realNote + (finetune >= 0 ? 1 : -1));
  int32_t magnitude = finetune < 0 ? -finetune : finetune;
  return base + magnitude * (neighbour - base) / 128;
}

int32_t NotePeriod(int32_t realNote, int8_t finetune) {
  return LinearPeriods() ? LinearPeriod(realNote, finetune) : AmigaPeriod(realNote, finetune);
}

void SetSongEndDetection(bool enabled) {
  playerState.songEnd.detectRepeats = enabled ? 1 : 0;
  ResetSongEnd();
}

uint64_t SkipRestOfRow() {
  SequencerState& sequencer = Sequencer();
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
  SetTempo(state.header.defaultBpm);  // the tempo rule effect F uses too
  sequencer.globalVolume = 64;
  sequencer.speed = state.header.defaultTempo;  // widened, not clamped: 0 acts as 1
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
  ResetSongEnd();
  state.songFrames = 0;
  state.songDetoured = 0;
}
