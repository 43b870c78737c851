// The MOD loader on modules the tests write: which files it takes for a MOD
// and how they are laid out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mod_writer.h"
#include "offline_player.h"
#include "player/builtin.h"
#include "player/io/pool.h"
#include "player/loader/loader.h"
#include "player/loader/mod.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "xm_writer.h"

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

// --- The import ----------------------------------------------------------

class ModImport : public ::testing::Test {
 protected:
  void TearDown() override { PoolReleaseAll(); }

  int32_t Load(const mod::Module& module) {
    PoolReleaseAll();
    image = mod::Write(module);
    return LoadSong(image.data(), int32_t(image.size()), PLAY_FROM_MEMORY);
  }
  static const Sample& SampleOf(int instrument) { return *playerState.song.instruments[instrument].samples[0]; }
  static const NoteCell& CellAt(int slot, int row, int channel) {
    return playerState.song.patternSlots[slot].cells[row * playerState.sequencer.channelCount + channel];
  }

  std::vector<uint8_t> image;
};

TEST_F(ModImport, HeaderOrdersAndFormat) {
  mod::Module module = Tune(false);
  module.title = "a\x01title";
  module.orders = {0, 2, 1};
  module.orderTail = {0, 3};  // a slot past the song's end still names a stored pattern
  module.restartByte = 1;
  mod::At(module.patterns.emplace_back(), 4, 0, 0) = {};
  module.patterns.resize(4);
  mod::At(module.patterns[3], 4, 63, 3) = {mod::NotePeriod(0), 1, 0xC, 0x20};
  ASSERT_NE(Load(module), 0) << GetLoadError();
  const SongHeader& header = playerState.song.header;
  EXPECT_STREQ(playerState.song.titleText, "atitle");
  EXPECT_EQ(header.songLength, 3);
  EXPECT_EQ(header.restartPosition, 0) << "the restart byte is not used";
  EXPECT_EQ(header.slotCount, 4);
  EXPECT_EQ(header.instrumentCount, 31);
  EXPECT_EQ(header.linearPeriods, 0) << "Amiga periods";
  EXPECT_EQ(header.defaultSpeed, 6);
  EXPECT_EQ(header.defaultBpm, 125);
  EXPECT_EQ(std::vector<uint8_t>(header.orderTable, header.orderTable + 3), (std::vector<uint8_t>{0, 2, 1}));
  EXPECT_EQ(playerState.sequencer.channelCount, 4u);
  EXPECT_EQ(playerState.song.format.kind, FORMAT_MOD);
  EXPECT_STREQ(playerState.song.format.signature, "M.K.");
  // The last pattern's last cell, right before the sample data, is read.
  EXPECT_EQ(CellAt(3, 63, 3).note, 37);
  EXPECT_EQ(CellAt(3, 63, 3).effect, 0xC);
  // The sample data follow the patterns: the bass's 64 values of 40, but
  // for the first word of a sample without a loop, which is silence.
  EXPECT_EQ(SampleOf(0).length, 64u);
  EXPECT_EQ(SampleData(&SampleOf(0))[1], 0);
  EXPECT_EQ(SampleData(&SampleOf(0))[2], 40 * 256);
  EXPECT_EQ(SampleData(&SampleOf(0))[63], 40 * 256);
  // An XM loaded after it is an XM again.
  xm::Module xmModule;
  xmModule.patterns.resize(1);
  PoolReleaseAll();
  const std::vector<uint8_t> xmImage = xm::Write(xmModule);
  ASSERT_NE(LoadModuleFrom(xmImage.data(), int32_t(xmImage.size()), PLAY_FROM_MEMORY), 0);
  EXPECT_EQ(playerState.song.format.kind, FORMAT_XM);
}

// Lengths and loops in words become values; a loop of one word is none; a
// loop past the end is halved (stored in bytes) when that fits, else cut.
TEST_F(ModImport, SamplesBecomeOneSampleInstruments) {
  struct Case {
    const char* name;
    uint16_t lengthWords, loopStartWords, loopLengthWords;
    uint8_t finetune, volume;
    uint32_t length, loopStart, loopLength, loopMode;
    int8_t finetuneValue;
  } const cases[] = {
      {"no loop", 100, 0, 1, 0, 64, 200, 0, 200, 0, 0},
      {"a loop", 100, 10, 20, 1, 30, 200, 20, 40, 1, 16},
      {"a loop of one word", 100, 10, 1, 7, 64, 200, 0, 200, 0, 112},
      {"a loop of two words", 100, 10, 2, 8, 64, 200, 20, 4, 1, -128},
      {"a loop start in bytes", 100, 120, 40, 15, 64, 200, 120, 80, 1, -16},
      {"a loop past the end", 100, 50, 80, 9, 64, 200, 100, 100, 1, -112},
      {"an empty slot keeps its volume", 0, 0, 0, 3, 20, 0, 0, 0, 0, 48},
  };
  mod::Module module = Tune(false);
  module.samples.clear();
  for (const Case& c : cases) {
    mod::Sample sample;
    sample.values.resize(2 * c.lengthWords);
    for (size_t i = 0; i < sample.values.size(); ++i) sample.values[i] = int8_t(i * 7 - 100);
    sample.loopStartWords = c.loopStartWords;
    sample.loopLengthWords = c.loopLengthWords;
    sample.finetune = c.finetune;
    sample.volume = c.volume;
    module.samples.push_back(sample);
  }
  ASSERT_NE(Load(module), 0) << GetLoadError();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Sample& sample = SampleOf(int(i));
    EXPECT_EQ(sample.length, c.length);
    EXPECT_EQ(sample.loopStart, c.loopStart);
    EXPECT_EQ(sample.loopLength, c.loopLength);
    EXPECT_EQ(sample.loopMode, c.loopMode);
    EXPECT_EQ(sample.volume, c.volume);
    EXPECT_EQ(sample.finetune, c.finetuneValue);
    EXPECT_EQ(sample.is16Bit, 0);
    const int16_t* values = SampleData(&sample);
    // Values up to the loop's end (the last heard of a looped sample); the
    // first word of one without a loop, which it loops once played, is silence.
    const uint32_t heard = c.loopMode ? c.loopStart + c.loopLength : c.length;
    for (uint32_t v = 0; v < heard; ++v) {
      ASSERT_EQ(values[v], !c.loopMode && v < 2 ? 0 : int8_t(v * 7 - 100) * 256) << v;
    }
    if (c.loopMode) {
      EXPECT_EQ(values[c.loopStart + c.loopLength], values[c.loopStart]) << "the loop's guard";
    }
  }
  // The rest of the 31 slots are empty: no values, silent.
  EXPECT_EQ(SampleOf(30).length, 0u);
  EXPECT_EQ(SampleOf(30).volume, 0);
}

// Periods become notes (the first period of the table at or below; C-1 is
// the player's note 37), sample numbers take both nibbles, and commands that
// mean something else to the Amiga trackers are turned into the player's.
TEST_F(ModImport, CellsBecomeNotesAndCommands) {
  struct Case {
    const char* signature;
    mod::Cell stored;
    NoteCell imported;
  } const cases[] = {
      {"M.K.", {856, 1, 0, 0}, {37, 1, 0, 0, 0}},
      {"M.K.", {113, 31, 0, 0}, {72, 31, 0, 0, 0}},
      {"M.K.", {855, 17, 0, 0}, {38, 17, 0, 0, 0}},     // off the table: the next higher note
      {"M.K.", {857, 0, 0, 0}, {37, 0, 0, 0, 0}},
      {"M.K.", {1712, 0, 0, 0}, {25, 0, 0, 0, 0}},
      {"M.K.", {4095, 0, 0, 0}, {10, 0, 0, 0, 0}},   // 12 bits reach A#-0 at most (4064)
      {"M.K.", {28, 0, 0, 0}, {96, 0, 0, 0, 0}},
      {"M.K.", {5, 0, 0, 0}, {96, 0, 0, 0, 0}},
      {"M.K.", {0, 0, 0x0, 0x37}, {0, 0, 0, 0x0, 0x37}},
      {"M.K.", {0, 0, 0x1, 0x00}, {0, 0, 0, 0, 0}},      // slides of 0 have no memory
      {"M.K.", {0, 0, 0x1, 0x05}, {0, 0, 0, 0x1, 0x05}},
      {"M.K.", {0, 0, 0x2, 0x00}, {0, 0, 0, 0, 0}},
      {"M.K.", {0, 0, 0x3, 0x00}, {0, 0, 0, 0x3, 0x00}},
      {"M.K.", {0, 0, 0x5, 0x00}, {0, 0, 0, 0x3, 0x00}},
      {"M.K.", {0, 0, 0x5, 0x01}, {0, 0, 0, 0x5, 0x01}},
      {"M.K.", {0, 0, 0x6, 0x00}, {0, 0, 0, 0x4, 0x00}},
      {"M.K.", {0, 0, 0x8, 0x40}, {0, 0, 0, 0, 0}},      // no panning: the channel's side
      {"M.K.", {0, 0, 0xA, 0x00}, {0, 0, 0, 0, 0}},
      {"M.K.", {0, 0, 0xC, 0x41}, {0, 0, 0, 0xC, 0x40}},
      {"M.K.", {0, 0, 0xC, 0x40}, {0, 0, 0, 0xC, 0x40}},
      {"M.K.", {0, 0, 0xD, 0x12}, {0, 0, 0, 0xD, 0x12}},
      {"M.K.", {0, 0, 0xE, 0x10}, {0, 0, 0, 0, 0}},
      {"M.K.", {0, 0, 0xE, 0x20}, {0, 0, 0, 0, 0}},
      {"M.K.", {0, 0, 0xE, 0xA0}, {0, 0, 0, 0, 0}},
      {"M.K.", {0, 0, 0xE, 0xB0}, {0, 0, 0, 0, 0}},
      {"M.K.", {0, 0, 0xE, 0x11}, {0, 0, 0, 0xE, 0x11}},
      {"M.K.", {0, 0, 0xE, 0x8F}, {0, 0, 0, 0, 0}},
      {"M.K.", {0, 0, 0xE, 0x93}, {0, 0, 0, 0xE, 0x93}},
      {"M.K.", {0, 0, 0xF, 0x00}, {0, 0, 0, 0xF, 0x00}},
      {"M.K.", {0, 0, 0xF, 0x40}, {0, 0, 0, 0xF, 0x40}},
      {"N.T.", {0, 0, 0xD, 0x12}, {0, 0, 0, 0xD, 0x00}},
      {"N.T.", {0, 0, 0xF, 0x00}, {0, 0, 0, 0, 0}},
      {"M&K!", {0, 0, 0xF, 0x03}, {0, 0, 0, 0xF, 0x03}},
      {"FLT4", {0, 0, 0xE, 0x93}, {0, 0, 0, 0, 0}},
      {"FLT4", {0, 0, 0xF, 0x40}, {0, 0, 0, 0xF, 0x1F}},
      {"FLT4", {0, 0, 0xF, 0x1F}, {0, 0, 0, 0xF, 0x1F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.signature << " " << c.stored.period << " " << int(c.stored.sample) << " "
                                    << std::hex << int(c.stored.effect) << int(c.stored.parameter));
    mod::Module module = Tune(false);
    module.signature = c.signature;
    mod::At(module.patterns[0], 4, 5, 2) = c.stored;
    ASSERT_NE(Load(module), 0) << GetLoadError();
    const NoteCell& cell = CellAt(0, 5, 2);
    EXPECT_EQ(cell.note, c.imported.note);
    EXPECT_EQ(cell.instrument, c.imported.instrument);
    EXPECT_EQ(cell.volumeColumn, 0);
    EXPECT_EQ(cell.effect, c.imported.effect);
    EXPECT_EQ(cell.parameter, c.imported.parameter);
  }
  // A 15-sample file has no sample 16, and one that uses none of C, D, E and
  // F comes from the first Soundtrackers: 1xy is an arpeggio, 2xy a slide
  // down by x or else up by y.
  mod::Module old = Tune(true);
  mod::At(old.patterns[0], 4, 3, 0) = {0, 0, 0x1, 0x37};
  mod::At(old.patterns[0], 4, 4, 0) = {0, 0, 0x2, 0x30};
  mod::At(old.patterns[0], 4, 5, 0) = {0, 0, 0x2, 0x05};
  mod::At(old.patterns[0], 4, 6, 0) = {0, 0, 0x2, 0x00};
  mod::At(old.patterns[0], 4, 1, 1) = {428, 16};
  mod::At(old.patterns[0], 4, 2, 1) = {428, 15};
  ASSERT_NE(Load(old), 0) << GetLoadError();
  EXPECT_EQ(CellAt(0, 1, 1).instrument, 0);
  EXPECT_EQ(CellAt(0, 2, 1).instrument, 15);
  EXPECT_EQ(playerState.song.header.instrumentCount, 15);
  const uint8_t firstCommands[][2] = {{0x0, 0x37}, {0x2, 0x03}, {0x1, 0x05}, {0x0, 0x00}};
  for (int row = 3; row <= 6; ++row) {
    EXPECT_EQ(CellAt(0, row, 0).effect, firstCommands[row - 3][0]) << row;
    EXPECT_EQ(CellAt(0, row, 0).parameter, firstCommands[row - 3][1]) << row;
  }
  // With a later command anywhere they keep ProTracker's meaning; F00 does nothing.
  mod::At(old.patterns[0], 4, 7, 0) = {0, 0, 0xF, 0x00};
  mod::At(old.patterns[0], 4, 8, 0) = {0, 0, 0xC, 0x20};
  ASSERT_NE(Load(old), 0) << GetLoadError();
  EXPECT_EQ(CellAt(0, 3, 0).effect, 0x1);
  EXPECT_EQ(CellAt(0, 4, 0).parameter, 0x30);
  EXPECT_EQ(CellAt(0, 7, 0).effect, 0x0);
  EXPECT_EQ(CellAt(0, 8, 0).effect, 0xC);
}

// FLT8 keeps each pattern's two halves of four channels under one order
// number, stored doubled.
TEST_F(ModImport, EightChannelHalvesJoin) {
  mod::Module module = Tune(false);
  module.signature = "FLT8";
  module.channels = 8;
  module.orders = {1, 0};
  module.patterns.assign(2, {});
  mod::At(module.patterns[1], 8, 3, 6) = {428, 2, 0xC, 0x10};
  mod::At(module.patterns[1], 8, 3, 1) = {214, 3};
  ASSERT_NE(Load(module), 0) << GetLoadError();
  EXPECT_EQ(playerState.song.header.slotCount, 2);
  EXPECT_EQ(playerState.song.header.orderTable[0], 1);
  EXPECT_EQ(CellAt(1, 3, 6).note, 49);
  EXPECT_EQ(CellAt(1, 3, 6).instrument, 2);
  EXPECT_EQ(CellAt(1, 3, 1).note, 61);
  EXPECT_EQ(CellAt(0, 3, 6).note, 0);
}

// The Amiga trackers' 4-channel files whose notes all lie within the Amiga's
// three octaves play by ProTracker's rules; the rest by the XM rules.
TEST_F(ModImport, PlaybackModeFollowsFamilyChannelsAndNotes) {
  struct Case {
    const char* signature;
    uint16_t channels;
    uint16_t period;  // one more note
    bool fifteenSamples;
    uint8_t mode;
  } const cases[] = {
      {"M.K.", 4, 113, false, PLAYBACK_PROTRACKER}, {"M.K.", 4, 856, false, PLAYBACK_PROTRACKER},
      {"M.K.", 4, 112, false, PLAYBACK_FASTTRACKER}, {"M.K.", 4, 857, false, PLAYBACK_FASTTRACKER},
      {"M!K!", 4, 428, false, PLAYBACK_PROTRACKER}, {"M&K!", 4, 428, false, PLAYBACK_PROTRACKER},
      {"N.T.", 4, 428, false, PLAYBACK_PROTRACKER}, {"FLT4", 4, 428, false, PLAYBACK_PROTRACKER},
      {"", 4, 428, true, PLAYBACK_PROTRACKER},       {"4CHN", 4, 428, false, PLAYBACK_FASTTRACKER},
      {"6CHN", 6, 428, false, PLAYBACK_FASTTRACKER}, {"FLT8", 8, 428, false, PLAYBACK_FASTTRACKER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.signature << " " << c.period);
    mod::Module module = Tune(c.fifteenSamples);
    module.signature = c.signature;
    module.channels = c.channels;
    mod::At(module.patterns[0], c.channels, 63, 0) = {c.period, 1};
    ASSERT_NE(Load(module), 0) << GetLoadError();
    EXPECT_EQ(playerState.song.format.playbackMode, c.mode);
  }
}

TEST_F(ModImport, BadFilesGetTheirReason) {
  struct Case {
    const char* name;
    std::function<void(mod::Module&)> edit;
    size_t cutAt;  // 0: whole
    const char* error;
  } const cases[] = {
      {"song length 0", [](mod::Module& m) { m.songLengthField = 0; }, 0, "bad MOD song length"},
      {"song length 129", [](mod::Module& m) { m.songLengthField = 129; }, 0, "bad MOD song length"},
      {"cut inside the patterns", [](mod::Module&) {}, 1084 + 1023, "module truncated"},
      {"cut before the patterns", [](mod::Module&) {}, 1084, "module truncated"},
      {"no signature", [](mod::Module& m) { m.signature = "ABCD"; }, 0, "not a module the player knows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mod::Module module = Tune(false);
    c.edit(module);
    std::vector<uint8_t> bytes = mod::Write(module);
    if (c.cutAt) bytes.resize(c.cutAt);
    PoolReleaseAll();
    EXPECT_EQ(OpenModule(bytes.data(), int32_t(bytes.size()), PLAY_FROM_MEMORY), 0);
    EXPECT_STREQ(GetLoadError(), c.error);
  }
  // Cut inside the sample data, a MOD still plays: the missing values are silent.
  std::vector<uint8_t> bytes = mod::Write(Tune(false));
  bytes.resize(bytes.size() - 10);
  ASSERT_NE(OpenModule(bytes.data(), int32_t(bytes.size()), PLAY_FROM_MEMORY), 0) << GetLoadError();
  EXPECT_EQ(SampleData(&SampleOf(0))[53], 40 * 256);
  EXPECT_EQ(SampleData(&SampleOf(0))[54], 0);
  PlayModule(nullptr, 0, 0);
}

// A file cut inside its patterns is refused as an image is, though the
// patterns' end lies past the block the header was read with (the source
// has not seen the file's end yet); cut inside its sample data it plays.
TEST_F(ModImport, FilesCutShortAreRefusedAsImagesAre) {
  mod::Module module = Tune(false);
  module.orders = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};  // patterns up to 1084 + 12 x 1024 = 13372
  const std::vector<uint8_t> whole = mod::Write(module);
  const std::string path = testing::TempDir() + "mod_loader_cut.mod";
  for (const size_t size : {size_t(9000), size_t(13371), whole.size() - 10}) {
    SCOPED_TRACE(size);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(whole.data(), 1, size, file);
    std::fclose(file);
    const bool plays = size > 13372;
    PoolReleaseAll();
    EXPECT_EQ(OpenModule(whole.data(), int32_t(size), PLAY_FROM_MEMORY) != 0, plays);
    EXPECT_STREQ(GetLoadError(), plays ? "" : "module truncated");
    PlayModule(nullptr, 0, 0);
    PoolReleaseAll();
    EXPECT_EQ(OpenModule(path.c_str(), 0, PLAY_FROM_FILE) != 0, plays);
    EXPECT_STREQ(GetLoadError(), plays ? "" : "module truncated");
    PlayModule(nullptr, 0, 0);
  }
  std::remove(path.c_str());
}

// Every channel sounds on one side only, left, right, right, left, and a
// period plays at the PAL Amiga's clock (3546895 / period values a second).
TEST_F(ModImport, ChannelsPlayHardLeftRightRightLeftAtThePalClock) {
  for (int channel = 0; channel < 8; ++channel) {
    SCOPED_TRACE(channel);
    const bool right = channel % 4 == 1 || channel % 4 == 2;
    mod::Module module = Tune(false);
    module.signature = "8CHN";
    module.channels = 8;
    module.patterns.assign(1, {});
    module.samples[0].loopLengthWords = 32;  // the whole sample, looped
    for (size_t i = 0; i < module.samples[0].values.size(); ++i) module.samples[0].values[i] = i % 8 < 4 ? 100 : -100;
    mod::At(module.patterns[0], 8, 0, channel) = {428, 1};
    std::vector<uint8_t> bytes = mod::Write(module);
    ASSERT_TRUE(offline::Load(bytes.data(), bytes.size(), false)) << GetLoadError();
    const Voice& voice = *playerState.sequencer.channels[channel].currentVoice;
    std::vector<int16_t> frames;
    offline::Render(2, [](const int16_t* samples, void* context) {
      auto* out = static_cast<std::vector<int16_t>*>(context);
      out->insert(out->end(), samples, samples + 2048);
    }, &frames);
    const uint64_t step = (uint64_t(3546895 / 428) << 32) / 48000;
    EXPECT_EQ(uint64_t(voice.stepInt) << 32 | voice.stepFrac, step);
    int32_t left = 0, rightPeak = 0;
    for (size_t f = 1024; f < frames.size(); f += 2) {
      left = std::max<int32_t>(left, std::abs(frames[f]));
      rightPeak = std::max<int32_t>(rightPeak, std::abs(frames[f + 1]));
    }
    EXPECT_EQ(right ? left : rightPeak, 0) << "nothing on the other side";
    EXPECT_GT(right ? rightPeak : left, 1000);
    offline::Unload();
  }
}

}  // namespace
