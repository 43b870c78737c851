// Pull mode at the host's rate: pitch and tempo keep to the song at any rate
// from 8000 to 192000 Hz, and time, duration and seeks keep to the frame at
// that rate; 48000 Hz gives OpenModule's frames. Float output: the mix before
// the 16-bit rounding and clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ft2_fixtures.h"
#include "player/player.h"
#include "pull_support.h"
#include "xm_writer.h"

namespace {

struct Memory {
  alignas(8) unsigned char bytes[MODPLAYER_MEMORY_BYTES];
};

// An instance of its own for each use, idle at the end of the test.
class Instance {
 public:
  Instance() : memory_(std::make_unique<Memory>()), player_(modplayer_init(memory_->bytes, sizeof memory_->bytes)) {}
  ~Instance() { modplayer_play(player_, nullptr, 0, 0); }
  modplayer* operator->() const { return player_; }
  operator modplayer*() const { return player_; }

 private:
  std::unique_ptr<Memory> memory_;
  modplayer* player_;
};

bool Open(modplayer* player, const std::vector<uint8_t>& image, uint32_t rate, uint32_t flags = PLAY_NO_LOOP) {
  return modplayer_open(player, image.data(), int32_t(image.size()), PLAY_FROM_MEMORY | flags, rate) != 0;
}

std::vector<int16_t> RenderAll(modplayer* player, uint32_t maxFrames) {
  std::vector<int16_t> samples(2 * size_t(maxFrames));
  samples.resize(2 * size_t(modplayer_render(player, samples.data(), maxFrames)));
  return samples;
}

// One long C-5 on the looped sine: 523 Hz at the tables' own rate.
std::vector<uint8_t> SineSong(uint16_t bpm, bool linear) {
  xm::Module module = ft2::Song(16);
  module.bpm = bpm;
  module.flags = linear ? 1 : 0;
  ft2::At(module, 0) = {ft2::C5, 1, 0, 0, 0};
  return xm::Write(module);
}

// The left side's frequency from its first and last upward zero crossings
// after the note's first tick, each placed between its two frames.
double MeasuredHertz(const std::vector<int16_t>& samples, uint32_t rate, size_t skipFrames) {
  double first = -1, last = -1;
  size_t crossings = 0;
  for (size_t frame = skipFrames + 1; frame < samples.size() / 2; ++frame) {
    const double before = samples[2 * (frame - 1)], now = samples[2 * frame];
    if (before < 0 && now >= 0) {
      const double at = double(frame - 1) + before / (before - now);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings > 1 ? double(crossings - 1) * rate / (last - first) : 0;
}

// 48000 first: the pitch the others keep to.
constexpr uint32_t RATES[] = {48000, 8000, 11025, 22050, 32000, 44100, 96000, 192000};

// At 125 BPM a tick is rate / 50 frames, at 97 BPM rate x 5 / 194 rounded
// down; the song lasts 16 rows of 6 ticks, and its duration is those frames
// in whole milliseconds; the note keeps its pitch to within a cent.
TEST(Rates, PitchAndTempoKeepToTheSong) {
  for (const bool linear : {true, false}) {
    for (const uint16_t bpm : {125, 97}) {
      double hertzAt48000 = 0;
      for (const uint32_t rate : RATES) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, " << bpm << " BPM" << (linear ? "" : ", Amiga periods"));
        Instance player;
        ASSERT_TRUE(Open(player, SineSong(bpm, linear), rate)) << modplayer_load_error(player);
        const uint64_t tickFrames = uint64_t(rate) * 5 / (2 * bpm);
        const uint64_t songFrames = 16 * 6 * tickFrames;
        EXPECT_EQ(modplayer_duration_ms(player), uint32_t(songFrames * 1000 / rate));
        const std::vector<int16_t> samples = RenderAll(player, uint32_t(songFrames) + 4096);
        // The last buffer the song ends in is dropped, as at 48000 Hz.
        EXPECT_EQ(samples.size() / 2, songFrames / 1024 * 1024);
        const double hertz = MeasuredHertz(samples, rate, size_t(tickFrames));
        if (rate == 48000) hertzAt48000 = hertz;
        ASSERT_GT(hertzAt48000, 400.0);
        EXPECT_LT(std::fabs(1200 * std::log2(hertz / hertzAt48000)), 1.0) << hertz << " Hz against " << hertzAt48000;
      }
    }
  }
}

// Every song at 44100 and 22050 Hz: the queries' time is the frames handed
// out in whole milliseconds, and a seek lands on frame ms x rate / 1000 of
// continuous play, from ahead and from behind, within the song's duration.
TEST(Rates, TimeAndSeeksKeepToTheFrame) {
  for (const pull::Song& song : pull::Songs()) {
    for (const uint32_t rate : {44100u, 22050u}) {
      SCOPED_TRACE(testing::Message() << song.name << " at " << rate << " Hz");
      Instance continuous;
      ASSERT_TRUE(Open(continuous, song.image, rate, 0));
      const std::vector<int16_t> whole = RenderAll(continuous, 5 * rate);
      ASSERT_EQ(whole.size(), 10u * rate);
      EXPECT_EQ(modplayer_elapsed_ms(continuous), 5000u);
      Instance seeking;
      ASSERT_TRUE(Open(seeking, song.image, rate, 0));
      const uint32_t span = std::min(modplayer_duration_ms(seeking), 4900u);
      int16_t chunk[2 * 333];
      for (const uint32_t ms : {span * 3 / 4 + 1, span / 3, 2u, span - 1}) {
        modplayer_seek(seeking, ms);
        ASSERT_EQ(modplayer_render(seeking, chunk, 333), 333u);
        const size_t frame = size_t(uint64_t(ms) * rate / 1000);
        EXPECT_EQ(std::memcmp(chunk, whole.data() + 2 * frame, sizeof chunk), 0) << ms << " ms";
        EXPECT_EQ(modplayer_elapsed_ms(seeking), uint32_t((frame + 333) * 1000 / rate)) << ms << " ms";
      }
    }
  }
}

TEST(Rates, OutsideTheRangeTheStartFails) {
  const std::vector<uint8_t> song = SineSong(125, true);
  for (const uint32_t rate : {1u, 7999u, 192001u, 1000000u}) {
    Instance player;
    EXPECT_FALSE(Open(player, song, rate)) << rate;
    EXPECT_EQ(modplayer_load_error_code(player), uint32_t(LOAD_ERROR_BAD_RATE)) << rate;
    EXPECT_EQ(modplayer_is_playing(player), 0);
  }
  // 0 is 48000: OpenModule's frames.
  Instance player;
  ASSERT_TRUE(Open(player, song, 0));
  ASSERT_NE(OpenModule(song.data(), int32_t(song.size()), PLAY_FROM_MEMORY | PLAY_NO_LOOP), 0);
  std::vector<int16_t> builtIn(2 * 100000);
  builtIn.resize(2 * size_t(RenderFrames(builtIn.data(), 100000)));
  PlayModule(nullptr, 0, 0);
  EXPECT_EQ(RenderAll(player, 100000), builtIn);
}

// The 16-bit conversion of one float sample: x 32768, rounded half away from
// zero, its magnitude clipped to 32767.
int16_t AsShort(float value) {
  const double magnitude = std::min(std::floor(std::fabs(double(value)) * 32768 + 0.5), 32767.0);
  return int16_t(value < 0 ? -magnitude : magnitude);
}

// Floats interleaved and planar, and shorts, from three instances of the same song.
struct ThreeWays {
  std::vector<float> interleaved, left, right;
  std::vector<int16_t> shorts;
};
ThreeWays RenderThreeWays(const std::vector<uint8_t>& image, uint32_t frames, uint32_t volumeStep) {
  ThreeWays out;
  Instance floats, planar, shorts;
  for (modplayer* player : {(modplayer*)floats, (modplayer*)planar, (modplayer*)shorts}) {
    modplayer_set_volume(player, volumeStep);
    EXPECT_TRUE(Open(player, image, 44100, PLAY_NO_LOOP | PLAY_FLOAT));
  }
  out.interleaved.resize(2 * size_t(frames));
  out.interleaved.resize(2 * size_t(modplayer_render_float(floats, out.interleaved.data(), frames)));
  out.left.resize(frames);
  out.right.resize(frames);
  const uint32_t planarFrames = modplayer_render_planar(planar, out.left.data(), out.right.data(), frames);
  out.left.resize(planarFrames);
  out.right.resize(planarFrames);
  out.shorts = RenderAll(shorts, frames);
  return out;
}

TEST(Float, KeepsThePeaksThatSixteenBitsClip) {
  const ThreeWays out = RenderThreeWays(xm::Write(ft2::ClippingSong()), 44100, OUTPUT_VOLUME_UNITY);
  ASSERT_EQ(out.interleaved.size(), out.shorts.size());
  float loudest = 0;
  size_t clipped = 0;
  for (size_t k = 0; k < out.shorts.size(); ++k) {
    loudest = std::max(loudest, std::fabs(out.interleaved[k]));
    clipped += std::abs(out.shorts[k]) == 32767;
  }
  EXPECT_GT(clipped, out.shorts.size() / 4);
  EXPECT_GT(loudest, 1.25f);
}

// At full volume each float gives its 16-bit sample exactly, every song and
// the clipping one, interleaved and planar alike; at a lower volume the
// float is the unrounded value, within 1.5 steps of the 16-bit one where
// that one is not clipped (it clips before the volume applies).
TEST(Float, RoundedAsTheSixteenBitOutputGivesItsSamples) {
  std::vector<pull::Song> songs = pull::Songs();
  songs.push_back({"clipping", xm::Write(ft2::ClippingSong())});
  for (const pull::Song& song : songs) {
    // Step 19 multiplies by 8231 / 32768.
    for (const uint32_t step : {uint32_t(OUTPUT_VOLUME_UNITY), 19u}) {
      const double multiplier = step == OUTPUT_VOLUME_UNITY ? 1.0 : 8231.0 / 32768;
      SCOPED_TRACE(testing::Message() << song.name << ", volume step " << step);
      const ThreeWays out = RenderThreeWays(song.image, 3 * 44100, step);
      ASSERT_EQ(out.interleaved.size(), out.shorts.size());
      ASSERT_EQ(2 * out.left.size(), out.shorts.size());
      size_t differences = 0;
      for (size_t k = 0; k < out.shorts.size(); ++k) {
        const float value = out.interleaved[k];
        if (step == OUTPUT_VOLUME_UNITY) {
          differences += AsShort(value) != out.shorts[k];
        } else if (std::fabs(value) * 32768 / multiplier < 32767) {
          differences += std::fabs(double(value) * 32768 - out.shorts[k]) > 1.5;
        }
        differences += value != (k % 2 ? out.right : out.left)[k / 2];
      }
      EXPECT_EQ(differences, 0u);
    }
  }
}

TEST(Float, OnlyWhenOpenedForIt) {
  Instance player;
  ASSERT_TRUE(Open(player, xm::Write(ft2::ClippingSong()), 48000));
  float samples[2 * 64];
  EXPECT_EQ(modplayer_render_float(player, samples, 64), 0u);
  EXPECT_EQ(modplayer_render_planar(player, samples, samples + 64, 64), 0u);
  int16_t shorts[2 * 64];
  EXPECT_EQ(modplayer_render(player, shorts, 64), 64u);
}

}  // namespace
