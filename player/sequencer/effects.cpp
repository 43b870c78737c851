// The effect commands: a row handler and a tick handler per effect type,
// reached through two tables, and the steps several effects share.
#include "player/sequencer/effects.h"

#include <cstddef>
#include <cstring>

#include "player/sequencer/sequencer.h"

namespace {

using RowHandler = void (*)(const EffectContext&, RowState&);
using TickHandler = void (*)(const EffectContext&);

SequencerState& Sequencer() { return playerState.sequencer; }

bool LinearPeriods() { return playerState.header.songFlags & 1; }

// Half a sine wave for the vibrato and tremolo: round(127 sin(pi i / 32)).
constexpr int8_t sineTable[32] = {0,   12,  25,  37,  49,  60,  71,  81,  90,  98,  106,
                                  112, 117, 122, 125, 126, 127, 126, 125, 122, 117, 112,
                                  106, 98,  90,  81,  71,  60,  49,  37,  25,  12};

// Waveform value at position 0..63 for the control bits 0..3, amplitude 127.
// The ramp falls from +127 at position 0 to -127 at position 63.
int32_t WaveformValue(uint8_t position, uint8_t waveform) {
  switch (waveform & 3) {
    case 0: return position < 32 ? sineTable[position] : -sineTable[position - 32];
    case 1: return (63 - 2 * int32_t(position)) * 127 / 63;
    default: return position < 32 ? 127 : -127;
  }
}

// Value at the position before the advance, scaled by depth / 32 (floor).
int32_t WaveformStep(uint8_t& position, uint8_t speed, int8_t depth, uint8_t waveform) {
  int32_t value = WaveformValue(position, waveform);
  position = uint8_t((position + speed) & 63);
  return (value * depth) >> 5;
}

void RememberIfSet(uint8_t& memory, uint8_t value) {
  if (value) memory = value;
}

void Nothing(const EffectContext&, RowState&) {}
void NothingOnTicks(const EffectContext&) {}

// --- Row handlers ---------------------------------------------------------

void PortamentoRow(const EffectContext& c, RowState&) { RememberIfSet(c.channel->portamentoMemory, c.parameter); }

// The note is not started: it becomes the target of the slide.
void AimTonePortamento(Channel& channel) {
  channel.portaTarget = channel.notePeriod;
  channel.updateFlags &= uint8_t(~(TRIGGER_NOTE | CHANGE_PITCH));
}

void TonePortamentoRow(const EffectContext& c, RowState&) {
  RememberIfSet(c.channel->tonePortamentoSpeed, c.parameter);
  AimTonePortamento(*c.channel);
}

void VibratoRow(const EffectContext& c, RowState&) {
  RememberIfSet(c.channel->vibratoSpeed, c.x);
  if (c.y) c.channel->vibratoDepth = int8_t(c.y);
  VibratoStep(*c.channel);
}

void TonePortamentoVolumeSlideRow(const EffectContext& c, RowState&) {
  RememberIfSet(c.channel->volumeSlideMemory, c.parameter);
  AimTonePortamento(*c.channel);
}

void VibratoVolumeSlideRow(const EffectContext& c, RowState&) {
  RememberIfSet(c.channel->volumeSlideMemory, c.parameter);
  VibratoStep(*c.channel);
}

void TremoloRow(const EffectContext& c, RowState&) {
  RememberIfSet(c.channel->tremoloSpeed, c.x);
  if (c.y) c.channel->tremoloDepth = int8_t(c.y);
}

void SetPanning(const EffectContext& c, RowState&) {
  c.channel->panning = c.parameter;
  c.channel->updateFlags |= CHANGE_PANNING;
}

// An offset at or beyond the loop end starts nothing: the voice goes on with
// its sample from position 0.
void SampleOffset(const EffectContext& c, RowState&) {
  Channel& channel = *c.channel;
  if (c.parameter) channel.sampleOffsetMemory = uint32_t(c.parameter) * 256;
  Voice& voice = *channel.currentVoice;
  if (channel.sampleOffsetMemory < c.sample->loopStart + c.sample->loopLength) {
    voice.startOffset = channel.sampleOffsetMemory;
    return;
  }
  channel.updateFlags &= uint8_t(~TRIGGER_NOTE);
  voice.positionInt = 0;
  voice.positionFrac = 0;
  voice.startOffset = 0;
}

void VolumeSlideRow(const EffectContext& c, RowState&) { RememberIfSet(c.channel->volumeSlideMemory, c.parameter); }

int32_t OrderOrStart(int32_t order) { return order < playerState.header.songLength ? order : 0; }

void PositionJump(const EffectContext& c, RowState& row) {
  Sequencer().nextOrder.store(OrderOrStart(c.parameter), std::memory_order_relaxed);
  Sequencer().nextRow.store(0, std::memory_order_relaxed);
  row.jumpSeen = true;
}

void SetVolume(const EffectContext& c, RowState&) { c.channel->volume = c.parameter > 64 ? 64 : c.parameter; }

// The row is read as two decimal digits, unchecked (D1F is row 25); a jump in
// an earlier channel keeps its order.
void PatternBreak(const EffectContext& c, RowState& row) {
  Sequencer().nextRow.store(10 * c.x + c.y, std::memory_order_relaxed);
  if (!row.jumpSeen) Sequencer().nextOrder.store(OrderOrStart(Sequencer().orderIndex + 1), std::memory_order_relaxed);
}

void SetSpeedOrTempo(const EffectContext& c, RowState&) {
  if (c.parameter < 32) {
    Sequencer().speed = c.parameter;
  } else {
    SetTempo(c.parameter);
  }
}

void SetGlobalVolume(const EffectContext& c, RowState&) {
  Sequencer().globalVolume = c.parameter > 64 ? 64 : c.parameter;
}

void GlobalVolumeSlideRow(const EffectContext& c, RowState&) {
  RememberIfSet(Sequencer().globalVolumeSlideMemory, c.parameter);
}

// Places the volume envelope at tick P: inside the segment that holds it, or
// finished at the last point when P lies beyond it.
void SetEnvelopePosition(const EffectContext& c, RowState&) {
  const Instrument& instrument = *c.instrument;
  if (!(instrument.volumeType & 1)) return;
  Channel& channel = *c.channel;
  const EnvelopePoint* points = instrument.volumeEnvelope;
  int32_t count = instrument.volumePointCount > 12 ? 12 : instrument.volumePointCount;
  int32_t position = c.parameter;
  int32_t segment = 0;
  if (count > 1 && position > points[1].tick) {
    segment = 1;
    while (segment < count && !(segment + 1 < count && position <= points[segment + 1].tick)) ++segment;
  }
  if (segment >= count - 1) {
    channel.volumeEnvelopeDone = 1;
    channel.volumeEnvelopePoint = segment;
    channel.envelopeVolume = count > 0 ? points[count - 1].value : 0;
    return;
  }
  const EnvelopePoint& from = points[segment];
  const EnvelopePoint& to = points[segment + 1];
  int32_t span = int32_t(to.tick) - int32_t(from.tick);
  // Widened: point values come from the file unchecked.
  int32_t slope = span ? int32_t((int64_t(to.value) - from.value) * 65536 / span) : 0;
  channel.volumeEnvelopeDone = 0;
  channel.volumeEnvelopeTick = position;
  channel.volumeEnvelopeSlope = slope;
  channel.volumeEnvelopeValue = int32_t(int64_t(from.value) * 65536 + int64_t(position - from.tick) * slope);
  channel.envelopeVolume = channel.volumeEnvelopeValue >> 16;
  channel.volumeEnvelopePoint = segment + 1;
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

void TremorRow(const EffectContext& c, RowState&) {
  if (c.parameter) {
    c.channel->tremorOnTime = c.x;
    c.channel->tremorOffTime = c.y;
  }
  TremorStep(*c.channel);
}

void ExtraFinePortamento(const EffectContext& c, RowState&) {
  Channel& channel = *c.channel;
  if (c.x == 1) {
    RememberIfSet(channel.extraFineUpMemory, c.y);
    channel.period = WithinSlideLimit(channel.period - channel.extraFineUpMemory);
  } else if (c.x == 2) {
    RememberIfSet(channel.extraFineDownMemory, c.y);
    channel.period = WithinSlideLimit(channel.period + channel.extraFineDownMemory);
  }
}

void ExtendedRow(const EffectContext& c, RowState& row) { RunExtendedRow(c, row); }

// --- Tick handlers --------------------------------------------------------

// Semitone offsets x and y on ticks 1 and 2 of every three; 0 on the others,
// which still set the pitch so that the base note returns.
void Arpeggio(const EffectContext& c) {
  if (!c.parameter) return;
  Channel& channel = *c.channel;
  int32_t phase = Sequencer().tick % 3;
  int32_t semitones = phase == 1 ? c.x : phase == 2 ? c.y : 0;
  if (LinearPeriods()) {
    channel.periodDelta = 64 * semitones;
  } else {
    channel.periodDelta = AmigaPeriod(channel.realNote + semitones, c.sample) - AmigaPeriod(channel.realNote, c.sample);
  }
  channel.updateFlags |= CHANGE_PITCH;
}

void PortamentoUpTick(const EffectContext& c) {
  Channel& channel = *c.channel;
  channel.period -= 4 * channel.portamentoMemory;
  if (channel.period < 1) channel.period = 1;
  channel.periodDelta = 0;
  channel.updateFlags |= CHANGE_PITCH;
}

void PortamentoDownTick(const EffectContext& c) {
  Channel& channel = *c.channel;
  channel.period = WithinSlideLimit(channel.period + 4 * channel.portamentoMemory);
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
void ExtendedTick(const EffectContext& c) { RunExtendedTick(c); }

void GlobalVolumeSlideTick(const EffectContext&) {
  SequencerState& sequencer = Sequencer();
  uint8_t memory = sequencer.globalVolumeSlideMemory;
  if (memory >> 4) {
    sequencer.globalVolume += memory >> 4;
    if (sequencer.globalVolume > 64) sequencer.globalVolume = 64;
  } else {
    sequencer.globalVolume -= memory & 15;
    if (sequencer.globalVolume < 0) sequencer.globalVolume = 0;
  }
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

// The retrig's volume change x, unclamped (the channel update clamps).
int32_t RetrigVolume(int32_t volume, uint8_t change) {
  switch (change) {
    case 1: return volume - 1;
    case 2: return volume - 2;
    case 3: return volume - 4;
    case 4: return volume - 8;
    case 5: return volume - 16;
    case 6: return volume * 2 / 3;
    case 7: return volume >> 1;
    case 9: return volume + 1;
    case 10: return volume + 2;
    case 11: return volume + 4;
    case 12: return volume + 8;
    case 13: return volume + 16;
    case 14: return (volume * 3) >> 1;
    case 15: return volume * 2;
    default: return volume;
  }
}

void MultiRetrigTick(const EffectContext& c) {
  Channel& channel = *c.channel;
  if (!channel.retrigInterval || Sequencer().tick % channel.retrigInterval) return;
  channel.updateFlags |= TRIGGER_NOTE;
  if (!channel.retrigVolumeChange) return;
  channel.updateFlags |= CHANGE_VOLUME;
  channel.volume = RetrigVolume(channel.volume, channel.retrigVolumeChange);
}

void TremorTick(const EffectContext& c) { TremorStep(*c.channel); }

// Row handlers of effect types 1..33 (entry 0 unused: arpeggio does nothing
// on the row tick).
constexpr RowHandler rowHandlers[34] = {
    Nothing,                       // 0 arpeggio
    PortamentoRow,                 // 1 portamento up
    PortamentoRow,                 // 2 portamento down (the same memory)
    TonePortamentoRow,             // 3 tone portamento
    VibratoRow,                    // 4 vibrato
    TonePortamentoVolumeSlideRow,  // 5 tone portamento + volume slide
    VibratoVolumeSlideRow,         // 6 vibrato + volume slide
    TremoloRow,                    // 7 tremolo
    SetPanning,                    // 8 set panning
    SampleOffset,                  // 9 sample offset
    VolumeSlideRow,                // A volume slide
    PositionJump,                  // B position jump
    SetVolume,                     // C set volume
    PatternBreak,                  // D pattern break
    ExtendedRow,                   // E extended commands
    SetSpeedOrTempo,               // F set speed or tempo
    SetGlobalVolume,               // G set global volume
    GlobalVolumeSlideRow,          // H global volume slide
    Nothing,                       // I
    Nothing,                       // J
    Nothing,                       // K key off: the row processing releases K00
    SetEnvelopePosition,           // L set envelope position
    Nothing,                       // M
    Nothing,                       // N
    Nothing,                       // O
    PanningSlideRow,               // P panning slide
    Nothing,                       // Q
    MultiRetrigRow,                // R multi retrig
    Nothing,                       // S
    TremorRow,                     // T tremor
    Nothing,                       // U
    Nothing,                       // V
    Nothing,                       // W
    ExtraFinePortamento,           // X extra fine portamento
};

// Tick handlers of effect types 0..29.
constexpr TickHandler tickHandlers[30] = {
    Arpeggio,                       // 0 arpeggio
    PortamentoUpTick,               // 1 portamento up
    PortamentoDownTick,             // 2 portamento down
    TonePortamentoTick,             // 3 tone portamento
    VibratoTick,                    // 4 vibrato
    TonePortamentoVolumeSlideTick,  // 5 tone portamento + volume slide
    VibratoVolumeSlideTick,         // 6 vibrato + volume slide
    TremoloTick,                    // 7 tremolo
    NothingOnTicks,                 // 8 set panning
    NothingOnTicks,                 // 9 sample offset
    VolumeSlideTick,                // A volume slide
    NothingOnTicks,                 // B position jump
    NothingOnTicks,                 // C set volume
    NothingOnTicks,                 // D pattern break
    ExtendedTick,                   // E extended commands
    NothingOnTicks,                 // F set speed or tempo
    NothingOnTicks,                 // G set global volume
    GlobalVolumeSlideTick,          // H global volume slide
    NothingOnTicks,                 // I
    NothingOnTicks,                 // J
    KeyOffTick,                     // K key off with a tick
    NothingOnTicks,                 // L set envelope position
    NothingOnTicks,                 // M
    NothingOnTicks,                 // N
    NothingOnTicks,                 // O
    PanningSlideTick,               // P panning slide
    NothingOnTicks,                 // Q
    MultiRetrigTick,                // R multi retrig
    NothingOnTicks,                 // S
    TremorTick,                     // T tremor
};

}  // namespace

void RunRowEffect(uint8_t effect, const EffectContext& context, RowState& row) {
  if (effect < sizeof rowHandlers / sizeof rowHandlers[0]) rowHandlers[effect](context, row);
}

void RunTickEffect(uint8_t effect, const EffectContext& context) {
  if (effect < sizeof tickHandlers / sizeof tickHandlers[0]) tickHandlers[effect](context);
}

void VibratoStep(Channel& channel) {
  int32_t offset = WaveformStep(channel.vibratoPosition, channel.vibratoSpeed, channel.vibratoDepth,
                                channel.waveformControl & 15);
  channel.periodDelta = offset >> 1;
  channel.updateFlags |= CHANGE_PITCH;
}

void TremoloStep(Channel& channel) {
  channel.volumeDelta = WaveformStep(channel.tremoloPosition, channel.tremoloSpeed, channel.tremoloDepth,
                                     channel.waveformControl >> 4);
  channel.updateFlags |= CHANGE_VOLUME;
}

void TonePortamentoStep(Channel& channel) {
  channel.updateFlags |= CHANGE_PITCH;
  int32_t step = 4 * channel.tonePortamentoSpeed;
  int32_t target = channel.portaTarget;
  if (channel.period > target) {
    channel.period = channel.period - step < target ? target : channel.period - step;
  } else if (channel.period < target) {
    channel.period = channel.period + step > target ? target : channel.period + step;
  }
}

// The high nibble slides up and wins over the low one, which slides down.
void VolumeSlideStep(Channel& channel) {
  uint8_t memory = channel.volumeSlideMemory;
  if (memory >> 4) {
    channel.volume += memory >> 4;
  } else {
    channel.volume -= memory & 15;
  }
  channel.updateFlags |= CHANGE_VOLUME;
}

// On for on time + 1 ticks, off for off time + 1; the counter runs on across
// rows and notes.
void TremorStep(Channel& channel) {
  channel.updateFlags |= CHANGE_VOLUME;
  uint8_t counter = channel.tremorCounter;
  if (counter > channel.tremorOnTime) channel.volumeDelta = -channel.volume;
  channel.tremorCounter = counter > channel.tremorOnTime + channel.tremorOffTime ? 0 : uint8_t(counter + 1);
}

void ResetNoteState(Channel& channel) {
  // The block from the volume envelope's tick to the panning envelope's done
  // flag: both envelope states, the auto-vibrato and the key-off flag.
  constexpr size_t first = offsetof(Channel, volumeEnvelopeTick);
  constexpr size_t end = offsetof(Channel, panningEnvelopeDone) + sizeof(Channel::panningEnvelopeDone);
  std::memset(reinterpret_cast<uint8_t*>(&channel) + first, 0, end - first);
  if ((channel.waveformControl >> 4) < 4) channel.tremoloPosition = 0;
  if ((channel.waveformControl & 15) < 4) channel.vibratoPosition = 0;
}
