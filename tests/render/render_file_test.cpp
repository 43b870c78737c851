// modplay --wav / --raw: the bytes it writes are those RenderBuffer renders in
// this process, from the start to where the song would repeat, with a correct
// WAV header, and the options shape them as they say.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "offline_player.h"
#include "player/player.h"
#include "player/builtin.h"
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
  void TearDown() override { std::filesystem::remove_all(dir); }

  void WriteSong(const std::vector<uint8_t>& bytes, const std::string& path = "") {
    FILE* file = std::fopen((path.empty() ? song : path).c_str(), "wb");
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

  ASSERT_EQ(Modplay("--force --raw " + dir + "/out " + song).status, 0);
  EXPECT_TRUE(ReadFile(dir + "/out") == expected);
  EXPECT_TRUE(Modplay("--raw - " + song).out == expected);
}

// --seconds (whole or with decimals) rounds up to whole buffers and stops a
// song early, or a looping song anywhere; --start-order begins where a jump
// would. Values given as --name=value or after --name act alike.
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
      {"--seconds=0.5", false, 24, -1},   // 24000 frames: 23.4 buffers
      {"--seconds 0.001", false, 1, -1},
      {"--seconds 100", false, 84, -1},
      {"--loop --seconds=3", true, 141, -1},
      {"--start-order 1", false, 84, 1},  // order 1, then order 0 after the jump
      {"--start-order=1 --seconds 1.5", false, 71, 1},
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
// front for a pipe alike.
TEST_F(RenderFile, StartTimeBeginsAtThatFrame) {
  WriteSong(xm::Write(JumpingSong()));
  const std::vector<uint8_t> whole = Modplay("--raw - " + song).out;
  ASSERT_EQ(whole.size(), 84u * BUFFER_BYTES);
  struct Case {
    const char* seconds;
    size_t frame;
  };
  for (const Case& c : {Case{"0", 0}, Case{"0.5", 24000}, Case{"1.001", 48048}, Case{"1.7", 81600}, Case{"1.79", 85920}}) {
    SCOPED_TRACE(c.seconds);
    const std::vector<uint8_t> expected(whole.begin() + std::ptrdiff_t(std::min(4 * c.frame, whole.size())), whole.end());
    const Output raw = Modplay("--raw - --start-time " + std::string(c.seconds) + " " + song);
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_TRUE(raw.out == expected);
    ASSERT_EQ(Modplay("--force --wav " + dir + "/out --start-time " + c.seconds + " " + song).status, 0);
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

// --solo is a mute of every other channel, and a mute from the start is
// the song without that channel's notes (its song-wide jump kept); muting
// every channel leaves silence.
TEST_F(RenderFile, MuteAndSoloSilenceChannels) {
  const xm::Module module = JumpingSong();
  xm::Module withoutSecond = module;
  for (xm::Pattern& pattern : withoutSecond.patterns) {
    for (size_t c = 1; c < pattern.cells.size(); c += 2) {
      const bool jump = pattern.cells[c].effect == 0xB;
      pattern.cells[c] = jump ? xm::Cell{0, 0, 0, 0xB, pattern.cells[c].parameter} : xm::Cell{};
    }
  }
  const std::string reference = dir + "/without.xm";
  WriteSong(xm::Write(withoutSecond), reference);
  WriteSong(xm::Write(module));
  const std::vector<uint8_t> full = Modplay("--raw - " + song).out;
  const std::vector<uint8_t> solo = Modplay("--raw - --solo 1 " + song).out;
  ASSERT_GT(solo.size(), 100000u);
  EXPECT_TRUE(solo == Modplay("--raw - " + reference).out);
  EXPECT_TRUE(solo == Modplay("--raw - --mute 2 " + song).out);
  EXPECT_TRUE(solo == Modplay("--raw - --mute=2-64 " + song).out);
  EXPECT_FALSE(solo == full);
  const std::vector<uint8_t> none = Modplay("--raw - --mute 1,2 " + song).out;
  EXPECT_EQ(none.size(), full.size());
  EXPECT_EQ(std::count(none.begin(), none.end(), 0), std::ptrdiff_t(none.size()));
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

// Usage errors, status 2: the complaint names the option or value at fault,
// and one more line points at --help instead of printing it. A start order
// or time at or past the song's end is one too, for rendering and live play
// alike (checked before any sound device is needed): it would play nothing.
TEST_F(RenderFile, UsageErrorsNameTheirCause) {
  WriteSong(xm::Write(JumpingSong()));  // orders 0 and 1, 1.8 s
  const std::string hint = "modplay --help lists the options.\n";
  struct Case {
    std::string arguments, says;
    bool pointsAtHelp;
  } const cases[] = {
      {"--foo " + song, "unknown option --foo", true},
      {"-x " + song, "unknown option -x", true},
      {"--info=yes " + song, "--info takes no value", true},
      {"--raw - --seconds", "--seconds needs a value", true},
      {"--seconds x " + song, "--seconds takes seconds above 0, e.g. 60 or 2.5", true},
      {"--raw - --seconds 0 " + song, "--seconds takes seconds above 0, e.g. 60 or 2.5", true},
      {"--raw - --seconds=0.0001 " + song, "--seconds takes seconds above 0, e.g. 60 or 2.5", true},
      {"--start-time=-1 " + song, "--start-time takes seconds from 0 on, e.g. 90 or 12.5", true},
      {"--mute 0 " + song, "--mute takes channels from 1 to 64, e.g. 1,3-5", true},
      {"--mute 3-1 " + song, "--mute takes channels from 1 to 64, e.g. 1,3-5", true},
      {"--solo 65 " + song, "--solo takes channels from 1 to 64, e.g. 2 or 1,4", true},
      {"--solo 1, " + song, "--solo takes channels from 1 to 64, e.g. 2 or 1,4", true},
      {"--raw - --wav - " + song, "--wav and --raw exclude each other", true},
      {"--output-dir " + dir + " " + song, "--output-dir goes with --render", true},
      {"--render --raw - " + song, "--render excludes --wav, --raw and --info", true},
      {"--render -", "--render takes files, not standard input", true},
      {"--raw -", "no module given", true},
      {"--raw - --start-order 2 " + song, song + ": --start-order 2 is past the song's end (it has orders 0 to 1)", false},
      {"--wav - --start-time 1.8 " + song, song + ": --start-time 1.8 is past the song's end (0:01.800)", false},
      {"--start-order 5 " + song + " " + song, song + ": --start-order 5 is past the song's end (it has orders 0 to 1)",
       false},
      {"--start-time 2.25 " + song, song + ": --start-time 2.25 is past the song's end (0:01.800)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Output run = Modplay(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "modplay: " + c.says + "\n" + (c.pointsAtHelp ? hint : ""));
    EXPECT_TRUE(run.out.empty());
  }
  const Output version = Modplay("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(std::string(version.out.begin(), version.out.end()).rfind("modplay ", 0), 0u);
}

// "--" ends the options: what follows is a file even when it starts with a
// dash; before it such a name is an unknown option.
TEST_F(RenderFile, DoubleDashEndsTheOptions) {
  WriteSong(xm::Write(JumpingSong()), dir + "/-dash.xm");
  const std::string inDir = "cd " + dir + " && " + MODPLAY_PATH;
  const Output named = Run(inDir + " --raw - -- -dash.xm"), unnamed = Run(inDir + " --raw - -dash.xm");
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out.size(), 84u * BUFFER_BYTES);
  EXPECT_EQ(unnamed.status, 2);
  EXPECT_EQ(unnamed.err.substr(0, unnamed.err.find('\n')), "modplay: unknown option -dash.xm");
}

// --wav and --raw replace an existing file only with --force; a device such
// as /dev/null is written as ever.
TEST_F(RenderFile, ExistingFilesNeedForce) {
  WriteSong(xm::Write(JumpingSong()));
  const std::string out = dir + "/out";
  for (const char* format : {"--wav ", "--raw "}) {
    SCOPED_TRACE(format);
    std::filesystem::remove(out);
    ASSERT_EQ(Modplay(format + out + " --seconds 1 " + song).status, 0);
    const std::vector<uint8_t> first = ReadFile(out);
    const Output refused = Modplay(format + out + " " + song);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "modplay: " + out + ": exists already (--force replaces it)\n");
    EXPECT_TRUE(ReadFile(out) == first);
    EXPECT_EQ(Modplay(format + out + " --force " + song).status, 0);
    EXPECT_GT(ReadFile(out).size(), first.size());
    EXPECT_EQ(Modplay(format + std::string("/dev/null ") + song).status, 0);
  }
}

// --render: each module to NAME.wav beside it, or into --output-dir (a folder
// given stands for its .xm and .mod files), each the bytes of --wav for that module;
// a module that fails is reported and the others render; existing WAV files
// need --force; two modules never share a WAV file.
TEST_F(RenderFile, RenderWritesOneWavPerModule) {
  xm::Module other = JumpingSong();
  other.orders = {1, 0};
  std::filesystem::create_directory(dir + "/music");
  const std::string a = dir + "/music/a.xm", b = dir + "/music/b.song.xm", bad = dir + "/music/bad.xm";
  WriteSong(xm::Write(JumpingSong()), a);
  WriteSong(xm::Write(other), b);
  const std::vector<uint8_t> wavA = Modplay("--wav - " + a).out, wavB = Modplay("--wav - " + b).out;
  ASSERT_GT(wavA.size(), HEADER);
  ASSERT_FALSE(wavA == wavB);

  ASSERT_EQ(Modplay("--render " + a + " " + b).status, 0);
  EXPECT_TRUE(ReadFile(dir + "/music/a.wav") == wavA);
  EXPECT_TRUE(ReadFile(dir + "/music/b.song.wav") == wavB);
  const Output again = Modplay("--render " + a + " " + b);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find(dir + "/music/a.wav: exists already (--force replaces it)\n"), std::string::npos);
  EXPECT_EQ(Modplay("--render --force " + a + " " + b).status, 0);

  WriteSong(std::vector<uint8_t>(100, 7), bad);
  const Output folder = Modplay("--render --seconds 1 --output-dir " + dir + "/out " + dir + "/music");
  EXPECT_EQ(folder.status, 3);
  EXPECT_EQ(folder.err, "modplay: " + bad + ": not a module the player knows\n");
  EXPECT_TRUE(ReadFile(dir + "/out/a.wav") == Modplay("--wav - --seconds 1 " + a).out);
  EXPECT_TRUE(ReadFile(dir + "/out/b.song.wav") == Modplay("--wav - --seconds 1 " + b).out);
  EXPECT_FALSE(std::filesystem::exists(dir + "/out/bad.wav"));

  std::filesystem::copy_file(a, dir + "/a.xm");
  const Output clash = Modplay("--render --output-dir " + dir + "/out2 " + a + " " + dir + "/a.xm");
  EXPECT_EQ(clash.status, 2);
  EXPECT_EQ(clash.err.substr(0, clash.err.find('\n')),
            "modplay: " + a + " and " + dir + "/a.xm would both render to " + dir + "/out2/a.wav");
  EXPECT_FALSE(std::filesystem::exists(dir + "/out2"));
}

// --render takes the files at once, not one after another: with two modules
// that are pipes, the second is opened for reading while the first has not
// been written yet (a serial render would wait on the first for ever).
TEST_F(RenderFile, RenderTakesTheFilesAtOnce) {
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one processor: --render renders one file at a time";
  const std::string first = dir + "/first.xm", second = dir + "/second.xm";
  ASSERT_EQ(mkfifo(first.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(second.c_str(), 0600), 0);
  FILE* render = popen((std::string(MODPLAY_PATH) + " --render " + first + " " + second).c_str(), "r");
  ASSERT_NE(render, nullptr);
  int secondEnd = -1;  // the writing end of the second pipe, once modplay reads it
  for (int tries = 0; tries < 1000 && secondEnd < 0; ++tries) {
    secondEnd = open(second.c_str(), O_WRONLY | O_NONBLOCK);  // ENXIO while no one reads
    if (secondEnd < 0) usleep(10000);
  }
  const std::vector<uint8_t> image = xm::Write(JumpingSong());
  // Written in the order the render can take them, so that a failure ends.
  const std::vector<std::string> order = secondEnd >= 0 ? std::vector{second, first} : std::vector{first, second};
  for (const std::string& pipe : order) {
    const int end = pipe == second && secondEnd >= 0 ? secondEnd : open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(end, 0);
    fcntl(end, F_SETFL, 0);  // blocking writes
    EXPECT_EQ(write(end, image.data(), image.size()), ssize_t(image.size()));
    close(end);
  }
  EXPECT_EQ(pclose(render), 0);
  EXPECT_GE(secondEnd, 0) << "the second module was not read before the first was written";
  EXPECT_EQ(ReadFile(dir + "/second.wav").size(), HEADER + 84u * BUFFER_BYTES);
  EXPECT_TRUE(ReadFile(dir + "/first.wav") == ReadFile(dir + "/second.wav"));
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

namespace {

std::vector<int16_t> Samples(const std::vector<uint8_t>& raw) {
  std::vector<int16_t> samples(raw.size() / 2);
  for (size_t k = 0; k < samples.size(); ++k) samples[k] = int16_t(raw[2 * k] | raw[2 * k + 1] << 8);
  return samples;
}

// The rendering options: their defaults written out give today's bytes,
// -6 dB halves (within rounding), --mono and --stereo 0 give equal sides,
// no interpolation changes the sound; out-of-range values are usage errors.
TEST_F(RenderFile, GainStereoAndInterpolationOptions) {
  WriteSong(xm::Write(JumpingSong()));
  const std::vector<uint8_t> plain = Modplay("--raw - " + song).out;
  ASSERT_GT(plain.size(), 100000u);
  EXPECT_EQ(Modplay("--raw - --gain 0 --stereo 100 --interpolation linear --repeat 0 " + song).out, plain);
  const std::vector<int16_t> full = Samples(plain);
  const std::vector<int16_t> half = Samples(Modplay("--raw - --gain -6 " + song).out);
  ASSERT_EQ(half.size(), full.size());
  for (size_t k = 0; k < full.size(); ++k) {
    if (std::abs(full[k]) < 32767) {
      ASSERT_NEAR(half[k], 0.501187 * full[k], 1.0) << k;
    }
  }
  for (const char* mono : {"--mono", "--stereo 0", "--stereo=0 --gain -1.5"}) {
    const std::vector<int16_t> both = Samples(Modplay(std::string("--raw - ") + mono + " " + song).out);
    ASSERT_EQ(both.size(), full.size()) << mono;
    for (size_t k = 0; k < both.size(); k += 2) ASSERT_EQ(both[k], both[k + 1]) << mono << " frame " << k / 2;
  }
  EXPECT_NE(Modplay("--raw - --interpolation none " + song).out, plain);
  for (const char* bad : {"--gain 12.5", "--gain -97", "--gain loud", "--stereo 201", "--stereo -1",
                          "--interpolation cubic", "--repeat -2", "--repeat x"}) {
    const Output run = Modplay(std::string("--raw - ") + bad + " " + song);
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_TRUE(run.out.empty()) << bad;
  }
  EXPECT_EQ(Modplay("--raw - --repeat -1 " + song).status, 2);  // for ever needs --seconds
}

// --repeat N plays the song N more times: the looping song's first
// N + 1 durations (whole buffers), the very bytes --loop gives.
TEST_F(RenderFile, RepeatPlaysTheSongMoreTimes) {
  WriteSong(xm::Write(JumpingSong()));
  const std::vector<uint8_t> once = Modplay("--raw - " + song).out;
  const std::vector<uint8_t> looped = Modplay("--raw - --loop --seconds 30 " + song).out;
  const size_t bufferBytes = 4 * 1024;
  for (int repeats : {1, 3}) {
    const std::vector<uint8_t> repeated = Modplay("--raw - --repeat " + std::to_string(repeats) + " " + song).out;
    SCOPED_TRACE(repeats);
    ASSERT_GE(repeated.size(), (repeats + 1) * once.size());
    EXPECT_LE(repeated.size(), (repeats + 1) * (once.size() + bufferBytes) + bufferBytes);
    ASSERT_LE(repeated.size(), looped.size());
    EXPECT_TRUE(std::equal(repeated.begin(), repeated.end(), looped.begin()));
  }
  EXPECT_EQ(Modplay("--raw - --repeat -1 --seconds 3 " + song).out.size(), Modplay("--raw - --loop --seconds 3 " + song).out.size());
}

// --info ends with the clipped samples of one play through, counted at the
// gain given.
TEST_F(RenderFile, InfoCountsClippedSamples) {
  WriteSong(xm::Write(JumpingSong()));
  auto clippedLine = [&](const std::string& options) {
    const Output run = Modplay("--info " + options + song);
    const std::string text(run.out.begin(), run.out.end());
    const size_t at = text.find("\nclipped: ");
    return at == std::string::npos ? std::string() : text.substr(at + 1);
  };
  EXPECT_EQ(clippedLine("").rfind("clipped: 0 of ", 0), 0u) << clippedLine("");
  const std::string loud = clippedLine("--gain 12 ");
  ASSERT_EQ(loud.rfind("clipped: ", 0), 0u);
  EXPECT_GT(std::stoul(loud.substr(9)), 0u) << loud;
}

}  // namespace
