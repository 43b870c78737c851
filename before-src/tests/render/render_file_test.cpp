// modplay --wav / --raw: the bytes it writes are those RenderBuffer renders in
// this process, from the start to where the song would repeat, with a correct
// WAV header, and the options shape them as they say.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "offline_player.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "xm_writer.h"

namespace {

constexpr uint8_t C4 = 49;
constexpr size_t HEADER = 44;

struct Output {
  std::vector<uint8_t> out;  // standard output
  std::string err;           // standard error
  int status;                // exit status
};

class RenderFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/render_file_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    song = dir + "/song.xm";
  }
  void TearDown() override {
    for (const char* file : {"/song.xm", "/out", "/err"}) unlink((dir + file).c_str());
    rmdir(dir.c_str());
  }

  void WriteSong(const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(song.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }

  Output Modplay(const std::string& arguments) { return Run(std::string(MODPLAY_PATH) + " " + arguments); }

  // A shell command line whose last command's standard error is kept.
  Output Run(std::string command) {
    command += " 2>" + dir + "/err";
    Output run{{}, {}, -1};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    uint8_t buffer[65536];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.insert(run.out.end(), buffer, buffer + got);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::vector<uint8_t> err = ReadFile(dir + "/err");
    run.err.assign(err.begin(), err.end());
    return run;
  }

  static std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
      uint8_t buffer[65536];
      for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
      std::fclose(file);
    }
    return bytes;
  }

  std::string dir, song;
};

// Two patterns of 8 and 7 rows, the second jumping back to the first: 15 rows
// of 5760 frames, 84 whole buffers before playback would repeat.
xm::Module JumpingSong() {
  xm::Module module;
  module.channels = 2;
  module.orders = {0, 1};
  module.patterns.resize(2);
  module.patterns[0].rows = 8;
  module.patterns[1].rows = 7;
  xm::Sample saw;
  for (int i = 0; i < 128; ++i) saw.values.push_back(int16_t(i * 2 - 128));
  saw.loopType = 1;
  saw.loopLength = 128;
  module.instruments = {xm::SingleSampleInstrument(saw)};
  for (int r = 0; r < 8; r += 2) xm::At(module.patterns[0], 2, r, r % 4 / 2) = {uint8_t(C4 + r), 1, 0, 0x4, 0x46};
  xm::At(module.patterns[1], 2, 0, 0) = {C4 + 12, 1, 0, 0x3, 0x08};
  xm::At(module.patterns[1], 2, 3, 1) = {C4 - 5, 1, 0x20, 0xA, 0x01};
  xm::At(module.patterns[1], 2, 6, 1) = {0, 0, 0, 0xB, 0x00};
  return module;
}

// The song rendered in this process: as modplay renders it by default, up to
// `limit` buffers, from `startOrder` when it is 0 or more.
std::vector<uint8_t> RenderHere(const std::vector<uint8_t>& image, bool loop, int limit, int startOrder = -1) {
  SetSongEndDetection(!loop);
  EXPECT_TRUE(offline::Load(image.data(), image.size(), loop));
  if (startOrder >= 0) JumpToOrder(uint32_t(startOrder));
  std::vector<uint8_t> bytes;
  offline::Render(
      limit,
      [](const int16_t* samples, void* context) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        const uint8_t* begin = reinterpret_cast<const uint8_t*>(samples);
        out->insert(out->end(), begin, begin + BUFFER_BYTES);
      },
      &bytes);
  offline::Unload();
  SetSongEndDetection(false);
  return bytes;
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

void ExpectWavHeader(const std::vector<uint8_t>& wav, size_t dataBytes) {
  ASSERT_GE(wav.size(), HEADER);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(Word(wav, 4), dataBytes + 36);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Word(wav, 16), 16u);
  EXPECT_EQ(Word(wav, 20), 1u | 2u << 16);  // PCM, two channels
  EXPECT_EQ(Word(wav, 24), 48000u);
  EXPECT_EQ(Word(wav, 28), 192000u);
  EXPECT_EQ(Word(wav, 32), 4u | 16u << 16);  // 4 bytes a frame, 16 bits
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(Word(wav, 40), dataBytes);
}

// The whole song to where it would repeat, the buffer in progress there
// dropped; a file and standard output carry the same bytes and header.
TEST_F(RenderFile, WavAndRawHoldTheSongToItsEnd) {
  std::vector<uint8_t> image = xm::Write(JumpingSong());
  WriteSong(image);
  std::vector<uint8_t> expected = RenderHere(image, false, 1000);
  ASSERT_EQ(expected.size(), 84u * BUFFER_BYTES);
  // Up to the end, what the plain player plays, looping and without detection.
  EXPECT_TRUE(RenderHere(image, true, 84) == expected);

  ASSERT_EQ(Modplay("--wav " + dir + "/out " + song).status, 0);
  std::vector<uint8_t> wav = ReadFile(dir + "/out");
  ExpectWavHeader(wav, expected.size());
  EXPECT_TRUE(std::vector<uint8_t>(wav.begin() + HEADER, wav.end()) == expected);

  Output piped = Modplay("--wav - " + song);
  ASSERT_EQ(piped.status, 0);
  EXPECT_TRUE(piped.out == wav);

  ASSERT_EQ(Modplay("--raw " + dir + "/out " + song).status, 0);
  EXPECT_TRUE(ReadFile(dir + "/out") == expected);
  EXPECT_TRUE(Modplay("--raw - " + song).out == expected);
}

// --seconds rounds up to whole buffers and stops a song early, or a looping
// song anywhere; --start-order begins where a jump would.
TEST_F(RenderFile, SecondsLoopAndStartOrder) {
  std::vector<uint8_t> image = xm::Write(JumpingSong());
  WriteSong(image);
  struct Case {
    std::string options;
    bool loop;
    int buffers, startOrder;
  };
  const Case cases[] = {
      {"--seconds 1", false, 47, -1},
      {"--seconds 100", false, 84, -1},
      {"--loop --seconds 3", true, 141, -1},
      {"--start-order 1", false, 84, 1},  // order 1, then order 0 after the jump
      {"--start-order 7 --seconds 1", false, 47, 7},  // beyond the song: order 0
  };
  for (const Case& c : cases) {
    Output run = Modplay("--raw - " + c.options + " " + song);
    ASSERT_EQ(run.status, 0) << c.options << run.err;
    std::vector<uint8_t> expected = RenderHere(image, c.loop, c.buffers, c.startOrder);
    EXPECT_EQ(expected.size(), size_t(c.buffers) * BUFFER_BYTES) << c.options;
    EXPECT_TRUE(run.out == expected) << c.options;
  }
}

// --start-time begins the render at that song time, to the frame: the rest of
// the whole render from there, for --raw, a patched WAV and one sized up
// front for a pipe alike; beyond the end of a song that ends, nothing.
TEST_F(RenderFile, StartTimeBeginsAtThatFrame) {
  WriteSong(xm::Write(JumpingSong()));
  const std::vector<uint8_t> whole = Modplay("--raw - " + song).out;
  ASSERT_EQ(whole.size(), 84u * BUFFER_BYTES);
  struct Case {
    const char* seconds;
    size_t frame;
  };
  for (const Case& c : {Case{"0", 0}, Case{"0.5", 24000}, Case{"1.001", 48048}, Case{"1.7", 81600}, Case{"99", 86016}}) {
    SCOPED_TRACE(c.seconds);
    const std::vector<uint8_t> expected(whole.begin() + std::ptrdiff_t(std::min(4 * c.frame, whole.size())), whole.end());
    const Output raw = Modplay("--raw - --start-time " + std::string(c.seconds) + " " + song);
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_TRUE(raw.out == expected);
    ASSERT_EQ(Modplay("--wav " + dir + "/out --start-time " + c.seconds + " " + song).status, 0);
    const std::vector<uint8_t> wav = ReadFile(dir + "/out");
    ExpectWavHeader(wav, expected.size());
    EXPECT_TRUE(Modplay("--wav - --start-time " + std::string(c.seconds) + " " + song).out == wav);
  }
  EXPECT_EQ(Modplay("--raw - --start-time 1 --start-order 1 " + song).status, 2);
  EXPECT_EQ(Modplay("--raw - " + song + " " + song).status, 2);  // one module to render
}

// --volume scales every unity-volume sample by the step's multiplier, rounding
// the magnitude down.
TEST_F(RenderFile, VolumeStepScalesTheSamples) {
  WriteSong(xm::Write(JumpingSong()));
  std::vector<uint8_t> unity = Modplay("--raw - " + song).out, step13 = Modplay("--raw - --volume 13 " + song).out;
  ASSERT_EQ(unity.size(), step13.size());
  size_t loud = 0;
  for (size_t i = 0; i + 1 < unity.size(); i += 2) {
    int16_t full = int16_t(unity[i] | unity[i + 1] << 8), scaled = int16_t(step13[i] | step13[i + 1] << 8);
    int32_t magnitude = (full < 0 ? -full : full) * 2068 / 32768;
    ASSERT_EQ(scaled, full < 0 ? -magnitude : magnitude) << i;
    loud += magnitude > 100;
  }
  EXPECT_GT(loud, 1000u);
}

// The module read from a pipe, as standard input ("-") or /dev/stdin, gives
// the bytes a file gives, also for a WAV header sized up front for a pipe
// (the song is loaded twice from the one reading).
TEST_F(RenderFile, ModuleFromAPipeRendersAsFromAFile) {
  WriteSong(xm::Write(JumpingSong()));
  const Output fromFile = Modplay("--wav - --start-order 1 " + song);
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  ASSERT_GT(fromFile.out.size(), HEADER + BUFFER_BYTES);
  for (const char* input : {"-", "/dev/stdin"}) {
    SCOPED_TRACE(input);
    const Output piped = Run("cat " + song + " | " + MODPLAY_PATH + " --wav - --start-order 1 " + input);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == fromFile.out);
    const Output info = Modplay("--info " + std::string(input) + " < " + song);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(std::string(info.out.begin(), info.out.end()).find("song length: 2\n"), std::string::npos);
  }
}

// Each cause of failure has its own status and one line on standard error
// naming it: the module's file 1, usage 2, the module 3; an output that
// cannot be written is a file too.
TEST_F(RenderFile, FailuresTellTheirCause) {
  WriteSong(std::vector<uint8_t>(100, 7));
  struct Case {
    std::string arguments;
    int status;
    std::string says;
  } const cases[] = {
      {"--info " + dir + "/absent.xm", 1, dir + "/absent.xm: could not be opened (No such file or directory)"},
      {"--info " + dir, 1, dir + ": could not be read (Is a directory)"},
      {"--info - < /dev/null", 3, "standard input: not a module the player knows"},
      {"--raw - " + song, 3, song + ": not a module the player knows"},
      {"--wav " + dir + "/absent/out.wav /dev/stdin < " + MODPLAY_PATH, 3, "/dev/stdin: not a module the player knows"},
      {"--seconds x " + song, 2, "--seconds takes a whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Output run = Modplay(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "modplay: " + c.says);
  }
  WriteSong(xm::Write(JumpingSong()));
  const Output unwritable = Modplay("--wav " + dir + "/absent/out.wav " + song);
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err, "modplay: " + dir + "/absent/out.wav: cannot write\n");
}

// Files modplay cannot use: the one line --info gives, status 3, no output.
TEST_F(RenderFile, RejectedFilesFailAsInfoDoes) {
  xm::Module noChannels = JumpingSong();
  noChannels.channelCountField = 0;
  for (const std::vector<uint8_t>& bytes : {xm::Write(noChannels), std::vector<uint8_t>(100, 7)}) {
    WriteSong(bytes);
    Output info = Modplay("--info " + song), render = Modplay("--wav " + dir + "/out " + song);
    EXPECT_EQ(info.status, 3);
    EXPECT_EQ(render.status, 3);
    EXPECT_EQ(render.err, info.err);
    EXPECT_EQ(std::count(render.err.begin(), render.err.end(), '\n'), 1);
    EXPECT_TRUE(ReadFile(dir + "/out").empty());
  }
  Output missing = Modplay("--raw - " + dir + "/absent.xm");
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.out.empty());
}

}  // namespace
