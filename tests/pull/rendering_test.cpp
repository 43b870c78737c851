// The rendering choices: gain before the clip, stereo separation and
// nearest-sample reading, each against the default render of the same song,
// the defaults leaving the bytes as they are, and a seek landing on the
// bytes of a continuous render made with the same choices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "player/player.h"
#include "busy_modules.h"
#include "pull_support.h"

namespace {

constexpr int BUFFERS = 120;  // about 2.5 s

void ResetChoices() {
  SetOutputGain(0);
  SetStereoSeparation(100);
  SetInterpolation(INTERPOLATION_LINEAR);
  SetRepeatCount(0);
}

class Rendering : public ::testing::Test {
 protected:
  void SetUp() override {
    PlayModule(nullptr, 0, 0);
    ResetChoices();
  }
  void TearDown() override {
    PlayModule(nullptr, 0, 0);
    ResetChoices();
  }
};

std::vector<int16_t> Render(const std::vector<uint8_t>& image) {
  return pull::RenderReference(image, PLAY_NO_LOOP, BUFFERS).samples;
}

const std::vector<uint8_t>& Workout() {
  static const std::vector<uint8_t> image = xm::Write(pull::WorkoutModule());
  return image;
}

TEST_F(Rendering, DefaultsAndTheirSettersKeepTheBytes) {
  for (const pull::Song& song : pull::Songs()) {
    SCOPED_TRACE(song.name);
    ResetChoices();
    const std::vector<int16_t> untouched = Render(song.image);
    SetOutputGain(-30);
    SetStereoSeparation(0);
    SetInterpolation(INTERPOLATION_NONE);
    ResetChoices();  // set back: the very bytes again
    EXPECT_EQ(Render(song.image), untouched);
  }
}

TEST_F(Rendering, ChoicesAreClampedAndReadBack) {
  EXPECT_EQ(GetOutputGain(), 0);
  EXPECT_EQ(GetStereoSeparation(), 100u);
  EXPECT_EQ(GetInterpolation(), uint32_t(INTERPOLATION_LINEAR));
  SetOutputGain(500);
  EXPECT_EQ(GetOutputGain(), OUTPUT_GAIN_MAX);
  SetOutputGain(-100000);
  EXPECT_EQ(GetOutputGain(), OUTPUT_GAIN_MUTE);
  SetStereoSeparation(1000);
  EXPECT_EQ(GetStereoSeparation(), uint32_t(STEREO_SEPARATION_MAX));
  SetInterpolation(INTERPOLATION_NONE);
  EXPECT_EQ(GetInterpolation(), uint32_t(INTERPOLATION_NONE));
}

// Each side's output against the default render's two sides, where neither
// render clipped: the gain scales the sums before rounding, so the outputs
// agree with the scaled default within a step or two of rounding.
TEST_F(Rendering, GainAndSeparationScaleTheMix) {
  struct Case {
    const char* name;
    int32_t gainTenthsDb;
    uint32_t separation;
    double same;   // share of the side itself
    double cross;  // share of the other side
  };
  const double halfGain = 0.501187;  // -6 dB
  const Case cases[] = {
      {"-6 dB halves", -60, 100, halfGain, 0},
      {"+6 dB doubles", 60, 100, 1 / halfGain, 0},
      {"+12 dB", 120, 100, 3.981072, 0},
      {"-0.1 dB", -1, 100, 0.988553, 0},
      {"separation 0: both sides the mean", 0, 0, 0.5, 0.5},
      {"separation 50", 0, 50, 0.75, 0.25},
      {"separation 200: wider", 0, 200, 1.5, -0.5},
      {"-6 dB at separation 150", -60, 150, halfGain * 1.25, halfGain * -0.25},
  };
  const std::vector<int16_t> plain = Render(Workout());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetOutputGain(c.gainTenthsDb);
    SetStereoSeparation(c.separation);
    const std::vector<int16_t> shaped = Render(Workout());
    ASSERT_EQ(shaped.size(), plain.size());
    int compared = 0;
    for (size_t k = 0; k < plain.size(); k += 2) {
      for (int side = 0; side < 2; ++side) {
        const double expected = c.same * plain[k + side] + c.cross * plain[k + 1 - side];
        const int16_t got = shaped[k + side];
        if (std::abs(plain[k]) >= 32767 || std::abs(plain[k + 1]) >= 32767 || std::abs(expected) >= 32766) {
          EXPECT_GE(std::abs(got), std::min(32767, int(std::abs(expected)) - 4));
          continue;
        }
        const double slack = 1 + 0.5 * (std::abs(c.same) + std::abs(c.cross));
        ASSERT_NEAR(got, expected, slack) << "sample " << k + side;
        ++compared;
      }
    }
    EXPECT_GT(compared, int(plain.size()) / 4);
    if (c.separation == 0) {
      for (size_t k = 0; k < shaped.size(); k += 2) ASSERT_EQ(shaped[k], shaped[k + 1]) << "frame " << k / 2;
    }
  }
}

TEST_F(Rendering, MutingGainSilencesAndHighGainClips) {
  SetOutputGain(OUTPUT_GAIN_MUTE);
  const std::vector<int16_t> muted = Render(Workout());
  EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](int16_t v) { return v == 0; }));
  SetOutputGain(OUTPUT_GAIN_MAX);
  const std::vector<int16_t> loud = Render(Workout());
  EXPECT_TRUE(std::any_of(loud.begin(), loud.end(), [](int16_t v) { return v == 32767 || v == -32767; }));
  EXPECT_TRUE(std::none_of(loud.begin(), loud.end(), [](int16_t v) { return v == -32768; }));
}

// A forward loop of 16 values at one level and 16 at another, played at a
// step well below one value a frame: read at the nearest value, every frame
// after the note's volume ramp is one of the two levels the linear render
// reaches on the flat stretches, which in between passes through others.
TEST_F(Rendering, NoInterpolationPlaysTheNearestValue) {
  xm::Sample steps;
  for (int i = 0; i < 32; ++i) steps.values.push_back(i < 16 ? 100 : -60);
  steps.loopType = 1;
  steps.loopStart = 0;
  steps.loopLength = 32;
  xm::Module module;
  module.channels = 2;
  module.instruments = {xm::SingleSampleInstrument(steps)};
  xm::Pattern pattern;
  pattern.rows = 64;
  xm::At(pattern, module.channels, 0, 0) = {49, 1, 0, 0, 0};  // C-4: about a sixth of a value a frame
  module.patterns = {pattern};
  const std::vector<uint8_t> image = xm::Write(module);

  auto levels = [](const std::vector<int16_t>& samples) {
    std::set<int16_t> seen;
    for (size_t k = 2 * 256; k < samples.size(); k += 2) seen.insert(samples[k]);
    return seen;
  };
  const std::set<int16_t> linear = levels(Render(image));
  SetInterpolation(INTERPOLATION_NONE);
  const std::set<int16_t> nearest = levels(Render(image));
  ASSERT_GT(linear.size(), 10u);
  const std::set<int16_t> flat = {*linear.begin(), *linear.rbegin()};
  EXPECT_EQ(nearest, flat);
  EXPECT_LT(*linear.begin(), 0);
  EXPECT_GT(*linear.rbegin(), 0);
}

TEST_F(Rendering, SeekLandsOnTheContinuousBytesWithEveryChoice) {
  SetOutputGain(-35);
  SetStereoSeparation(160);
  SetInterpolation(INTERPOLATION_NONE);
  const std::vector<int16_t> continuous = Render(Workout());
  const uint32_t targetMs = 1500;
  const size_t first = size_t(targetMs) * 48 * 2;
  ASSERT_NE(OpenModule(Workout().data(), int32_t(Workout().size()), PLAY_FROM_MEMORY | PLAY_NO_LOOP), 0);
  SeekToMs(targetMs);
  std::vector<int16_t> pulled(2 * 4096);
  ASSERT_EQ(RenderFrames(pulled.data(), 4096), 4096u);
  ASSERT_LE(first + pulled.size(), continuous.size());
  EXPECT_TRUE(std::equal(pulled.begin(), pulled.end(), continuous.begin() + long(first)));
}

}  // namespace

namespace {

// The float output takes the same shaped mix: halved by -6 dB, and with
// separation 0 the same on both sides.
TEST(RenderingFloat, GainAndSeparationShapeTheFloatOutput) {
  alignas(8) static unsigned char memory[MODPLAYER_MEMORY_BYTES];
  modplayer* player = modplayer_init(memory, sizeof memory);
  ASSERT_NE(player, nullptr);
  auto render = [&](int32_t gain, uint32_t separation) {
    modplayer_set_gain(player, gain);
    modplayer_set_stereo(player, separation);
    EXPECT_NE(modplayer_open(player, Workout().data(), int32_t(Workout().size()),
                             PLAY_FROM_MEMORY | PLAY_NO_LOOP | PLAY_FLOAT, 0),
              0);
    std::vector<float> out(2 * 48000);
    EXPECT_EQ(modplayer_render_float(player, out.data(), 48000), 48000u);
    modplayer_play(player, nullptr, 0, 0);
    return out;
  };
  const std::vector<float> plain = render(0, 100);
  const std::vector<float> shaped = render(-60, 0);
  double energy = 0;
  for (size_t k = 0; k < plain.size(); k += 2) {
    ASSERT_EQ(shaped[k], shaped[k + 1]) << "frame " << k / 2;
    ASSERT_NEAR(shaped[k], 0.501187 * (plain[k] + plain[k + 1]) / 2, 2e-4) << "frame " << k / 2;
    energy += std::abs(plain[k]);
  }
  EXPECT_GT(energy, 100.0);
}

// Three 16-row patterns of a note each, 5760 frames a row (90 buffers a
// pattern), in orders 0, 1, 2: restarting at `restart`, or with `jumpBack`
// a jump from the last row to order 1 (a return to rows already played).
constexpr uint64_t PATTERN_FRAMES = 16 * 5760;
std::vector<uint8_t> PassesSong(uint16_t orders, uint16_t restart, bool jumpBack) {
  xm::Module module = xm::BusyModule(4);
  module.tempo = 6;
  module.bpm = 125;
  module.restartPosition = restart;
  module.orders.clear();
  module.patterns.assign(orders, xm::Pattern{});
  for (uint16_t p = 0; p < orders; ++p) {
    module.orders.push_back(uint8_t(p));
    module.patterns[p].rows = 16;
    xm::At(module.patterns[p], 4, 0, 0) = {uint8_t(49 + 5 * p), 1, 0, 0, 0};
  }
  if (jumpBack) xm::At(module.patterns[orders - 1], 4, 15, 1) = {0, 0, 0, 0xB, 1};
  return xm::Write(module);
}

// Up to `frames` frames of the song opened with `flags`, to its end.
std::vector<int16_t> PullAll(const std::vector<uint8_t>& image, uint32_t flags, uint64_t frames) {
  if (!pull::Open(image, flags)) return {};
  std::vector<int16_t> samples = pull::Pull(frames, [] { return 4096u; });
  PlayModule(nullptr, 0, 0);
  return samples;
}

// The song ends after its first pass and the count's further passes, each
// from where the song goes on (restart or jump target), with the bytes of
// the song looping; -1 never ends.
TEST_F(Rendering, RepeatsPlayFurtherPassesBeforeTheEnd) {
  struct Case {
    const char* name;
    uint16_t orders, restart;
    bool jumpBack;
    uint32_t flags;
    int32_t repeats;
    uint64_t patterns;  // played in all, 0 never ending
  } cases[] = {
      {"loops to its start, once more", 2, 0, false, PLAY_NO_LOOP, 1, 4},
      {"restart at a later order, twice more", 3, 1, false, PLAY_NO_LOOP, 2, 3 + 2 * 2},
      {"jump back at a played row, once more", 3, 0, true, PLAY_NO_LOOP | PLAY_END_AT_REPEAT, 1, 3 + 2},
      {"jump back, three more", 3, 0, true, PLAY_NO_LOOP | PLAY_END_AT_REPEAT, 3, 3 + 3 * 2},
      {"no repeats", 3, 1, false, PLAY_NO_LOOP, 0, 3},
      {"no repeats at a played row", 3, 0, true, PLAY_NO_LOOP | PLAY_END_AT_REPEAT, 0, 3},
      {"for ever", 3, 1, false, PLAY_NO_LOOP, -1, 0},
      {"for ever past jumps back", 3, 0, true, PLAY_NO_LOOP | PLAY_END_AT_REPEAT, -1, 0},
  };
  constexpr uint64_t MANY_PASSES_FRAMES = 25 * PATTERN_FRAMES;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> image = PassesSong(c.orders, c.restart, c.jumpBack);
    SetRepeatCount(0);
    const std::vector<int16_t> looped = PullAll(image, 0, MANY_PASSES_FRAMES);
    SetRepeatCount(c.repeats);
    EXPECT_EQ(GetRepeatCount(), c.repeats);
    const std::vector<int16_t> repeated = PullAll(image, c.flags, MANY_PASSES_FRAMES);
    SetRepeatCount(0);
    const uint64_t frames = c.patterns ? c.patterns * PATTERN_FRAMES : MANY_PASSES_FRAMES;
    ASSERT_EQ(repeated.size(), 2 * frames);
    EXPECT_TRUE(std::equal(repeated.begin(), repeated.end(), looped.begin()));
  }
  SetRepeatCount(-7);
  EXPECT_EQ(GetRepeatCount(), -1);
}

}  // namespace
