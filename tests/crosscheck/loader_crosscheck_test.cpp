// Our loader and libxmp's on the same modules: counts, sample lengths, loop
// bounds and kinds, and every decoded sample value (8-bit, 16-bit and 4-bit
// compressed data, odd sizes, loops cut at the sample end).
#include <gtest/gtest.h>
#include <xmp.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/builtin.h"
#include "player/io/pool.h"
#include "player/loader/loader.h"
#include "player/player.h"
#include "player/records.h"
#include "xm_writer.h"

namespace {

// Builds modules in memory, hands the same bytes to both loaders and compares what each one
// decoded. Noise and Compressed make seeded sample data, Module wraps instruments in a small song,
// and Image turns a test parameter into file bytes. Our loader leaves its result in the global
// playerState, libxmp's sits in the fixture's context, and the test walks both side by side.
xm::Sample Noise(uint32_t length, bool is16Bit, uint8_t loopType, uint32_t loopStart, uint32_t loopLength,
                 uint32_t seed) {
  xm::Sample sample;
  sample.is16Bit = is16Bit;
  sample.loopType = loopType;
  sample.loopStart = loopStart;
  sample.loopLength = loopLength;
  for (uint32_t i = 0; i < length; ++i) {
    seed = seed * 1103515245 + 12345;
    // The high bits of the seed become the value; an 8-bit sample stays within -128..127 although
    // it is held in an int16_t.
    sample.values.push_back(is16Bit ? int16_t(seed >> 16) : int16_t(int8_t(seed >> 24)));
  }
  return sample;
}

// The data is 16 table bytes followed by two values per byte, so lengthField has to give the count
// of values separately: 1001 values take 16 + 501 bytes, the last byte only half used.
xm::Sample Compressed(uint32_t length, uint32_t seed) {
  xm::Sample sample;
  sample.reserved = 0xAD;
  sample.lengthField = length;
  std::vector<uint8_t> data;
  for (int n = 0; n < 16; ++n) data.push_back(uint8_t((n * 37 + seed) % 256));
  for (uint32_t i = 0; i < (length + 1) / 2; ++i) {
    seed = seed * 1103515245 + 12345;
    data.push_back(uint8_t(seed >> 24));
  }
  sample.rawData = data;
  return sample;
}

xm::Module Module(std::vector<xm::Instrument> instruments, uint16_t channels) {
  xm::Module module;
  module.channels = channels;
  module.orders = {0, 1, 0};
  module.patterns.resize(2);
  xm::At(module.patterns[0], channels, 0, 0) = {49, 1, 0, 0, 0};
  module.instruments = std::move(instruments);
  return module;
}

std::vector<xm::Module> Modules() {
  std::vector<xm::Module> modules;
  modules.push_back(Module({xm::SingleSampleInstrument(Noise(1000, false, 1, 100, 500, 1)),
                            xm::SingleSampleInstrument(Noise(777, true, 2, 7, 700, 2))},
                           4));
  xm::Instrument several;
  several.samples = {Noise(333, false, 0, 0, 0, 3), Noise(4096, true, 1, 0, 4096, 4),
                     Noise(50, false, 2, 10, 1000, 5) /* loop cut at the end */, Compressed(1001, 6)};
  // The empty instrument in the middle checks that the instrument after it keeps its index on both
  // sides.
  modules.push_back(Module({several, xm::Instrument{}, xm::SingleSampleInstrument(Compressed(64, 7))}, 32));
  return modules;
}

class CrossCheck : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { context = xmp_create_context(); }
  // Also runs after a failed ASSERT, so neither the context nor the pool carries over to the next
  // case.
  void TearDown() override {
    xmp_free_context(context);
    PoolReleaseAll();
  }
  xmp_context context;
};

// The written modules, then the demo's composed song.
std::vector<uint8_t> Image(int index) {
  std::vector<xm::Module> modules = Modules();
  if (size_t(index) < modules.size()) return xm::Write(modules[size_t(index)]);
  // A song that cannot be opened gives an empty image, which the test's size check rejects.
  std::ifstream song(SONG_PATH, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(song), {});
}

TEST_P(CrossCheck, SamplesAgreeWithLibxmp) {
  std::vector<uint8_t> image = Image(GetParam());
  ASSERT_GT(image.size(), 336u);
  PoolReleaseAll();
  ASSERT_NE(LoadModuleFrom(image.data(), int32_t(image.size()), PLAY_FROM_MEMORY), 0);
  ASSERT_EQ(xmp_load_module_from_memory(context, image.data(), long(image.size())), 0);
  xmp_module_info info;
  xmp_get_module_info(context, &info);
  const xmp_module& theirs = *info.mod;
  EXPECT_EQ(int(playerState.sequencer.channelCount), theirs.chn);
  EXPECT_EQ(int(playerState.song.header.songLength), theirs.len);
  EXPECT_EQ(int(playerState.song.header.instrumentCount), theirs.ins);

  for (int i = 0; i < theirs.ins; ++i) {
    const Instrument& instrument = playerState.song.instruments[i];
    for (int s = 0; s < theirs.xxi[i].nsm; ++s) {
      SCOPED_TRACE("instrument " + std::to_string(i) + " sample " + std::to_string(s));
      const Sample* ours = instrument.samples[s];
      ASSERT_NE(ours, nullptr);
      // libxmp keeps the samples of all instruments in one list; sid is the index into it.
      const xmp_sample& other = theirs.xxs[theirs.xxi[i].sub[s].sid];
      // Fatal, because the value loop below relies on equal lengths to stay inside our data.
      ASSERT_EQ(int(ours->length), other.len);
      bool loops = other.flg & XMP_SAMPLE_LOOP;
      EXPECT_EQ(ours->loopMode != 0, loops);
      if (loops) {
        EXPECT_EQ(int(ours->loopStart), other.lps);
        // lpe is the position just after the loop: start 100 and length 500 give 600.
        EXPECT_EQ(int(ours->loopStart + ours->loopLength), other.lpe);
        EXPECT_EQ(ours->loopMode == 2, (other.flg & XMP_SAMPLE_LOOP_BIDIR) != 0);
      }
      // Past a loop's end each player keeps guard values of its own.
      bool wide = other.flg & XMP_SAMPLE_16BIT;
      int compared = loops ? other.lpe : other.len;
      for (int k = 0; k < compared; ++k) {
        // Our values are on the 16-bit scale whatever the source width, so libxmp's 8-bit ones are
        // scaled up: -3 becomes -768.
        int theirValue = wide ? reinterpret_cast<const int16_t*>(other.data)[k]
                              : int(reinterpret_cast<const int8_t*>(other.data)[k]) * 256;
        ASSERT_EQ(SampleData(ours)[k], theirValue) << "value " << k;
      }
    }
  }
}

// Range leaves out its end: two written modules give 0, 1 and 2, the last being the song file.
INSTANTIATE_TEST_SUITE_P(WrittenModules, CrossCheck, ::testing::Range(0, int(Modules().size()) + 1));

}  // namespace
