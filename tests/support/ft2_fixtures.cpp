#include "ft2_fixtures.h"

#include <cmath>
#include <numbers>

namespace ft2 {
namespace {

// Effect types as the XM format numbers them.
constexpr uint8_t ARPEGGIO = 0x0, PORTAMENTO_UP = 0x1, PORTAMENTO_DOWN = 0x2, TONE_PORTAMENTO = 0x3, VIBRATO = 0x4,
                  TREMOLO = 0x7, SET_PANNING = 0x8, SAMPLE_OFFSET = 0x9, SET_VOLUME = 0xC,
                  EXTENDED = 0xE, SET_SPEED = 0xF, GLOBAL_VOLUME = 16, GLOBAL_VOLUME_SLIDE = 17,
                  KEY_OFF_EFFECT = 20, ENVELOPE_POSITION = 21, MULTI_RETRIG = 27, TREMOR = 29;
// Envelope type bits.
constexpr uint8_t ENVELOPE_ON = 1, ENVELOPE_SUSTAIN = 2, ENVELOPE_LOOP = 4;
constexpr uint16_t AMIGA_PERIODS = 0;  // song flags without the linear table

constexpr double AMPLITUDE = 24000;

xm::Cell Effect(uint8_t effect, uint8_t parameter) { return {0, 0, 0, effect, parameter}; }

xm::Sample& SampleOf(xm::Module& module, int instrument = 0) { return module.instruments[instrument].samples[0]; }
xm::Instrument& InstrumentOf(xm::Module& module, int instrument = 0) { return module.instruments[instrument]; }

// A sine of `periodValues` values per cycle, appended to the sample.
void AppendSine(xm::Sample& sample, int cycles, int periodValues) {
  for (int i = 0; i < cycles * periodValues; ++i) {
    const double phase = (i % periodValues + 0.5) * 2 * std::numbers::pi / periodValues;
    sample.values.push_back(int16_t(std::lround(AMPLITUDE * std::sin(phase))));
  }
}

// A 16-bit sine of `cycles` whole cycles (values ±24000, starting half a
// value after a zero crossing), looped over all of it unless `loop` is false.
xm::Sample SineSample(int cycles = 1, bool loop = true) {
  xm::Sample sample;
  sample.is16Bit = true;
  AppendSine(sample, cycles, SINE_PERIOD);
  if (loop) {
    sample.loopType = 1;
    sample.loopLength = uint32_t(sample.values.size());
  }
  sample.panning = 0;  // hard left, where FT2's pan law and a linear one agree
  sample.name = "sine";
  return sample;
}

// 2048 values at the sine's period, then 2048 an octave up, looped: where a
// note starts in the sample is heard as its pitch (C-5 plays the low half for
// about 6 ticks). An offset of 8 (2048 values) starts at the high half.
xm::Sample TwoPartSample() {
  xm::Sample sample;
  sample.is16Bit = true;
  AppendSine(sample, 2048 / SINE_PERIOD, SINE_PERIOD);
  AppendSine(sample, 2048 / (SINE_PERIOD / 2), SINE_PERIOD / 2);
  sample.loopType = 1;
  sample.loopStart = 2048;
  sample.loopLength = 2048;
  sample.panning = 0;
  return sample;
}

// --- Note delay ---

xm::Module NoteDelayZero() {
  xm::Module module = Song(8);
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 1) = Effect(SET_VOLUME, 0x20);
  At(module, 2) = {G5, 1, 0, EXTENDED, 0xD0};
  At(module, 4) = {E5, 0, 0, EXTENDED, 0xD0};
  return module;
}

xm::Module NoteDelayInstrumentDefaults() {
  xm::Module module = Song(8);
  SampleOf(module).volume = 48;
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 1) = {0, 0, 0xC8, SET_VOLUME, 0x10};  // panning 128, volume 16
  At(module, 2) = {E5, 0, 0, EXTENDED, 0xD3};      // keeps volume 16 and panning 128
  At(module, 4) = {G5, 1, 0, EXTENDED, 0xD3};      // the sample's volume 48 and panning 0 on tick 3
  return module;
}

// The envelope falls from 64 to 32 over 8 ticks and stays there, so the note
// before each delayed one holds still while the delay runs.
xm::Module NoteDelayEnvelope() {
  xm::Module module = Song(6, 8);
  InstrumentOf(module).volumeEnvelope = {{0, 64}, {8, 32}};
  InstrumentOf(module).volumeType = ENVELOPE_ON;
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 2) = {E5, 1, 0, EXTENDED, 0xD3};
  At(module, 4) = {G5, 1, 0, EXTENDED, 0xD2};
  return module;
}

// The sample ends by itself after about 6 ticks; the delayed key-off on tick
// 15 must not bring it back.
xm::Module NoteDelayKeyOff() {
  xm::Module module = Song(6);
  SampleOf(module) = SineSample(60, false);
  InstrumentOf(module).volumeEnvelope = {{0, 64}, {64, 64}};
  InstrumentOf(module).volumeType = ENVELOPE_ON | ENVELOPE_SUSTAIN;
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 2) = {KEY_OFF, 0, 0, EXTENDED, 0xD3};
  return module;
}

// --- Pattern delay, retrigger and cut ---

// EE1 plays each row twice; the effects count the ticks of each pass from 0.
// The two-part sample shows each note start as a drop to the low half.
template <uint8_t effect, uint8_t parameter>
xm::Module PatternDelayCounts() {
  xm::Module module = Song(6);
  SampleOf(module) = TwoPartSample();
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 2) = {0, 0, 0, effect, parameter};
  At(module, 2, 1) = Effect(EXTENDED, 0xE1);
  At(module, 4) = {E5, 1, 0, effect, parameter};
  At(module, 4, 1) = Effect(EXTENDED, 0xE1);
  return module;
}

// K08 at speed 6 never comes in a pass of 6 ticks, however long the delay;
// K02 releases on tick 2 of the first pass (no volume envelope: silence).
xm::Module PatternDelayKeyOff() {
  xm::Module module = Song(6);
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 1) = Effect(KEY_OFF_EFFECT, 0x08);
  At(module, 1, 1) = Effect(EXTENDED, 0xE1);
  At(module, 3) = Effect(KEY_OFF_EFFECT, 0x02);
  At(module, 3, 1) = Effect(EXTENDED, 0xE1);
  return module;
}

// EC0 cuts on the row tick.
xm::Module NoteCutZero() {
  xm::Module module = Song(4);
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 2) = Effect(EXTENDED, 0xC0);
  return module;
}

// E90 without a note plays the last note again from its start on the row
// tick (the low half of the two-part sample), at the note's own period after
// a slide; beside a note and volume column F0 it starts that note, no
// portamento.
xm::Module RetriggerOnRowTick() {
  xm::Module module = Song(10);
  SampleOf(module) = TwoPartSample();
  At(module, 0) = {C5, 1, 0, PORTAMENTO_UP, 0x08};
  At(module, 2) = {0, 0, 0, EXTENDED, 0x90};
  At(module, 4) = {0, 1, 0x20, EXTENDED, 0x90};
  At(module, 6) = {G5, 0, 0xF0, EXTENDED, 0x90};
  At(module, 8) = {0, 0, 0, EXTENDED, 0x90};
  return module;
}

// R73 halves the volume at each third step of its counter, which counts on
// across rows and from the row tick where the volume column is empty; beside
// a set volume 0x40 the volume is set again after each retrigger.
xm::Module MultiRetrigCounter() {
  xm::Module module = Song(8);
  SampleOf(module) = TwoPartSample();
  At(module, 0) = {C5, 1, 0, MULTI_RETRIG, 0x73};
  At(module, 1) = Effect(MULTI_RETRIG, 0x00);
  At(module, 2) = {C5, 1, 0, 0, 0};
  At(module, 3) = {0, 0, 0x40, MULTI_RETRIG, 0x72};
  At(module, 4) = {0, 0, 0, MULTI_RETRIG, 0xA0};  // y kept: +2 every other step
  At(module, 5) = Effect(MULTI_RETRIG, 0x0);
  return module;
}

// R62: FT2's change 6 takes v/2 + v/8 + v/16 (11/16 of the volume, each part
// rounded down): 64, 44, 29, 18, 12, 7, 3 ...
xm::Module MultiRetrigChangeSix() {
  xm::Module module = Song(4);
  SampleOf(module) = TwoPartSample();
  At(module, 0) = {C5, 1, 0, MULTI_RETRIG, 0x62};
  for (int row = 1; row < 4; ++row) At(module, row) = Effect(MULTI_RETRIG, 0);
  return module;
}

// --- Instruments and note delays ---

// Instrument 2 plays its sine an octave up. Its lone byte on row 2 brings
// back instrument 1's volume (48) and the note on row 4 plays instrument 2.
xm::Module InstrumentByteSelects() {
  xm::Module module = Song(8);
  SampleOf(module).volume = 48;
  xm::Sample up = SineSample();
  up.relativeNote = 12;
  up.volume = 16;
  module.instruments.push_back(xm::SingleSampleInstrument(up));
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 1) = {0, 0, 0x20, 0, 0};  // volume 16
  At(module, 2) = {0, 2, 0, 0, 0};     // instrument 1's sample volume back: 48
  At(module, 4) = {E5, 0, 0, 0, 0};    // instrument 2, an octave up, at volume 48
  At(module, 6) = {C5, 1, 0, 0, 0};
  return module;
}

// Before tick 3 of a note delay the old note plays on and the cell's volume
// column slides it; on tick 3 E-5 starts with its sample's volume.
xm::Module NoteDelayOldNotePlaysOn() {
  xm::Module module = Song(6);
  InstrumentOf(module).volumeEnvelope = {{0, 64}, {8, 32}, {40, 32}};
  InstrumentOf(module).volumeType = ENVELOPE_ON;
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 2) = {E5, 1, 0x68, EXTENDED, 0xD3};
  At(module, 4) = {G5, 0, 0x84, EXTENDED, 0xD2};  // the fine slide is never taken
  return module;
}

// A delay without a note byte plays the last note again at tick 5 with the
// selected instrument 2 (an octave up, volume 16, panned right).
xm::Module NoteDelayInstrumentOnly() {
  xm::Module module = Song(6);
  xm::Sample up = SineSample();
  up.relativeNote = 12;
  up.volume = 16;
  up.panning = 255;
  module.instruments.push_back(xm::SingleSampleInstrument(up));
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 2) = {0, 2, 0, EXTENDED, 0xD5};
  return module;
}

// Volume column vibrato beside a note delay: the old note vibrates before
// tick 3, the new one starts its vibrato over from tick 4; A8 beside the
// delay is never taken.
xm::Module NoteDelayVibratoColumn() {
  xm::Module module = Song(6);
  At(module, 0) = {C5, 1, 0xA6, 0, 0};
  At(module, 1) = {0, 0, 0xB8, 0, 0};
  At(module, 2) = {E5, 0, 0xB8, EXTENDED, 0xD3};
  At(module, 3) = {0, 0, 0xA2, EXTENDED, 0xD2};
  At(module, 4) = {0, 0, 0xB8, 0, 0};
  return module;
}

// A set panning beside a delayed key-off is stored, not heard, until the
// note on row 4 starts; beside an instrument byte (row 2) it is heard at once.
xm::Module DelayedKeyOffPanning() {
  xm::Module module = Song(6);
  SampleOf(module).panning = 128;
  InstrumentOf(module).volumeEnvelope = {{0, 64}, {100, 64}};
  InstrumentOf(module).volumeType = ENVELOPE_ON | ENVELOPE_SUSTAIN;
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 1) = {KEY_OFF, 0, 0xC0, EXTENDED, 0xD2};  // stored: still at the centre
  At(module, 2) = {KEY_OFF, 1, 0xC0, EXTENDED, 0xD2};  // heard at once: hard left
  At(module, 3) = {KEY_OFF, 0, 0xCF, EXTENDED, 0xD1};  // stored: still left
  At(module, 4) = {C5, 0, 0, 0, 0};                    // the note takes it: right
  return module;
}

// --- Key-off and envelopes ---

xm::Module KeyOffWithoutEnvelope() {
  xm::Module module = Song(14);
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 2) = {KEY_OFF, 1, 0, 0, 0};       // the instrument byte brings it back
  At(module, 4) = {KEY_OFF, 0, 0, 0, 0};       // silent
  At(module, 5) = {0, 0, 0x30, 0, 0};          // a set volume brings it back at 32
  At(module, 7) = {KEY_OFF, 0, 0, 0, 0};
  At(module, 8) = Effect(SET_VOLUME, 0x20);    // so does C
  At(module, 10) = {KEY_OFF, 0, 0x40, 0, 0};   // and a set volume in the key-off's cell
  At(module, 12) = {C5, 1, 0, 0, 0};
  return module;
}

xm::Module KeyOffEffectWithNote() {
  xm::Module module = Song(12);
  InstrumentOf(module).volumeEnvelope = {{0, 64}, {48, 0}};
  InstrumentOf(module).volumeType = ENVELOPE_ON | ENVELOPE_SUSTAIN;
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 2) = {G5, 0, 0, KEY_OFF_EFFECT, 0};
  At(module, 6) = {C5, 1, 0, 0, 0};
  At(module, 8) = {E5, 1, 0, KEY_OFF_EFFECT, 0};
  return module;
}

// Instrument 1 sustains at its first point; instrument 2 at its second.
xm::Module EnvelopePositionOnSustain() {
  xm::Module module = Song(10);
  InstrumentOf(module).volumeEnvelope = {{0, 64}, {16, 0}};
  InstrumentOf(module).volumeType = ENVELOPE_ON | ENVELOPE_SUSTAIN;
  xm::Instrument second = xm::SingleSampleInstrument(SineSample());
  second.volumeEnvelope = {{0, 0}, {8, 48}, {24, 0}};
  second.volumeType = ENVELOPE_ON | ENVELOPE_SUSTAIN;
  second.volumeSustain = 1;
  module.instruments.push_back(second);
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 2) = Effect(ENVELOPE_POSITION, 0);
  At(module, 5) = {C5, 2, 0, 0, 0};
  At(module, 7) = Effect(ENVELOPE_POSITION, 8);
  return module;
}

xm::Module VolumeEnvelopePointAbove64() {
  xm::Module module = Song(6);
  InstrumentOf(module).volumeEnvelope = {{0, 32}, {6, 100}, {12, 100}, {18, 16}};
  InstrumentOf(module).volumeType = ENVELOPE_ON;
  At(module, 0) = {C5, 1, 0, 0, 0};
  return module;
}

xm::Module PanningEnvelopePointAbove64() {
  xm::Module module = Song(6);
  SampleOf(module).panning = 128;  // the envelope moves only a panning away from the sides
  InstrumentOf(module).panningEnvelope = {{0, 32}, {6, 100}, {18, 0}};
  InstrumentOf(module).panningType = ENVELOPE_ON;
  At(module, 0) = {C5, 1, 0, 0, 0};
  return module;
}

// Both L land in segments that rise to 64 or fall from it: 32 in either.
xm::Module EnvelopePositionLargeValues() {
  xm::Module module = Song(6);
  InstrumentOf(module).volumeEnvelope = {{0, 0}, {8, 1000}, {16, 65535}, {24, 0}};
  InstrumentOf(module).volumeType = ENVELOPE_ON;
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 2) = Effect(ENVELOPE_POSITION, 4);
  At(module, 3) = Effect(ENVELOPE_POSITION, 20);
  return module;
}

// L12 into the level stretch from tick 8 to 16: the fall from point 2 starts
// four ticks later, on time.
xm::Module EnvelopePositionBeforePoint() {
  xm::Module module = Song(6);
  InstrumentOf(module).volumeEnvelope = {{0, 0}, {8, 64}, {16, 64}, {24, 0}};
  InstrumentOf(module).volumeType = ENVELOPE_ON;
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 3) = Effect(ENVELOPE_POSITION, 12);
  return module;
}

xm::Module EnvelopeLoopStartBeyondPoints() {
  xm::Module module = Song(6);
  xm::Instrument& instrument = InstrumentOf(module);
  instrument.volumeEnvelope = {{0, 64}, {8, 16}, {16, 48}};
  instrument.volumeType = ENVELOPE_ON | ENVELOPE_LOOP;
  instrument.volumeLoopStart = 5;
  instrument.volumeLoopEnd = 2;
  At(module, 0) = {C5, 1, 0, 0, 0};
  return module;
}

// --- Effects ---

xm::Module ArpeggioFromRowEnd() {
  xm::Module module = Song(6);
  for (int row = 0; row < 6; ++row) At(module, row) = Effect(ARPEGGIO, 0x47);
  At(module, 0).note = C5;
  At(module, 0).instrument = 1;
  At(module, 3, 1) = Effect(SET_SPEED, 5);
  return module;
}

xm::Module ArpeggioAtHighSpeed() {
  xm::Module module = Song(2, 18);
  At(module, 0) = {C5, 1, 0, ARPEGGIO, 0x47};
  At(module, 1) = Effect(ARPEGGIO, 0x47);
  return module;
}

xm::Module FinetuneCommand() {
  xm::Module module = Song(8);
  At(module, 0) = {C5, 1, 0, EXTENDED, 0x5F};  // finetune +112 for this note
  At(module, 2) = {C5, 1, 0, 0, 0};            // the sample's finetune again
  At(module, 4) = {C5, 1, 0, EXTENDED, 0x50};  // finetune -128
  At(module, 6) = {C5, 1, 0, 0, 0};
  return module;
}

xm::Module FinetuneCommandAmiga() {
  xm::Module module = Song(6);
  module.flags = AMIGA_PERIODS;
  // Octave arpeggios: FT2's Amiga periods of other notes depart from the
  // rounded formula by a unit here and there, which this module is not about.
  At(module, 0) = {C5, 1, 0, EXTENDED, 0x5C};  // finetune +64: a quarter tone up
  At(module, 1) = Effect(ARPEGGIO, 0xC0);
  At(module, 3) = {C5, 1, 0, 0, 0};
  At(module, 4) = Effect(ARPEGGIO, 0xC0);
  return module;
}

xm::Module FineVolumeSlideMemories() {
  xm::Module module = Song(8);
  At(module, 0) = {C5, 1, 0, SET_VOLUME, 0x20};
  const uint8_t slides[] = {0xA4, 0xB2, 0xA0, 0xB0, 0xA0, 0xB0};  // 36, 34, 38, 36, 40, 38
  for (int i = 0; i < 6; ++i) At(module, 1 + i) = Effect(EXTENDED, slides[i]);
  return module;
}

xm::Module GlobalVolumeAllChannels() {
  xm::Module module = Song(10);
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 2, 1) = Effect(GLOBAL_VOLUME, 0x20);
  At(module, 4, 1) = Effect(GLOBAL_VOLUME_SLIDE, 0x02);  // down 2 a tick
  At(module, 5, 1) = Effect(GLOBAL_VOLUME_SLIDE, 0);
  At(module, 6, 1) = Effect(GLOBAL_VOLUME_SLIDE, 0x30);  // up 3 a tick
  At(module, 7, 1) = Effect(GLOBAL_VOLUME_SLIDE, 0);
  return module;
}

xm::Module Tremor() {
  xm::Module module = Song(9);
  At(module, 0) = {C5, 1, 0, TREMOR, 0x21};  // on 3 ticks, off 2
  At(module, 1) = Effect(TREMOR, 0);
  At(module, 2) = Effect(TREMOR, 0);
  At(module, 3) = {E5, 0, 0, TREMOR, 0};      // a note without instrument keeps the phase
  At(module, 4) = {0, 0, 0x40, TREMOR, 0};    // a set volume does not unmute
  At(module, 5) = Effect(TREMOR, 0x12);
  At(module, 6) = {C5, 1, 0, TREMOR, 0x21};   // the instrument restarts it
  At(module, 7) = Effect(TREMOR, 0);
  return module;
}

// --- Pitch ---

// 1xx and 2xx keep a memory each: 100 slides up by 4, 200 down by 8.
xm::Module PortamentoSeparateMemories() {
  xm::Module module = Song(6);
  At(module, 0) = {C5, 1, 0, PORTAMENTO_UP, 0x04};
  At(module, 1) = Effect(PORTAMENTO_DOWN, 0x08);
  At(module, 2) = Effect(PORTAMENTO_UP, 0);
  At(module, 3) = Effect(PORTAMENTO_DOWN, 0);
  At(module, 4) = Effect(PORTAMENTO_UP, 0);
  return module;
}

// 1FF runs the period down to 1, where it stays: the highest pitch the
// linear table plays, about 30 times C-5's.
xm::Module PortamentoUpStopsAtOne() {
  xm::Module module = Song(4);
  At(module, 0) = {C5, 1, 0, PORTAMENTO_UP, 0xFF};
  At(module, 1) = Effect(PORTAMENTO_UP, 0xFF);
  At(module, 2) = Effect(PORTAMENTO_UP, 0xFF);
  return module;
}

// FT2's own Amiga table: E-5 is period 678 and G-5 570, and finetune 8
// (an odd entry, the mean of its neighbours) sits between two steps.
xm::Module AmigaTable() {
  xm::Module module = Song(8);
  module.flags = AMIGA_PERIODS;
  At(module, 0) = {E5, 1, 0, 0, 0};
  At(module, 2) = {G5, 1, 0, 0, 0};
  At(module, 4) = {C5, 1, 0, EXTENDED, 0x58};  // finetune 0
  At(module, 6) = {F5, 1, 0, 0, 0};
  return module;
}

xm::Module AmigaTableOddEntries() {
  xm::Module module = Song(8);
  module.flags = AMIGA_PERIODS;
  SampleOf(module).finetune = 8;  // every note on an odd entry
  At(module, 0) = {E5, 1, 0, 0, 0};
  At(module, 2) = {G5, 1, 0, 0, 0};
  At(module, 4) = {D5, 1, 0, 0, 0};
  At(module, 6) = {A5, 1, 0, 0, 0};
  return module;
}

// E1F moves the period 60 above C-5, near C#-5 (64 above): the arpeggio's
// notes are rounded to C#-5 and go up from there, phase 0 plays the slid
// period.
xm::Module ArpeggioAfterSlide() {
  xm::Module module = Song(6);
  At(module, 0) = {C5, 1, 0, EXTENDED, 0x1F};
  for (int row = 1; row < 5; ++row) At(module, row) = Effect(ARPEGGIO, 0x47);
  At(module, 3) = {0, 0, 0, EXTENDED, 0x17};  // E17 on: now nearer C-5 again
  At(module, 4) = Effect(ARPEGGIO, 0x03);
  return module;
}

// The slide down to G-5 reaches it and turns its direction up; after 2xx
// has moved the period below G-5 (a lower pitch), 300 jumps back to G-5 at
// once instead of sliding.
xm::Module TonePortamentoDirection() {
  xm::Module module = Song(8);
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 1) = {G5, 0, 0, TONE_PORTAMENTO, 0x40};
  At(module, 3) = Effect(PORTAMENTO_DOWN, 0x10);
  At(module, 4) = Effect(TONE_PORTAMENTO, 0x01);
  At(module, 5) = Effect(TONE_PORTAMENTO, 0);
  return module;
}

// With E31 a slow tone portamento from C-5 to G-5 is heard in semitones.
xm::Module Glissando() {
  xm::Module module = Song(10);
  At(module, 0) = {C5, 1, 0, EXTENDED, 0x31};
  At(module, 1) = {G5, 0, 0, TONE_PORTAMENTO, 0x06};
  for (int row = 2; row < 8; ++row) At(module, row) = Effect(TONE_PORTAMENTO, 0);
  At(module, 5) = {0, 0, 0, EXTENDED, 0x30};  // off again: the slide itself is heard
  return module;
}

// Real notes beyond the table: instrument 2 transposes by +40, so its B-5
// (real note 124) starts nothing and C-5 plays on; instrument 3 by -61, so its
// C-5 is real note 0, which starts the sample on the period playing.
xm::Module NotesOutOfRange() {
  xm::Module module = Song(8);
  xm::Sample up = SineSample();
  up.relativeNote = 40;
  module.instruments.push_back(xm::SingleSampleInstrument(up));
  xm::Sample down = SineSample();
  down.relativeNote = -61;
  down.volume = 32;
  module.instruments.push_back(xm::SingleSampleInstrument(down));
  At(module, 0) = {C5, 1, 0x30, 0, 0};
  At(module, 2) = {C5 + 23, 2, 0, 0, 0};
  At(module, 4) = {E5, 1, 0, 0, 0};
  At(module, 6) = {C5, 3, 0, 0, 0};
  return module;
}

// Auto-vibrato (sine, depth 8, rate 16) growing over a sweep of 12 ticks;
// the release at row 3, while it still grows, leaves the growth step alone
// as the depth from then on.
xm::Module AutoVibratoSweep() {
  xm::Module module = Song(6);
  xm::Instrument& instrument = InstrumentOf(module);
  instrument.vibratoType = 0;
  instrument.vibratoDepth = 8;
  instrument.vibratoRate = 16;
  instrument.vibratoSweep = 24;
  instrument.volumeEnvelope = {{0, 64}, {100, 64}};
  instrument.volumeType = ENVELOPE_ON | ENVELOPE_SUSTAIN;
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 3) = {KEY_OFF, 0, 0, 0, 0};
  return module;
}

// Auto-vibrato square and ramps at full depth at once (no sweep).
xm::Module AutoVibratoWaveforms() {
  xm::Module module = Song(6);
  module.instruments.clear();
  for (uint8_t type = 1; type <= 3; ++type) {
    xm::Instrument instrument = xm::SingleSampleInstrument(SineSample());
    instrument.vibratoType = type;
    instrument.vibratoDepth = 15;
    instrument.vibratoRate = 32;
    module.instruments.push_back(instrument);
    At(module, 2 * (type - 1)) = {C5, type, 0, 0, 0};
  }
  return module;
}

// --- Loader ---

xm::Module PatternHeaderLonger() {
  xm::Module module = Song(8);
  module.patterns[0].headerLengthField = 13;
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 2) = {E5, 0, 0, 0, 0};
  At(module, 4) = {G5, 0, 0, 0, 0};
  At(module, 6) = {C6, 0, 0, 0, 0};
  return module;
}

// Pattern 0's data is cut short by the last note's cell (G-5 on row 6 is
// lost, C-5 plays on) and pattern 1's is padded by bytes no cell reads; the
// instrument behind them still loads.
xm::Module PatternDataSize() {
  xm::Module module = Song(8);
  module.patterns.resize(2);
  module.patterns[1].rows = 4;
  module.orders = {0, 1};
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 6) = {G5, 1, 0, 0, 0};
  module.patterns[0].dataCut = 6;  // G-5's cell (3 bytes) and the three empty ones after it
  xm::At(module.patterns[1], module.channels, 1, 0) = {E5, 1, 0, 0, 0};
  module.patterns[1].extraData = {0x98, 0x50, 0x0F, 0x01, 0x80};
  return module;
}

// --- Tone portamento and sample offset ---

xm::Module VolumeColumnPortamento() {
  xm::Module module = Song(8);
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 2) = {G5, 0, 0xF1, 0, 0};  // a semitone a tick toward G-5
  At(module, 4) = {0, 0, 0xF0, 0, 0};   // on toward G-5 at the same speed
  At(module, 6) = {C5, 0, 0xF2, 0, 0};  // two semitones a tick back down
  return module;
}

// Both steps run at the volume column's speed: two semitones a tick, short
// of C-6 at the row's end.
xm::Module VolumeColumnPortamentoWithEffect() {
  xm::Module module = Song(5);
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 2) = {C6, 0, 0xF1, TONE_PORTAMENTO, 0xFF};
  return module;
}

xm::Module PortamentoTargetNeedsNote() {
  xm::Module module = Song(10);
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 1) = Effect(PORTAMENTO_UP, 0x02);
  At(module, 2) = Effect(TONE_PORTAMENTO, 0x04);    // no target yet: stays
  At(module, 4) = {G5, 0, 0, TONE_PORTAMENTO, 0x10};
  At(module, 5) = Effect(TONE_PORTAMENTO, 0);
  At(module, 6) = {A5, 1, 0, 0, 0};
  At(module, 7) = Effect(TONE_PORTAMENTO, 0);       // back down toward G-5
  At(module, 8) = Effect(TONE_PORTAMENTO, 0);
  return module;
}

xm::Module SampleOffsetNeedsNote() {
  xm::Module module = Song(10);
  SampleOf(module) = TwoPartSample();
  At(module, 0) = Effect(SAMPLE_OFFSET, 0x08);
  At(module, 1) = {C5, 1, 0, 0, 0};
  At(module, 4) = {C5, 1, 0, 0, 0};
  At(module, 6) = Effect(SAMPLE_OFFSET, 0x04);
  At(module, 7) = {C5, 1, 0, 0, 0};
  return module;
}

xm::Module SampleOffsetBesideVolumePortamento() {
  xm::Module module = Song(12);
  SampleOf(module) = TwoPartSample();
  At(module, 0) = {C5, 1, 0, SAMPLE_OFFSET, 0x04};
  At(module, 4) = {E5, 0, 0xF2, SAMPLE_OFFSET, 0x08};
  At(module, 8) = {C5, 1, 0, SAMPLE_OFFSET, 0};
  return module;
}

xm::Module SampleOffsetBeyondLoopEnd() {
  xm::Module module = Song(10);
  SampleOf(module) = SineSample(16);  // 512 values: offset 2 is the loop end
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 2) = {E5, 1, 0, SAMPLE_OFFSET, 0x02};
  At(module, 4) = {G5, 0, 0, TONE_PORTAMENTO, 0x10};
  At(module, 6) = {C5, 1, 0, 0, 0};
  At(module, 8) = Effect(SAMPLE_OFFSET, 0x02);
  return module;
}

xm::Module VolumeColumnSlidesSkipRowTick() {
  xm::Module module = Song(7);
  At(module, 0) = {C5, 1, 0x50, 0, 0};
  const uint8_t slides[] = {0x62, 0x62, 0x62, 0x72, 0x72, 0x72};
  for (int i = 0; i < 6; ++i) At(module, 1 + i) = {0, 0, slides[i], 0, 0};
  return module;
}

// The panning envelope swings from the centre and holds on its sustain
// point for good: the release at row 2 does not move it on.
xm::Module PanningEnvelopeSustain() {
  xm::Module module = Song(6);
  SampleOf(module).panning = 128;
  InstrumentOf(module).panningEnvelope = {{0, 32}, {6, 56}, {12, 8}};
  InstrumentOf(module).panningType = ENVELOPE_ON | ENVELOPE_SUSTAIN;
  InstrumentOf(module).panningSustain = 1;
  InstrumentOf(module).volumeEnvelope = {{0, 64}, {200, 64}};
  InstrumentOf(module).volumeType = ENVELOPE_ON | ENVELOPE_SUSTAIN;
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 2) = {KEY_OFF, 0, 0, 0, 0};
  return module;
}

// L also places the panning envelope, as the volume envelope has its
// sustain bit: L08 lands half-way down its fall from 56 to 8.
xm::Module EnvelopePositionPanning() {
  xm::Module module = Song(6);
  SampleOf(module).panning = 128;
  InstrumentOf(module).panningEnvelope = {{0, 32}, {4, 56}, {12, 8}, {40, 8}};
  InstrumentOf(module).panningType = ENVELOPE_ON;
  InstrumentOf(module).volumeEnvelope = {{0, 64}, {20, 64}, {40, 32}};
  InstrumentOf(module).volumeType = ENVELOPE_ON | ENVELOPE_SUSTAIN;
  InstrumentOf(module).volumeSustain = 1;
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 3) = Effect(ENVELOPE_POSITION, 8);
  return module;
}

// Volume column Dy and Ey slide the panning on the ticks after the row tick,
// within 0..255; D0 sets 0.
xm::Module VolumeColumnPanningSlides() {
  xm::Module module = Song(8);
  SampleOf(module).panning = 128;
  At(module, 0) = {C5, 1, 0xC8, 0, 0};
  At(module, 1) = {0, 0, 0xEF, 0, 0};
  At(module, 2) = {0, 0, 0xEF, 0, 0};
  At(module, 3) = {0, 0, 0xD8, 0, 0};
  At(module, 4) = {0, 0, 0xC2, 0, 0};
  At(module, 5) = {0, 0, 0xD4, 0, 0};
  At(module, 6) = {0, 0, 0xC8, 0, 0};
  At(module, 7) = {0, 0, 0xD0, 0, 0};
  return module;
}

// --- Vibrato, tremolo and levels ---

// Vibrato speed 4, depth 4 for six rows in the waveform E4x chooses.
template <uint8_t waveform, uint16_t flags>
xm::Module VibratoWaveform() {
  xm::Module module = Song(8);
  module.flags = flags;
  At(module, 0) = {C5, 1, 0, EXTENDED, uint8_t(0x40 | waveform)};
  At(module, 1) = Effect(VIBRATO, 0x44);
  for (int row = 2; row < 7; ++row) At(module, row) = Effect(VIBRATO, 0);
  return module;
}

// With E44 a new note keeps the vibrato's position: the vibrato goes on
// where row 1 left it; after E40 the next note starts it over.
xm::Module VibratoControlKeepsPosition() {
  xm::Module module = Song(7);
  At(module, 0) = {C5, 1, 0, EXTENDED, 0x44};
  At(module, 1) = Effect(VIBRATO, 0x48);
  At(module, 2) = {E5, 0, 0, VIBRATO, 0};
  At(module, 3) = Effect(EXTENDED, 0x40);
  At(module, 4) = {G5, 0, 0, VIBRATO, 0};
  At(module, 5) = Effect(VIBRATO, 0);
  return module;
}

xm::Module VibratoVolumeColumnDepth() {
  xm::Module module = Song(6);
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 1) = Effect(VIBRATO, 0x44);
  for (int row = 2; row < 5; ++row) At(module, row) = {0, 0, 0xB0, 0, 0};
  return module;
}

xm::Module VibratoRowTick() {
  xm::Module module = Song(9, 8);
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 1) = Effect(VIBRATO, 0x34);
  At(module, 2) = Effect(VIBRATO, 0);
  At(module, 3) = {0, 1, 0, VIBRATO, 0};   // an instrument byte keeps the position
  At(module, 4) = Effect(VIBRATO, 0);
  At(module, 5) = {E5, 0, 0, VIBRATO, 0};  // a note resets it
  At(module, 6) = Effect(VIBRATO, 0);
  return module;
}

// Volume 36 and depth 4 keep the tremolo within 21 to 51.
xm::Module TremoloSteps() {
  xm::Module module = Song(9);
  At(module, 0) = {C5, 1, 0x34, 0, 0};
  At(module, 1) = Effect(TREMOLO, 0x44);
  for (int row = 2; row < 5; ++row) At(module, row) = Effect(TREMOLO, 0);
  At(module, 6) = Effect(TREMOLO, 0);  // row 5 between: back at the base volume
  return module;
}

// The ramp tremolo (E71) runs the vibrato's half: a vibrato of depth 0 has
// moved the vibrato position into its second half, which inverts the ramp.
xm::Module TremoloRampFollowsVibrato() {
  xm::Module module = Song(8);
  At(module, 0) = {C5, 1, 0x30, VIBRATO, 0x80};  // speed 8, depth 0: position 40 after the row
  At(module, 1) = Effect(EXTENDED, 0x71);
  At(module, 2) = Effect(TREMOLO, 0x48);
  for (int row = 3; row < 7; ++row) At(module, row) = Effect(TREMOLO, 0);
  return module;
}

// With E74 a note with its instrument keeps the tremolo's position: the
// tremolo goes on where row 1 left it; after E70 the next such note starts
// it over. The sample's volume of 32 leaves room either way.
xm::Module TremoloControlKeepsPosition() {
  xm::Module module = Song(7);
  SampleOf(module).volume = 32;
  At(module, 0) = {C5, 1, 0, EXTENDED, 0x74};
  At(module, 1) = Effect(TREMOLO, 0x48);
  At(module, 2) = {C5, 1, 0, TREMOLO, 0};
  At(module, 3) = Effect(EXTENDED, 0x70);
  At(module, 4) = {C5, 1, 0, TREMOLO, 0};
  At(module, 5) = Effect(TREMOLO, 0);
  return module;
}

xm::Module TremoloClamp() {
  xm::Module module = Song(6);
  At(module, 0) = {C5, 1, 0x4C, 0, 0};  // volume 60: 29 to 91, heard up to 64
  At(module, 1) = Effect(TREMOLO, 0x48);
  for (int row = 2; row < 5; ++row) At(module, row) = Effect(TREMOLO, 0);
  return module;
}

xm::Module PanningLaw() {
  xm::Module module = Song(7, 3);
  const uint8_t pannings[] = {0x00, 0x40, 0x80, 0xC0, 0xFF, 0x20, 0xE0};
  for (int row = 0; row < 7; ++row) At(module, row) = Effect(SET_PANNING, pannings[row]);
  At(module, 0).note = C5;
  At(module, 0).instrument = 1;
  return module;
}

// E8y sets the panning to y x 16, from hard left past the centre (E88) to
// E8F's 240.
xm::Module CoarsePanning() {
  xm::Module module = Song(6, 3);
  const uint8_t pannings[] = {0x80, 0x84, 0x88, 0x8C, 0x8F, 0x82};
  for (int row = 0; row < 6; ++row) At(module, row) = Effect(EXTENDED, pannings[row]);
  At(module, 0).note = C5;
  At(module, 0).instrument = 1;
  return module;
}

xm::Module LowVolumes() {
  xm::Module module = Song(10, 3);
  SampleOf(module).panning = 128;
  const uint8_t volumes[] = {0x11, 0x12, 0x13, 0x14, 0x18, 0x11, 0x12, 0x14, 0x18, 0x10};
  for (int row = 0; row < 10; ++row) At(module, row) = {0, 0, volumes[row], 0, 0};
  At(module, 0).note = C5;
  At(module, 0).instrument = 1;
  At(module, 5).effect = SET_PANNING;  // parameter 0: full left from here
  return module;
}

xm::Module LinearFinetuneSteps() {
  const int8_t finetunes[] = {21, 5, -3, 127, -128, 8};
  xm::Module module = Song(12, 3);
  module.instruments.clear();
  for (int i = 0; i < 6; ++i) {
    xm::Sample sample = SineSample();
    sample.finetune = finetunes[i];
    module.instruments.push_back(xm::SingleSampleInstrument(sample));
    At(module, 2 * i) = {C5, uint8_t(i + 1), 0, 0, 0};
  }
  return module;
}

constexpr Fixture FIXTURES[] = {
    {"note-delay-zero", "ED0 plays the cell as a plain row: note and instrument start on the row tick", NoteDelayZero},
    {"note-delay-instrument-defaults",
     "a delayed note takes the sample's volume and panning only when its cell names an instrument",
     NoteDelayInstrumentDefaults},
    {"note-delay-envelope", "after a delayed start the volume envelope reaches the voice on every tick",
     NoteDelayEnvelope},
    {"note-delay-key-off", "a delayed key-off does not start the sample again", NoteDelayKeyOff},
    {"pattern-delay-note-cut", "with EE1 EC3 cuts on tick 3 of each pass", PatternDelayCounts<EXTENDED, 0xC3>},
    {"pattern-delay-retrigger", "with EE1 E94 retriggers on ticks 4 of each pass and on each pass's tick 0",
     PatternDelayCounts<EXTENDED, 0x94>},
    {"pattern-delay-note-delay", "with EE1 ED3 starts the note on tick 3 of each pass",
     PatternDelayCounts<EXTENDED, 0xD3>},
    {"pattern-delay-key-off", "with EE1 K08 at speed 6 never releases; K02 releases on the first pass's tick 2",
     PatternDelayKeyOff},
    {"note-cut-zero", "EC0 cuts on the row tick", NoteCutZero},
    {"retrigger-on-row-tick", "E90 plays the last note again on the row tick; beside a note and F0 it starts it",
     RetriggerOnRowTick},
    {"multi-retrig-counter", "R counts its steps across rows, from the row tick where the volume column is empty",
     MultiRetrigCounter},
    {"multi-retrig-change-six", "R6y takes the volume to v/2 + v/8 + v/16", MultiRetrigChangeSix},
    {"instrument-byte-selects", "an instrument byte selects the instrument the next note plays",
     InstrumentByteSelects},
    {"note-delay-old-note-plays-on", "before tick y the old note plays on, slid by the delayed cell's volume column",
     NoteDelayOldNotePlaysOn},
    {"note-delay-instrument-only", "a delay without a note plays the last note with the selected instrument",
     NoteDelayInstrumentOnly},
    {"note-delay-vibrato-column", "volume column vibrato beside a delay restarts with the delayed note; Ax is ignored",
     NoteDelayVibratoColumn},
    {"delayed-key-off-panning", "a set panning beside a delayed key-off waits for a note or an instrument byte",
     DelayedKeyOffPanning},
    {"key-off-without-envelope",
     "a key-off without volume envelope silences; an instrument, set volume or C then brings the sound back",
     KeyOffWithoutEnvelope},
    {"key-off-effect-with-note", "K00 beside a note ignores the note: the old pitch goes on, released",
     KeyOffEffectWithNote},
    {"envelope-position-on-sustain", "L onto the sustain point holds the envelope there while the key is down",
     EnvelopePositionOnSustain},
    {"envelope-point-above-64", "a volume envelope point above 64 counts as 64", VolumeEnvelopePointAbove64},
    {"panning-envelope-point-above-64", "a panning envelope point above 64 counts as 64 (full right)",
     PanningEnvelopePointAbove64},
    {"envelope-position-large-values", "L between envelope points above 64 reads them as 64",
     EnvelopePositionLargeValues},
    {"envelope-position-before-point", "after L the envelope leaves the next point on the tick it reaches it",
     EnvelopePositionBeforePoint},
    {"envelope-loop-start-beyond-points", "a loop start beyond the envelope's points takes no loop",
     EnvelopeLoopStartBeyondPoints},
    {"arpeggio-from-row-end", "the arpeggio counts from the row's end: at speed 6 ticks 1-5 play y, x, 0, y, x",
     ArpeggioFromRowEnd},
    {"arpeggio-at-high-speed", "at speed 18 the arpeggio plays y on tick 1, then none on ticks 2 and 3",
     ArpeggioAtHighSpeed},
    {"finetune-command", "E5y sets the finetune of the note it starts, (y - 8) x 16; later notes take the sample's",
     FinetuneCommand},
    {"finetune-command-amiga", "in Amiga mode E5y's finetune governs the note and its arpeggio",
     FinetuneCommandAmiga},
    {"fine-volume-slide-memories", "EA0 repeats the last EAy and EB0 the last EBy", FineVolumeSlideMemories},
    {"global-volume-all-channels", "G and H in another channel reach the sounding channel on the tick they run",
     GlobalVolumeAllChannels},
    {"tremor", "tremor counts on and off ticks across rows, not on row ticks; an instrument restarts it", Tremor},
    {"pattern-header-longer", "a pattern header longer than 9 bytes is skipped to its length", PatternHeaderLonger},
    {"pattern-data-size", "a pattern's cells come from its packed size's bytes; the next header follows them",
     PatternDataSize},
    {"volume-column-portamento", "a note with volume column Fy slides to its pitch instead of starting",
     VolumeColumnPortamento},
    {"volume-column-portamento-with-effect", "volume column Fy beside 3xx gives the speed; 3xx stores none",
     VolumeColumnPortamentoWithEffect},
    {"portamento-target-needs-note",
     "only a tone portamento with a note sets the target; without one the slide goes on to the old target",
     PortamentoTargetNeedsNote},
    {"sample-offset-needs-note", "9xx without a note only stores the offset; a later plain note starts at 0",
     SampleOffsetNeedsNote},
    {"sample-offset-beside-volume-portamento", "9xx beside volume column Fy does nothing, not even store its offset",
     SampleOffsetBesideVolumePortamento},
    {"sample-offset-beyond-loop-end",
     "a note started at an offset at or beyond the loop end plays silence; a later 3xx has nothing to slide",
     SampleOffsetBeyondLoopEnd},
    {"volume-column-slides-skip-row-tick", "volume column slides 6y and 7y act on the ticks after the row tick only",
     VolumeColumnSlidesSkipRowTick},
    {"vibrato-sine", "sine vibrato at FT2's depth, first lowering the pitch", VibratoWaveform<0, 1>},
    {"vibrato-sine-amiga", "sine vibrato at FT2's depth in Amiga mode", VibratoWaveform<0, AMIGA_PERIODS>},
    {"vibrato-ramp", "ramp vibrato (E41) at FT2's depth and sign", VibratoWaveform<1, 1>},
    {"vibrato-square", "square vibrato (E42) at FT2's depth and sign", VibratoWaveform<2, 1>},
    {"vibrato-volume-column-depth", "volume column B0 vibrates at the depth last set", VibratoVolumeColumnDepth},
    {"vibrato-row-tick", "vibrato takes no step on the row tick; a note resets its position, an instrument does not",
     VibratoRowTick},
    {"vibrato-control-keeps-position", "with E44 a new note keeps the vibrato's position; E40 starts it over",
     VibratoControlKeepsPosition},
    {"tremolo", "tremolo at FT2's depth, no step on the row tick, the volume back at its base after it",
     TremoloSteps},
    {"tremolo-clamp", "tremolo keeps the volume within 0 to 64", TremoloClamp},
    {"tremolo-control-keeps-position",
     "with E74 a note with its instrument keeps the tremolo's position; E70 starts it over",
     TremoloControlKeepsPosition},
    {"panning-law", "panning follows FT2's square-root law; full right leaks a sixteenth to the left", PanningLaw},
    {"coarse-panning", "E8y sets the panning to y x 16", CoarsePanning},
    {"low-volumes", "volumes of 0 to 8 are heard as FT2 plays them, at the centre and at the side", LowVolumes},
    {"linear-finetune-steps", "in linear mode a finetune counts in steps of 8, rounded down", LinearFinetuneSteps},
    {"portamento-separate-memories", "1xx and 2xx keep a memory each", PortamentoSeparateMemories},
    {"portamento-up-stops-at-one", "1xx stops at period 1, the highest pitch", PortamentoUpStopsAtOne},
    {"amiga-table", "Amiga periods from FT2's table: E-5 is 678, G-5 570", AmigaTable},
    {"amiga-table-odd-entries", "an odd Amiga table entry is the mean of its neighbours, rounded down",
     AmigaTableOddEntries},
    {"arpeggio-after-slide", "after a slide the arpeggio plays semitones above the nearest note", ArpeggioAfterSlide},
    {"tone-portamento-direction", "a tone portamento keeps the direction its target was set with",
     TonePortamentoDirection},
    {"glissando", "with E31 a tone portamento is heard in semitones", Glissando},
    {"notes-out-of-range", "a real note beyond the table starts nothing; real note 0 keeps the old period",
     NotesOutOfRange},
    {"auto-vibrato-sweep", "auto-vibrato grows over its sweep; a release during it leaves the growth step",
     AutoVibratoSweep},
    {"auto-vibrato-waveforms", "auto-vibrato square and ramps as FT2 plays them", AutoVibratoWaveforms},
    {"panning-envelope-sustain", "a panning envelope stays on its sustain point after the release",
     PanningEnvelopeSustain},
    {"envelope-position-panning", "L also places the panning envelope while the volume envelope has sustain",
     EnvelopePositionPanning},
    {"volume-column-panning-slides", "volume column Dy and Ey slide on the ticks after the row tick, within 0..255",
     VolumeColumnPanningSlides},
    {"tremolo-ramp-follows-vibrato", "the ramp tremolo inverts while the vibrato position is in its second half",
     TremoloRampFollowsVibrato},
};

}  // namespace

xm::Module Song(uint16_t rows, uint16_t speed) {
  xm::Module module;
  module.title = "ft2 behaviour";
  module.channels = 2;
  module.tempo = speed;
  module.bpm = 125;
  module.patterns.resize(1);
  module.patterns[0].rows = rows;
  module.instruments = {xm::SingleSampleInstrument(SineSample())};
  module.instruments[0].name = "sine";
  return module;
}

// Every channel at full volume, the square wave in step on all four.
xm::Module ClippingSong() {
  xm::Module module = Song(32);
  module.channels = 4;
  module.patterns[0].cells.clear();
  xm::Sample square;
  for (int k = 0; k < 64; ++k) square.values.push_back(k < 32 ? 32767 : -32768);
  square.is16Bit = true;
  square.loopType = 1;
  square.loopLength = 64;
  module.instruments = {xm::SingleSampleInstrument(square)};
  for (int channel = 0; channel < 4; ++channel) {
    xm::At(module.patterns[0], module.channels, 0, channel) = {C5, 1, 0, 0, 0};
  }
  return module;
}

xm::Cell& At(xm::Module& module, int row, int channel) {
  return xm::At(module.patterns[0], module.channels, row, channel);
}

std::span<const Fixture> Fixtures() { return FIXTURES; }

const Fixture* FindFixture(std::string_view name) {
  for (const Fixture& fixture : FIXTURES)
    if (name == fixture.name) return &fixture;
  return nullptr;
}

}  // namespace ft2
