// modplay --info: the exact report for a module of every sample kind, and the
// one-line errors for files it cannot use.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mod_writer.h"
#include "player/player.h"
#include "xm_writer.h"

namespace {

struct Output {
  std::string out;  // standard output and standard error, in that order
  int status;       // exit status
};

Output RunInfo(const std::string& path) {
  std::string command = std::string(MODPLAY_PATH) + " --info '" + path + "' 2>" + path + ".err";
  Output run{"", -1};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, got);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (FILE* err = std::fopen((path + ".err").c_str(), "r")) {
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, err)) > 0;) run.out.append(buffer, got);
    std::fclose(err);
  }
  unlink((path + ".err").c_str());
  return run;
}

class Info : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/info_test_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path = name;
  }
  void TearDown() override { unlink(path.c_str()); }

  size_t WriteFile(const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return bytes.size();
  }

  std::string path;
};

// Amiga table, an order naming a pattern the file lacks, 8-bit, 16-bit,
// compressed and loop-type-3 samples, an instrument without samples.
xm::Module MixedModule() {
  xm::Module module;
  module.title = "Info\x01 test";
  module.namePadding = 0;  // padded with zeros: the title has no trailing blanks
  module.channels = 6;
  module.flags = 0;
  module.tempo = 3;
  module.bpm = 140;
  module.restartPosition = 2;
  module.orders = {0, 1, 4, 1};
  module.patterns.resize(2);
  module.patterns[0].rows = 32;
  xm::At(module.patterns[0], 6, 5, 5) = {30, 1, 0, 0, 0};

  xm::Sample eightBit;
  eightBit.values.assign(100, 3);
  eightBit.loopType = 1;
  eightBit.loopStart = 10;
  eightBit.loopLength = 50;
  xm::Sample sixteenBit;
  sixteenBit.is16Bit = true;
  sixteenBit.values.assign(300, -7);
  sixteenBit.loopType = 3;  // plays as ping-pong
  sixteenBit.loopStart = 100;
  sixteenBit.loopLength = 500;  // cut at the end
  eightBit.name = "eight  bit";
  sixteenBit.name = std::string("16\0bit\xE9", 7);  // a zero and a byte beyond ASCII, kept
  xm::Instrument both;
  both.name = "Both kinds (c) us 2027!";  // 23 characters: the file keeps 22
  both.samples = {eightBit, sixteenBit};

  xm::Sample compressed;
  compressed.lengthField = 501;
  compressed.reserved = 0xAD;
  compressed.rawData = std::vector<uint8_t>(16 + 251, 0x11);
  xm::Instrument none;
  none.name = "  padded  ";  // leading blanks kept, trailing ones dropped
  module.instruments = {both, none, xm::SingleSampleInstrument(compressed)};
  return module;
}

TEST_F(Info, ReportsWhatTheModuleHolds) {
  size_t size = WriteFile(xm::Write(MixedModule()));
  Output run = RunInfo(path);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "title: Info test\n"
            "tracker: FastTracker v2.00\n"
            "channels: 6\n"
            "patterns: 5\n"
            "instruments: 3\n"
            "samples: 3\n"
            "song length: 4\n"
            "restart position: 2\n"
            "frequency table: amiga\n"
            "tempo: 3\n"
            "bpm: 140\n"
            "source position: " + std::to_string(size) + "\n"
            "orders: 0 1 4 1\n"
            "pattern 0: 32 rows\n"
            "pattern 1: 64 rows\n"
            "pattern 2: 64 rows\n"
            "pattern 3: 64 rows\n"
            "pattern 4: 64 rows\n"
            "instrument 1 (2 samples): Both kinds (c) us 2027\n"
            "  sample 1 (length 100, forward loop 10+50, volume 64): eight  bit\n"
            "  sample 2 (length 300, ping-pong loop 100+200, volume 64): 16\\x00bit\\xE9\n"
            "instrument 2 (0 samples):   padded\n"
            "instrument 3 (1 sample): \n"
            "  sample 1 (length 501, no loop, volume 64): \n"
            // 32 + 3 x 64 rows of 3 ticks of 857 frames (BPM 140): 575904 frames.
            "duration: 0:11.998\n"
            "clipped: 0 of 1150976 samples (0.000%)\n");
}

// A MOD names its format, the rules it plays by, its clock and panning, and
// each instrument's finetune and volume.
TEST_F(Info, ReportsAModsFormatAndSamples) {
  struct Case {
    const char* signature;
    uint16_t channels;
    bool fifteenSamples;
    const char* format;
    const char* playback;
  } const cases[] = {
      {"M.K.", 4, false, "ProTracker MOD (M.K.)", "ProTracker"},
      {"N.T.", 4, false, "NoiseTracker MOD (N.T.)", "ProTracker"},
      {"FLT4", 4, false, "StarTrekker MOD (FLT4)", "ProTracker"},
      {"", 4, true, "Soundtracker MOD (15 samples)", "ProTracker"},
      {"6CHN", 6, false, "FastTracker MOD (6CHN)", "FastTracker 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    mod::Module module;
    module.title = "Amiga";
    module.signature = c.signature;
    module.channels = c.channels;
    module.fifteenSamples = c.fifteenSamples;
    module.samples.resize(2);
    module.samples[0].values.assign(5632, 1);
    module.samples[0].finetune = c.fifteenSamples ? 0 : 14;  // -2; 15-sample files have no finetune
    module.samples[1].values.assign(200, 2);
    module.samples[1].loopStartWords = 10;
    module.samples[1].loopLengthWords = 20;
    module.samples[1].volume = 30;
    module.samples[1].finetune = c.fifteenSamples ? 0 : 7;
    module.samples[0].name = "bass (c) 1991";  // a MOD names its samples alone: the instruments share the name
    module.samples[1].name = "st-01:strings";
    module.orders = {0, 0};
    module.patterns.resize(1);
    mod::At(module.patterns[0], c.channels, 0, 0) = {428, 1};
    const size_t size = WriteFile(mod::Write(module));
    const std::string count = c.fifteenSamples ? "15" : "31";
    std::string empties;
    for (int i = 3; i <= (c.fifteenSamples ? 15 : 31); ++i) {
      empties += "instrument " + std::to_string(i) + " (1 sample): \n  sample 1 (length 0, no loop, volume 0, finetune 0): \n";
    }
    const Output run = RunInfo(path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "title: Amiga\n"
                       "format: " + std::string(c.format) + "\n"
                       "playback: " + c.playback + "\n"
                       "channels: " + std::to_string(c.channels) + "\n"
                       "patterns: 1\n"
                       "instruments: " + count + "\n"
                       "samples: " + count + "\n"
                       "song length: 2\n"
                       "restart position: 0\n"
                       "frequency table: amiga (PAL clock)\n"
                       "panning: LRRL\n"
                       "tempo: 6\n"
                       "bpm: 125\n"
                       "source position: " + std::to_string(size) + "\n"
                       "orders: 0 0\n"
                       "pattern 0: 64 rows\n"
                       "instrument 1 (1 sample): bass (c) 1991\n"
                       "  sample 1 (length 5632, no loop, volume 64, finetune " + (c.fifteenSamples ? "0" : "-2") +
                       "): bass (c) 1991\n"
                       "instrument 2 (1 sample): st-01:strings\n" +
                       // A 15-sample file's looped sample is its loop alone.
                       (c.fifteenSamples ? "  sample 1 (length 40, forward loop 0+40, volume 30, finetune 0"
                                         : "  sample 1 (length 200, forward loop 20+40, volume 30, finetune 7") +
                       "): st-01:strings\n" +
                       empties +
                       // 2 x 64 rows of 6 ticks of 960 frames: 737280 frames.
                       "duration: 0:15.360\n"
                       "clipped: 0 of 1474560 samples (0.000%)\n");
  }
}

TEST_F(Info, SourcePositionShowsWhereATruncatedFileEnded) {
  std::vector<uint8_t> bytes = xm::Write(MixedModule());
  bytes.resize(bytes.size() - 40);  // the compressed sample loses its last bytes
  WriteFile(bytes);
  Output run = RunInfo(path);
  EXPECT_EQ(run.status, 0);
  // A read that the end cuts short still moves the position by the whole request.
  EXPECT_NE(run.out.find("source position: " + std::to_string(bytes.size() + 40) + "\n"), std::string::npos)
      << run.out;
}

// The duration line is the player's own GetSongDurationMs, minutes and
// milliseconds worked out from it, for songs that end, loop and jump back.
TEST_F(Info, DurationIsThePlayersFigure) {
  xm::Module jumpsBack = MixedModule();
  xm::At(jumpsBack.patterns[1], jumpsBack.channels, 5, 0) = {0, 0, 0, 0xB, 0x00};
  xm::Module slow = MixedModule();
  slow.orders.assign(40, 1);  // 40 orders of 64 rows at BPM 140: over a minute
  for (const xm::Module& module : {MixedModule(), jumpsBack, slow}) {
    const std::vector<uint8_t> image = xm::Write(module);
    WriteFile(image);
    ASSERT_NE(OpenModule(image.data(), int32_t(image.size()), PLAY_FROM_MEMORY), 0);
    const uint32_t ms = GetSongDurationMs();
    PlayModule(nullptr, 0, 0);
    char line[64];
    std::snprintf(line, sizeof line, "duration: %u:%02u.%03u\n", ms / 60000, ms / 1000 % 60, ms % 1000);
    const Output run = RunInfo(path);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  }
}

// A file that cannot be read is status 1, a module that is not playable 3,
// with the player's reason.
TEST_F(Info, FilesItCannotUseGetOneLineAndTheirStatus) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* says;
  };
  xm::Module noChannels = MixedModule();
  noChannels.channelCountField = 0;
  const std::vector<uint8_t> intact = xm::Write(MixedModule());
  const Case cases[] = {
      {{}, "not a module the player knows"},
      {std::vector<uint8_t>(400, 'x'), "not a module the player knows"},
      {xm::Write(noChannels), "not an XM module"},
      {std::vector<uint8_t>(intact.begin(), intact.begin() + 200), "module truncated"},
  };
  for (const Case& c : cases) {
    WriteFile(c.bytes);
    Output run = RunInfo(path);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "modplay: " + path + ": " + c.says + "\n");
  }
  Output missing = RunInfo(path + ".missing");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "modplay: " + path + ".missing: could not be opened (No such file or directory)\n");
  Output directory = RunInfo("/tmp");
  EXPECT_EQ(directory.status, 1);
  EXPECT_EQ(directory.out, "modplay: /tmp: could not be read (Is a directory)\n");
}

}  // namespace
