// The MOD loader on modules the tests write: which files it takes for a MOD
// and how they are laid out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mod_writer.h"
#include "player/loader/mod.h"

namespace {

// A short tune on one sample: enough for the 15-sample layout to look like
// what the old trackers wrote.
mod::Module Tune(bool fifteenSamples) {
  mod::Module module;
  module.title = "tune";
  module.fifteenSamples = fifteenSamples;
  mod::Sample bass;
  bass.name = "bass";
  bass.values.assign(64, 40);
  bass.volume = 48;
  module.samples.push_back(bass);
  module.patterns.resize(1);
  for (int row = 0; row < 64; row += 4) mod::At(module.patterns[0], 4, row, row / 4 % 4) = {mod::NotePeriod(row / 4), 1};
  return module;
}

// The layout of the image, which the identification sees through the first
// MOD_IDENTIFY_BYTES bytes (zeros past its end).
ModLayout Identify(const std::vector<uint8_t>& image) {
  std::vector<uint8_t> head(image);
  head.resize(std::max<size_t>(head.size(), MOD_IDENTIFY_BYTES));
  return IdentifyMod(head.data(), image.size() >= size_t(MOD_IDENTIFY_BYTES));
}

TEST(ModIdentify, SignaturesGiveChannelsAndFamily) {
  struct Case {
    const char* signature;
    uint8_t channels;
    ModFamily family;
    uint8_t split;
  } const cases[] = {
      {"M.K.", 4, ModFamily::PROTRACKER, 0},   {"M!K!", 4, ModFamily::PROTRACKER, 0},
      {"M&K!", 4, ModFamily::NOISETRACKER, 0}, {"N.T.", 4, ModFamily::NOISETRACKER, 0},
      {"FLT4", 4, ModFamily::STARTREKKER, 0},  {"FLT8", 8, ModFamily::STARTREKKER, 1},
      {"4CHN", 4, ModFamily::PC_TRACKER, 0},   {"2CHN", 2, ModFamily::PC_TRACKER, 0},
      {"6CHN", 6, ModFamily::PC_TRACKER, 0},   {"9CHN", 9, ModFamily::PC_TRACKER, 0},
      {"10CH", 10, ModFamily::PC_TRACKER, 0},  {"16CN", 16, ModFamily::PC_TRACKER, 0},
      {"32CH", 32, ModFamily::PC_TRACKER, 0},  {"CD61", 6, ModFamily::PC_TRACKER, 0},
      {"CD81", 8, ModFamily::PC_TRACKER, 0},   {"OKTA", 8, ModFamily::PC_TRACKER, 0},
      {"OCTA", 8, ModFamily::PC_TRACKER, 0},   {"TDZ1", 1, ModFamily::PC_TRACKER, 0},
      {"TDZ3", 3, ModFamily::PC_TRACKER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    mod::Module module = Tune(false);
    module.signature = c.signature;
    module.channels = c.channels;
    const ModLayout layout = Identify(mod::Write(module));
    EXPECT_EQ(layout.channels, c.channels);
    EXPECT_EQ(layout.sampleCount, 31);
    EXPECT_EQ(layout.family, c.family);
    EXPECT_EQ(layout.splitPatterns, c.split);
  }
  // Near misses of the numbered signatures are no MOD (and this tune holds no
  // plausible 15-sample header either: its signature lands in a pattern).
  for (const char* other : {"0CHN", "33CH", "09CH", "TDZ4", "M.K ", "mk..", "FLT6"}) {
    SCOPED_TRACE(other);
    mod::Module module = Tune(false);
    module.signature = other;
    module.samples[0].finetune = 3;  // not 0: no 15-sample file either
    EXPECT_EQ(Identify(mod::Write(module)).channels, 0);
  }
}

// A file without a signature is a 15-sample MOD only when its header and
// first pattern hold what the old trackers could write.
TEST(ModIdentify, FifteenSampleFilesMustLookTheirPart) {
  EXPECT_EQ(Identify(mod::Write(Tune(true))).sampleCount, 15);
  EXPECT_EQ(Identify(mod::Write(Tune(true))).family, ModFamily::SOUNDTRACKER);
  EXPECT_EQ(Identify(mod::Write(Tune(true))).channels, 4);
  struct Case {
    const char* name;
    std::function<void(mod::Module&)> edit;
    bool known;
  } const cases[] = {
      {"a few odd title bytes", [](mod::Module& m) { m.title = "\x01\x02\x03\x04\x05tune"; }, true},
      {"six odd title bytes", [](mod::Module& m) { m.title = "\x01\x02\x03\x04\x05\x06tune"; }, false},
      {"sample names of odd bytes", [](mod::Module& m) {
         m.samples.resize(3);
         for (mod::Sample& sample : m.samples) sample.name.assign(22, '\x90');
       }, false},
      {"volume 65", [](mod::Module& m) { m.samples[0].volume = 65; }, false},
      {"a finetune byte", [](mod::Module& m) { m.samples[0].finetuneField = 1; }, false},
      {"a sample of 32768 words", [](mod::Module& m) { m.samples[0].lengthWordsField = 32768; }, true},
      {"a sample of 32769 words", [](mod::Module& m) { m.samples[0].lengthWordsField = 32769; }, false},
      {"no sample heard", [](mod::Module& m) { m.samples[0].volume = 0; }, false},
      {"song length 0", [](mod::Module& m) { m.songLengthField = 0; }, false},
      {"song length 129", [](mod::Module& m) { m.songLengthField = 129; }, false},
      {"tempo byte 220", [](mod::Module& m) { m.tempoByte = 220; }, true},
      {"tempo byte 221", [](mod::Module& m) { m.tempoByte = 221; }, false},
      {"an order of 64 past the song's end", [](mod::Module& m) { m.orderTail = {0, 64}; }, false},
      {"a few impossible cells", [](mod::Module& m) {
         for (int row = 0; row < 16; ++row) mod::At(m.patterns[0], 4, row, 1).period = 50;
       }, true},
      {"many impossible cells", [](mod::Module& m) {
         for (int row = 0; row < 17; ++row) mod::At(m.patterns[0], 4, row, 1).sample = 16;
       }, false},
      {"shorter than its first pattern", [](mod::Module& m) { m.cutSampleData = true; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mod::Module module = Tune(true);
    c.edit(module);
    std::vector<uint8_t> image = mod::Write(module);
    if (module.cutSampleData) image.resize(MOD_IDENTIFY_BYTES - 1);
    EXPECT_EQ(Identify(image).channels, c.known ? 4 : 0);
  }
}

}  // namespace
