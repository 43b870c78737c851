// Whole songs through RenderBuffer: pairs of songs that reach the same sound
// by different effects must render the same bytes, and a composed song of
// many effects renders to a stored checksum.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "song_steps.h"

using steps::At;

namespace {

constexpr uint8_t C4 = 49;

// A looping saw of 64 values: pitch changes change the bytes.
xm::Sample SawSample() {
  xm::Sample sample;
  for (int i = 0; i < 256; ++i) sample.values.push_back(int16_t((i % 64) * 4 - 128));
  sample.loopType = 1;
  sample.loopLength = 256;
  return sample;
}

// A 16-bit sine of period 100, ping-pong looped over its second half.
xm::Sample SineSample() {
  xm::Sample sample;
  sample.is16Bit = true;
  for (int i = 0; i < 400; ++i) sample.values.push_back(int16_t(std::lround(20000 * std::sin(i * 2 * std::numbers::pi / 100))));
  sample.loopType = 2;
  sample.loopStart = 200;
  sample.loopLength = 200;
  return sample;
}

// A one-shot decaying buzz: it ends by itself.
xm::Sample BuzzSample() {
  xm::Sample sample;
  for (int i = 0; i < 3000; ++i) sample.values.push_back(int16_t(((i * 37) % 200 - 100) * (3000 - i) / 3000));
  return sample;
}

std::vector<int16_t> Render(const xm::Module& module, int buffers = 400) {
  std::vector<uint8_t> image = xm::Write(module);
  SetSongEndDetection(false);
  EXPECT_TRUE(offline::Load(image.data(), image.size(), /*loop=*/false));
  std::vector<int16_t> samples;
  offline::Render(
      buffers,
      [](const int16_t* buffer, void* context) {
        auto* out = static_cast<std::vector<int16_t>*>(context);
        out->insert(out->end(), buffer, buffer + 2 * BUFFER_FRAMES);
      },
      &samples);
  return samples;
}

// Three channels of notes and running effects that both songs of a pair share;
// channel 3 is left to the pair.
xm::Module BaseSong(uint16_t rows = 16) {
  xm::Module module = steps::Song(4, rows);
  module.instruments = {xm::SingleSampleInstrument(SawSample()), xm::SingleSampleInstrument(SineSample())};
  for (int r = 0; r < rows; r += 4) {
    At(module, r, 0) = {uint8_t(C4 + r / 4), 1, 0, 0x4, 0x36};
    At(module, r + 1, 1) = {uint8_t(C4 - 12 + r), 2, 0x38, 0x0, 0x47};
    At(module, r + 2, 2) = {uint8_t(C4 + 7), 1, 0, 0xA, 0x02};
    At(module, r + 3, 0) = {0, 0, 0, 0x7, 0x54};
  }
  return module;
}

struct Pair {
  const char* name;
  std::function<void(xm::Module&)> first, second;
};

TEST(SongRender, TwoWaysToTheSameSoundRenderAlike) {
  const Pair pairs[] = {
      {"fine portamento E11 and extra fine X14",
       [](xm::Module& m) {
         At(m, 0, 3) = {C4, 1, 0, 0, 0};
         for (int r = 1; r < 16; ++r) At(m, r, 3) = {0, 0, 0, 0xE, 0x11};
       },
       [](xm::Module& m) {
         At(m, 0, 3) = {C4, 1, 0, 0, 0};
         for (int r = 1; r < 16; ++r) At(m, r, 3) = {0, 0, 0, 0x21, 0x14};
       }},
      {"E90 with an instrument byte and the note written again",
       [](xm::Module& m) {
         for (int r = 0; r < 16; ++r) At(m, r, 3) = r % 4 ? xm::Cell{0, 2, 0, 0xE, 0x90} : xm::Cell{C4, 2, 0, 0, 0};
       },
       [](xm::Module& m) {
         for (int r = 0; r < 16; ++r) At(m, r, 3) = {C4, 2, 0, 0, 0};
       }},
      {"speed 12 for a row and a pattern delay EE1",
       [](xm::Module& m) {
         At(m, 4, 3) = {0, 0, 0, 0xF, 12};
         At(m, 5, 3) = {0, 0, 0, 0xF, 6};
       },
       [](xm::Module& m) {
         At(m, 4, 3) = {0, 0, 0, 0xE, 0xE1};
         At(m, 5, 3) = {0, 0, 0, 0xF, 6};
       }},
      {"global volume 32 and channel volumes 32",
       [](xm::Module& m) {
         At(m, 0, 3) = {0, 0, 0, 0x10, 0x20};  // before the first note: a row tick updates channels in order
         for (int r = 1; r < 16; ++r)
           for (int c = 0; c < 3; ++c) At(m, r, c) = {uint8_t(C4 + r), uint8_t(1 + c % 2), 0x50, 0, 0};
         for (int c = 0; c < 3; ++c) At(m, 0, c) = {};
       },
       [](xm::Module& m) {
         for (int r = 1; r < 16; ++r)
           for (int c = 0; c < 3; ++c) At(m, r, c) = {uint8_t(C4 + r), uint8_t(1 + c % 2), 0x30, 0, 0};
         for (int c = 0; c < 3; ++c) At(m, 0, c) = {};
       }},
  };
  for (const Pair& pair : pairs) {
    xm::Module first = BaseSong(), second = BaseSong();
    pair.first(first);
    pair.second(second);
    std::vector<int16_t> a = Render(first), b = Render(second);
    EXPECT_GT(a.size(), 40u * 2048) << pair.name;
    EXPECT_TRUE(a == b) << pair.name;
  }
}

// A pattern loop plays exactly what the same rows written out three times play.
TEST(SongRender, PatternLoopRendersAsRowsWrittenOut) {
  xm::Module looped = BaseSong(4);
  At(looped, 0, 3) = {C4, 2, 0, 0xE, 0x60};
  At(looped, 2, 3) = {0, 0, 0, 0x1, 0x08};
  At(looped, 3, 3) = {0, 0, 0, 0xE, 0x62};
  xm::Module written = steps::Song(4, 12);
  written.instruments = looped.instruments;
  for (int pass = 0; pass < 3; ++pass)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) At(written, pass * 4 + r, c) = At(looped, r, c);
  for (int pass = 0; pass < 3; ++pass) {
    At(written, pass * 4, 3) = {C4, 2, 0, 0, 0};
    At(written, pass * 4 + 2, 3) = {0, 0, 0, 0x1, 0x08};
  }
  std::vector<int16_t> a = Render(looped), b = Render(written);
  EXPECT_EQ(a.size(), size_t(12 * 5760 / 1024) * 2048);
  EXPECT_TRUE(a == b);
}

uint64_t Fnv1a(const std::vector<int16_t>& samples) {
  uint64_t hash = 14695981039346656037ull;
  for (int16_t sample : samples) {
    for (int byte = 0; byte < 2; ++byte) {
      hash ^= uint8_t(uint16_t(sample) >> (8 * byte));
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

// The composed song: channel 0 plays a constant 16-bit value, alone for its
// first two rows, so that its first buffers can be worked out by hand; then
// four channels run most effects, the volume column, envelopes, speed and
// tempo changes, a pattern delay and a pattern loop.
xm::Module ComposedSong() {
  xm::Module module = steps::Song(4, 16, 2);
  xm::Sample flat = steps::FlatSample(16320, 512);
  flat.is16Bit = true;
  xm::Instrument enveloped = xm::SingleSampleInstrument(SawSample());
  enveloped.volumeEnvelope = {{0, 64}, {6, 32}, {12, 48}, {30, 0}};
  enveloped.volumeType = 1 | 2;
  enveloped.volumeSustain = 2;
  enveloped.panningEnvelope = {{0, 0}, {20, 64}};
  enveloped.panningType = 1;
  enveloped.fadeout = 0x400;
  enveloped.vibratoDepth = 6;
  enveloped.vibratoRate = 20;
  enveloped.vibratoSweep = 8;
  module.instruments = {xm::SingleSampleInstrument(flat), enveloped, xm::SingleSampleInstrument(SineSample()),
                        xm::SingleSampleInstrument(BuzzSample())};
  const struct {
    int pattern, row, channel;
    xm::Cell cell;
  } cells[] = {
      {0, 0, 0, {C4, 1, 0, 0, 0}},         {0, 1, 0, {0, 0, 0, 0xC, 0x20}},
      {0, 2, 0, {0, 0, 0, 0xA, 0x02}},     {0, 4, 0, {0, 0, 0, 0x7, 0x48}},
      {0, 6, 0, {0, 0, 0, 0x1D, 0x21}},    {0, 8, 0, {C4, 1, 0x40, 0xE, 0xD2}},
      {0, 10, 0, {0, 0, 0, 0xE, 0xC3}},    {0, 12, 0, {C4 + 5, 1, 0, 0x10, 0x30}},
      {0, 14, 0, {0, 0, 0, 0x11, 0x02}},   {0, 2, 1, {C4 - 12, 2, 0, 0x4, 0x46}},
      {0, 3, 1, {0, 0, 0, 0x4, 0x00}},     {0, 4, 1, {0, 0, 0, 0x1, 0x08}},
      {0, 6, 1, {0, 0, 0, 0xE, 0x12}},     {0, 7, 1, {C4 - 10, 0, 0, 0x3, 0x10}},
      {0, 8, 1, {0, 0, 0, 0x3, 0x00}},     {0, 10, 1, {0, 0, 0, 0x0, 0x37}},
      {0, 12, 1, {0, 0, 0, 0x14, 0x03}},   {0, 14, 1, {C4, 2, 0, 0x9, 0x01}},
      {0, 3, 2, {C4 + 7, 3, 0xC2, 0, 0}},  {0, 5, 2, {0, 0, 0, 0x19, 0x40}},
      {0, 7, 2, {0, 0, 0, 0x1B, 0x13}},    {0, 9, 2, {0, 0, 0x62, 0, 0}},
      {0, 11, 2, {0, 0, 0, 0xE, 0x93}},    {0, 12, 2, {0, 0, 0xB4, 0, 0}},
      {0, 13, 2, {C4 + 12, 3, 0xF2, 0, 0}}, {0, 4, 3, {C4 + 16, 4, 0, 0, 0}},
      {0, 8, 3, {0, 0, 0, 0xF, 0x90}},     {0, 10, 3, {C4 + 4, 4, 0, 0xE, 0xE1}},
      {0, 13, 3, {0, 0, 0, 0xE, 0x60}},    {0, 15, 3, {0, 0, 0, 0xE, 0x61}},
      {1, 0, 0, {C4, 2, 0, 0x5, 0x00}},    {1, 0, 1, {C4 + 3, 3, 0, 0x6, 0x21}},
      {1, 2, 1, {0, 0, 0, 0x15, 0x08}},    {1, 3, 2, {C4 - 5, 4, 0, 0x21, 0x13}},
      {1, 4, 2, {0, 0, 0, 0x8, 0x30}},     {1, 5, 3, {C4 + 9, 2, 0x9F, 0xE, 0x84}},
      {1, 6, 0, {97, 0, 0, 0, 0}},         {1, 7, 3, {0, 0, 0xD8, 0xE, 0xA3}},
      {1, 8, 0, {C4 + 2, 3, 0, 0xE, 0x5A}}, {1, 9, 0, {C4 + 2, 3, 0, 0xE, 0x42}},
      {1, 10, 0, {0, 0, 0, 0x4, 0x88}},    {1, 11, 1, {0, 0, 0, 0xF, 0x40}},
      {1, 12, 2, {C4, 2, 0, 0x14, 0x00}},  {1, 13, 3, {0, 0, 0, 0x11, 0x30}},
      {1, 14, 3, {0, 0, 0, 0x10, 0x40}},
  };
  for (const auto& c : cells) At(module, c.row, c.channel, c.pattern) = c.cell;
  return module;
}

// In both frequency modes: the constant first channel sounds the same at any
// pitch, so the first buffers are the same figures.
TEST(SongRender, ComposedSongChecksum) {
  struct Mode {
    uint16_t flags;
    uint64_t checksum;
  };
  for (const Mode& mode : {Mode{1, 17952329376759394091ull}, Mode{0, 3196771574972729916ull}}) {
    xm::Module module = ComposedSong();
    module.flags = mode.flags;
    std::vector<int16_t> samples = Render(module, 1000);
    auto frame = [&](int buffer, int f) { return samples[size_t(buffer) * 2048 + size_t(f) * 2]; };
    // Row 0: volume 64, panning 128 give targets 91 on both sides; the ramp
    // adds 91 a frame to the current volume, and a constant value of 16320 at
    // current volume c comes out as exactly c.
    for (int f = 0; f < 64; ++f) ASSERT_EQ(frame(0, f), 91 * f) << f;
    for (int b = 0; b < 5; ++b)
      for (int f = b ? 0 : 64; f < 1024; ++f) ASSERT_EQ(frame(b, f), 5824) << b << " " << f;
    // Row 1 begins at frame 5760 (buffer 5, frame 640): C20 gives targets 45,
    // a ramp of -46 a frame down to 2880.
    for (int f = 0; f < 1024; ++f) {
      int expected = f <= 640 ? 5824 : f < 704 ? 5824 - 46 * (f - 640) : 2880;
      ASSERT_EQ(frame(5, f), expected) << f;
      ASSERT_EQ(samples[5 * 2048 + size_t(f) * 2 + 1], expected) << f;
    }
    // 217284 frames: the tempo changes on rows 8 and 27, the delay and the loop.
    EXPECT_EQ(samples.size() / 2048, 212u);
    EXPECT_EQ(Fnv1a(samples), mode.checksum) << "flags " << mode.flags;
  }
}

}  // namespace
