// The effect commands: a row handler and a tick handler per effect type,
// reached through two tables, and the steps several effects share.
#include "player/sequencer/effects.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "player/sequencer/sequencer.h"
#include "player/size_build.h"

namespace {

SequencerState& Sequencer() { return playerState.sequencer; }

bool LinearPeriods() { return playerState.header.songFlags & 1; }

// Half a sine wave of the vibrato and tremolo, peak 255, as the tracker's
// own table has it (not a rounded sine: entry 1 is 24).
constexpr uint8_t halfSineTable[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                       224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                       212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// Size of the waveform at position 0..63 for the control bits 0..3, 0..255;
// its sign is the half: positions 0..31 one way, 32..63 the other. The ramp
// rises over each half and is mirrored in the second (8 p, then 255 - 8 p).
// Out of line in the size build, where the step below then keeps its values
// in registers.
OUT_OF_LINE_IN_SIZE_BUILD int32_t WaveformMagnitude(uint8_t position, uint8_t waveform) {
  const uint8_t inHalf = position & 31;
  switch (waveform & 3) {
    case 0: return halfSineTable[inHalf];
    case 1: return position < 32 ? 8 * inHalf : (8 * inHalf) ^ 255;
    default: return 255;
  }
}

// The waveform at the position before the advance, times depth / 2^shift
// (rounding down), positive in the first half of the cycle.
int32_t WaveformStep(uint8_t& position, uint8_t speed, int8_t depth, uint8_t waveform, int shift) {
  const uint8_t at = position;
  position = uint8_t((position + speed) & 63);
  const int32_t size = (WaveformMagnitude(at, waveform) * depth) >> shift;
  return at < 32 ? size : -size;
}

// A slide's step from its memory: the high nibble up, or else the low one down.
int32_t SlideOf(uint8_t memory) { return memory >> 4 ? memory >> 4 : -(memory & 15); }

void RememberIfSet(uint8_t& memory, uint8_t value) {
  if (value) memory = value;
}

// Moves the period by change (negative is higher), within the slide limit.
// Taken by the portamento and the fine slides: one copy in the size build.
OUT_OF_LINE_IN_SIZE_BUILD void SlidePeriod(Channel& channel, int32_t change) {
  channel.period = WithinSlideLimit(channel.period + change);
}

// --- Row handlers ---------------------------------------------------------

void PortamentoRow(const EffectContext& c, RowState&) { RememberIfSet(c.channel->portamentoMemory, c.parameter); }

bool HasVolumeColumnTonePortamento(const NoteCell& cell) {
  return cell.volumeColumn >= VOLUME_COLUMN_TONE_PORTAMENTO;
}

// The note is not started; a note in the cell becomes the target of the
// slide, and without one the slide goes on toward the target it had.
void AimTonePortamento(const EffectContext& c) {
  Channel& channel = *c.channel;
  if (IsNote(c.cell->note)) channel.portaTarget = channel.notePeriod;
  channel.updateFlags &= uint8_t(~(TRIGGER_NOTE | CHANGE_PITCH));
}

// Beside the volume column's own tone portamento with a speed (0xF1..0xFF),
// the volume column's speed is the one that counts.
void TonePortamentoRow(const EffectContext& c, RowState&) {
  if (c.cell->volumeColumn <= VOLUME_COLUMN_TONE_PORTAMENTO) RememberIfSet(c.channel->tonePortamentoSpeed, c.parameter);
  AimTonePortamento(c);
}

// Vibrato and tremolo: x sets the speed and y the depth, each kept when 0.
OUT_OF_LINE_IN_SIZE_BUILD void SetWaveform(const EffectContext& c, uint8_t& speed, int8_t& depth) {
  RememberIfSet(speed, c.x);
  if (c.y) depth = int8_t(c.y);
}

// The vibrato steps only on the ticks after the row tick; the row processing
// holds the pitch where the last step left it.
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
// is only remembered. An offset at or beyond the loop end starts the note on
// silence. Beside the volume column's tone portamento it does nothing at all.
void SampleOffset(const EffectContext& c, RowState& row) {
  if (HasVolumeColumnTonePortamento(*c.cell)) return;
  Channel& channel = *c.channel;
  if (c.parameter) channel.sampleOffsetMemory = uint32_t(c.parameter) * 256;
  if (!(channel.updateFlags & TRIGGER_NOTE)) return;
  if (channel.sampleOffsetMemory >= c.sample->loopStart + c.sample->loopLength) {
    row.noteSample = &playerState.emptySample;
    return;
  }
  channel.currentVoice->startOffset = channel.sampleOffsetMemory;
}

void VolumeSlideRow(const EffectContext& c, RowState&) { RememberIfSet(c.channel->volumeSlideMemory, c.parameter); }

// The position a jump or a break leaves pending; an order beyond the song's
// end is its start.
void JumpTo(int32_t order, int32_t row) {
  Sequencer().nextOrder.store(order < playerState.header.songLength ? order : 0, std::memory_order_relaxed);
  Sequencer().nextRow.store(row, std::memory_order_relaxed);
}

void PositionJump(const EffectContext& c, RowState& row) {
  row.jumpSeen = true;
  JumpTo(c.parameter, 0);
}

void SetVolume(const EffectContext& c, RowState&) {
  SetChannelVolume(*c.channel, *c.instrument, c.parameter > 64 ? 64 : c.parameter);
}

// The row is read as two decimal digits, unchecked (D1F is row 25); a jump in
// an earlier channel keeps its order.
void PatternBreak(const EffectContext& c, RowState& row) {
  const int32_t target = 10 * c.x + c.y;
  if (row.jumpSeen) {
    Sequencer().nextRow.store(target, std::memory_order_relaxed);
  } else {
    JumpTo(Sequencer().orderIndex + 1, target);
  }
}

void SetSpeedOrTempo(const EffectContext& c, RowState&) {
  if (c.parameter < 32) {
    Sequencer().speed = c.parameter;
  } else {
    SetTempo(c.parameter);
  }
}

// G and H mark the tick, so that every channel's volume follows on it; the
// global volume stays within 0..64.
void SetGlobalVolumeTo(int32_t volume) {
  Sequencer().globalVolume = std::clamp(volume, 0, 64);
  Sequencer().globalVolumeTouched = 1;
}

void SetGlobalVolume(const EffectContext& c, RowState&) { SetGlobalVolumeTo(c.parameter); }

void GlobalVolumeSlideRow(const EffectContext& c, RowState&) {
  RememberIfSet(Sequencer().globalVolumeSlideMemory, c.parameter);
  Sequencer().globalVolumeTouched = 1;
}

// Envelope point values above 64 count as 64, as everywhere in the envelopes.
int32_t PointValue(const EnvelopePoint& point) { return point.value > 64 ? 64 : point.value; }

// While the key is down, a position exactly on the sustain point holds the
// envelope there, as reaching it would. (The loader leaves a sustain point
// below the point count while the sustain is on.)
bool HoldsAtSustain(const Instrument& instrument, const Channel& channel, int32_t position) {
  if (!(instrument.volumeType & 2) || channel.keyOff) return false;
  return position == instrument.volumeEnvelope[instrument.volumeSustainPoint].tick;
}

// Places the volume envelope at tick P: inside the segment that holds it, or
// finished at the last point when P lies beyond it. The value is worked out
// in 64 bits and kept within 0..64, whatever the points' ticks. The loader
// leaves an envelope that is on 1..12 points.
void SetEnvelopePosition(const EffectContext& c, RowState&) {
  const Instrument& instrument = *c.instrument;
  if (!(instrument.volumeType & 1)) return;
  Channel& channel = *c.channel;
  const EnvelopePoint* points = instrument.volumeEnvelope;
  const int32_t count = instrument.volumePointCount;
  const int32_t position = c.parameter;
  int32_t tick = position;
  int32_t point = instrument.volumeSustainPoint;
  int32_t slope = 0;
  int64_t value;
  if (HoldsAtSustain(instrument, channel, position)) {
    value = PointValue(points[point]) * 65536;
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
    slope = span ? (PointValue(to) - PointValue(from)) * 65536 / span : 0;
    value = int64_t(PointValue(from)) * 65536 + int64_t(position - from.tick) * slope;
    // As after a step that played tick P, the envelope's tick is the next one
    // to play, so the next point is reached on its own tick, not a tick late.
    // On a segment's end point it stays P: the step there takes the point.
    if (position < to.tick) ++tick;
    point = segment + 1;
  }
  channel.volumeEnvelopeDone = 0;
  channel.volumeEnvelopeTick = tick;
  channel.volumeEnvelopePoint = point;
  channel.volumeEnvelopeSlope = slope;
  channel.volumeEnvelopeValue = int32_t(value < 0 ? 0 : value > 64 * 65536 ? 64 * 65536 : value);
  channel.envelopeVolume = channel.volumeEnvelopeValue >> 16;
}

void PanningSlideRow(const EffectContext& c, RowState&) {
  if (!c.parameter) return;
  c.channel->panningSlideMemory = c.parameter;
  c.channel->updateFlags |= CHANGE_PANNING;
}

void MultiRetrigRow(const EffectContext& c, RowState&) {
  if (!c.parameter) return;
  c.channel->retrigVolumeChange = c.x;
  c.channel->retrigInterval = c.y;
}

// Only the times: the row tick keeps the tremor's phase and its silence.
void TremorRow(const EffectContext& c, RowState&) {
  if (c.parameter) {
    c.channel->tremorOnTime = c.x;
    c.channel->tremorOffTime = c.y;
  }
}

void ExtraFinePortamento(const EffectContext& c, RowState&) {
  Channel& channel = *c.channel;
  if (c.x == 1) {
    FineSlidePeriod(c, channel.extraFineUpMemory, -1);
  } else if (c.x == 2) {
    FineSlidePeriod(c, channel.extraFineDownMemory, 1);
  }
}

// --- Tick handlers --------------------------------------------------------

// The arpeggio counts ticks from the end of the row: with c = speed - (tick
// mod speed), offsets 0, x, y for c mod 3 = 0, 1, 2 (at speed 6 the ticks
// 1..5 play y, x, 0, y, x); c = 16 plays 0 and c above 16 plays y, as the
// tracker's table of 16 entries runs out there. Ticks with offset 0 still
// set the pitch, so that the base note returns.
int32_t ArpeggioSemitones(const EffectContext& c) {
  const SequencerState& sequencer = Sequencer();
  const int32_t fromEnd = sequencer.speed > 0 ? sequencer.speed - sequencer.tick % sequencer.speed : 0;
  const int32_t phase = fromEnd > 16 ? 2 : fromEnd == 16 ? 0 : fromEnd % 3;
  return phase == 1 ? c.x : phase == 2 ? c.y : 0;
}

// Only with a parameter: the dispatch runs nothing for 000 (RunEffect).
void Arpeggio(const EffectContext& c) {
  Channel& channel = *c.channel;
  const int32_t semitones = ArpeggioSemitones(c);
  if (LinearPeriods()) {
    channel.periodDelta = 64 * semitones;
  } else {
    channel.periodDelta =
        AmigaPeriod(channel.realNote + semitones, channel.finetune) - AmigaPeriod(channel.realNote, channel.finetune);
  }
  channel.updateFlags |= CHANGE_PITCH;
}

// Effect 1 slides up, to period 1 at most; effect 2 down.
void PortamentoTick(const EffectContext& c) {
  Channel& channel = *c.channel;
  const int32_t step = 4 * channel.portamentoMemory;
  if (c.cell->effect == EFFECT_PORTAMENTO_UP) {
    channel.period -= step;
    if (channel.period < 1) channel.period = 1;
  } else {
    SlidePeriod(channel, step);
  }
  channel.periodDelta = 0;
  channel.updateFlags |= CHANGE_PITCH;
}

void TonePortamentoTick(const EffectContext& c) { TonePortamentoStep(*c.channel); }
void VibratoTick(const EffectContext& c) { VibratoStep(*c.channel); }

void TonePortamentoVolumeSlideTick(const EffectContext& c) {
  TonePortamentoStep(*c.channel);
  VolumeSlideStep(*c.channel);
}

void VibratoVolumeSlideTick(const EffectContext& c) {
  VibratoStep(*c.channel);
  VolumeSlideStep(*c.channel);
}

void TremoloTick(const EffectContext& c) { TremoloStep(*c.channel); }
void VolumeSlideTick(const EffectContext& c) { VolumeSlideStep(*c.channel); }

void GlobalVolumeSlideTick(const EffectContext&) {
  SetGlobalVolumeTo(Sequencer().globalVolume + SlideOf(Sequencer().globalVolumeSlideMemory));
}

// Kxx with xx above 0 releases the note on the tick whose counter equals xx,
// as the row tick does for K00.
void KeyOffTick(const EffectContext& c) {
  if (Sequencer().tick != c.parameter) return;
  Channel& channel = *c.channel;
  channel.keyOff = 1;
  if (!(c.instrument->volumeType & 1)) channel.envelopeVolume = 0;
  channel.updateFlags |= CHANGE_VOLUME;
}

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

// The retrig's volume change x (0..15, the row's parameter's high nibble),
// unclamped (the channel update clamps): 1..5 and 9..13 add -1, -2, -4, -8,
// -16 and 1, 2, 4, 8, 16; 7, 14 and 15 take the volume times 1/2, 3/2 and 2,
// rounding down, as a count of halves; 6 takes two thirds, rounding toward 0.
constexpr int8_t retrigVolumeSteps[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
constexpr uint8_t retrigVolumeHalves[16] = {2, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 3, 4};
int32_t RetrigVolume(int32_t volume, uint8_t change) {
  if (change == 6) return volume * 2 / 3;
  return ((volume * retrigVolumeHalves[change]) >> 1) + retrigVolumeSteps[change];
}

void MultiRetrigTick(const EffectContext& c) {
  Channel& channel = *c.channel;
  if (!channel.retrigInterval || Sequencer().tick % channel.retrigInterval) return;
  // Change 0 leaves the volume as it is, and unmarked.
  channel.updateFlags |= TRIGGER_NOTE | (channel.retrigVolumeChange ? CHANGE_VOLUME : 0);
  channel.volume = RetrigVolume(channel.volume, channel.retrigVolumeChange);
}

void TremorTick(const EffectContext& c) { TremorStep(*c.channel); }

}  // namespace

void NothingOnRow(const EffectContext&, RowState&) {}
void NothingOnTicks(const EffectContext&) {}

// The handlers of effect types 0..33: on the row tick (arpeggio does nothing
// there) and on the other ticks.
extern const EffectHandlers effectHandlers[EFFECT_TYPES] = {
    {NothingOnRow, Arpeggio},                                       // 0 arpeggio
    {PortamentoRow, PortamentoTick},                                // 1 portamento up
    {PortamentoRow, PortamentoTick},                                // 2 portamento down (the same memory)
    {TonePortamentoRow, TonePortamentoTick},                        // 3 tone portamento
    {VibratoRow, VibratoTick},                                      // 4 vibrato
    {TonePortamentoVolumeSlideRow, TonePortamentoVolumeSlideTick},  // 5 tone portamento + volume slide
    {VibratoVolumeSlideRow, VibratoVolumeSlideTick},                // 6 vibrato + volume slide
    {TremoloRow, TremoloTick},                                      // 7 tremolo
    {SetPanning, NothingOnTicks},                                   // 8 set panning
    {SampleOffset, NothingOnTicks},                                 // 9 sample offset
    {VolumeSlideRow, VolumeSlideTick},                              // A volume slide
    {PositionJump, NothingOnTicks},                                 // B position jump
    {SetVolume, NothingOnTicks},                                    // C set volume
    {PatternBreak, NothingOnTicks},                                 // D pattern break
    {RunExtendedRow, RunExtendedTick},                              // E extended commands
    {SetSpeedOrTempo, NothingOnTicks},                              // F set speed or tempo
    {SetGlobalVolume, NothingOnTicks},                              // G set global volume
    {GlobalVolumeSlideRow, GlobalVolumeSlideTick},                  // H global volume slide
    {NothingOnRow, NothingOnTicks},                                 // I
    {NothingOnRow, NothingOnTicks},                                 // J
    {NothingOnRow, KeyOffTick},                                     // K key off: the row processing releases K00
    {SetEnvelopePosition, NothingOnTicks},                          // L set envelope position
    {NothingOnRow, NothingOnTicks},                                 // M
    {NothingOnRow, NothingOnTicks},                                 // N
    {NothingOnRow, NothingOnTicks},                                 // O
    {PanningSlideRow, PanningSlideTick},                            // P panning slide
    {NothingOnRow, NothingOnTicks},                                 // Q
    {MultiRetrigRow, MultiRetrigTick},                              // R multi retrig
    {NothingOnRow, NothingOnTicks},                                 // S
    {TremorRow, TremorTick},                                        // T tremor
    {NothingOnRow, NothingOnTicks},                                 // U
    {NothingOnRow, NothingOnTicks},                                 // V
    {NothingOnRow, NothingOnTicks},                                 // W
    {ExtraFinePortamento, NothingOnTicks},                          // X extra fine portamento
};

// The vibrato first lowers the pitch by up to depth x 255 / 32 period units,
// then raises it; a larger period is lower in the Amiga table, a larger
// period delta higher in the linear one.
void VibratoStep(Channel& channel) {
  const int32_t lowering = WaveformStep(channel.vibratoPosition, channel.vibratoSpeed, channel.vibratoDepth,
                                        channel.waveformControl & 15, 5);
  channel.vibratoOffset = LinearPeriods() ? -lowering : lowering;
  channel.periodDelta = channel.vibratoOffset;
  channel.updateFlags |= CHANGE_PITCH;
}

// Up by up to depth x 255 / 64 first, then down; the channel update keeps the
// sum with the volume within 0..64.
void TremoloStep(Channel& channel) {
  channel.volumeDelta = WaveformStep(channel.tremoloPosition, channel.tremoloSpeed, channel.tremoloDepth,
                                     channel.waveformControl >> 4, 6);
  channel.updateFlags |= CHANGE_VOLUME;
}

// Before any tone portamento has had a note to aim at, its target is 0 and
// the slide does nothing.
void TonePortamentoStep(Channel& channel) {
  channel.updateFlags |= CHANGE_PITCH;
  int32_t step = 4 * channel.tonePortamentoSpeed;
  int32_t target = channel.portaTarget;
  if (target == 0) return;
  if (channel.period > target) {
    channel.period = channel.period - step < target ? target : channel.period - step;
  } else if (channel.period < target) {
    channel.period = channel.period + step > target ? target : channel.period + step;
  }
}

// The high nibble slides up and wins over the low one, which slides down.
void VolumeSlideStep(Channel& channel) {
  channel.volume += SlideOf(channel.volumeSlideMemory);
  channel.updateFlags |= CHANGE_VOLUME;
}

// On the ticks after the row tick: the countdown runs out, the phase flips
// and the next phase's time is loaded, so the sound is on for on time + 1
// ticks and off for off time + 1. The silence lasts beyond the effect's rows
// until the tremor turns on again or an instrument resets the channel.
void TremorStep(Channel& channel) {
  channel.updateFlags |= CHANGE_VOLUME;
  if (--channel.tremorCountdown < 0) {
    channel.tremorOn ^= 1;
    channel.tremorCountdown = int8_t(channel.tremorOn ? channel.tremorOnTime : channel.tremorOffTime);
  }
  channel.tremorMuted = channel.tremorOn ? 0 : 1;
}

void FineSlidePeriod(const EffectContext& context, uint8_t& memory, int32_t scale) {
  RememberIfSet(memory, context.y);
  SlidePeriod(*context.channel, scale * memory);
}

void SetChannelVolume(Channel& channel, const Instrument& instrument, int32_t volume) {
  channel.volume = volume;
  if (!(instrument.volumeType & 1)) channel.envelopeVolume = 64;
}

void ResetNoteState(Channel& channel) {
  // The block from the volume envelope's tick to the panning envelope's done
  // flag: both envelope states, the auto-vibrato and the key-off flag.
  constexpr size_t first = offsetof(Channel, volumeEnvelopeTick);
  constexpr size_t end = offsetof(Channel, panningEnvelopeDone) + sizeof(Channel::panningEnvelopeDone);
  std::memset(reinterpret_cast<uint8_t*>(&channel) + first, 0, end - first);
  if ((channel.waveformControl >> 4) < 4) channel.tremoloPosition = 0;
}
