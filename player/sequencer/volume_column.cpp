// The volume column: a command in the high nibble of the cell's third byte
// and its argument in the low nibble, with a row part and a tick part.
#include "player/sequencer/effects.h"

#include <algorithm>

namespace {

using Part = void (*)(Channel&, uint8_t);

void Nothing(Channel&, uint8_t) {}

// The fine slides of the row tick and the slides of the other ticks (the row
// tick has marked the volume changed already) (fixtures:
// volume-column-slides-skip-row-tick, VolumeColumn.RowAndTickParts).
void SlideDown(Channel& channel, uint8_t v) {
  channel.volume -= v & 15;
  channel.updateFlags |= CHANGE_VOLUME;
}

void SlideUp(Channel& channel, uint8_t v) {
  channel.volume += v & 15;
  channel.updateFlags |= CHANGE_VOLUME;
}

void SetVibratoSpeed(Channel& channel, uint8_t v) { channel.vibratoSpeed = v & 15; }
// B0 keeps the depth it had (fixtures: vibrato-volume-column-depth,
// VolumeColumn.Vibrato).
void SetVibratoDepth(Channel& channel, uint8_t v) {
  if (v & 15) channel.vibratoDepth = int8_t(v & 15);
}


void SetPanning(Channel& channel, uint8_t v) {
  channel.panning = (v & 15) * 16;
  channel.updateFlags |= CHANGE_PANNING;
}

// On the ticks after the row tick, without a memory: 0xDy slides left to 0
// at most (D0 sets 0), 0xEy right to 255 at most (fixtures:
// volume-column-panning-slides, VolumeColumn.PanningSlidesStopAtTheSides).
void PanningSlide(Channel& channel, uint8_t v) {
  const int32_t change = v & 15;
  if (v < 0xE0) {
    channel.panning = change && channel.panning >= change ? channel.panning - change : 0;
  } else {
    channel.panning = std::min(channel.panning + change, 255);
  }
  channel.updateFlags |= CHANGE_PANNING;
}

// Like effect 3: the note is not started but slid to (the row processing
// holds its period back); the target is set where the cell has a note
// (fixtures: volume-column-portamento, VolumeColumn.TonePortamento).
void TonePortamento(Channel& channel, uint8_t v) {
  if (v & 15) channel.tonePortamentoSpeed = uint8_t((v & 15) * 16);
  channel.updateFlags &= uint8_t(~TRIGGER_NOTE);
}

// Indexed by the high nibble.
constexpr Part rowParts[16] = {
    Nothing,            // 0x0y
    Nothing,            // 0x1y..0x50 set volume 0..64 (VolumeColumnRow); 0x51..0x5F mean nothing
    Nothing,            //
    Nothing,            //
    Nothing,            //
    Nothing,            //
    Nothing,            // 0x6y volume slide down: the other ticks only
    Nothing,            // 0x7y volume slide up: the other ticks only
    SlideDown,          // 0x8y fine volume slide down
    SlideUp,            // 0x9y fine volume slide up
    SetVibratoSpeed,    // 0xAy set vibrato speed
    SetVibratoDepth,    // 0xBy vibrato
    SetPanning,         // 0xCy set panning
    Nothing,            // 0xDy panning slide left: the other ticks only
    Nothing,            // 0xEy panning slide right: the other ticks only
    TonePortamento,     // 0xFy tone portamento
};

constexpr Part tickParts[16] = {
    Nothing,             // 0x0y
    Nothing,             // 0x1y..0x5y set volume
    Nothing,             //
    Nothing,             //
    Nothing,             //
    Nothing,             //
    SlideDown,           // 0x6y volume slide down
    SlideUp,             // 0x7y volume slide up
    Nothing,             // 0x8y fine volume slide: row tick only
    Nothing,             // 0x9y
    Nothing,             // 0xAy set vibrato speed
    Nothing,             // 0xBy vibrato (VolumeColumnTick)
    Nothing,             // 0xCy set panning
    PanningSlide,        // 0xDy panning slide left
    PanningSlide,        // 0xEy panning slide right
    Nothing,             // 0xFy tone portamento (VolumeColumnTick)
};

}  // namespace

// The tone portamento's target first: its row part leaves the target alone.
void VolumeColumnRow(Channel& channel, uint8_t volumeColumn, uint8_t note, const Instrument& instrument) {
  if (volumeColumn >= VOLUME_COLUMN_TONE_PORTAMENTO && IsNote(note)) AimTonePortamentoAt(channel, channel.notePeriod);
  if (volumeColumn >= 0x10 && volumeColumn <= 0x50) {
    SetChannelVolume(channel, instrument, volumeColumn - 0x10);
  } else {
    rowParts[volumeColumn >> 4](channel, volumeColumn);
  }
}

// The vibrato and the tone portamento follow the song's rules and frequency
// table, which no other part reads.
void VolumeColumnTick(Channel& channel, uint8_t volumeColumn, const Song& song) {
  if ((volumeColumn >> 4) == VOLUME_COLUMN_VIBRATO >> 4) {
    SetVibratoDepth(channel, volumeColumn);
    VibratoStep(channel, song);
  } else if (volumeColumn >= VOLUME_COLUMN_TONE_PORTAMENTO) {
    TonePortamentoStep(channel, song);
  } else {
    tickParts[volumeColumn >> 4](channel, volumeColumn);
  }
}
