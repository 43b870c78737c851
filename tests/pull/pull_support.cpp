/*
 * Builds test songs in memory, renders them buffer by buffer as a reference, and pulls the same
 * songs in calls of chosen sizes for comparison. The module builders feed Songs, which writes them
 * out as file images. RenderReference and Open both take such an image, the first driving
 * RenderBuffer itself and the second leaving the song open for Pull. Both paths work on the one
 * global player, so a reference and a pull have to run one after the other.
 */
#include "pull_support.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <numbers>

#include "assets/embedded_song.h"
#include "busy_modules.h"
#include "ft2_fixtures.h"
#include "mod_fixtures.h"
#include "multichannel_mods.h"
#include "player/builtin.h"
#include "player/control.h"
#include "player/loader/loader.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sound/render.h"

namespace pull {
namespace {

// The values are 16-bit integers at either width; only the amplitude differs, 110 staying within
// the signed 8-bit range.
xm::Sample Sine(int length, int period, bool is16Bit) {
  xm::Sample sample;
  sample.is16Bit = is16Bit;
  const int amplitude = is16Bit ? 28000 : 110;
  for (int i = 0; i < length; ++i) {
    sample.values.push_back(int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * i / period))));
  }
  return sample;
}

xm::Instrument ShortPingPong() {  // 7 values looped back and forth after 10
  xm::Sample sample = Sine(17, 9, true);
  sample.loopType = 2;
  sample.loopStart = 10;
  sample.loopLength = 7;
  return xm::SingleSampleInstrument(sample);
}

xm::Instrument TinyForwardLoops() {  // notes below C-4 loop one value, the others three
  xm::Instrument instrument;
  xm::Sample one = Sine(40, 13, false);
  one.loopType = 1;
  one.loopStart = 20;
  one.loopLength = 1;
  xm::Sample three = Sine(40, 11, false);
  three.loopType = 1;
  three.loopStart = 30;
  three.loopLength = 3;
  instrument.samples = {one, three};
  // The keymap counts from 0 while pattern cells count from 1, so cell note 49 (C-4) looks up
  // index 48, the first to get the three-value loop.
  for (int note = 0; note < 96; ++note) instrument.keymap[note] = note < 48 ? 0 : 1;
  return instrument;
}

xm::Instrument OneShot() {  // 600 values, no loop; fades out after a key-off
  xm::Instrument instrument = xm::SingleSampleInstrument(Sine(600, 37, true));
  instrument.volumeEnvelope = {{0, 64}, {4, 48}, {12, 64}};
  // Bit 0 turns the envelope on and bit 1 its sustain, which holds at point 2 (tick 12) until the
  // key-off.
  instrument.volumeType = 1 | 2;
  instrument.volumeSustain = 2;
  instrument.fadeout = 2000;
  return instrument;
}

}  // namespace

xm::Module WorkoutModule() {
  xm::Module module;
  module.title = "workout";
  module.channels = 4;
  module.tempo = 3;
  module.bpm = 150;
  module.orders = {0, 1, 2, 3};
  module.instruments = {ShortPingPong(), TinyForwardLoops(), OneShot()};
  for (int p = 0; p < 4; ++p) {
    xm::Pattern pattern;
    pattern.rows = 16;
    auto at = [&](int row, int channel) -> xm::Cell& { return xm::At(pattern, module.channels, row, channel); };
    // Channel 0: the ping-pong loop, sliding far up, with tremolo and retriggers.
    at(0, 0) = {uint8_t(37 + 12 * p), 1, 0, 0x1, 0xFF};
    for (int row = 1; row < 12; ++row) at(row, 0) = {0, 0, 0, 0x1, 0xFF};
    at(12, 0) = {0, 0, 0, 0x7, 0x8F};
    at(14, 0) = {0, 0, 0, 0xE, 0x91};
    // Channel 1: the single-value and three-value loops, volume slides both ways.
    for (int row = 0; row < 16; row += 4) at(row, 1) = {uint8_t(30 + 9 * (row / 4) + p), 2, 0, 0xA, 0x0F};
    for (int row = 2; row < 16; row += 4) at(row, 1) = {0, 0, 0, 0xA, 0xF0};
    // Channel 2: the one-shot, ending by itself, offsets beyond its end, key-off.
    at(0, 2) = {49, 3, 0, 0, 0};
    // The offset counts in steps of 256 values: 2 x 256 = 512 leaves 88 of the 600.
    at(5, 2) = {61, 3, 0, 0x9, 0x02};  // from value 512: ends soon
    at(8, 2) = {56, 3, 0, 0x9, 0x10};  // beyond the end: silent
    at(10, 2) = {44, 3, 0x30, 0, 0};
    at(13, 2) = {97, 0, 0, 0, 0};
    // Channel 3: notes that retrigger and pan, a note delay and tempo changes.
    at(0, 3) = {uint8_t(60 - p), 1, 0, 0xE, 0x93};
    at(4, 3) = {0, 0, 0, 0x19, 0x0F};
    // Delayed to tick 2, the last of the row's three at speed 3.
    at(7, 3) = {72, 2, 0, 0xE, 0xD2};
    // Parameters from 0x20 up set the BPM, not the speed: 125 in even patterns, 64 in odd ones.
    at(9, 3) = {0, 0, 0, 0xF, uint8_t(p % 2 ? 0x40 : 0x7D)};
    at(11, 3) = {52, 3, 0, 0x8, uint8_t(40 * p)};
    module.patterns.push_back(pattern);
  }
  return module;
}

xm::Module LongSong(uint16_t channels, int orders) {
  xm::Module module = xm::BusyModule(channels);
  module.orders.clear();
  for (int order = 0; order < orders; ++order) module.orders.push_back(uint8_t(order % 4));
  return module;
}

// Channel 1 plays rows 0 to 15 sixteen times (256 rows), then row 16 sends channel 0's loop back,
// 15 passes in all: 15 x 257 = 3855 rows. Needs at least two channels.
xm::Module LoopsInEveryOrder(uint16_t channels) {
  xm::Module module;
  module.channels = channels;
  module.tempo = 1;
  module.bpm = 255;
  module.orders.assign(256, 0);
  module.patterns.resize(1);
  xm::Pattern& pattern = module.patterns[0];
  pattern.rows = 17;
  xm::At(pattern, channels, 0, 0) = {0, 0, 0, 0xE, 0x60};
  xm::At(pattern, channels, 16, 0) = {0, 0, 0, 0xE, 0x6E};
  xm::At(pattern, channels, 0, 1) = {0, 0, 0, 0xE, 0x60};
  xm::At(pattern, channels, 15, 1) = {0, 0, 0, 0xE, 0x6F};
  return module;
}

const std::vector<Song>& Songs() {
  // Built on the first call and kept, so the reference stays valid for later callers.
  static const std::vector<Song> songs = [] {
    std::vector<Song> list;
    if (embeddedSongSize > 0) list.push_back({"composed song", {embeddedSong, embeddedSong + embeddedSongSize}});
    list.push_back({"workout", xm::Write(WorkoutModule())});
    list.push_back({"busy 16", xm::Write(xm::BusyModule(16))});
    for (const ft2::Fixture& fixture : ft2::Fixtures()) list.push_back({fixture.name, xm::Write(fixture.build())});
    for (std::span<const modfix::Fixture> mods : {modfix::Fixtures(), modfix::MultichannelFixtures()})
      for (const modfix::Fixture& fixture : mods) list.push_back({fixture.name, mod::Write(fixture.build())});
    return list;
  }();
  return songs;
}

Reference RenderReference(const std::vector<uint8_t>& image, uint32_t flags, int maxBuffers,
                          const std::function<void(int)>& before) {
  PlayModule(nullptr, 0, 0);
  // A scale of zero is replaced by unity, while another volume set by the caller is kept; silence
  // has to be set from `before`.
  if (playerState.requests.volumeScale.load() == 0) SetOutputVolume(OUTPUT_VOLUME_UNITY);
  playerState.stats.ringCount = STATS_RING_SIZE;
  Reference reference;
  // A failed load gives an empty reference marked ended, the same result as a song shorter than
  // one buffer.
  if (!LoadSong(image.data(), int32_t(image.size()), PLAY_FROM_MEMORY | flags)) {
    StopPlayback();
    reference.ended = true;
    return reference;
  }
  for (int buffer = 0; buffer < maxBuffers; ++buffer) {
    if (before) before(buffer);
    if (!RenderBuffer()) {
      reference.ended = true;
      break;
    }
    reference.samples.insert(reference.samples.end(), MixOutput(), MixOutput() + 2 * FRAMES_PER_BUFFER);
    // Has to come before the queries below, so that they answer for the buffer just rendered.
    playerState.stats.ringReadIndex.store(LastRenderedRingIndex());
    reference.positions.push_back(GetPosition());
    reference.levels.push_back(GetLevels());
    reference.songFrameAfter.push_back(playerState.sequencer.songFrames);
  }
  StopPlayback();
  return reference;
}

std::vector<int16_t> FramesOf(const Reference& reference, uint64_t first, uint64_t count) {
  const uint64_t frames = reference.samples.size() / 2;
  // Clipping `first` before `count` keeps the subtraction from wrapping below zero. With 2048
  // frames, first 2000 and count 100 give 48 frames.
  first = std::min(first, frames);
  count = std::min(count, frames - first);
  return {reference.samples.begin() + std::ptrdiff_t(2 * first),
          reference.samples.begin() + std::ptrdiff_t(2 * (first + count))};
}

std::vector<int16_t> Pull(uint64_t frames, const std::function<uint32_t()>& nextChunk,
                          const std::function<void(uint64_t)>& between) {
  std::vector<int16_t> pulled(2 * frames);
  uint64_t done = 0;
  while (done < frames) {
    // The last call is cut to what remains: 1000 frames in calls of 441 are asked as 441, 441 and
    // 118. `nextChunk` has to give more than 0 for the loop to advance.
    const uint32_t asked = uint32_t(std::min<uint64_t>(nextChunk(), frames - done));
    const uint32_t got = RenderFrames(pulled.data() + 2 * done, asked);
    done += got;
    // Runs ahead of the short-call check, so the call that ends the song is reported too.
    if (between) between(done);
    if (got < asked) break;
  }
  pulled.resize(2 * done);
  return pulled;
}

bool Open(const std::vector<uint8_t>& image, uint32_t flags) {
  return OpenModule(image.data(), int32_t(image.size()), PLAY_FROM_MEMORY | flags) != 0;
}

}  // namespace pull
