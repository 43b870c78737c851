// Effect commands, extended commands and the volume column: what the row and
// tick processing hand to them, their dispatch and the steps they share.
#pragma once

#include <cstdint>

#include "player/records.h"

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
};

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
constexpr uint8_t EXTENDED_PATTERN_DELAY = 14; // EEy
// A note byte that starts a note (1..96); 97 and above release it.
constexpr bool IsNote(uint8_t note) { return note >= 1 && note <= 96; }

// Volume column commands with a part in the row processing (high nibble).
constexpr uint8_t VOLUME_COLUMN_VIBRATO = 0xB0;          // 0xBy
// Nothing below the volume slides (0x6y) acts on the ticks after the row tick.
constexpr uint8_t VOLUME_COLUMN_FIRST_TICK_COMMAND = 0x60;
constexpr uint8_t VOLUME_COLUMN_TONE_PORTAMENTO = 0xF0;  // 0xFy

// Slides without a limit of their own (period down, the volume column's
// panning slides) stay within +-2^24, so that no sum overflows: periods beyond
// it all play at frequency 0, and the channel update clamps every panning.
constexpr int32_t SLIDE_LIMIT = 1 << 24;
constexpr int32_t WithinSlideLimit(int32_t value) {
  return value > SLIDE_LIMIT ? SLIDE_LIMIT : value < -SLIDE_LIMIT ? -SLIDE_LIMIT : value;
}

// The handlers of an effect type: on the row tick and on the other ticks.
using RowHandler = void (*)(const EffectContext&, RowState&);
using TickHandler = void (*)(const EffectContext&);
struct EffectHandlers {
  RowHandler row;
  TickHandler tick;
};
// Handlers for effect types 0..33 (the tick handlers of 30..33 and the row
// handler of 0 do nothing); other types do nothing.
constexpr uint32_t EFFECT_TYPES = 34;
extern const EffectHandlers effectHandlers[EFFECT_TYPES];

// Dispatch of the cell's effect, on the row tick with the row's state and on
// the other ticks with null, with the handler's context built from the
// channel, its cell, instrument and sample. (Inline: the optimised build
// takes it into the channel loops, the size build keeps one copy.)
inline void RunEffect(Channel& channel, const NoteCell& cell, const Instrument* instrument, Sample* sample,
                      RowState* row) {
  const uint8_t effect = cell.effect;
  // 000, the cell without an effect (an arpeggio without notes), does nothing.
  if ((effect | cell.parameter) == 0 || effect >= EFFECT_TYPES) return;
  const EffectContext context{&channel, &cell, instrument, sample, cell.parameter, uint8_t(cell.parameter >> 4),
                              uint8_t(cell.parameter & 15)};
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
void VolumeColumnTick(Channel& channel, uint8_t volumeColumn);

// Steps shared by the effects, the extended commands and the volume column.
// The fine slides of the period (E1y, E2y, X1y, X2y): by y times scale, or by
// the memory times scale when y is 0 (a non-zero y replaces the memory).
void FineSlidePeriod(const EffectContext& context, uint8_t& memory, int32_t scale);
void VibratoStep(Channel& channel);
void TremoloStep(Channel& channel);
void TonePortamentoStep(Channel& channel);
void VolumeSlideStep(Channel& channel);
void TremorStep(Channel& channel);

// The volume of C and of the volume column's 0x10..0x50, which also brings
// back the sound that a release without a volume envelope silenced.
void SetChannelVolume(Channel& channel, const Instrument& instrument, int32_t volume);

// Clears the envelope states, auto-vibrato and key-off of a channel, and its
// tremolo position unless the tremolo control keeps it.
void ResetNoteState(Channel& channel);
