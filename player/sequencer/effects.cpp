// The effect commands: a row handler and a tick handler per effect type,
// reached through two tables, and the steps several effects share.
#include "player/sequencer/effects.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "player/sequencer/channel.h"
#include "player/sequencer/protracker.h"
#include "player/sequencer/sequencer.h"
#include "player/size_build.h"

namespace {

// Half a sine wave of the vibrato and tremolo, peak 255, as the tracker's
// own table has it (not a rounded sine: entry 1 is 24) (fixtures:
// vibrato-sine, Effects.VibratoWaveforms).
constexpr uint8_t halfSineTable[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                       224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                       212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// Size of the waveform at position 0..63 for the control bits 0..3, 0..255;
// its sign is the half: positions 0..31 one way, 32..63 the other. The ramp
// rises over each half and is mirrored (8 p, then 255 - 8 p) while
// `rampHalf`, the vibrato's position, is in its second half: the tremolo's
// ramp follows the vibrato's (fixtures: vibrato-ramp, vibrato-square,
// tremolo-ramp-follows-vibrato, mod-tremolo-ramp).
int32_t WaveformMagnitude(uint8_t position, uint8_t waveform, uint8_t rampHalf) {
  const uint8_t inHalf = position & 31;
  switch (waveform & 3) {
    case 0: return halfSineTable[inHalf];
    case 1: return rampHalf < 32 ? 8 * inHalf : (8 * inHalf) ^ 255;
    default: return 255;
  }
}

// The waveform at the position before the advance, times depth / 2^shift
// (rounding down), positive in the first half of the cycle.
int32_t WaveformStep(uint8_t& position, uint8_t speed, int8_t depth, uint8_t waveform, int shift,
                     const uint8_t& rampHalf) {
  const uint8_t at = position;
  const int32_t magnitude = WaveformMagnitude(at, waveform, rampHalf);
  position = uint8_t((position + speed) & 63);
  const int32_t size = (magnitude * depth) >> shift;
  return at < 32 ? size : -size;
}

// A slide's step from its memory: the high nibble up, or else the low one down.
int32_t SlideOf(uint8_t memory) { return memory >> 4 ? memory >> 4 : -(memory & 15); }

void RememberIfSet(uint8_t& memory, uint8_t value) {
  if (value) memory = value;
}

// Moves the period up in pitch (smaller) or down by amount in 16 bits, as
// the tracker does: up stops at 1, read as signed; down wraps modulo 65536,
// only a result of 32000..32767 read as signed stopping at 31999 (fixtures:
// portamento-up-stops-at-one, Effects.SlidesStayWithinSixteenBits).
// size: 24 bytes, one copy for the portamento and the fine slides.
OUT_OF_LINE_IN_SIZE_BUILD void SlidePeriod(Channel& channel, int32_t amount, bool up) {
  const int16_t moved = int16_t(uint16_t(channel.period + (up ? -amount : amount)));
  if (up) {
    channel.period = moved < 1 ? 1 : moved;
  } else {
    channel.period = moved >= 32000 ? 31999 : uint16_t(moved);
  }
}

// --- Row handlers ---------------------------------------------------------

// 1 and 2 keep a memory each (fixtures: portamento-separate-memories,
// Effects.PortamentoMemoriesAndTheStopAtOne); ProTracker's share the first.
void PortamentoUpRow(const EffectContext& c, RowState&) { RememberIfSet(c.channel->portamentoUpMemory, c.parameter); }
void PortamentoDownRow(const EffectContext& c, RowState&) {
  RememberIfSet(ProTracker(*c.song) ? c.channel->portamentoUpMemory : c.channel->portamentoDownMemory, c.parameter);
}

bool HasVolumeColumnTonePortamento(const NoteCell& cell) {
  return cell.volumeColumn >= VOLUME_COLUMN_TONE_PORTAMENTO;
}

// The note is not started; a note in the cell becomes the target of the
// slide, and without one the slide goes on toward the target it had
// (fixtures: portamento-target-needs-note, VolumeColumn.TonePortamento).
// ProTracker aims at the first entry of the channel's table at or below the
// note's period, one entry earlier for the negative finetunes, and has no
// target when the period is there already (fixtures:
// mod-tone-portamento-finetune, mod-tone-portamento-target).
int32_t ProTrackerTarget(const Channel& channel) {
  const int32_t row = ProTrackerRow(channel.finetune);
  const uint32_t period = ProTrackerNotePeriod(channel.realNote, 0) / PROTRACKER_PERIOD_SCALE;
  int32_t index = 0;
  while (index < PROTRACKER_NOTES - 1 && protrackerPeriods[row + index] > period) ++index;
  if (channel.finetune < 0 && index > 0) --index;
  const int32_t target = PROTRACKER_PERIOD_SCALE * protrackerPeriods[row + index];
  return target == channel.period ? 0 : target;
}

void AimTonePortamento(const EffectContext& c) {
  Channel& channel = *c.channel;
  if (IsNote(c.cell->note)) AimTonePortamentoAt(channel, ProTracker(*c.song) ? ProTrackerTarget(channel) : channel.notePeriod);
  channel.updateFlags &= uint8_t(~(TRIGGER_NOTE | CHANGE_PITCH));
}

// Beside the volume column's own tone portamento with a speed (0xF1..0xFF),
// the volume column's speed is the one that counts (fixture:
// volume-column-portamento-with-effect).
void TonePortamentoRow(const EffectContext& c, RowState&) {
  if (c.cell->volumeColumn <= VOLUME_COLUMN_TONE_PORTAMENTO) RememberIfSet(c.channel->tonePortamentoSpeed, c.parameter);
  AimTonePortamento(c);
}

// Vibrato and tremolo: x sets the speed and y the depth, each kept when 0
// (fixtures: vibrato-sine, tremolo).
void SetWaveform(const EffectContext& c, uint8_t& speed, int8_t& depth) {
  RememberIfSet(speed, c.x);
  if (c.y) depth = int8_t(c.y);
}

// The vibrato steps only on the ticks after the row tick; the row processing
// holds the pitch where the last step left it (fixtures: vibrato-row-tick,
// Effects.VibratoHoldsTheLastOffsetOnTheRowTick).
void VibratoRow(const EffectContext& c, RowState&) {
  SetWaveform(c, c.channel->vibratoSpeed, c.channel->vibratoDepth);
}

void TonePortamentoVolumeSlideRow(const EffectContext& c, RowState&) {
  RememberIfSet(c.channel->volumeSlideMemory, c.parameter);
  AimTonePortamento(c);
}

void VibratoVolumeSlideRow(const EffectContext& c, RowState&) {
  RememberIfSet(c.channel->volumeSlideMemory, c.parameter);
}

void TremoloRow(const EffectContext& c, RowState&) {
  SetWaveform(c, c.channel->tremoloSpeed, c.channel->tremoloDepth);
}

void SetPanning(const EffectContext& c, RowState&) {
  c.channel->panning = c.parameter;
  c.channel->updateFlags |= CHANGE_PANNING;
}

// The offset applies only to a note that starts in this cell; without one it
// is only remembered (fixtures: sample-offset-needs-note, Effects.SampleOffset).
// An offset at or beyond the loop end starts the note on silence (fixture:
// sample-offset-beyond-loop-end). Beside the volume column's tone portamento
// it does nothing at all (fixture: sample-offset-beside-volume-portamento).
// ProTracker's offset moves the channel's start pointer and shortens its
// block, with or without a note, while the block's length left takes it;
// otherwise the block becomes one word from where it starts, which then
// plays that word and the loop. Beside a note it acts before the note starts
// and once more after (fixtures: mod-sample-offset, mod-sample-offset-kept,
// mod-sample-offset-past-end, mod-sample-offset-one-word).
void MoveSampleStart(Channel& channel, const Sample& sample) {
  const uint32_t start = channel.sampleStart, end = ProTrackerBlockEnd(sample);
  if (!channel.sampleOneWord && start < end && channel.sampleOffsetMemory < end - start) {
    channel.sampleStart = start + channel.sampleOffsetMemory;
  } else {
    channel.sampleOneWord = 1;
  }
}

void ProTrackerSampleOffset(const EffectContext& c) {
  Channel& channel = *c.channel;
  MoveSampleStart(channel, *c.sample);
  if (!(channel.updateFlags & TRIGGER_NOTE)) return;
  StartAtStartPointer(channel);
  MoveSampleStart(channel, *c.sample);
}

void SampleOffset(const EffectContext& c, RowState& row) {
  if (HasVolumeColumnTonePortamento(*c.cell)) return;
  Channel& channel = *c.channel;
  if (c.parameter) channel.sampleOffsetMemory = uint32_t(c.parameter) * 256;
  if (ProTracker(*c.song)) return ProTrackerSampleOffset(c);
  if (!(channel.updateFlags & TRIGGER_NOTE)) return;
  if (channel.sampleOffsetMemory >= c.sample->loopStart + c.sample->loopLength) {
    row.noteSample = &c.song->emptySample;
    return;
  }
  channel.currentVoice->startOffset = channel.sampleOffsetMemory;
}

// A, 5 and 6 share one memory (fixture: Effects.VolumeSlideAndItsSharedMemory).
void VolumeSlideRow(const EffectContext& c, RowState&) { RememberIfSet(c.channel->volumeSlideMemory, c.parameter); }

// The position a jump or a break leaves pending; an order beyond the song's
// end is its start (fixture: Effects.PositionJumpAndPatternBreakOrder).
void JumpTo(const EffectContext& c, int32_t order, int32_t row) {
  Sequencer(c).nextOrder.store(order < c.song->header.songLength ? order : 0, std::memory_order_relaxed);
  Sequencer(c).nextRow.store(row, std::memory_order_relaxed);
}

void PositionJump(const EffectContext& c, RowState& row) {
  row.jumpSeen = true;
  JumpTo(c, c.parameter, 0);
}

void SetVolume(const EffectContext& c, RowState&) {
  SetChannelVolume(*c.channel, *c.instrument, c.parameter > 64 ? 64 : c.parameter);
}

// The row is read as two decimal digits, unchecked (D1F is row 25); a jump in
// an earlier channel keeps its order (fixture:
// Effects.PositionJumpAndPatternBreakOrder).
void PatternBreak(const EffectContext& c, RowState& row) {
  const int32_t target = 10 * c.x + c.y;
  if (row.jumpSeen) {
    Sequencer(c).nextRow.store(target, std::memory_order_relaxed);
  } else {
    JumpTo(c, Sequencer(c).orderIndex + 1, target);
  }
}

// ProTracker's F00 ends the song with its row, as the end of the order list
// does (fixture: mod-speed-zero).
void StopSong(const EffectContext& c) {
  SongEndState& songEnd = Sequencer(c).songEnd;
  if (songEnd.noLoop) {
    songEnd.endPending = 1;
  } else {
    JumpTo(c, 0, 0);
  }
}

// FastTracker 2's F00 sets nothing: a speed of 0 ticks a row is no speed
// (fixture: Effects.SetSpeedOrTempo).
void SetSpeedOrTempo(const EffectContext& c, RowState&) {
  if (c.parameter == 0 && ProTracker(*c.song)) return StopSong(c);
  if (c.parameter >= FIRST_BPM) {
    SetTempo(Sequencer(c), *c.song, c.parameter);
  } else if (c.parameter != 0) {
    Sequencer(c).speed = c.parameter;
  }
}

// G and H mark the tick, so that every channel's volume follows on it; the
// global volume stays within 0..64 (fixtures: global-volume-all-channels,
// Effects.GlobalVolume).
void SetGlobalVolumeTo(const EffectContext& c, int32_t volume) {
  Sequencer(c).globalVolume = std::clamp(volume, 0, 64);
  Sequencer(c).globalVolumeTouched = 1;
}

void SetGlobalVolume(const EffectContext& c, RowState&) { SetGlobalVolumeTo(c, c.parameter); }

void GlobalVolumeSlideRow(const EffectContext& c, RowState&) {
  RememberIfSet(Sequencer(c).globalVolumeSlideMemory, c.parameter);
  Sequencer(c).globalVolumeTouched = 1;
}

// While the key is down, a position exactly on the sustain point holds the
// envelope there, as reaching it would (fixture:
// envelope-position-on-sustain). (The loader leaves a sustain point below the
// point count while the sustain is on.)
bool HoldsAtSustain(const Instrument& instrument, const Channel& channel, int32_t position) {
  if (!(instrument.volumeType & ENVELOPE_SUSTAIN) || channel.keyOff) return false;
  return position == instrument.volumeEnvelope[instrument.volumeSustainPoint].tick;
}

// Places the volume envelope at tick P: inside the segment that holds it, or
// finished at the last point when P lies beyond it (fixture:
// Effects.SetEnvelopePosition). The value is worked out in 64 bits and kept
// within 0..64, whatever the points' ticks. The loader leaves an envelope
// that is on 1..12 points.
void SetVolumeEnvelopePosition(Channel& channel, const Instrument& instrument, int32_t position) {
  const EnvelopePoint* points = instrument.volumeEnvelope;
  const int32_t count = instrument.volumePointCount;
  int32_t tick = position;
  int32_t point = instrument.volumeSustainPoint;
  int32_t slope = 0;
  int64_t value;
  if (HoldsAtSustain(instrument, channel, position)) {
    value = PointValue(points[point]) * 256;
  } else {
    // The first segment whose end point is at or after P.
    int32_t segment = 0;
    while (segment + 1 < count && position > points[segment + 1].tick) ++segment;
    if (segment + 1 >= count) {
      channel.volumeEnvelopeDone = 1;
      channel.volumeEnvelopePoint = count > 1 ? count : 0;
      channel.envelopeVolume = PointValue(points[count - 1]);
      return;
    }
    const EnvelopePoint& from = points[segment];
    const EnvelopePoint& to = points[segment + 1];
    int32_t span = int32_t(to.tick) - int32_t(from.tick);
    slope = span ? (PointValue(to) - PointValue(from)) * 256 / span : 0;
    value = int64_t(PointValue(from)) * 256 + int64_t(position - from.tick) * slope;
    // As after a step that played tick P, the envelope's tick is the next one
    // to play, so the next point is reached on its own tick, not a tick late.
    // On a segment's end point it stays P: the step there takes the point
    // (fixtures: envelope-position-before-point,
    // Effects.SetEnvelopePositionReachesTheNextPointOnItsTick).
    if (position < to.tick) ++tick;
    point = segment + 1;
  }
  channel.volumeEnvelopeDone = 0;
  channel.volumeEnvelopeTick = tick;
  channel.volumeEnvelopePoint = point;
  channel.volumeEnvelopeSlope = slope;
  channel.volumeEnvelopeValue = int32_t(std::clamp<int64_t>(value, 0, 64 * 256));
  channel.envelopeVolume = channel.volumeEnvelopeValue >> 8;
}

// Places the panning envelope at tick P, whose step then runs after the
// row's effects: on a point after the first the step takes the point, inside
// a segment it reaches that segment's value at P, and beyond the last point
// the last value stays (fixture: Effects.SetEnvelopePositionMovesThePanningEnvelope).
void SetPanningEnvelopePosition(Channel& channel, const Instrument& instrument, int32_t position) {
  const EnvelopePoint* points = instrument.panningEnvelope;
  const int32_t count = std::min<int32_t>(instrument.panningPointCount, ENVELOPE_POINTS);
  if (count == 0) return;
  int32_t next = 1;
  while (next < count && position > points[next].tick) ++next;
  if (next >= count) {
    channel.panningEnvelopeValue = PointValue(points[count - 1]) * 256;
    channel.panningEnvelopeSlope = 0;
    next = count - 1;
  } else if (position != points[next].tick) {
    const EnvelopePoint& from = points[next - 1];
    const EnvelopePoint& to = points[next];
    const int32_t span = int32_t(to.tick) - int32_t(from.tick);
    const int32_t slope = span ? (PointValue(to) - PointValue(from)) * 256 / span : 0;
    // One slope short of P: the step adds it (and keeps the value in range).
    channel.panningEnvelopeValue = PointValue(from) * 256 + (position - from.tick - 1) * slope;
    channel.panningEnvelopeSlope = slope;
  }
  channel.panningEnvelopeDone = 0;
  channel.panningEnvelopeTick = position;
  channel.panningEnvelopePoint = next;
  if (EnvelopeOn(instrument.panningType)) StepEnvelope(&channel, &instrument, PANNING_ENVELOPE);
}

// L sets the volume envelope's position while that envelope is on, and the
// panning envelope's, on or not, while the volume envelope has its sustain
// bit (fixture: envelope-position-panning).
void SetEnvelopePosition(const EffectContext& c, RowState&) {
  const Instrument& instrument = *c.instrument;
  if (EnvelopeOn(instrument.volumeType)) SetVolumeEnvelopePosition(*c.channel, instrument, c.parameter);
  if (instrument.volumeType & ENVELOPE_SUSTAIN) SetPanningEnvelopePosition(*c.channel, instrument, c.parameter);
}

void PanningSlideRow(const EffectContext& c, RowState&) {
  if (!c.parameter) return;
  c.channel->panningSlideMemory = c.parameter;
  c.channel->updateFlags |= CHANGE_PANNING;
}

void MultiRetrigStep(const EffectContext& c);

// x and y keep a memory each. On the row tick the step runs only where the
// volume column leaves 0: empty, set volume 0, a fine slide ending at 0,
// vibrato speed 0 or set panning 0 (fixtures: multi-retrig-counter,
// Effects.MultiRetrig).
void MultiRetrigRow(const EffectContext& c, RowState&) {
  Channel& channel = *c.channel;
  RememberIfSet(channel.retrigVolumeChange, c.x);
  RememberIfSet(channel.retrigInterval, c.y);
  const uint8_t column = c.cell->volumeColumn;
  const bool fineSlide = (column >> 4) == 8 || (column >> 4) == 9;
  if (column == 0 || column == 0x10 || column == 0xA0 || column == 0xC0 || (fineSlide && channel.volume <= 0)) {
    MultiRetrigStep(c);
  }
}

// Only the times: the row tick keeps the tremor's phase and its silence
// (fixtures: tremor, Effects.TremorCycleAndItsSilence).
void TremorRow(const EffectContext& c, RowState&) {
  if (c.parameter) {
    c.channel->tremorOnTime = c.x;
    c.channel->tremorOffTime = c.y;
  }
}

// X1y and X2y: a quarter of E1y's and E2y's step, a memory each (fixture:
// Effects.ExtraFinePortamento).
void ExtraFinePortamento(const EffectContext& c, RowState&) {
  Channel& channel = *c.channel;
  if (c.x == 1) {
    FineSlidePeriod(c, channel.extraFineUpMemory, -1);
  } else if (c.x == 2) {
    FineSlidePeriod(c, channel.extraFineDownMemory, 1);
  }
}

// --- Tick handlers --------------------------------------------------------

// Up by up to depth x 255 / 64 first, then down; the channel update keeps the
// sum with the volume within 0..64 (fixtures: tremolo, tremolo-clamp).
// ProTracker's ramp takes its direction (rising or falling) from the
// vibrato's position, not the tremolo's own (fixture: mod-tremolo-ramp).
void TremoloStep(Channel& channel) {
  channel.volumeDelta = WaveformStep(channel.tremoloPosition, channel.tremoloSpeed, channel.tremoloDepth,
                                     channel.waveformControl >> 4, 6, channel.vibratoPosition);
  channel.updateFlags |= CHANGE_VOLUME;
}

// The high nibble slides up and wins over the low one, which slides down
// (fixture: Effects.VolumeSlideAndItsSharedMemory).
void VolumeSlideStep(Channel& channel) {
  channel.volume += SlideOf(channel.volumeSlideMemory);
  channel.updateFlags |= CHANGE_VOLUME;
}

// On the ticks after the row tick: the countdown runs out, the phase flips
// and the next phase's time is loaded, so the sound is on for on time + 1
// ticks and off for off time + 1. The silence lasts beyond the effect's rows
// until the tremor turns on again or an instrument resets the channel
// (fixtures: tremor, Effects.TremorCycleAndItsSilence).
void TremorStep(Channel& channel) {
  channel.updateFlags |= CHANGE_VOLUME;
  if (--channel.tremorCountdown < 0) {
    channel.tremorOn ^= 1;
    channel.tremorCountdown = int8_t(channel.tremorOn ? channel.tremorOnTime : channel.tremorOffTime);
  }
  channel.tremorMuted = channel.tremorOn ? 0 : 1;
}

// The arpeggio counts ticks from the end of the row: with c = speed - (tick
// mod speed), phases 0, 1, 2 for c mod 3 = 0, 1, 2 (at speed 6 the ticks 1..5
// play y, x, 0, y, x); c = 16 plays phase 0 and c above 16 plays y, as the
// tracker's table of 16 entries runs out there (fixtures:
// arpeggio-from-row-end, arpeggio-at-high-speed, Effects.Arpeggio). Returns
// the semitones of phases 1 and 2 (x or y), -1 for phase 0, which plays the
// period as it is. The speed is never 0 (the start clamps it, F00 leaves
// it).
int32_t ArpeggioSemitones(const EffectContext& c) {
  const SequencerState& sequencer = Sequencer(c);
  const int32_t fromEnd = sequencer.speed - sequencer.tick % sequencer.speed;
  const int32_t phase = fromEnd > 16 ? 2 : fromEnd == 16 ? 0 : fromEnd % 3;
  return phase == 1 ? c.x : phase == 2 ? c.y : -1;
}

// The entry of the channel's table at or below its period: the row's
// trailing 0 below B-3.
int32_t ProTrackerEntryAtOrBelow(const Channel& channel) {
  const int32_t row = ProTrackerRow(channel.finetune);
  const int32_t period = channel.period / PROTRACKER_PERIOD_SCALE;
  int32_t index = 0;
  while (index < PROTRACKER_NOTES && protrackerPeriods[row + index] > period) ++index;
  return row + index;
}

// ProTracker counts from the row's start: ticks 1, 2, 3 ... play x, y, 0 ...
// up from the entry of the channel's table at or below its period; steps past
// B-3 read on into the table's trailing 0 and the next finetune's row
// (fixtures: mod-arpeggio, mod-arpeggio-after-slide, mod-arpeggio-past-b3).
void ProTrackerArpeggio(const EffectContext& c) {
  Channel& channel = *c.channel;
  const int32_t phase = RowTick(Sequencer(c)) % 3;
  const int32_t semitones = phase == 1 ? c.x : phase == 2 ? c.y : 0;
  const int32_t entry = (ProTrackerEntryAtOrBelow(channel) + semitones) % int32_t(std::size(protrackerPeriods));
  channel.periodDelta = semitones ? PROTRACKER_PERIOD_SCALE * protrackerPeriods[entry] - channel.period : 0;
  channel.updateFlags |= CHANGE_PITCH;
}

// Only with a parameter: the dispatch runs nothing for 000 (RunEffect).
// Phase 0 plays the period as it is; the others the note the table's search
// rounds it to, x or y semitones up (a 0 nibble plays the rounded note)
// (fixtures: arpeggio-after-slide, Effects.Arpeggio).
void Arpeggio(const EffectContext& c) {
  if (ProTracker(*c.song)) return ProTrackerArpeggio(c);
  Channel& channel = *c.channel;
  const int32_t semitones = ArpeggioSemitones(c);
  channel.periodDelta =
      semitones < 0 ? 0 : NearestNotePeriod(*c.song, channel.period, channel.finetune, semitones) - channel.period;
  channel.updateFlags |= CHANGE_PITCH;
}

// Effect 1 slides up, effect 2 down; ProTracker's stop at its table's ends
// (fixture: mod-portamento-limits).
void PortamentoTick(const EffectContext& c) {
  Channel& channel = *c.channel;
  const bool up = c.cell->effect == EFFECT_PORTAMENTO_UP;
  if (ProTracker(*c.song)) {
    ProTrackerSlide(channel, up ? -channel.portamentoUpMemory : channel.portamentoUpMemory);
    return;
  }
  SlidePeriod(channel, 4 * (up ? channel.portamentoUpMemory : channel.portamentoDownMemory), up);
  channel.periodDelta = 0;
  channel.updateFlags |= CHANGE_PITCH;
}

void TonePortamentoTick(const EffectContext& c) { TonePortamentoStep(*c.channel, *c.song); }
void VibratoTick(const EffectContext& c) { VibratoStep(*c.channel, *c.song); }

void TonePortamentoVolumeSlideTick(const EffectContext& c) {
  TonePortamentoStep(*c.channel, *c.song);
  VolumeSlideStep(*c.channel);
}

void VibratoVolumeSlideTick(const EffectContext& c) {
  VibratoStep(*c.channel, *c.song);
  VolumeSlideStep(*c.channel);
}

void TremoloTick(const EffectContext& c) { TremoloStep(*c.channel); }
void VolumeSlideTick(const EffectContext& c) { VolumeSlideStep(*c.channel); }

void GlobalVolumeSlideTick(const EffectContext& c) {
  SetGlobalVolumeTo(c, Sequencer(c).globalVolume + SlideOf(Sequencer(c).globalVolumeSlideMemory));
}

// Kxx with xx above 0 releases the note on the row's tick xx and 31 (of
// each repetition of a delayed row), as the row tick does for K00 (fixtures:
// pattern-delay-key-off, Effects.KeyOffOnItsTick).
void KeyOffTick(const EffectContext& c) {
  if (RowTick(Sequencer(c)) != (c.parameter & 31)) return;
  Channel& channel = *c.channel;
  channel.keyOff = 1;
  if (!EnvelopeOn(c.instrument->volumeType)) channel.envelopeVolume = 0;
  channel.updateFlags |= CHANGE_VOLUME;
}

// Pxy slides on the ticks after the row tick within 0..255, the high nibble
// right (fixture: Effects.PanningSlideClamps).
void PanningSlideTick(const EffectContext& c) {
  Channel& channel = *c.channel;
  uint8_t memory = channel.panningSlideMemory;
  if (memory >> 4) {
    channel.panning += memory >> 4;
    if (channel.panning > 255) channel.panning = 255;
  } else {
    channel.panning -= memory & 15;
    if (channel.panning < 0) channel.panning = 0;
  }
  channel.updateFlags |= CHANGE_PANNING;
}

// The retrig's volume change x (0..15), kept within 0..64: 1..5 and 9..13
// add -1, -2, -4, -8, -16 and 1, 2, 4, 8, 16; 7, 14 and 15 take the volume
// times 1/2, 3/2 and 2, rounding down, as a count of halves; 6 takes v/2 +
// v/8 + v/16, each part rounded down (fixtures: multi-retrig-change-six,
// Effects.MultiRetrig).
constexpr int8_t retrigVolumeSteps[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
constexpr uint8_t retrigVolumeHalves[16] = {2, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 3, 4};
int32_t RetrigVolume(int32_t volume, uint8_t change) {
  if (change == 6) return (volume >> 1) + (volume >> 3) + (volume >> 4);
  return std::clamp(((volume * retrigVolumeHalves[change]) >> 1) + retrigVolumeSteps[change], 0, 64);
}

// The channel's counter counts the steps: at the interval it starts over, the
// volume changes, the cell's volume-column set volume or set panning is
// taken again, and the last note starts over from the sample's start at its
// period (envelopes, fade-out and key-off go on) (fixture:
// multi-retrig-counter).
void MultiRetrigStep(const EffectContext& c) {
  Channel& channel = *c.channel;
  if (++channel.retrigCounter < channel.retrigInterval) return;
  channel.retrigCounter = 0;
  channel.volume = RetrigVolume(std::clamp(channel.volume, 0, 64), channel.retrigVolumeChange);
  const uint8_t column = c.cell->volumeColumn;
  if (column >= 0x10 && column <= 0x50) channel.volume = column - 0x10;
  if ((column >> 4) == 0xC) {
    channel.panning = (column & 15) * 16;
    channel.updateFlags |= CHANGE_PANNING;
  }
  channel.period = channel.notePeriod;
  channel.updateFlags |= TRIGGER_NOTE | CHANGE_VOLUME | CHANGE_PITCH;
}



void TremorTick(const EffectContext& c) { TremorStep(*c.channel); }

}  // namespace

void NothingOnRow(const EffectContext&, RowState&) {}
void NothingOnTicks(const EffectContext&) {}

namespace {

// Effect types 0..33: the handler on the row tick (arpeggio does nothing
// there), the handler on the other ticks, and whether the effect steers the
// song (E through its commands E6 and EE).
constexpr Course SOUNDS = Course::SOUNDS, STEERS = Course::STEERS;
constexpr EffectEntry effectTable[EFFECT_TYPES] = {
    {NothingOnRow, Arpeggio, SOUNDS},                                       // 0 arpeggio
    {PortamentoUpRow, PortamentoTick, SOUNDS},                              // 1 portamento up
    {PortamentoDownRow, PortamentoTick, SOUNDS},                            // 2 portamento down
    {TonePortamentoRow, TonePortamentoTick, SOUNDS},                        // 3 tone portamento
    {VibratoRow, VibratoTick, SOUNDS},                                      // 4 vibrato
    {TonePortamentoVolumeSlideRow, TonePortamentoVolumeSlideTick, SOUNDS},  // 5 tone portamento + volume slide
    {VibratoVolumeSlideRow, VibratoVolumeSlideTick, SOUNDS},                // 6 vibrato + volume slide
    {TremoloRow, TremoloTick, SOUNDS},                                      // 7 tremolo
    {SetPanning, NothingOnTicks, SOUNDS},                                   // 8 set panning
    {SampleOffset, NothingOnTicks, SOUNDS},                                 // 9 sample offset
    {VolumeSlideRow, VolumeSlideTick, SOUNDS},                              // A volume slide
    {PositionJump, NothingOnTicks, STEERS},                                 // B position jump
    {SetVolume, NothingOnTicks, SOUNDS},                                    // C set volume
    {PatternBreak, NothingOnTicks, STEERS},                                 // D pattern break
    {RunExtendedRow, RunExtendedTick, STEERS},                              // E extended commands
    {SetSpeedOrTempo, NothingOnTicks, STEERS},                              // F set speed or tempo
    {SetGlobalVolume, NothingOnTicks, SOUNDS},                              // G set global volume
    {GlobalVolumeSlideRow, GlobalVolumeSlideTick, SOUNDS},                  // H global volume slide
    {NothingOnRow, NothingOnTicks, SOUNDS},                                 // I
    {NothingOnRow, NothingOnTicks, SOUNDS},                                 // J
    {NothingOnRow, KeyOffTick, SOUNDS},                                     // K key off: the row processing releases K00
    {SetEnvelopePosition, NothingOnTicks, SOUNDS},                          // L set envelope position
    {NothingOnRow, NothingOnTicks, SOUNDS},                                 // M
    {NothingOnRow, NothingOnTicks, SOUNDS},                                 // N
    {NothingOnRow, NothingOnTicks, SOUNDS},                                 // O
    {PanningSlideRow, PanningSlideTick, SOUNDS},                            // P panning slide
    {NothingOnRow, NothingOnTicks, SOUNDS},                                 // Q
    {MultiRetrigRow, MultiRetrigStep, SOUNDS},                              // R multi retrig
    {NothingOnRow, NothingOnTicks, SOUNDS},                                 // S
    {TremorRow, TremorTick, SOUNDS},                                        // T tremor
    {NothingOnRow, NothingOnTicks, SOUNDS},                                 // U
    {NothingOnRow, NothingOnTicks, SOUNDS},                                 // V
    {NothingOnRow, NothingOnTicks, SOUNDS},                                 // W
    {ExtraFinePortamento, NothingOnTicks, SOUNDS},                          // X extra fine portamento
};

}  // namespace

extern const std::array<EffectHandlers, EFFECT_TYPES> effectHandlers = HandlersOf(effectTable);
constexpr uint64_t STEERING_EFFECTS = SteeringBits(effectTable);
static_assert(STEERING_EFFECTS >> 32 == 0, "the count reads the steering types as one word");
extern const uint32_t steeringEffects = uint32_t(STEERING_EFFECTS);

// The vibrato first lowers the pitch by up to depth x 255 / 32 period units
// (a larger period, in both tables), then raises it (fixtures: vibrato-sine,
// vibrato-sine-amiga).
void VibratoStep(Channel& channel, const Song& song) {
  // ProTracker's offset is a whole number of its own periods (fixture:
  // mod-vibrato-row-tick).
  const int32_t shift = ProTracker(song) ? 7 : 5;
  const int32_t scale = ProTracker(song) ? PROTRACKER_PERIOD_SCALE : 1;
  channel.vibratoOffset = scale * WaveformStep(channel.vibratoPosition, channel.vibratoSpeed, channel.vibratoDepth,
                                               channel.waveformControl & 15, shift, channel.vibratoPosition);
  channel.periodDelta = channel.vibratoOffset;
  channel.updateFlags |= CHANGE_PITCH;
}

namespace {

// ProTracker slides toward its target, if it has one, and forgets it once
// reached (fixture: mod-tone-portamento-target). Without one the tick sends
// nothing: the voice keeps the period it was sent last, which a glissando
// rounded on the tick that reached the target (fixture:
// mod-tone-portamento-sends-nothing).
void ProTrackerTonePortamento(Channel& channel, const Song& song) {
  const int32_t step = 4 * channel.tonePortamentoSpeed;
  const int32_t target = channel.portaTarget;
  if (target == 0) {
    channel.updateFlags |= KEEP_PITCH;
    return;
  }
  if (channel.period > target) {
    channel.period = channel.period - step < target ? target : channel.period - step;
  } else if (channel.period < target) {
    channel.period = channel.period + step > target ? target : channel.period + step;
  }
  if (channel.period == target) channel.portaTarget = 0;
  if (channel.glissando) channel.periodDelta = GlissandoOffset(channel, song);
}

}  // namespace

// The direction is the one the target was set with: before any tone
// portamento had a note to aim at, there is none and the slide does nothing
// (fixture: VolumeColumn.TonePortamentoWithoutTargetStandsStill). Reaching
// the target downwards turns the direction up, which then holds there
// (fixture: tone-portamento-direction). With glissando the period heard is
// the slide's nearest semitone (fixture: glissando).
void TonePortamentoStep(Channel& channel, const Song& song) {
  channel.updateFlags |= CHANGE_PITCH;
  if (ProTracker(song)) return ProTrackerTonePortamento(channel, song);
  const int32_t step = 4 * channel.tonePortamentoSpeed;
  const int32_t target = channel.portaTarget;
  if (channel.tonePortamentoDirection == TONE_PORTAMENTO_DOWN) {
    channel.period -= step;
    if (channel.period <= target) {
      channel.period = target;
      channel.tonePortamentoDirection = TONE_PORTAMENTO_UP;
    }
  } else if (channel.tonePortamentoDirection == TONE_PORTAMENTO_UP) {
    channel.period += step;
    if (channel.period >= target) channel.period = target;
  }
  if (channel.glissando) channel.periodDelta = GlissandoOffset(channel, song);
}

void AimTonePortamentoAt(Channel& channel, int32_t target) {
  channel.portaTarget = target;
  channel.tonePortamentoDirection = target == channel.period  ? TONE_PORTAMENTO_NONE
                                    : target < channel.period ? TONE_PORTAMENTO_DOWN
                                                              : TONE_PORTAMENTO_UP;
}

// ProTracker's glissando plays the entry of the channel's table at or below
// the period (fixture: mod-glissando).
int32_t GlissandoOffset(const Channel& channel, const Song& song) {
  if (ProTracker(song)) {
    const int32_t lastNote = ProTrackerRow(channel.finetune) + PROTRACKER_NOTES - 1;
    const int32_t entry = std::min(ProTrackerEntryAtOrBelow(channel), lastNote);
    return PROTRACKER_PERIOD_SCALE * protrackerPeriods[entry] - channel.period;
  }
  return NearestNotePeriod(song, channel.period, channel.finetune, 0) - channel.period;
}

void FineSlidePeriod(const EffectContext& context, uint8_t& memory, int32_t scale) {
  RememberIfSet(memory, context.y);
  SlidePeriod(*context.channel, (scale < 0 ? -scale : scale) * memory, scale < 0);
}

void SetChannelVolume(Channel& channel, const Instrument& instrument, int32_t volume) {
  channel.volume = volume;
  if (!EnvelopeOn(instrument.volumeType)) channel.envelopeVolume = 64;  // (fixture: key-off-without-envelope)
}

void ResetPlayingInstrument(Channel& channel) {
  channel.fadeoutVolume = 65536;
  ResetNoteState(channel);
  channel.tremorOn = 0;
  channel.tremorCountdown = 0;
  channel.tremorMuted = 0;
}

void RestoreSampleDefaults(Channel& channel, const Instrument& instrument, const Sample& sample) {
  SetChannelVolume(channel, instrument, sample.volume);
  channel.panning = sample.panning;
  channel.updateFlags |= CHANGE_VOLUME | CHANGE_PANNING;
}

// The block from the volume envelope's tick to the panning envelope's done
// flag: both envelope states, the auto-vibrato, R's counter and the key-off
// flag, these fields and nothing else (a field placed among them would be
// cleared too).
constexpr size_t NOTE_STATE_BEGIN = offsetof(Channel, volumeEnvelopeTick);
constexpr size_t NOTE_STATE_END = offsetof(Channel, panningEnvelopeDone) + sizeof(Channel::panningEnvelopeDone);
static_assert(NOTE_STATE_END - NOTE_STATE_BEGIN ==
              sizeof(Channel::volumeEnvelopeTick) + sizeof(Channel::volumeEnvelopePoint) +
                  sizeof(Channel::volumeEnvelopeSlope) + sizeof(Channel::panningEnvelopeTick) +
                  sizeof(Channel::panningEnvelopePoint) + sizeof(Channel::panningEnvelopeSlope) +
                  sizeof(Channel::autoVibratoDepth) + sizeof(Channel::autoVibratoGrowth) +
                  sizeof(Channel::autoVibratoPosition) + sizeof(Channel::autoVibratoStarted) +
                  sizeof(Channel::retrigCounter) + sizeof(Channel::keyOff) + sizeof(Channel::volumeEnvelopeDone) +
                  sizeof(Channel::panningEnvelopeDone));
static_assert(NOTE_STATE_BEGIN < offsetof(Channel, autoVibratoStarted) &&
              offsetof(Channel, keyOff) < offsetof(Channel, panningEnvelopeDone));

void ResetNoteState(Channel& channel) {
  std::memset(reinterpret_cast<uint8_t*>(&channel) + NOTE_STATE_BEGIN, 0, NOTE_STATE_END - NOTE_STATE_BEGIN);
  if ((channel.waveformControl >> 4) < 4) channel.tremoloPosition = 0;  // (fixture: tremolo-control-keeps-position)
}
