#include "multichannel_mods.h"

#include <initializer_list>

namespace modfix {
namespace {

constexpr uint8_t ARPEGGIO = 0x0, PORTAMENTO_UP = 0x1, PORTAMENTO_DOWN = 0x2, VIBRATO = 0x4, VOLUME = 0xC,
                  BREAK = 0xD, EXTENDED = 0xE;

// modfix::Song's samples under another signature, `patterns` empty patterns.
mod::Module Multichannel(const char* signature, uint16_t channels, size_t patterns = 1) {
  mod::Module module = Song();
  module.signature = signature;
  module.channels = channels;
  module.patterns.assign(patterns, {});
  return module;
}

mod::Cell& Cell(mod::Module& module, int row, int channel, size_t pattern = 0) {
  return mod::At(module.patterns[pattern], module.channels, row, channel);
}

// The song ends after `row`, on which the channel still sounding is
// silenced and a break goes back to the first order.
void EndAt(mod::Module& module, int row, int sounding, size_t pattern = 0) {
  Cell(module, row, sounding, pattern) = {0, 0, VOLUME, 0};
  Cell(module, row, sounding == 0 ? 1 : 0, pattern) = {0, 0, BREAK, 0};
}

// A note on each channel from 4 on in turn, two rows apart, the one before
// silenced beside it: the channels' sides, left, right, right, left, repeat.
mod::Module PanningBeyondFour(const char* signature, uint16_t channels) {
  mod::Module module = Multichannel(signature, channels);
  const uint16_t periods[] = {C2, E2, G2, C3};
  for (int c = 4; c < channels; ++c) {
    const int row = 2 * (c - 4);
    Cell(module, row, c) = {periods[c % 4], 1, 0, 0};
    if (c > 4) Cell(module, row, c - 1) = {0, 0, VOLUME, 0};
  }
  EndAt(module, 2 * (channels - 4), channels - 1);
  return module;
}

mod::Module EightChannelPanning() { return PanningBeyondFour("8CHN", 8); }
mod::Module TwelveChannelPanning() { return PanningBeyondFour("12CH", 12); }
mod::Module CanonicalEightPanning() { return PanningBeyondFour("CD81", 8); }

// Notes one after another on channel 5 (right), then the song ends.
mod::Module NotesOnChannelFive(std::initializer_list<mod::Cell> notes) {
  mod::Module module = Multichannel("6CHN", 6);
  int row = 0;
  for (const mod::Cell& note : notes) Cell(module, row++, 5) = note;
  EndAt(module, row, 5);
  return module;
}

// Notes whose periods FastTracker 2's table and ProTracker's share, across
// the three octaves, one at finetune -1 and one an octave below them: each
// at 3546895 / period sample values a second.
mod::Module Clock() { return NotesOnChannelFive({{C1, 1, 0, 0}, {C2, 1, 0, 0}, {C2, 2, 0, 0}, {C3, 1, 0, 0}, {1712, 1, 0, 0}}); }

// B-3 and B-4 (period 57 plays the note at or above it), which FastTracker
// 2's table has at 453 and 227 quarter periods, ProTracker's at 113 and 56.
mod::Module OwnPeriodTable() { return NotesOnChannelFive({{B3, 1, 0, 0}, {57, 1, 0, 0}}); }

// FLT8 stores channels 4..7 of each pattern after channels 0..3, and its
// orders doubled: two patterns in order 1, 0, a note each on both halves.
mod::Module EightChannelHalves() {
  mod::Module module = Multichannel("FLT8", 8, 2);
  module.orders = {1, 0};
  Cell(module, 0, 1, 1) = {C2, 1, 0, 0};
  Cell(module, 2, 6, 1) = {E2, 1, 0, 0};
  Cell(module, 2, 1, 1) = {0, 0, VOLUME, 0};
  Cell(module, 4, 6, 1) = {0, 0, VOLUME, 0};
  Cell(module, 4, 0, 1) = {0, 0, BREAK, 0};
  Cell(module, 0, 7, 0) = {G2, 1, 0, 0};
  Cell(module, 2, 2, 0) = {C3, 1, 0, 0};
  Cell(module, 2, 7, 0) = {0, 0, VOLUME, 0};
  EndAt(module, 4, 2);
  return module;
}

// 1xx and 2xx run on past the Amiga's B-3 and C-1, and E1x and E2x too.
mod::Module SlidesPastAmigaRange() {
  mod::Module module = Multichannel("8CHN", 8);
  Cell(module, 0, 4) = {C3, 1, PORTAMENTO_UP, 0x10};
  Cell(module, 1, 4) = {0, 0, PORTAMENTO_UP, 0x10};
  Cell(module, 2, 4) = {C2, 1, PORTAMENTO_DOWN, 0x40};
  Cell(module, 3, 4) = {0, 0, PORTAMENTO_DOWN, 0x40};
  Cell(module, 4, 4) = {C3, 1, EXTENDED, 0x1F};
  Cell(module, 5, 4) = {C1, 1, EXTENDED, 0x2F};
  EndAt(module, 6, 4);
  return module;
}

// The arpeggio counted from the row's end: at speed 6 ticks 1..5 play
// +7, +4, 0, +7, +4.
mod::Module Arpeggio() {
  mod::Module module = Multichannel("6CHN", 6);
  Cell(module, 0, 4) = {C2, 1, ARPEGGIO, 0x47};
  Cell(module, 1, 4) = {0, 0, ARPEGGIO, 0x47};
  EndAt(module, 2, 4);
  return module;
}

// Vibrato in quarter periods, (w x depth) >> 5 of the 4x periods.
mod::Module Vibrato() {
  mod::Module module = Multichannel("6CHN", 6);
  Cell(module, 0, 5) = {C2, 1, VIBRATO, 0x4B};
  Cell(module, 1, 5) = {0, 0, VIBRATO, 0x00};
  Cell(module, 2, 5) = {0, 0, VIBRATO, 0x00};
  EndAt(module, 3, 5);
  return module;
}

// An instrument number alone gives its volume and keeps the voice's sample.
mod::Module LoneInstrument() {
  mod::Module module = Multichannel("8CHN", 8);
  Cell(module, 0, 6) = {C2, 1, 0, 0};
  Cell(module, 1, 6) = {0, 3, 0, 0};
  Cell(module, 3, 6) = {0, 6, 0, 0};
  EndAt(module, 5, 6);
  return module;
}

constexpr Fixture FIXTURES[] = {
    {"mod-8chn-panning", "8CHN: channels 4..7 on the left, right, right, left", EightChannelPanning},
    {"mod-12ch-panning", "12CH: channels 4..11 on the left, right, right, left, twice", TwelveChannelPanning},
    {"mod-cd81-panning", "CD81: 8 channels, 4..7 on the left, right, right, left", CanonicalEightPanning},
    {"mod-6chn-clock", "6CHN: 3546895 / period, and a note an octave below the Amiga's", Clock},
    {"mod-6chn-periods", "6CHN: B-3 and B-4 at FastTracker 2's periods, 113.25 and 56.75", OwnPeriodTable},
    {"mod-flt8-halves", "FLT8: each pattern's channels 4..7 after 0..3, orders halved", EightChannelHalves},
    {"mod-8chn-slides", "8CHN: slides run on past periods 113 and 856", SlidesPastAmigaRange},
    {"mod-6chn-arpeggio", "6CHN: the arpeggio counted from the row's end, +7, +4, 0", Arpeggio},
    {"mod-6chn-vibrato", "6CHN: vibrato in quarter periods", Vibrato},
    {"mod-8chn-lone-instrument", "8CHN: an instrument number alone sets its volume and keeps the sample",
     LoneInstrument},
};

}  // namespace

std::span<const Fixture> MultichannelFixtures() { return FIXTURES; }

const Fixture* FindMultichannelFixture(std::string_view name) {
  for (const Fixture& fixture : FIXTURES)
    if (name == fixture.name) return &fixture;
  return nullptr;
}

}  // namespace modfix
