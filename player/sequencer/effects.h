// Effect commands, extended commands and the volume column: what the row and
// tick processing hand to them, their dispatch and the steps they share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "player/records.h"
#include "player/sequencer/protracker.h"

// Row-local state of the row processing, shared by the handlers of one row.
struct RowState {
  bool jumpSeen;         // a position jump ran in an earlier channel of this row
  int32_t savedPeriod;   // the channel's period before its cell's note and instrument
  int32_t savedVolume;   // its volume likewise (restored by the note delay)
  int32_t savedPanning;  // its panning likewise
  const Sample* noteSample;  // the sample a note start of the channel plays: its own, or
                             // emptySample after an offset beyond its loop end
};

// One channel's cell in the current row, as a handler sees it.
struct EffectContext {
  Channel* channel;              // the channel being processed
  const NoteCell* cell;          // its cell in the current row
  const Instrument* instrument;  // its instrument; an all-zero one when the module has none
  Sample* sample;                // its sample for its note, or emptySample
  uint8_t parameter;             // the effect parameter P
  uint8_t x;                     // P's high nibble
  uint8_t y;                     // P's low nibble
  Song* song;                    // the song playing (only read)
  SequencerState* sequencer;     // its position and timing
};

// The handler's sequencer, and whether its song plays by ProTracker's rules.
inline SequencerState& Sequencer(const EffectContext& c) { return *c.sequencer; }
inline bool ProTracker(const EffectContext& c) { return ProTracker(*c.song); }

// Effect types with a special part in the row processing.
constexpr uint8_t EFFECT_PORTAMENTO_UP = 1;
constexpr uint8_t EFFECT_TONE_PORTAMENTO = 3;
constexpr uint8_t EFFECT_VIBRATO = 4;
constexpr uint8_t EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE = 5;
constexpr uint8_t EFFECT_VIBRATO_VOLUME_SLIDE = 6;
constexpr uint8_t EFFECT_TREMOLO = 7;
constexpr uint8_t EFFECT_POSITION_JUMP = 11;
constexpr uint8_t EFFECT_PATTERN_BREAK = 13;
constexpr uint8_t EFFECT_EXTENDED = 14;
constexpr uint8_t EFFECT_SET_SPEED = 15;
constexpr uint8_t EFFECT_KEY_OFF = 20;
constexpr uint8_t EXTENDED_SET_FINETUNE = 5;  // E5y
constexpr uint8_t EXTENDED_PATTERN_LOOP = 6;   // E6y
constexpr uint8_t EXTENDED_NOTE_DELAY = 13;    // EDy
constexpr uint8_t EXTENDED_PATTERN_DELAY = 14; // EEy
constexpr uint8_t EXTENDED_RETRIGGER_AT_ONCE = 0x90;  // E90, the whole parameter
// A note byte that starts a note (1..96); 97 and above release it.
constexpr bool IsNote(uint8_t note) { return note >= 1 && note <= 96; }

// Volume column commands with a part in the row processing (high nibble).
constexpr uint8_t VOLUME_COLUMN_VIBRATO = 0xB0;          // 0xBy
// Nothing below the volume slides (0x6y) acts on the ticks after the row tick.
constexpr uint8_t VOLUME_COLUMN_FIRST_TICK_COMMAND = 0x60;
constexpr uint8_t VOLUME_COLUMN_TONE_PORTAMENTO = 0xF0;  // 0xFy

// The handlers of an effect type: on the row tick and on the other ticks.
using RowHandler = void (*)(const EffectContext&, RowState&);
using TickHandler = void (*)(const EffectContext&);
struct EffectHandlers {
  RowHandler row;
  TickHandler tick;
};

// Whether an effect steers the song's course (the order, row, speed or tempo
// the song goes on with) or only shapes its sound: a column of the effect
// tables, so that each new effect says which. A count of the song's length
// runs only the row handlers of those that steer.
enum class Course : bool { SOUNDS, STEERS };
struct EffectEntry {
  RowHandler row;
  TickHandler tick;
  Course course;
};

// An entry table's handlers, as the dispatch reads them.
template <size_t N>
constexpr std::array<EffectHandlers, N> HandlersOf(const EffectEntry (&table)[N]) {
  std::array<EffectHandlers, N> handlers{};
  for (size_t n = 0; n < N; ++n) handlers[n] = {table[n].row, table[n].tick};
  return handlers;
}
// Bit n set where entry n steers.
template <size_t N>
constexpr uint64_t SteeringBits(const EffectEntry (&table)[N]) {
  uint64_t bits = 0;
  for (size_t n = 0; n < N; ++n) bits |= uint64_t(table[n].course == Course::STEERS) << n;
  return bits;
}

// Handlers for effect types 0..33 (the tick handlers of 30..33 and the row
// handler of 0 do nothing); other types do nothing.
constexpr uint32_t EFFECT_TYPES = 34;
extern const std::array<EffectHandlers, EFFECT_TYPES> effectHandlers;
// The effect types (bit n: type n) and the extended commands (bit x: Ex)
// whose entries steer. Effect E steers through its commands.
extern const uint32_t steeringEffects;
extern const uint32_t steeringExtendedCommands;

// Dispatch of the cell's effect, on the row tick with the row's state and on
// the other ticks with null, with the handler's context built from the
// channel, its cell, instrument and sample. (Inline: the optimised build
// takes it into the channel loops, the size build keeps one copy.)
inline void RunEffect(Song& song, SequencerState& sequencer, Channel& channel, const NoteCell& cell,
                      const Instrument* instrument, Sample* sample, RowState* row) {
  const uint8_t effect = cell.effect;
  // 000, the cell without an effect (an arpeggio without notes), does nothing.
  if ((effect | cell.parameter) == 0 || effect >= EFFECT_TYPES) return;
  const EffectContext context{&channel,
                              &cell,
                              instrument,
                              sample,
                              cell.parameter,
                              uint8_t(cell.parameter >> 4),
                              uint8_t(cell.parameter & 15),
                              &song,
                              &sequencer};
  if (row) {
    effectHandlers[effect].row(context, *row);
  } else {
    effectHandlers[effect].tick(context);
  }
}

// The row part and the tick part that do nothing, for the tables of the
// effects and of the extended commands.
void NothingOnRow(const EffectContext&, RowState&);
void NothingOnTicks(const EffectContext&);

// Effect 14: the extended command x with argument y.
void RunExtendedRow(const EffectContext& context, RowState& row);
void RunExtendedTick(const EffectContext& context);

// The volume column byte of a cell, row part (which also needs the note the
// row plays, the cell's or a key-off, and the channel's instrument) and tick
// part.
void VolumeColumnRow(Channel& channel, uint8_t volumeColumn, uint8_t note, const Instrument& instrument);
void VolumeColumnTick(Channel& channel, uint8_t volumeColumn, const Song& song);

// Steps shared by the effects, the extended commands and the volume column.
// The fine slides of the period (E1y, E2y, X1y, X2y): by y times scale, or by
// the memory times scale when y is 0 (a non-zero y replaces the memory)
// (fixtures: Extended.FinePortamentoMemories, Effects.ExtraFinePortamento).
void FineSlidePeriod(const EffectContext& context, uint8_t& memory, int32_t scale);
void VibratoStep(Channel& channel, const Song& song);
void TonePortamentoStep(Channel& channel, const Song& song);
// Sets the tone portamento's target and the direction toward it from the
// channel's period.
void AimTonePortamentoAt(Channel& channel, int32_t target);
// The period offset that rounds the channel's period to its nearest semitone.
int32_t GlissandoOffset(const Channel& channel, const Song& song);
// A ProTracker note, retrigger or delayed note about to start: its block
// begins at the channel's start pointer and is one word long when a sample
// offset left it so (fixtures: mod-sample-offset-kept,
// mod-sample-offset-past-end, mod-sample-offset-one-word).
inline void StartAtStartPointer(Channel& channel) {
  channel.currentVoice->startOffset = channel.sampleStart;
  channel.noteOneWord = channel.sampleOneWord;
}

// ProTracker's period slides in its own units: up (negative) no further than
// 113 in the low 12 bits of its 16-bit period (one that wraps below 0
// escapes), down no further than 856 (fixture: mod-portamento-limits).
// Inline, so that a build without MODs keeps none of it.
// size: 68 bytes with MODs (one copy for its callers), none without.
[[gnu::noinline]] inline void ProTrackerSlide(Channel& channel, int32_t change) {
  uint16_t period = uint16_t(channel.period / PROTRACKER_PERIOD_SCALE + change);
  if (change < 0 && (period & 0x0FFF) < PROTRACKER_LOWEST_PERIOD) {
    period = uint16_t((period & 0xF000) | PROTRACKER_LOWEST_PERIOD);
  }
  if (change > 0 && period > PROTRACKER_HIGHEST_PERIOD) period = PROTRACKER_HIGHEST_PERIOD;
  channel.period = PROTRACKER_PERIOD_SCALE * period;
  channel.periodDelta = 0;
  channel.updateFlags |= CHANGE_PITCH;
}


// The volume of C and of the volume column's 0x10..0x50, which also brings
// back the sound that a release without a volume envelope silenced.
void SetChannelVolume(Channel& channel, const Instrument& instrument, int32_t volume);

// Clears the envelope states, auto-vibrato, key-off and retrig counter of a
// channel, and its tremolo position unless the tremolo control keeps it.
void ResetNoteState(Channel& channel);
// The playing instrument starts over: the note state as above, the fade-out
// at full, and a tremor again in its off phase, so that its first tick turns
// the sound on (fixture: tremor).
void ResetPlayingInstrument(Channel& channel);
// The sample's volume and panning back, and the sound that a release without
// a volume envelope silenced.
void RestoreSampleDefaults(Channel& channel, const Instrument& instrument, const Sample& sample);
