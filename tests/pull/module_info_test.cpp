// The module information calls against the file's own bytes: names as
// stored less their padding, the order table, the patterns' rows and cells,
// the samples' figures; what they answer while idle; the version, volume
// and playing queries beside them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mod_writer.h"
#include "named_module.h"
#include "player/player.h"
#include "pull_support.h"

namespace {

uint32_t U32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
uint16_t U16(const std::vector<uint8_t>& bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

// A name field as the info calls give it: the bytes less trailing blanks and zeros.
std::string Trimmed(const std::vector<uint8_t>& bytes, size_t at, size_t width) {
  std::string name(reinterpret_cast<const char*>(bytes.data() + at), width);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return name;
}

// What the file says, walked through independently of the loader.
struct Stored {
  std::string tracker;
  std::vector<uint8_t> orders;
  std::vector<uint16_t> rows;
  struct Sample {
    std::string name;
    uint32_t bytes;
    uint8_t volume, type;
  };
  struct Instrument {
    std::string name;
    std::vector<Sample> samples;
  };
  std::vector<Instrument> instruments;
};

Stored Walk(const std::vector<uint8_t>& file) {
  Stored stored;
  stored.tracker = Trimmed(file, 38, 20);
  const uint16_t songLength = U16(file, 64), patterns = U16(file, 70), instruments = U16(file, 72);
  stored.orders.assign(file.begin() + 80, file.begin() + 80 + songLength);
  size_t at = 60 + U32(file, 60);
  for (uint16_t p = 0; p < patterns; ++p) {
    stored.rows.push_back(U16(file, at + 5));
    at += U32(file, at) + U16(file, at + 7);
  }
  for (uint16_t i = 0; i < instruments; ++i) {
    Stored::Instrument instrument{Trimmed(file, at + 4, 22), {}};
    const uint16_t samples = U16(file, at + 27);
    size_t header = at + U32(file, at);
    size_t data = header + 40 * samples;
    for (uint16_t s = 0; s < samples; ++s, header += 40) {
      instrument.samples.push_back({Trimmed(file, header + 18, 22), U32(file, header), file[header + 12], file[header + 14]});
      data += U32(file, header);
    }
    stored.instruments.push_back(instrument);
    at = samples ? data : header;
  }
  return stored;
}

std::string Name(uint32_t (*get)(uint32_t, char*), uint32_t index) {
  char out[23];
  std::memset(out, 'x', sizeof out);
  const uint32_t length = get(index, out);
  EXPECT_EQ(out[length], '\0');
  return std::string(out, length);
}

std::string SampleName(uint32_t instrument, uint32_t sample) {
  char out[23];
  const uint32_t length = GetSampleName(instrument, sample, out);
  EXPECT_EQ(out[length], '\0');
  return std::string(out, length);
}

// Blanks and zeros as padding, as the trackers write them: the names read
// the same either way.
TEST(ModuleInfo, NamesPatternsAndSamplesAsTheFileStoresThem) {
  for (const char padding : {' ', '\0'}) {
    SCOPED_TRACE(padding == ' ' ? "blanks" : "zeros");
    xm::Module module = xm::NamedModule();
    module.namePadding = padding;
    const std::vector<uint8_t> file = xm::Write(module);
    const Stored stored = Walk(file);
    ASSERT_TRUE(pull::Open(file));

    char tracker[21];
    EXPECT_EQ(std::string(tracker, GetTrackerName(tracker)), stored.tracker);
    EXPECT_EQ(stored.tracker, "test tracker 1.0");
    ModuleInfo info;
    ASSERT_EQ(GetModuleInfo(&info), 1);
    EXPECT_EQ(info.format, uint32_t(MODULE_FORMAT_XM));
    EXPECT_STREQ(info.signature, "");
    EXPECT_EQ(info.channels, 3u);
    EXPECT_EQ(info.songLength, stored.orders.size());
    EXPECT_EQ(info.patterns, stored.rows.size());
    EXPECT_EQ(info.instruments, stored.instruments.size());
    EXPECT_EQ(info.samples, 3u);
    EXPECT_EQ(info.tempo, 3u);
    EXPECT_EQ(info.bpm, 125u);
    EXPECT_EQ(info.linearFrequencies, 1u);
    EXPECT_EQ(info.bytesRead, file.size());
    for (uint32_t p = 0; p < info.songLength; ++p) EXPECT_EQ(GetOrder(p), stored.orders[p]) << p;
    for (uint32_t p = 0; p < info.patterns; ++p) EXPECT_EQ(GetPatternRows(p), stored.rows[p]) << p;

    for (uint32_t p = 0; p < info.patterns; ++p) {
      for (uint32_t row = 0; row < stored.rows[p]; ++row) {
        for (uint32_t channel = 0; channel < info.channels; ++channel) {
          const size_t index = size_t(row) * info.channels + channel;
          const xm::Cell written = index < module.patterns[p].cells.size() ? module.patterns[p].cells[index] : xm::Cell{};
          ModuleCell cell;
          ASSERT_EQ(GetPatternCell(p, row, channel, &cell), 1);
          EXPECT_EQ(std::vector<uint8_t>({cell.note, cell.instrument, cell.volume, cell.effect, cell.parameter}),
                    std::vector<uint8_t>({written.note, written.instrument, written.volume, written.effect,
                                          written.parameter}))
              << p << " " << row << " " << channel;
        }
      }
    }

    for (uint32_t i = 0; i < info.instruments; ++i) {
      const Stored::Instrument& instrument = stored.instruments[i];
      EXPECT_EQ(Name(GetInstrumentName, i), instrument.name) << i;
      ASSERT_EQ(GetSampleCount(i), instrument.samples.size()) << i;
      for (uint32_t s = 0; s < instrument.samples.size(); ++s) {
        const Stored::Sample& sample = instrument.samples[s];
        EXPECT_EQ(SampleName(i, s), sample.name) << i << "." << s;
        ModuleSampleInfo got;
        ASSERT_EQ(GetSampleInfo(i, s, &got), 1);
        const bool is16Bit = sample.type & 0x10;
        EXPECT_EQ(got.length, sample.bytes >> is16Bit);
        EXPECT_EQ(got.bits, is16Bit ? 16 : 8);
        EXPECT_EQ(got.loopMode, sample.type & 3);
        EXPECT_EQ(got.volume, sample.volume);
      }
    }
    // The names as written: all 22 bytes, blanks inside and in front, a byte beyond ASCII.
    EXPECT_EQ(Name(GetInstrumentName, 0), "Drums \xA9 2027 by nobody");
    EXPECT_EQ(SampleName(0, 0), "kick drum, sampled by");
    EXPECT_EQ(SampleName(1, 1), "  high,  ping-pong");
    EXPECT_EQ(Name(GetInstrumentName, 2), "greetings to all");
    ModuleSampleInfo pingPong;
    GetSampleInfo(1, 1, &pingPong);
    EXPECT_EQ(std::vector<uint32_t>({pingPong.length, pingPong.loopStart, pingPong.loopLength, pingPong.volume}),
              std::vector<uint32_t>({100, 20, 50, 40}));
    PlayModule(nullptr, 0, 0);
  }
}

// A MOD names its samples alone (30-byte headers from byte 20, the name
// first): the one-sample instruments it becomes carry the same names.
TEST(ModuleInfo, AModsSampleNamesAndFormat) {
  mod::Module module;
  module.signature = "FLT4";
  module.samples.resize(3);
  module.samples[0].name = "drums by somebody here";  // all 22 bytes
  module.samples[0].values.assign(64, 5);
  module.samples[2].name = "no data, still named";
  module.patterns.resize(1);
  const std::vector<uint8_t> file = mod::Write(module);
  ASSERT_TRUE(pull::Open(file));
  ModuleInfo info;
  ASSERT_EQ(GetModuleInfo(&info), 1);
  EXPECT_EQ(info.format, uint32_t(MODULE_FORMAT_MOD));
  EXPECT_EQ(info.modFamily, uint32_t(MOD_FAMILY_STARTREKKER));
  EXPECT_STREQ(info.signature, "FLT4");
  EXPECT_EQ(info.instruments, 31u);
  EXPECT_EQ(GetTrackerName(nullptr), 0u);
  for (uint32_t i = 0; i < info.instruments; ++i) {
    const std::string stored = Trimmed(file, 20 + 30 * i, 22);
    EXPECT_EQ(Name(GetInstrumentName, i), stored) << i;
    EXPECT_EQ(SampleName(i, 0), stored) << i;
  }
  EXPECT_EQ(Name(GetInstrumentName, 0), "drums by somebody here");
  EXPECT_EQ(Name(GetInstrumentName, 2), "no data, still named");
  PlayModule(nullptr, 0, 0);
}

// Numbers out of range and an idle player give zeros and empty names, and
// touch nothing beyond what they fill; a null name buffer still counts.
TEST(ModuleInfo, OutOfRangeAndIdleGiveNothing) {
  const std::vector<uint8_t> file = xm::Write(xm::NamedModule());
  for (const bool loaded : {true, false}) {
    SCOPED_TRACE(loaded ? "loaded" : "idle");
    if (loaded) {
      ASSERT_TRUE(pull::Open(file));
    }
    EXPECT_EQ(GetInstrumentName(0, nullptr), loaded ? 22u : 0u);
    char name[23] = "unchanged";
    EXPECT_EQ(GetInstrumentName(3, name), 0u);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(GetSampleName(1, 2, name), 0u);
    EXPECT_EQ(GetSampleName(2, 0, name), 0u);
    EXPECT_EQ(GetSampleCount(3), 0u);
    EXPECT_EQ(GetOrder(3), 0u);
    EXPECT_EQ(GetPatternRows(2), 0u);
    ModuleCell cell = {1, 2, 3, 4, 5};
    EXPECT_EQ(GetPatternCell(0, 5, 0, &cell), 0);
    EXPECT_EQ(cell.note | cell.instrument | cell.volume | cell.effect | cell.parameter, 0);
    EXPECT_EQ(GetPatternCell(1, 0, 3, &cell), 0);
    EXPECT_EQ(GetPatternCell(0, 0, 0, &cell), loaded ? 1 : 0);
    ModuleSampleInfo sample;
    EXPECT_EQ(GetSampleInfo(0, 1, &sample), 0);
    EXPECT_EQ(sample.length, 0u);
    ModuleInfo info;
    EXPECT_EQ(GetModuleInfo(&info), loaded ? 1 : 0);
    EXPECT_EQ(info.channels, loaded ? 3u : 0u);
    EXPECT_EQ(GetTrackerName(name), loaded ? 16u : 0u);
    PlayModule(nullptr, 0, 0);
  }
}

// The version of the header compiled against is the library's; the output
// volume reads back as set (clamped), unity before any; IsPlaying tells a
// pulled song from none, and a song that ended from one that plays.
TEST(ModuleInfo, VersionVolumeAndPlayingQueries) {
  EXPECT_EQ(GetPlayerVersion(), uint32_t(MODPLAYER_VERSION));
  EXPECT_EQ(MODPLAYER_VERSION >> 16, MODPLAYER_VERSION_MAJOR);
  for (const uint32_t step : {0u, 7u, 24u, 25u, 26u, 1000u}) {
    SetOutputVolume(step);
    EXPECT_EQ(GetOutputVolume(), step < OUTPUT_VOLUME_UNITY ? step : uint32_t(OUTPUT_VOLUME_UNITY)) << step;
  }
  SetOutputVolume(OUTPUT_VOLUME_UNITY);
  const std::vector<uint8_t> file = xm::Write(xm::NamedModule());
  EXPECT_EQ(IsPlaying(), 0);
  ASSERT_NE(OpenModule(file.data(), int32_t(file.size()), PLAY_FROM_MEMORY | PLAY_NO_LOOP), 0);
  EXPECT_EQ(IsPlaying(), 2);
  std::vector<int16_t> frames(2 * 4096);
  while (RenderFrames(frames.data(), 4096) == 4096) EXPECT_EQ(IsPlaying(), 2);
  EXPECT_EQ(IsPlaying(), 0);
  EXPECT_EQ(GetPatternRows(0), 0u);
}

// The frames from an order to the song's end are those a pull from there
// hands out before it ends; the count is for a song that has rendered
// nothing yet, and leaves a jump asked before it in force.
TEST(ModuleInfo, FramesFromAnOrderAreThoseAPullHandsOut) {
  const std::vector<uint8_t> file = xm::Write(xm::NamedModule());  // orders 1 0 1: 70, 5 and 70 rows
  for (const uint32_t order : {0u, 1u, 2u}) {
    SCOPED_TRACE(order);
    ASSERT_NE(OpenModule(file.data(), int32_t(file.size()), PLAY_FROM_MEMORY | PLAY_NO_LOOP | PLAY_END_AT_REPEAT), 0);
    JumpToOrder(order);
    const uint32_t counted = CountFramesFromOrder(order);
    EXPECT_GT(counted, 0u);
    std::vector<int16_t> frames(2 * 4096);
    uint64_t pulled = 0;
    for (uint32_t got; (got = RenderFrames(frames.data(), 4096)) > 0;) pulled += got;
    EXPECT_EQ(pulled, counted / 1024 * 1024);  // the buffer the song ends in is not handed out
    EXPECT_EQ(CountFramesFromOrder(order), 0u);  // idle
  }
  ASSERT_TRUE(pull::Open(file));
  std::vector<int16_t> frame(2);
  RenderFrames(frame.data(), 1);
  EXPECT_EQ(CountFramesFromOrder(0), 0u);
  PlayModule(nullptr, 0, 0);
}

}  // namespace
