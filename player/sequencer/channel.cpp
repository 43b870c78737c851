// The channel update: a channel's musical state for one tick into its voices
// (auto-vibrato, note start, volume and panning targets, step), and the
// envelope step.
//
// Fixed-point formats used here:
//   envelope value and slope   signed 8.8 per tick
//   step                       16.16 samples per output frame, widened to 32.32
//   fade-out volume            0..65536, 65536 = 1.0
#include "player/sequencer/channel.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "player/sequencer/protracker.h"
#include "player/sequencer/watch.h"

namespace {

constexpr int32_t AUTO_VIBRATO_SINE = 0;
constexpr int32_t AUTO_VIBRATO_SQUARE = 1;
constexpr int32_t AUTO_VIBRATO_RAMP_DOWN = 2;

constexpr int32_t MAX_VOLUME = 64;

constexpr int32_t LINEAR_TOP_PERIOD = 9216;  // 14 octaves of 768 periods above step 2^-14 of the factor
// A MOD's pitch: the PAL Amiga's sound chip in the player's period unit,
// over the period in whole Hz, 40 Hz for periods at or below 0 (fixture:
// ModImport.ChannelsPlayHardLeftRightRightLeftAtThePalClock).
constexpr uint32_t PAL_CLOCK = 3546895 * 4;
constexpr uint32_t LOWEST_FREQUENCY = 40;

// Volume stage: a x envelope x global x 255 x fade-out. The factors are at
// most 64, 64, 64, 255 and 65536, of 7, 7, 7, 8 and 17 bits: 46 bits. >> 35
// gives the voice volume, 0..127; >> 29 the scaled volume, 0..8160, which the
// pan law splits.
static_assert(7 + 7 + 7 + 8 + 17 < 63);
constexpr int VOICE_VOLUME_SHIFT = 35;
constexpr int SCALED_VOLUME_SHIFT = 29;
constexpr int32_t FULL_SCALED_VOLUME = 8160;

// Pan law: each side's share grows with the square root of its panning:
// floor(sqrt(2^24 q)) = floor(4096 sqrt(q)), q = 0..256 (fixtures:
// panning-law, ChannelTest.VolumeAndPanningTargets). Worked out when a
// voice's targets change, which is seldom enough that the program's bytes
// gain more from leaving out a table of it than the loop costs.
constexpr uint32_t SquareRoot(uint64_t n) {
  uint64_t root = 0;
  for (uint64_t bit = uint64_t(1) << 16; bit != 0; bit >>= 1) {  // n <= 2^32
    if ((root + bit) * (root + bit) <= n) root += bit;
  }
  return uint32_t(root);
}
constexpr uint32_t PanLaw(uint32_t share) { return SquareRoot(uint64_t(share) << 24); }
static_assert(PanLaw(256) == 65536 && PanLaw(128) == 46340 && PanLaw(1) == 4096);
// Full volume and share give 8160 x 65536 / 256 + 8159, below 2^22; the
// product itself fits 32 bits.
static_assert(uint64_t(FULL_SCALED_VOLUME) * 65536 / 256 + 8159 < (uint64_t(1) << 22));
static_assert(uint64_t(FULL_SCALED_VOLUME) * 65536 <= UINT32_MAX);

// 2^(r / 768), r = 0..767, from the exponential's series in double
// precision, which is exact to far below half a unit of what is kept of it.
constexpr double OctaveFraction(int r) {
  const double x = r * 0.693147180559945309417232121458 / 768;
  double term = 1, sum = 1;
  for (int k = 1; k < 24; ++k) {
    term *= x / k;
    sum += term;
  }
  return sum;
}

// The linear table's step within an octave, round(2^24 x 2^(r / 768)), is
// the product of 2^(r / 32 / 24) and 2^(r % 32 / 768), each in 2.62 fixed
// point: 56 factors in place of 768 steps, and the program's bytes compress
// far better without the steps' table.
template <int COUNT, int STRIDE>
constexpr std::array<uint64_t, COUNT> MakeOctaveFactors() {
  std::array<uint64_t, COUNT> table{};
  for (int i = 0; i < COUNT; ++i) table[size_t(i)] = uint64_t(OctaveFraction(i * STRIDE) * 4611686018427387904.0);
  return table;
}
constexpr std::array<uint64_t, 24> coarseOctaveFactors = MakeOctaveFactors<24, 32>();
constexpr std::array<uint64_t, 32> fineOctaveFactors = MakeOctaveFactors<32, 1>();

// The high 64 bits of a 64 x 64-bit product, from 32-bit halves (also on
// 32-bit machines): the middle sum fits 64 bits exactly.
constexpr uint64_t HighProduct(uint64_t a, uint64_t b) {
  const uint64_t aLow = a & 0xFFFFFFFF, aHigh = a >> 32, bLow = b & 0xFFFFFFFF, bHigh = b >> 32;
  const uint64_t lowHigh = aLow * bHigh, highLow = aHigh * bLow;
  const uint64_t middle = ((aLow * bLow) >> 32) + (highLow & 0xFFFFFFFF) + lowHigh;
  return aHigh * bHigh + (highLow >> 32) + (middle >> 32);
}

// Two 2.62 factors give a 4.60 product; 2^24 x it, rounded.
constexpr uint32_t OctaveStep(uint32_t r) {
  const uint64_t product = HighProduct(coarseOctaveFactors[r / 32], fineOctaveFactors[r % 32]);
  return uint32_t((product + (uint64_t(1) << 35)) >> 36);
}

// Every step is the rounded exponential itself (fixture: ChannelTest.PitchStage).
constexpr bool OctaveStepsExact() {
  for (int r = 0; r < 768; ++r) {
    if (OctaveStep(uint32_t(r)) != uint32_t(OctaveFraction(r) * 16777216.0 + 0.5)) return false;
  }
  return true;
}
static_assert(OctaveStepsExact());
static_assert(OctaveStep(0) == 16777216 && OctaveStep(384) == 23726566);

// A quarter sine of amplitude 64: entry i = round(64 sin(i pi / 128)).
constexpr std::array<uint8_t, 65> autoVibratoTable = {
    0,  2,  3,  5,  6,  8,  9,  11, 12, 14, 16, 17, 19, 20, 22, 23, 24, 26, 27, 29, 30, 32,
    33, 34, 36, 37, 38, 39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
    56, 57, 58, 59, 59, 60, 60, 61, 61, 62, 62, 62, 63, 63, 63, 64, 64, 64, 64, 64, 64,
};

// Auto-vibrato waveform value at phase 0..255, -64..64: the sine
// round(64 sin(-2 pi p / 256)) and the square lower the period first; the
// ramps count the phase by halves (fixtures: auto-vibrato-waveforms,
// ChannelTest.AutoVibratoWaveforms).
int32_t AutoVibratoWave(int32_t type, int32_t phase) {
  if (type == AUTO_VIBRATO_SINE || type == AUTO_VIBRATO_SQUARE) {
    int32_t x = phase & 127;
    if (x > 64) x = 128 - x;
    const int32_t magnitude = type == AUTO_VIBRATO_SINE ? autoVibratoTable[x] : 64;
    return phase < 128 ? -magnitude : magnitude;
  }
  const int32_t half = phase >> 1;
  return (((type == AUTO_VIBRATO_RAMP_DOWN ? half : -half) + 64) & 127) - 64;
}

// The depth (8.8) of this tick: on the first tick after an instrument reset
// it starts at 0 with a sweep, else at full depth; it grows while the key is
// down, stops at full depth, and after a release made while it grew each
// tick has just the growth step as its depth (fixtures: auto-vibrato-sweep,
// ChannelTest.AutoVibratoSweep).
int32_t AutoVibratoDepth(Channel& channel, const Instrument& instrument) {
  const int32_t full = instrument.autoVibratoDepth * 256;
  if (!channel.autoVibratoStarted) {
    channel.autoVibratoStarted = 1;
    const int32_t sweep = instrument.autoVibratoSweep;
    channel.autoVibratoGrowth = sweep ? full / sweep : 0;
    channel.autoVibratoDepth = sweep ? 0 : full;
  }
  if (channel.autoVibratoGrowth) {
    if (channel.keyOff) {
      channel.autoVibratoDepth = channel.autoVibratoGrowth;
    } else {
      channel.autoVibratoDepth += channel.autoVibratoGrowth;
      if ((channel.autoVibratoDepth >> 8) > instrument.autoVibratoDepth) {
        channel.autoVibratoDepth = full;
        channel.autoVibratoGrowth = 0;
      }
    }
  }
  return channel.autoVibratoDepth;
}

// Stage 1: the instrument's auto-vibrato, only with a depth; the phase
// advances before it is read (fixture: ChannelTest.AutoVibratoWaveforms).
void ApplyAutoVibrato(Channel& channel, const Instrument* instrument) {
  if (instrument->autoVibratoDepth) {
    const int32_t depth = AutoVibratoDepth(channel, *instrument);
    channel.autoVibratoPosition = (channel.autoVibratoPosition + instrument->autoVibratoRate) & 255;
    const int32_t wave = AutoVibratoWave(instrument->autoVibratoType, channel.autoVibratoPosition);
    channel.periodDelta += (wave * depth) >> 14;  // arithmetic: rounds toward minus infinity
  }
  channel.updateFlags |= CHANGE_PITCH;
}

// The pair of channel c is voices 2c and 2c + 1: a voice at an even place
// has its partner just above it, one at an odd place just below.
Voice* PartnerOf(Voice* voices, Voice* voice) {
  return (voice - voices) % 2 == 0 ? voice + 1 : voice - 1;
}

// The fields from voiceVolume to rampIncLeft move with a note to the partner,
// these fields and nothing else (a field placed among them would move too).
constexpr size_t HANDOVER_BEGIN = offsetof(Voice, voiceVolume);
constexpr size_t HANDOVER_END = offsetof(Voice, rampIncLeft) + sizeof(Voice::rampIncLeft);
static_assert(HANDOVER_END - HANDOVER_BEGIN ==
              sizeof(Voice::voiceVolume) + sizeof(Voice::scaledVolume) + sizeof(Voice::voicePanning) +
                  sizeof(Voice::startOffset) + sizeof(Voice::targetRight) + sizeof(Voice::targetLeft) +
                  sizeof(Voice::positionInt) + sizeof(Voice::stepFrac) + sizeof(Voice::stepInt) +
                  sizeof(Voice::lastTargetRight) + sizeof(Voice::lastTargetLeft) + sizeof(Voice::rampIncRight) +
                  sizeof(Voice::rampIncLeft));
static_assert(HANDOVER_BEGIN < offsetof(Voice, positionInt) && offsetof(Voice, lastTargetLeft) < HANDOVER_END);

// Stage 2: starts the note, in the partner voice when the current one still
// sounds; the old note keeps playing there and fades out to its zero targets.
// A ProTracker note plays its first block, then its loop (blockEnd); one
// that a sample offset left a word long ends a word on from its start
// (fixtures: mod-loop-first-pass, mod-sample-offset-one-word).
uint32_t FirstBlockEnd(const Channel& channel, const Sample& sample, uint32_t start) {
  if (channel.noteOneWord) return std::min(start + 2, sample.length);
  return ProTrackerBlockEnd(sample);
}

void StartNote(Voice* voices, Channel& channel, const Sample* sample, bool protracker) {
  Voice* voice = channel.currentVoice;
  voice->nextSample = nullptr;  // a note starts over: no sample waits for the end of the last
  if (voice->sample != nullptr) {
    Voice* const partner = PartnerOf(voices, voice);
    std::memcpy(reinterpret_cast<char*>(partner) + HANDOVER_BEGIN,
                reinterpret_cast<const char*>(voice) + HANDOVER_BEGIN, HANDOVER_END - HANDOVER_BEGIN);
    voice->voiceVolume = 0;
    voice->scaledVolume = 0;
    voice->targetRight = 0;
    voice->targetLeft = 0;
    channel.currentVoice = partner;
    voice = partner;
  }
  voice->sample = sample;
  voice->nextSample = nullptr;
  voice->positionFrac = 0;
  voice->currentRight = 0;
  voice->currentLeft = 0;
  voice->rampFrames = 0;
  voice->backward = 0;
  voice->positionInt = int32_t(voice->startOffset);
  voice->blockEnd = MODPLAYER_MOD && protracker ? FirstBlockEnd(channel, *sample, voice->startOffset) : 0;
  channel.voicePlayed = 1;
  voice->startOffset = 0;
}

// One side's target from the scaled volume and that side's share (0..256),
// rounded up from 1/16320 below the next unit: full volume gives 128 at the
// side, 91 each at the centre, and even the lowest volume is heard (fixtures:
// low-volumes, ChannelTest.VolumeAndPanningTargets).
// The scaled volume is never negative (every factor of its product is at
// least 0) and at most 8160: its product with a share fits 32 bits.
int32_t PanTarget(int32_t scaledVolume, uint32_t share) {
  return int32_t((uint32_t(scaledVolume) * PanLaw(share) / 256 + 8159) / 16320);
}

// A MOD plays every channel on one side only, as the Amiga does: channels
// 0 and 3 of every four on the left, 1 and 2 on the right (fixture:
// ModImport.ChannelsPlayHardLeftRightRightLeftAtThePalClock).
bool IsMod(const Song& song) { return MODPLAYER_MOD && song.format.kind == FORMAT_MOD; }
constexpr uint32_t HARD_RIGHT = 256, HARD_LEFT = 0;
uint32_t AmigaSide(const Voice* voices, const Voice& voice) {
  const uint32_t channel = uint32_t(&voice - voices) / 2;
  return ((channel + 1) & 2) ? HARD_RIGHT : HARD_LEFT;
}

// Right and left targets from the scaled volume by the pan law: panning 0 is
// all left, 255 lets a sixteenth through on the left (fixture: panning-law).
// A muted voice's are 0, its volume and panning kept for when it is unmuted.
void SetTargets(const Song& song, const Voice* voices, Voice& voice) {
  const uint32_t panning = IsMod(song) ? AmigaSide(voices, voice) : uint32_t(voice.voicePanning);
  const int32_t volume = voice.muted ? 0 : voice.scaledVolume;
  voice.targetRight = PanTarget(volume, panning);
  voice.targetLeft = PanTarget(volume, 256 - panning);
}

// Stage 4: the channel volume with its tremolo offset, kept within 0..64, and
// silent while a tremor holds it off (fixtures: tremolo-clamp, tremor); times
// envelope, global and fade-out volume. The first four factors (at most 64,
// 64, 64 and 255, a product below 2^26) are multiplied in 32 bits, the
// fade-out in 64; >> is arithmetic.
static_assert(int64_t(MAX_VOLUME) * MAX_VOLUME * MAX_VOLUME * 255 < (int64_t(1) << 26));
void UpdateVolume(const Channel& channel, int32_t globalVolume, Voice& voice) {
  const int32_t withTremolo = std::clamp(channel.volume + channel.volumeDelta, 0, MAX_VOLUME);
  const int32_t volume = channel.tremorMuted ? 0 : withTremolo;
  const int32_t scaled = volume * channel.envelopeVolume * globalVolume * 255;
  const int64_t product = int64_t(scaled) * channel.fadeoutVolume;
  voice.voiceVolume = int32_t(product >> VOICE_VOLUME_SHIFT);
  voice.scaledVolume = int32_t(product >> SCALED_VOLUME_SHIFT);
}

// Stage 5: the panning envelope (8.8) swings the channel's panning around
// the centre, less towards the sides; the swing is taken as a signed byte and
// the sum wraps within 0..255, as the tracker's byte arithmetic has it
// (fixtures: panning-envelope-point-above-64, ChannelTest.VolumeAndPanningTargets).
void UpdatePanning(const Channel& channel, Voice& voice) {
  const int32_t panning = channel.panning;
  const int32_t room = (128 - std::abs(panning - 128)) * 8;
  const int8_t swing = int8_t(((channel.envelopePanning - 32 * 256) * room) >> 16);
  voice.voicePanning = (panning + swing) & 255;
}

}  // namespace

// The period heard is taken modulo 65536; 0 gives step 0. Linear: 2^(i /
// 768) of the factor over 14 octaves, i = 9216 - period, both shifts
// rounding down and the octave's shift taken modulo 32. Amiga: the factor
// over the period (fixtures: portamento-up-stops-at-one, ChannelTest.PitchStage).
uint32_t StepOfPeriod(uint32_t period, bool linear, const RateScale& scale) {
  period &= 0xFFFF;
  if (period == 0) return 0;
  if (!linear) return scale.amigaStepFactor / period;
  const uint32_t i = uint32_t(LINEAR_TOP_PERIOD - int32_t(period)) & 0xFFFF;
  const uint32_t scaled = uint32_t((uint64_t(OctaveStep(i % 768)) * scale.linearStepFactor) >> 24);
  return scaled >> ((14 - i / 768) & 31);
}

namespace {

// A MOD's step in 32.32: its frequency / the output rate, both parts truncated.
uint64_t ModStep(const Channel& channel, uint32_t rate) {
  const int64_t period = int64_t(channel.period) + channel.periodDelta;
  const uint32_t hertz = period <= 0 ? LOWEST_FREQUENCY : PAL_CLOCK / uint32_t(period);
  return (uint64_t(hertz) << 32) / rate;
}

// Stage 6: the 32.32 step is the 16.16 step << 16.
void UpdateStep(const Channel& channel, const Song& song, const RateScale& scale, Voice& voice) {
  const uint32_t period = uint32_t(channel.period + channel.periodDelta);
  const uint64_t step = IsMod(song) ? ModStep(channel, scale.rate)
                                    : uint64_t(StepOfPeriod(period, song.header.linearPeriods, scale)) << 16;
  voice.stepInt = uint32_t(step >> 32);
  voice.stepFrac = uint32_t(step);
}

}  // namespace

// Six stages in this order: 1 auto-vibrato (always), 2 note start, 3 volume
// clamp (always), 4 volume, 5 panning, 6 pitch, each of 2, 4 and 5 gated by
// its update flag. Auto-vibrato sets the pitch flag, which nothing here
// clears, so stage 6 runs without a test of its own: the step is new on
// every tick, but for a ProTracker tick that sends no period (KEEP_PITCH).
// The targets follow stage 4 or 5, once where both run.
void UpdateChannel(const Song& song, SequencerState& sequencer, Channel* channel, const Sample* sample,
                   const Instrument* instrument) {
  ApplyAutoVibrato(*channel, instrument);
  if (channel->updateFlags & TRIGGER_NOTE) {
    StartNote(sequencer.voices, *channel, sample, ProTracker(song));
    NoteStarted(song, sequencer, *channel, sample);
  }
  channel->volume = std::clamp(channel->volume, 0, MAX_VOLUME);
  Voice& voice = *channel->currentVoice;
  const uint8_t flags = channel->updateFlags;
  if (flags & CHANGE_VOLUME) UpdateVolume(*channel, sequencer.globalVolume, voice);
  // A note start takes the channel's panning even where nothing marked it
  // (a set panning beside a delayed key-off) (fixture: delayed-key-off-panning).
  if (flags & (CHANGE_PANNING | TRIGGER_NOTE)) UpdatePanning(*channel, voice);
  if (flags & (CHANGE_VOLUME | CHANGE_PANNING | TRIGGER_NOTE)) SetTargets(song, sequencer.voices, voice);
  if (!(MODPLAYER_MOD && (flags & KEEP_PITCH))) UpdateStep(*channel, song, sequencer.scale, voice);
}

void SetVoiceTargets(const Song& song, const Voice* voices, Voice& voice) { SetTargets(song, voices, voice); }

namespace {

// One envelope of an instrument and the channel's running state for it.
// Malformed envelopes are tamed so that every read stays within the 12 stored
// points and the value within 0..64: a point count above 12 counts as 12, a
// loop whose start point lies beyond the points in use is not taken, a point
// value above 64 counts as 64, and a point whose tick is not after the one
// before it is never reached (the value holds) (fixtures: EnvelopeTest.Trace,
// envelope-loop-start-beyond-points, envelope-point-above-64,
// panning-envelope-point-above-64).
//
// Fields that lie side by side are reached through the address of the first
// (marks, run, level): the compiler then keeps three addresses in registers
// instead of nine values and addresses.
// size: 116 bytes against a pointer or value per field, each chosen by the
// kind (38 of them are the strides below).
struct EnvelopeView {
  const EnvelopePoint* points;  // the 12 stored points
  uint32_t pointCount;          // points in use, 0..12
  const uint8_t* marks;         // the instrument's sustain point, loop start and loop end
  uint8_t type;                 // bit 1 sustain, bit 2 loop
  int32_t* run;                 // the channel's envelope tick, next point and slope
  int32_t* level;               // the channel's envelope value and output
  uint8_t* done;                // 1 once the last point is reached (or the panning's sustain point)
  uint8_t kind;                 // EnvelopeKind
  int outputShift() const { return kind == VOLUME_ENVELOPE ? 8 : 0; }  // whole units, or 8.8
  uint32_t sustainPoint() const { return marks[0]; }  // point indices as stored
  uint32_t loopStart() const { return marks[1]; }
  uint32_t loopEnd() const { return marks[2]; }
  int32_t& tick() { return run[0]; }
  int32_t& point() { return run[1]; }     // index of the next point to reach
  int32_t& slope() { return run[2]; }     // 8.8 per tick
  int32_t& value() { return level[0]; }   // 8.8
  int32_t& output() { return level[1]; }  // envelope volume 0..64, or envelope panning in 8.8
};

// The panning envelope's fields lie at fixed distances from the volume
// envelope's, in the channel and in the instrument alike: one base address
// and the kind (0 volume, 1 panning) reach either. size: 38 bytes against
// choosing each field by the kind.
constexpr size_t CHANNEL_STRIDE = offsetof(Channel, panningEnvelopeTick) - offsetof(Channel, volumeEnvelopeTick);
static_assert(offsetof(Channel, panningEnvelopePoint) - offsetof(Channel, volumeEnvelopePoint) == CHANNEL_STRIDE &&
              offsetof(Channel, panningEnvelopeSlope) - offsetof(Channel, volumeEnvelopeSlope) == CHANNEL_STRIDE &&
              offsetof(Channel, panningEnvelopeValue) - offsetof(Channel, volumeEnvelopeValue) == CHANNEL_STRIDE &&
              offsetof(Channel, envelopePanning) - offsetof(Channel, envelopeVolume) == CHANNEL_STRIDE &&
              offsetof(Channel, panningEnvelopeDone) - offsetof(Channel, volumeEnvelopeDone) == 1);
static_assert(offsetof(Channel, volumeEnvelopePoint) - offsetof(Channel, volumeEnvelopeTick) == 4 &&
              offsetof(Channel, volumeEnvelopeSlope) - offsetof(Channel, volumeEnvelopeTick) == 8 &&
              offsetof(Channel, envelopeVolume) - offsetof(Channel, volumeEnvelopeValue) == 4 &&
              offsetof(Instrument, volumeLoopStart) - offsetof(Instrument, volumeSustainPoint) == 1 &&
              offsetof(Instrument, volumeLoopEnd) - offsetof(Instrument, volumeSustainPoint) == 2);
constexpr size_t POINTS_STRIDE = offsetof(Instrument, panningEnvelope) - offsetof(Instrument, volumeEnvelope);
static_assert(offsetof(Instrument, panningPointCount) - offsetof(Instrument, volumePointCount) == 1 &&
              offsetof(Instrument, panningType) - offsetof(Instrument, volumeType) == 1 &&
              offsetof(Instrument, panningSustainPoint) - offsetof(Instrument, volumeSustainPoint) == 3 &&
              offsetof(Instrument, panningLoopStart) - offsetof(Instrument, volumeLoopStart) == 3 &&
              offsetof(Instrument, panningLoopEnd) - offsetof(Instrument, volumeLoopEnd) == 3);

template <typename Field, typename Record>
Field* At(Record& record, size_t offset) {
  return reinterpret_cast<Field*>(reinterpret_cast<uint8_t*>(&record) + offset);
}
template <typename Field, typename Record>
const Field& At(const Record& record, size_t offset) {
  return *reinterpret_cast<const Field*>(reinterpret_cast<const uint8_t*>(&record) + offset);
}

// The kind is the envelope's index, and each kind's update flag is the
// volume's shifted by it.
static_assert(VOLUME_ENVELOPE == 0 && PANNING_ENVELOPE == 1 && CHANGE_PANNING == CHANGE_VOLUME << 1);

EnvelopeView ViewOf(Channel& channel, const Instrument& instrument, EnvelopeKind kind) {
  const size_t k = kind;  // 0 volume, 1 panning
  const size_t c = k * CHANNEL_STRIDE;
  return {&At<EnvelopePoint>(instrument, offsetof(Instrument, volumeEnvelope) + k * POINTS_STRIDE),
          std::min<uint32_t>(At<uint8_t>(instrument, offsetof(Instrument, volumePointCount) + k), ENVELOPE_POINTS),
          &At<uint8_t>(instrument, offsetof(Instrument, volumeSustainPoint) + 3 * k),
          At<uint8_t>(instrument, offsetof(Instrument, volumeType) + k),
          At<int32_t>(channel, offsetof(Channel, volumeEnvelopeTick) + c),
          At<int32_t>(channel, offsetof(Channel, volumeEnvelopeValue) + c),
          At<uint8_t>(channel, offsetof(Channel, volumeEnvelopeDone) + k),
          uint8_t(kind)};
}

// Sets up the segment from point a to point a + 1. A next point whose tick is
// not after point a's gives a slope of 0: the tick then never meets it and
// the value holds at point a's instead of changing without bound.
void StartSegment(EnvelopeView& envelope, uint32_t a) {
  const EnvelopePoint& from = envelope.points[a];
  const EnvelopePoint& to = envelope.points[a + 1];
  const int32_t ticks = int32_t(to.tick) - int32_t(from.tick);
  // Truncated toward zero (fixture: ChannelTest.EnvelopeSlopeTruncatesTowardZero).
  envelope.slope() = ticks > 0 ? (PointValue(to) - PointValue(from)) * 256 / ticks : 0;
  envelope.point() = int32_t(a + 1);
  envelope.tick() += 1;
}

}  // namespace

void StepEnvelope(Channel* channel, const Instrument* instrument, EnvelopeKind kind) {
  channel->updateFlags |= uint8_t(CHANGE_VOLUME << kind);  // or CHANGE_PANNING
  EnvelopeView envelope = ViewOf(*channel, *instrument, kind);
  if (*envelope.done) return;
  uint32_t a = uint32_t(envelope.point());
  if (a >= envelope.pointCount) {  // past the points in use: hold the value
    envelope.output() = envelope.value() >> envelope.outputShift();
    envelope.tick() += 1;
    return;
  }
  if (envelope.tick() != envelope.points[a].tick) {  // between two points
    // A segment never leaves 0..64; only a tick placed past its end point
    // could carry the value on, and it stops at the range instead.
    envelope.value() = std::clamp(envelope.value() + envelope.slope(), 0, ENVELOPE_TOP * 256);
    envelope.output() = envelope.value() >> envelope.outputShift();
    envelope.tick() += 1;
    return;
  }
  if ((envelope.type & ENVELOPE_LOOP) && a == envelope.loopEnd() && envelope.loopStart() < envelope.pointCount) {
    a = envelope.loopStart();
    envelope.point() = int32_t(a);
    envelope.tick() = envelope.points[a].tick;
  }
  envelope.value() = PointValue(envelope.points[a]) * 256;
  envelope.output() = envelope.value() >> envelope.outputShift();
  if (a == envelope.pointCount - 1) {
    *envelope.done = 1;
    return;
  }
  if ((envelope.type & ENVELOPE_SUSTAIN) && a == envelope.sustainPoint() && channel->keyOff == 0) {
    // The panning envelope stays on its sustain point for good, released or
    // not (fixture: panning-envelope-sustain).
    if (kind == PANNING_ENVELOPE) *envelope.done = 1;
    return;
  }
  StartSegment(envelope, a);
}
