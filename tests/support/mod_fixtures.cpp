#include "mod_fixtures.h"

#include <cmath>
#include <numbers>

namespace modfix {
namespace {

// Cell (row, channel) of the first pattern.
mod::Cell& At(mod::Module& module, int row, int channel = 0) { return mod::At(module.patterns[0], 4, row, channel); }

constexpr uint8_t ARPEGGIO = 0x0, PORTAMENTO_UP = 0x1, PORTAMENTO_DOWN = 0x2, TONE_PORTAMENTO = 0x3,
                  VIBRATO = 0x4, TREMOLO = 0x7, SAMPLE_OFFSET = 0x9, BREAK = 0xD, EXTENDED = 0xE, SPEED = 0xF;

mod::Cell Effect(uint8_t effect, uint8_t parameter) { return {0, 0, effect, parameter}; }

mod::Sample Sine(uint8_t volume, uint8_t finetune) {
  mod::Sample sample;
  const int values = 64 * SINE_VALUES;
  for (int i = 0; i < values; ++i) {
    const double phase = (i % SINE_VALUES + 0.5) * 2 * std::numbers::pi / SINE_VALUES;
    sample.values.push_back(int8_t(std::lround(96 * std::sin(phase))));
  }
  sample.volume = volume;
  sample.finetune = finetune;
  sample.loopStartWords = 0;
  sample.loopLengthWords = values / 2;
  return sample;
}

// --- Arpeggio ---

mod::Module Arpeggio() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, ARPEGGIO, 0x47};
  At(module, 1) = Effect(ARPEGGIO, 0x47);
  return module;
}

mod::Module ArpeggioAfterSlide() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, PORTAMENTO_UP, 0x04};
  At(module, 1) = Effect(ARPEGGIO, 0x37);
  return module;
}

mod::Module ArpeggioPastB3() {
  mod::Module module = Song();
  At(module, 0) = {B3, 1, ARPEGGIO, 0x23};
  return module;
}

// --- Vibrato and tremolo ---

mod::Module VibratoRowTick() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, VIBRATO, 0x48};
  At(module, 1) = Effect(VIBRATO, 0x00);
  At(module, 2) = Effect(VIBRATO, 0x00);
  return module;
}

mod::Module TremoloRowTick() {
  mod::Module module = Song();
  At(module, 0) = {C2, 3, TREMOLO, 0x48};
  At(module, 1) = Effect(TREMOLO, 0x00);
  At(module, 2) = Effect(TREMOLO, 0x00);
  return module;
}

// The ramp's direction follows the vibrato's position, which stays at 0.
mod::Module TremoloRampBug() {
  mod::Module module = Song();
  At(module, 0) = {C2, 3, EXTENDED, 0x71};
  for (int row = 1; row <= 4; ++row) At(module, row) = Effect(TREMOLO, row == 1 ? 0x88 : 0x00);
  return module;
}

// --- Slides ---

mod::Module PortamentoLimits() {
  mod::Module module = Song();
  At(module, 0) = {C3, 1, PORTAMENTO_UP, 0x20};
  At(module, 1) = Effect(PORTAMENTO_DOWN, 0xFF);
  At(module, 2) = {A3s, 1, EXTENDED, 0x1F};
  At(module, 3) = {C1, 1, EXTENDED, 0x2F};
  return module;
}

mod::Module TonePortamentoTargetCleared() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, 0, 0};
  At(module, 1) = {E2, 0, TONE_PORTAMENTO, 0x40};
  At(module, 2) = Effect(PORTAMENTO_UP, 0x08);
  At(module, 3) = Effect(TONE_PORTAMENTO, 0x00);
  return module;
}

mod::Module TonePortamentoNegativeFinetune() {
  mod::Module module = Song();
  At(module, 0) = {C2, 2, 0, 0};
  At(module, 1) = {D2, 0, TONE_PORTAMENTO, 0x08};
  At(module, 2) = Effect(TONE_PORTAMENTO, 0x00);
  return module;
}

// An instrument number beside a tone portamento: sample 5's volume (48) at
// once, its loop at the end of the pass the voice plays, no restart.
mod::Module TonePortamentoInstrument() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, 0, 0};
  At(module, 1) = {E2, 5, TONE_PORTAMENTO, 0x08};
  At(module, 2) = Effect(TONE_PORTAMENTO, 0x00);
  return module;
}

// A glissando sends the slide's table notes. Row 2's instrument number
// brings finetune -1 for the slide to the target that finetune 0 gave
// (339), so reaching it sends 323, and the voice keeps that through the
// row's repeats while the cleared target sends nothing. Row ticks send the
// plain period.
mod::Module TonePortamentoSendsNothing() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, EXTENDED, 0x31};
  At(module, 1) = {E2, 0, TONE_PORTAMENTO, 0x04};
  At(module, 2) = {0, 2, TONE_PORTAMENTO, 0x20};
  At(module, 2, 3) = Effect(EXTENDED, 0xE2);
  At(module, 3) = Effect(TONE_PORTAMENTO, 0x00);
  return module;
}

mod::Module Glissando() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, 0, 0};
  At(module, 1) = Effect(EXTENDED, 0x31);
  At(module, 2) = {E2, 0, TONE_PORTAMENTO, 0x14};
  return module;
}

// --- Sample swap ---

// The sine plays 6.2 ticks a pass at C-2: a lone instrument number on row 1
// is heard from the end of that pass, one on row 3 with a sample without a
// loop silences the voice there, and one on row 6 sounds at once.
mod::Module SampleSwap() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, 0, 0};
  At(module, 1) = {0, 5, 0, 0};
  At(module, 3) = {0, 6, 0, 0};
  At(module, 6) = {0, 5, 0, 0};
  return module;
}

// Every row tick hands the voice its channel's loop. Row 0's lone number
// finds a voice that never played, which stays silent; row 3's beside a
// delayed note finds sample 6 ended, and its loop sounds at once; row 5's
// beside a note delayed past its row is heard at the end of sample 6, which
// goes on with its loop, at the new period from row 6's tick.
mod::Module SampleSwapNoteDelay() {
  mod::Module module = Song();
  At(module, 0) = {0, 5, 0, 0};
  At(module, 1) = {C2, 6, 0, 0};
  At(module, 3) = {E2, 5, EXTENDED, 0xD3};
  At(module, 4) = {C2, 6, 0, 0};
  At(module, 5) = {G2, 5, EXTENDED, 0xD7};
  return module;
}

// Sample 7 loops over its first quarter, from 0.
mod::Module LoopFirstPass() {
  mod::Module module = Song();
  At(module, 0) = {C2, 7, 0, 0};
  return module;
}

// A 15-sample file's sample: the sine, loud, but a quarter as loud over
// values 768..1279, which its loop covers. The loop's start is stored in
// bytes (768; read as words it would fit the sample too, at 1536). Only the
// loop plays.
mod::Module SoundtrackerLoopOnly() {
  mod::Module module;
  module.title = "rule";
  module.fifteenSamples = true;
  mod::Sample sample = Sine(64, 0);
  sample.values.insert(sample.values.end(), sample.values.begin(), sample.values.end());
  for (size_t i = 768; i < 1280; ++i) sample.values[i] = int8_t(sample.values[i] / 4);
  sample.loopStartWords = 768;
  sample.loopLengthWords = 256;
  module.samples = {sample};
  module.patterns.resize(1);
  At(module, 0) = {C2, 1, 0, 0};
  return module;
}

// --- Sample offset ---

// Sample 4 loops over its first half: an offset of 768 lies past the loop.
mod::Module SampleOffsetPastLoop() {
  mod::Module module = Song();
  At(module, 0) = {C2, 4, 0, 0};
  At(module, 1) = {C2, 4, SAMPLE_OFFSET, 0x03};
  At(module, 2) = {C2, 4, SAMPLE_OFFSET, 0x00};
  return module;
}

// The start pointer an offset leaves lasts until an instrument number: the
// note beside 901 starts at 256 and leaves 512, a lone 901 moves it to 768,
// where a retrigger starts too.
mod::Module SampleOffsetKept() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, SAMPLE_OFFSET, 0x01};
  At(module, 1) = {C2, 0, 0, 0};
  At(module, 2) = {0, 0, SAMPLE_OFFSET, 0x01};
  At(module, 3) = {C2, 0, EXTENDED, 0x93};
  At(module, 4) = {C2, 1, 0, 0};
  return module;
}

// Sample 8, twice the sine's length, loops over its third quarter, so its
// block ends at the loop's end (1536). Row 0's offset leaves the start
// pointer at 768 and the block too short for another: row 1's note plays one
// word there, then the loop. Past the block an offset plays the sample's
// first word, then the loop (row 2), or silence for a sample without a loop
// (row 3).
mod::Module SampleOffsetOneWord() {
  mod::Module module = Song();
  mod::Sample later = Sine(64, 0);
  later.values.insert(later.values.end(), later.values.begin(), later.values.end());
  later.loopStartWords = 512;
  later.loopLengthWords = 256;
  module.samples.push_back(later);
  At(module, 0) = {C2, 8, SAMPLE_OFFSET, 0x03};
  At(module, 1) = {C2, 0, 0, 0};
  At(module, 2) = {C2, 8, SAMPLE_OFFSET, 0x0A};
  At(module, 3) = {C2, 6, SAMPLE_OFFSET, 0x05};
  return module;
}

mod::Module SampleOffsetPastEnd() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, 0, 0};
  At(module, 1) = {C2, 1, SAMPLE_OFFSET, 0x05};
  return module;
}

// --- Extended commands ---

mod::Module RetriggerRowTick() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, EXTENDED, 0x93};
  At(module, 1) = Effect(EXTENDED, 0x93);
  return module;
}

mod::Module NoteCutRowTick() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, 0, 0};
  At(module, 1) = Effect(EXTENDED, 0xC0);
  At(module, 2) = {C2, 1, EXTENDED, 0xC2};
  return module;
}

mod::Module NoteDelay() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, 0, 0};
  At(module, 1) = {E2, 3, EXTENDED, 0xD2};
  At(module, 2) = {G2, 0, EXTENDED, 0xD7};
  return module;
}

// Row 1's note never starts, but its period is the channel's: row 2's tone
// portamento sends it on its row tick and slides from it.
mod::Module NoteDelayThenTonePortamento() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, 0, 0};
  At(module, 1) = {G2, 0, EXTENDED, 0xD7};
  At(module, 2) = {E2, 0, TONE_PORTAMENTO, 0x08};
  return module;
}

// The offset beside row 0's note leaves the start pointer at 512, where
// the delayed note starts, again in the row's repeat; a lone ED starts nothing.
mod::Module NoteDelayStartPointer() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, SAMPLE_OFFSET, 0x01};
  At(module, 1) = {E2, 0, EXTENDED, 0xD2};
  At(module, 1, 3) = Effect(EXTENDED, 0xE1);
  At(module, 2) = Effect(EXTENDED, 0xD3);
  return module;
}

mod::Module PatternDelayFineSlide() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, 0, 0};
  At(module, 1) = Effect(EXTENDED, 0x12);
  At(module, 1, 3) = Effect(EXTENDED, 0xE1);
  At(module, 2) = Effect(ARPEGGIO, 0x47);
  At(module, 2, 3) = Effect(EXTENDED, 0xE1);
  return module;
}

mod::Module PatternDelayBreak() {
  mod::Module module = Song();
  module.orders = {0, 1};
  module.patterns.resize(2);
  At(module, 0) = {C2, 1, 0, 0};
  At(module, 1, 3) = Effect(EXTENDED, 0xE1);
  At(module, 1, 2) = Effect(BREAK, 0x02);
  mod::At(module.patterns[1], 4, 2, 0) = {E2, 1, 0, 0};
  mod::At(module.patterns[1], 4, 3, 0) = {G2, 1, 0, 0};
  return module;
}

mod::Module FinetuneCommand() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, EXTENDED, 0x57};
  At(module, 1) = {D2, 0, 0, 0};
  At(module, 2) = {E2, 1, 0, 0};
  return module;
}

mod::Module SpeedZeroStops() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, 0, 0};
  At(module, 2, 3) = Effect(SPEED, 0x00);
  return module;
}

mod::Module TempoFromNextTick() {
  mod::Module module = Song();
  At(module, 0) = {C2, 1, 0, 0};
  At(module, 1, 3) = Effect(SPEED, 0x4F);  // 79 BPM: a frame longer than 2.5 / BPM s
  return module;
}

constexpr Fixture FIXTURES[] = {
    {"mod-arpeggio", "047: ticks 1..5 play +4, +7, 0, +4, +7", Arpeggio},
    {"mod-arpeggio-after-slide", "an arpeggio after a slide snaps to the table's notes", ArpeggioAfterSlide},
    {"mod-arpeggio-past-b3", "steps past B-3 read on into the next finetune's table", ArpeggioPastB3},
    {"mod-vibrato-row-tick", "the row tick plays the plain period; depths in whole periods", VibratoRowTick},
    {"mod-tremolo-row-tick", "the row tick plays the plain volume", TremoloRowTick},
    {"mod-tremolo-ramp", "the tremolo's ramp takes its direction from the vibrato's position", TremoloRampBug},
    {"mod-portamento-limits", "1xx stops at 113, 2xx at 856, E1x and E2x too", PortamentoLimits},
    {"mod-tone-portamento-target", "a reached target is cleared: 3xx later does nothing",
     TonePortamentoTargetCleared},
    {"mod-tone-portamento-finetune", "negative finetunes aim one table entry earlier",
     TonePortamentoNegativeFinetune},
    {"mod-tone-portamento-instrument",
     "an instrument number beside 3xx: its volume at once, its sample's loop at the end of the pass",
     TonePortamentoInstrument},
    {"mod-glissando", "E31: the tone portamento plays the table's notes", Glissando},
    {"mod-tone-portamento-sends-nothing", "without a target the tick sends nothing: the voice keeps the last period",
     TonePortamentoSendsNothing},
    {"mod-sample-swap", "an instrument number alone: its volume now, its sample's loop at the end of the pass",
     SampleSwap},
    {"mod-sample-swap-note-delay", "the row tick hands the voice its channel's loop: beside a delayed note too",
     SampleSwapNoteDelay},
    {"mod-soundtracker-loop-only", "a 15-sample file's looped sample plays only its loop (its start in bytes)",
     SoundtrackerLoopOnly},
    {"mod-loop-first-pass", "a loop from 0 starts after a first pass over the whole sample", LoopFirstPass},
    {"mod-sample-offset", "9xx past the loop's end plays on to the sample's end", SampleOffsetPastLoop},
    {"mod-sample-offset-kept", "9xx moves where the channel's notes start until an instrument number",
     SampleOffsetKept},
    {"mod-sample-offset-past-end", "9xx past a looped sample's end plays its loop", SampleOffsetPastEnd},
    {"mod-sample-offset-one-word", "9xx past the block's end plays one word from the start pointer, then the loop",
     SampleOffsetOneWord},
    {"mod-retrigger-row-tick", "E9x without a note retriggers on the row tick too", RetriggerRowTick},
    {"mod-note-cut-row-tick", "EC0 cuts on the row tick", NoteCutRowTick},
    {"mod-note-delay", "EDx: the instrument's volume at once; a delay past the row sends only the period",
     NoteDelay},
    {"mod-note-delay-then-tone-portamento",
     "a note delayed past its row leaves its period to a tone portamento's row, which slides from it",
     NoteDelayThenTonePortamento},
    {"mod-note-delay-start-pointer", "EDx starts its note at the channel's start pointer, in each repeat of the row",
     NoteDelayStartPointer},
    {"mod-pattern-delay-fine-slide", "EEx repeats the row tick's fine slides; the arpeggio restarts",
     PatternDelayFineSlide},
    {"mod-pattern-delay-break", "a break on a delayed row goes on at the row after its target",
     PatternDelayBreak},
    {"mod-finetune-command", "E5x sets the channel's finetune for the notes that follow", FinetuneCommand},
    {"mod-speed-zero", "F00 ends the song", SpeedZeroStops},
    {"mod-tempo-next-tick", "a tempo is heard from the tick after the row tick, by the Amiga's timer",
     TempoFromNextTick},
};

}  // namespace

std::span<const Fixture> Fixtures() { return FIXTURES; }

const Fixture* FindFixture(std::string_view name) {
  for (const Fixture& fixture : FIXTURES)
    if (name == fixture.name) return &fixture;
  return nullptr;
}

mod::Module Song(int speed) {
  mod::Module module;
  module.title = "rule";
  module.samples = {Sine(64, 0), Sine(64, 15), Sine(32, 0), Sine(64, 0), Sine(48, 0), Sine(40, 0)};
  module.samples[3].loopLengthWords = uint16_t(module.samples[3].values.size() / 4);
  module.samples[5].loopLengthWords = 1;
  module.samples.push_back(Sine(64, 0));
  module.samples[6].loopLengthWords = uint16_t(module.samples[6].values.size() / 8);
  module.patterns.resize(1);
  if (speed != 6) At(module, 0, 3) = Effect(SPEED, uint8_t(speed));
  return module;
}


}  // namespace modfix
