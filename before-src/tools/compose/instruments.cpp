// The six synthesised instruments. Looped tones are sums of cosine partials
// centred on the loop start, with every partial completing a whole number of
// half cycles over the loop: each such partial is mirror-symmetric about both
// loop ends, so a ping-pong loop plays them as one seamless periodic wave.
#include <algorithm>

#include "compose.h"
#include "dsp.h"

namespace compose {
namespace {

struct PingPongTone {
  int length;                  // sample length in samples
  int loopStart;               // first value of the loop
  int loopEnd;                 // loop start + loop length
  std::vector<int> cycles;     // per oscillator: half cycles over the loop
  std::vector<int> partials;   // amplitude of harmonic k + 1, any scale
};

std::vector<int64_t> RenderPingPong(const PingPongTone& tone) {
  uint64_t halfCycleSpan = 2 * uint64_t(tone.loopEnd - tone.loopStart);
  std::vector<int64_t> out(tone.length, 0);
  for (int t = 0; t < tone.length; ++t) {
    int64_t sum = 0;
    int64_t offset = t - tone.loopStart;
    for (int cycles : tone.cycles) {
      for (size_t k = 0; k < tone.partials.size(); ++k) {
        int64_t turns = (int64_t(cycles) * int64_t(k + 1) * offset) % int64_t(halfCycleSpan);
        if (turns < 0) turns += int64_t(halfCycleSpan);
        uint32_t phase = static_cast<uint32_t>((uint64_t(turns) << 32) / halfCycleSpan);
        sum += Cosine(phase) * tone.partials[k];
      }
    }
    out[t] = sum >> 10;
  }
  return out;
}

// Linear fade of the last `span` values to zero, so a sample that does not
// loop ends without a click.
void FadeTail(std::vector<int64_t>& signal, int span) {
  int length = int(signal.size());
  for (int i = 0; i < span && i < length; ++i) {
    int64_t& v = signal[length - 1 - i];
    v = v * i / span;
  }
}

void ApplyTuning(xm::Sample& sample, Tuning tuning) {
  sample.relativeNote = tuning.relativeNote;
  sample.finetune = tuning.finetune;
}

// An 8-bit ping-pong looped sample of the tone, tuned to the oscillators'
// mean pitch.
xm::Sample PingPongSample(const char* name, const PingPongTone& tone) {
  xm::Sample sample;
  sample.name = name;
  sample.values = Normalise(RenderPingPong(tone), 124);
  sample.loopType = 2;
  sample.loopStart = uint32_t(tone.loopStart);
  sample.loopLength = uint32_t(tone.loopEnd - tone.loopStart);
  uint64_t cycles = 0;
  for (int c : tone.cycles) cycles += uint64_t(c);
  ApplyTuning(sample, TuneWaveform(cycles, 2 * sample.loopLength * tone.cycles.size()));
  return sample;
}

void MapAll(xm::Instrument& instrument, uint8_t sampleIndex) {
  std::fill(std::begin(instrument.keymap), std::end(instrument.keymap), sampleIndex);
}

xm::Sample EmptySample(const char* name) {
  xm::Sample sample;
  sample.name = name;
  sample.volume = 0;
  return sample;
}

// Pad: three oscillators a fraction of a semitone apart, soft saw spectrum.
xm::Instrument MakePad() {
  PingPongTone tone{2453, 27, 2453, {151, 152, 153}, {1000, 420, 300, 160, 110, 70, 45, 28, 16}};
  xm::Instrument instrument = xm::SingleSampleInstrument(PingPongSample("chorus pad", tone));
  instrument.name = "pad";
  // A soft attack from 24 (chords change without a gap), settle to 48 and
  // hold; after release the 2..4 loop breathes while the fade-out takes the
  // note away.
  instrument.volumeEnvelope = {{0, 24}, {6, 64}, {20, 48}, {50, 36}, {80, 48}, {200, 0}};
  instrument.volumeType = 7;
  instrument.volumeSustain = 2;
  instrument.volumeLoopStart = 2;
  instrument.volumeLoopEnd = 4;
  instrument.panningEnvelope = {{0, 32}, {32, 42}, {64, 32}, {96, 22},
                                {128, 32}, {160, 42}, {192, 32}, {224, 26}};
  instrument.panningType = 1;
  instrument.fadeout = 512;
  return instrument;
}

std::vector<int64_t> RenderKick() {  // 12000 samples per second
  std::vector<int64_t> out(2294);
  Decay sweep(360), body(1900), click(14);
  Noise noise;
  uint32_t phase = 0;
  for (int64_t& v : out) {
    int64_t hz16 = (int64_t(47) << 16) + ((int64_t(170) << 16) * sweep.Next() >> 30);
    phase += static_cast<uint32_t>((hz16 << 16) / 12000);
    v = (Sine(phase) * body.Next() >> 30) + ((noise.Next() >> 2) * click.Next() >> 30);
  }
  FadeTail(out, 240);
  return out;
}

std::vector<int64_t> RenderSnare() {  // 20000 samples per second
  std::vector<int64_t> out(2363);
  Decay tone(700), rattle(1300);
  Noise noise;
  uint32_t phase = 0, phase2 = 0;
  int64_t low = 0, lower = 0;
  for (int64_t& v : out) {
    phase += PhaseStep(186, 20000);
    phase2 += PhaseStep(331, 20000);
    int64_t white = noise.Next();
    low += (white - low) * 3 >> 2;     // gentle top cut
    lower += (low - lower) >> 4;       // remove the low end of the noise
    int64_t hiss = low - lower;
    int64_t body = (Sine(phase) * 3 + Sine(phase2)) >> 2;
    v = (body * 6 / 10 * tone.Next() >> 30) + (hiss * rattle.Next() >> 30);
  }
  FadeTail(out, 300);
  return out;
}

std::vector<int64_t> RenderHat() {  // 44100 samples per second
  std::vector<int64_t> out(1751);
  Decay level(480);
  Noise noise;
  int64_t low = 0;
  for (int64_t& v : out) {
    int64_t white = noise.Next();
    low += (white - low) >> 1;
    v = (white - low) * level.Next() >> 30;
  }
  FadeTail(out, 200);
  return out;
}

xm::Sample DrumSample(const char* name, std::vector<int64_t> signal, uint32_t rate, uint8_t note,
                      uint8_t panning) {
  xm::Sample sample;
  sample.name = name;
  sample.values = Normalise(signal, 124);
  sample.panning = panning;
  ApplyTuning(sample, TuneRate(rate, note));
  return sample;
}

// Drum kit: sample 1 kick, 2 hat, 4 snare; samples 0 and 3 are empty slots.
// The kick sits in the centre, the snare a little left of it, the hats off
// to the right.
xm::Instrument MakeDrums() {
  xm::Instrument instrument;
  instrument.name = "drums";
  instrument.samples.push_back(EmptySample("unused"));
  instrument.samples.push_back(DrumSample("kick", RenderKick(), 12000, kKickNote, 128));
  instrument.samples.push_back(DrumSample("hat", RenderHat(), 44100, kHatNote, 208));
  instrument.samples.push_back(EmptySample("unused"));
  instrument.samples.push_back(DrumSample("snare", RenderSnare(), 20000, kSnareNote, 116));
  for (int note = 0; note < 96; ++note) instrument.keymap[note] = note < 40 ? 1 : note < 60 ? 4 : 2;
  instrument.volumeEnvelope = {{0, 64}, {30, 0}};
  instrument.volumeType = 1;
  instrument.panningEnvelope = {{0, 32}, {4, 35}, {10, 32}};
  instrument.panningType = 1;
  instrument.fadeout = 256;
  return instrument;
}

xm::Instrument MakeBass() {
  PingPongTone tone{3141, 13, 3139, {49}, {1000, 550, 330, 180, 90, 50, 25}};
  xm::Instrument instrument = xm::SingleSampleInstrument(PingPongSample("round bass", tone));
  instrument.name = "bass";
  instrument.volumeEnvelope = {{0, 64}, {10, 46}, {16, 0}};
  instrument.volumeType = 3;
  instrument.volumeSustain = 1;
  instrument.panningEnvelope = {{0, 32}, {10, 32}};
  instrument.panningType = 0;
  return instrument;
}

// Plucked string: harmonics of a 24-sample period, the higher ones dying first.
std::vector<int64_t> RenderPluck() {
  constexpr int kPartials[] = {1000, 620, 420, 300, 200, 130, 80, 50, 30, 20, 12};
  std::vector<Decay> decays;
  for (int k = 1; k <= 11; ++k) decays.emplace_back(2400 / (1 + (k * k) / 6));
  std::vector<int64_t> out(3297);
  for (size_t t = 0; t < out.size(); ++t) {
    int64_t sum = 0;
    for (int k = 1; k <= 11; ++k) {
      uint32_t phase = static_cast<uint32_t>(((uint64_t(k) * t % 24) << 32) / 24);
      sum += (Sine(phase) * decays[k - 1].Next() >> 30) * kPartials[k - 1];
    }
    out[t] = sum >> 10;
  }
  FadeTail(out, 400);
  return out;
}

xm::Instrument MakePluck() {
  xm::Sample sample;
  sample.name = "pluck";
  sample.values = Normalise(RenderPluck(), 124);
  sample.panning = 116;  // the score sets each arpeggio note's panning itself
  ApplyTuning(sample, TuneWaveform(1, 24));
  xm::Instrument instrument;
  instrument.name = "pluck";
  instrument.samples = {EmptySample("unused"), sample};
  MapAll(instrument, 1);
  // Stored but switched off: the sample's own decay shapes the note.
  instrument.volumeEnvelope = {{0, 64}, {4, 60}, {12, 48}, {24, 30}, {48, 12}, {80, 0}};
  instrument.panningEnvelope = {{0, 32}, {8, 36}, {16, 32}, {24, 28}, {32, 32}, {40, 32}};
  instrument.fadeout = 128;
  return instrument;
}

xm::Instrument MakeLead() {
  PingPongTone tone{3242, 22, 3242, {201, 202},
                    {1000, 60, 380, 30, 220, 0, 140, 0, 80, 0, 45, 0, 25}};
  xm::Sample sample = PingPongSample("hollow lead", tone);
  sample.panning = 112;  // a little left, across from the hats
  xm::Instrument instrument;
  instrument.name = "lead";
  instrument.samples = {EmptySample("unused"), sample};
  MapAll(instrument, 1);
  instrument.volumeEnvelope = {{0, 64}, {10, 0}};
  instrument.volumeType = 3;
  instrument.volumeSustain = 0;
  instrument.panningEnvelope = {{0, 32}, {6, 34}, {12, 32}, {18, 30}, {24, 32}, {30, 32}};
  instrument.fadeout = 128;
  return instrument;
}

// One 123-value cycle of a soft saw, 16-bit, looped forward.
xm::Instrument MakeGate() {
  constexpr int kPartials[] = {1000, 500, 333, 250, 200, 160, 130, 100, 80, 60, 45, 35, 25, 18, 12};
  std::vector<int64_t> cycle(123);
  for (int t = 0; t < 123; ++t) {
    int64_t sum = 0;
    for (int k = 1; k <= 15; ++k) {
      uint32_t phase = static_cast<uint32_t>(((uint64_t(k) * t % 123) << 32) / 123);
      sum += Sine(phase) * kPartials[k - 1];
    }
    cycle[t] = sum >> 10;
  }
  xm::Sample sample;
  sample.name = "saw cycle";
  sample.values = Normalise(cycle, 30000);
  sample.is16Bit = true;
  sample.loopType = 1;
  sample.loopStart = 0;
  sample.loopLength = 123;
  ApplyTuning(sample, TuneWaveform(1, 123));
  xm::Instrument instrument = xm::SingleSampleInstrument(sample);
  instrument.name = "gated saw";
  // A gate of one eighth note (8 ticks) between points 1 and 4, for as long
  // as the note lasts; the fade-out ends it after release.
  instrument.volumeEnvelope = {{0, 0}, {1, 64}, {4, 36}, {7, 10}, {9, 64}, {12, 40}, {20, 0}};
  instrument.volumeType = 7;
  instrument.volumeSustain = 5;
  instrument.volumeLoopStart = 1;
  instrument.volumeLoopEnd = 4;
  // One sweep left and right per bar.
  instrument.panningEnvelope = {{0, 32}, {16, 44}, {32, 32}, {48, 20}, {64, 32}, {80, 32}};
  instrument.panningType = 5;
  instrument.panningLoopStart = 0;
  instrument.panningLoopEnd = 4;
  instrument.fadeout = 512;
  return instrument;
}

}  // namespace

std::vector<xm::Instrument> MakeInstruments() {
  return {MakePad(), MakeDrums(), MakeBass(), MakePluck(), MakeLead(), MakeGate()};
}

}  // namespace compose
