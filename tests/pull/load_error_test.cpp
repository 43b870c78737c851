// OpenModule's failures: each check that refuses a module names itself in
// GetLoadError, and the player is idle after every one of them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "player/player.h"
#include "player/builtin.h"
#include "player/records.h"
#include "pull_support.h"

namespace {

// Two patterns (the first stored without data, so that the second's header
// lies at a known offset: 336 + 9), two instruments of one sample each.
xm::Module Small() {
  xm::Module module = pull::WorkoutModule();
  module.instruments.resize(2);
  module.patterns.resize(2);
  module.patterns[0].storeData = false;
  module.orders = {0, 1};
  return module;
}
constexpr size_t SECOND_PATTERN_AT = 336 + 9;

std::vector<uint8_t> Edited(const std::function<void(xm::Module&)>& edit) {
  xm::Module module = Small();
  edit(module);
  return xm::Write(module);
}

std::vector<uint8_t> Patched(std::vector<uint8_t> image, size_t at, uint8_t byte) {
  image[at] = byte;
  return image;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> image, size_t size) {
  image.resize(size);
  return image;
}

void ExpectIdle() {
  EXPECT_EQ(playerState.poolHead, nullptr);
  EXPECT_EQ(playerState.pull.open, 0);
  EXPECT_EQ(playerState.output.backend, nullptr);
  EXPECT_STREQ(GetModuleTitle(), "");
  EXPECT_EQ(GetSongDurationMs(), 0u);
  int16_t frame[2];
  EXPECT_EQ(RenderFrames(frame, 1), 0u);
}

TEST(LoadError, EachCheckNamesItself) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    uint32_t flags;
    const char* error;
    uint32_t code;
    bool nullData = false;
    int32_t size = -2;  // -2: the image's size
    const char* path = "/nonexistent/song.xm";  // with PLAY_FROM_FILE
  };
  const std::vector<uint8_t> good = xm::Write(Small());
  const Case cases[] = {
      {"no flags", good, 0, "no source flag", LOAD_ERROR_NO_SOURCE_FLAG},
      {"only no-loop and paused", good, PLAY_NO_LOOP | PLAY_PAUSED, "no source flag", LOAD_ERROR_NO_SOURCE_FLAG},
      {"null data", good, PLAY_FROM_MEMORY, "no module data", LOAD_ERROR_NO_DATA, true},
      {"negative size", good, PLAY_FROM_MEMORY, "negative image size", LOAD_ERROR_NEGATIVE_SIZE, false, -1},
      {"no file", {}, PLAY_FROM_FILE, "cannot open the file", LOAD_ERROR_CANNOT_OPEN_FILE},
      {"a directory", {}, PLAY_FROM_FILE, "cannot open the file", LOAD_ERROR_CANNOT_OPEN_FILE, false, -2, "/"},
      {"empty image", {}, PLAY_FROM_MEMORY, "not a module the player knows", LOAD_ERROR_UNKNOWN_FORMAT},
      {"600 bytes of 0x5A", std::vector<uint8_t>(600, 0x5A), PLAY_FROM_MEMORY, "not a module the player knows", LOAD_ERROR_UNKNOWN_FORMAT},
      {"an XM whose ID text is changed", Patched(good, 9, 'm'), PLAY_FROM_MEMORY, "not a module the player knows", LOAD_ERROR_UNKNOWN_FORMAT},
      {"0 channels", Edited([](xm::Module& m) { m.channelCountField = 0; }), PLAY_FROM_MEMORY, "not an XM module", LOAD_ERROR_NOT_XM},
      {"65 channels", Edited([](xm::Module& m) { m.channels = 65; }), PLAY_FROM_MEMORY, "not an XM module", LOAD_ERROR_NOT_XM},
      {"257 orders", Edited([](xm::Module& m) { m.songLengthField = 257; }), PLAY_FROM_MEMORY, "not an XM module", LOAD_ERROR_NOT_XM},
      {"no patterns", Edited([](xm::Module& m) { m.patternCountField = 0; }), PLAY_FROM_MEMORY, "not an XM module", LOAD_ERROR_NOT_XM},
      {"header cut at 200", Cut(good, 200), PLAY_FROM_MEMORY, "module truncated", LOAD_ERROR_TRUNCATED},
      {"header cut at 17 (the text alone)", Cut(good, 17), PLAY_FROM_MEMORY, "module truncated", LOAD_ERROR_TRUNCATED},
      {"header cut at 16", Cut(good, 16), PLAY_FROM_MEMORY, "not a module the player knows", LOAD_ERROR_UNKNOWN_FORMAT},
      {"cut inside a pattern header", Cut(good, SECOND_PATTERN_AT + 3), PLAY_FROM_MEMORY, "module truncated", LOAD_ERROR_TRUNCATED},
      {"cut before a pattern header", Cut(good, SECOND_PATTERN_AT), PLAY_FROM_MEMORY, "module truncated", LOAD_ERROR_TRUNCATED},
      {"257 rows", Edited([](xm::Module& m) { m.patterns[1].rows = 257; }), PLAY_FROM_MEMORY, "bad pattern row count", LOAD_ERROR_BAD_PATTERN},
      {"0 rows", Edited([](xm::Module& m) { m.patterns[1].rows = 0; }), PLAY_FROM_MEMORY, "bad pattern row count", LOAD_ERROR_BAD_PATTERN},
      {"17 samples", Edited([](xm::Module& m) { m.instruments[0].samples.resize(17, m.instruments[0].samples[0]); }),
       PLAY_FROM_MEMORY, "bad instrument header", LOAD_ERROR_BAD_INSTRUMENT},
      {"sample headers of 41 bytes", Edited([](xm::Module& m) { m.instruments[1].sampleHeaderSize = 41; }),
       PLAY_FROM_MEMORY, "bad instrument header", LOAD_ERROR_BAD_INSTRUMENT},
      {"4194304 values", Edited([](xm::Module& m) { m.instruments[1].samples[0].lengthField = 2 * 4194304; }),
       PLAY_FROM_MEMORY, "sample too large", LOAD_ERROR_SAMPLE_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pull::Open(good));  // a song open before: the failed start stops it
    EXPECT_STREQ(GetLoadError(), "");
    static const uint8_t nothing = 0;  // an image of no bytes still has an address
    const void* data = c.image.empty() ? &nothing : c.image.data();
    if (c.flags & PLAY_FROM_FILE) data = c.path;
    if (c.nullData) data = nullptr;
    const int32_t size = c.size == -2 ? int32_t(c.image.size()) : c.size;
    EXPECT_EQ(OpenModule(data, size, c.flags), 0);
    EXPECT_STREQ(GetLoadError(), c.error);
    EXPECT_EQ(GetLoadErrorCode(), c.code);
    EXPECT_STREQ(GetLoadErrorText(c.code), c.error);
    ExpectIdle();
    PlayModule(nullptr, 0, 0);
    EXPECT_STREQ(GetLoadError(), c.error) << "a stop keeps the text";
  }
  EXPECT_NE(OpenModule(good.data(), int32_t(good.size()), PLAY_FROM_MEMORY), 0);
  EXPECT_STREQ(GetLoadError(), "");
  EXPECT_EQ(GetLoadErrorCode(), uint32_t(LOAD_ERROR_NONE));
  PlayModule(nullptr, 0, 0);
  // The codes the device and the thread refuse with, and codes beyond the last.
  EXPECT_STREQ(GetLoadErrorText(LOAD_ERROR_NO_DEVICE), "no sound device");
  EXPECT_STREQ(GetLoadErrorText(LOAD_ERROR_NO_THREAD), "cannot start the playback thread");
  EXPECT_STREQ(GetLoadErrorText(LOAD_ERROR_COUNT), "");
  EXPECT_STREQ(GetLoadErrorText(~0u), "");
}

// The file source knows a file's end as the memory source knows an image's.
TEST(LoadError, FilesCutShortAreTruncated) {
  const std::vector<uint8_t> good = xm::Write(Small());
  const std::string path = testing::TempDir() + "pull_load_error.xm";
  for (const size_t size : {size_t(200), SECOND_PATTERN_AT + 3, good.size()}) {
    SCOPED_TRACE(size);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(good.data(), 1, size, file);
    std::fclose(file);
    const bool whole = size == good.size();
    EXPECT_EQ(OpenModule(path.c_str(), 0, PLAY_FROM_FILE) != 0, whole);
    EXPECT_STREQ(GetLoadError(), whole ? "" : "module truncated");
    PlayModule(nullptr, 0, 0);
  }
  std::remove(path.c_str());
}

// A file gets the reason its image gets, also where the check that refuses
// it lies past the first block the file source reads: a pattern header with
// 0 rows whose length runs past the end of a file of 40000 bytes.
TEST(LoadError, FilesAreRefusedForTheReasonTheirImagesAre) {
  std::vector<uint8_t> image = Edited([](xm::Module& m) { m.patterns[1].rows = 0; });
  image[SECOND_PATTERN_AT + 2] = 0x10;  // header length 1 MiB
  image.resize(40000);
  const std::string path = testing::TempDir() + "pull_load_error_reason.xm";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(image.data(), 1, image.size(), file);
  std::fclose(file);
  EXPECT_EQ(OpenModule(image.data(), int32_t(image.size()), PLAY_FROM_MEMORY), 0);
  EXPECT_STREQ(GetLoadError(), "module truncated");
  EXPECT_EQ(OpenModule(path.c_str(), 0, PLAY_FROM_FILE), 0);
  EXPECT_STREQ(GetLoadError(), "module truncated");
  PlayModule(nullptr, 0, 0);
  std::remove(path.c_str());
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// In a child process: limits the address space to what it holds plus 16 MB
// and opens the image; exits with 0 when the start failed for want of memory
// and left nothing held.
void OpenWithLittleMemory(const std::vector<uint8_t>& image) {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (16 << 20);
  const rlimit space = {limit, limit};
  setrlimit(RLIMIT_AS, &space);
  const bool refused = OpenModule(image.data(), int32_t(image.size()), PLAY_FROM_MEMORY) == 0;
  _exit(refused && std::strcmp(GetLoadError(), "out of memory") == 0 && playerState.poolHead == nullptr ? 0 : 1);
}

// A song whose memory the system refuses: samples of 8 MB each (their data
// cut off, so the image is small) in a child with 16 MB to spare.
TEST(LoadErrorDeathTest, MemoryRefused) {
  const std::vector<uint8_t> image = Edited([](xm::Module& m) {
    m.instruments[1].samples.resize(6, m.instruments[1].samples[0]);
    for (xm::Sample& sample : m.instruments[1].samples) sample.lengthField = 4194303;
  });
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(OpenWithLittleMemory(image), testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
