#include "ft2_fixtures.h"

#include <cmath>
#include <numbers>

namespace ft2 {
namespace {

// Effect types as the XM format numbers them.
constexpr uint8_t ARPEGGIO = 0x0, PORTAMENTO_UP = 0x1, TONE_PORTAMENTO = 0x3, VIBRATO = 0x4,
                  TREMOLO = 0x7, SET_PANNING = 0x8, SAMPLE_OFFSET = 0x9, SET_VOLUME = 0xC,
                  EXTENDED = 0xE, SET_SPEED = 0xF, GLOBAL_VOLUME = 16, GLOBAL_VOLUME_SLIDE = 17,
                  KEY_OFF_EFFECT = 20, ENVELOPE_POSITION = 21, TREMOR = 29;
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
    {"tremolo", "tremolo at FT2's depth, no step on the row tick, the volume back at its base after it",
     TremoloSteps},
    {"tremolo-clamp", "tremolo keeps the volume within 0 to 64", TremoloClamp},
    {"panning-law", "panning follows FT2's square-root law; full right leaks a sixteenth to the left", PanningLaw},
    {"low-volumes", "volumes of 0 to 8 are heard as FT2 plays them, at the centre and at the side", LowVolumes},
    {"linear-finetune-steps", "in linear mode a finetune counts in steps of 8, rounded down", LinearFinetuneSteps},
};

}  // namespace

xm::Sample SineSample(int cycles, bool loop) {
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
