// Module sources: the memory image's clamping, the file's 8 KB cache and
// which requests cost a read() call, and the bounds of SourceSeek.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "player/builtin.h"
#include "player/io/source.h"
#include "player/records.h"
#include "read_count.h"

namespace {

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
  return bytes;
}

void OpenMemory(const std::vector<uint8_t>& image) {
  playerState.load.sourceSize = int32_t(image.size());
  playerState.load.sourcePos = 0;
  playerState.load.sourceBase = image.data();
  playerState.load.source = MemorySource;
  ASSERT_TRUE(playerState.load.source.SourceOpen(playerState.load));
}

void Read(void* destination, int32_t count) { playerState.load.source.SourceRead(playerState.load, destination, count); }

TEST(MemorySource, ReadsClampAtTheEndButMoveByTheWholeRequest) {
  std::vector<uint8_t> image = Pattern(100);
  OpenMemory(image);
  SourceSeek(98, SEEK_ABSOLUTE);
  uint8_t out[10];
  std::memset(out, 0xEE, sizeof out);
  Read(out, 10);
  EXPECT_EQ(out[0], image[98]);
  EXPECT_EQ(out[1], image[99]);
  for (int i = 2; i < 10; ++i) EXPECT_EQ(out[i], 0xEE) << i;
  EXPECT_EQ(playerState.load.sourcePos, 108);
  // Starting past the end copies nothing and moves on all the same, as a
  // file's read does.
  Read(out, 10);
  EXPECT_EQ(playerState.load.sourcePos, 118);
  EXPECT_EQ(out[0], image[98]);
}

TEST(MemorySource, ZeroAndNegativeCountsCopyNothing) {
  std::vector<uint8_t> image = Pattern(100);
  OpenMemory(image);
  SourceSeek(10, SEEK_ABSOLUTE);
  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  for (int32_t count : {0, -1, -5000, INT32_MIN}) {
    Read(out, count);
    EXPECT_EQ(playerState.load.sourcePos, 10) << count;
    EXPECT_EQ(out[0], 0xEE) << count;
  }
}

// Beyond the end too, as for a file, whose size the source does not know.
TEST(SourceSeek, StaysInsideZeroToTheLargestPosition) {
  std::vector<uint8_t> image = Pattern(500);
  OpenMemory(image);
  struct Case {
    int32_t offset;
    SeekMode mode;
    int32_t from, to;
  };
  const Case cases[] = {
      {-1, SEEK_ABSOLUTE, 7, 7},        {500, SEEK_ABSOLUTE, 7, 500},
      {501, SEEK_ABSOLUTE, 7, 501},     {0, SEEK_RELATIVE, 7, 7},
      {-8, SEEK_RELATIVE, 7, 7},        {-7, SEEK_RELATIVE, 7, 0},
      {494, SEEK_RELATIVE, 7, 501},     {INT32_MAX - 7, SEEK_RELATIVE, 7, INT32_MAX},
      {INT32_MAX - 6, SEEK_RELATIVE, 7, 7}, {INT32_MAX, SEEK_ABSOLUTE, 7, INT32_MAX},
  };
  for (const Case& c : cases) {
    playerState.load.sourcePos = c.from;
    SourceSeek(c.offset, c.mode);
    EXPECT_EQ(playerState.load.sourcePos, c.to) << c.offset << " mode " << c.mode;
  }
}

class FileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/source_test_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    path = name;
    content = Pattern(40000);
    ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
    playerState.load.sourcePos = 0;
    playerState.load.sourceBase = reinterpret_cast<const uint8_t*>(path.c_str());
    playerState.load.source = FileSource;
    playerState.load.cache = playerState.mixBuffer;
    std::memset(playerState.mixBuffer, 0x5A, sizeof playerState.mixBuffer);
    ASSERT_TRUE(playerState.load.source.SourceOpen(playerState.load));
  }
  void TearDown() override {
    playerState.load.source.SourceClose(playerState.load);
    unlink(path.c_str());
  }

  // Reads `count` bytes at `position`; returns the read() calls it took.
  uint32_t ReadAt(int32_t position, int32_t count) {
    SourceSeek(position, SEEK_ABSOLUTE);
    out.assign(size_t(count), 0);
    uint32_t before = ReadCalls();
    Read(out.data(), count);
    return ReadCalls() - before;
  }
  bool Matches(int32_t position) const {
    return std::equal(out.begin(), out.end(), content.begin() + position);
  }

  std::string path;
  std::vector<uint8_t> content;
  std::vector<uint8_t> out;
};

TEST_F(FileSourceTest, OpenMakesTheSizeUnboundedAndTheCacheEmpty) {
  EXPECT_EQ(uint32_t(playerState.load.sourceSize), 0xFFFFFFFFu);
  // An empty cache misses even at position 0, whatever the buffer holds.
  EXPECT_EQ(ReadAt(0, 4), 1u);
  EXPECT_TRUE(Matches(0));
}

TEST_F(FileSourceTest, SmallReadsAreServedFromTheCachedBlock) {
  EXPECT_EQ(ReadAt(0, 336), 1u);  // no direct read, one fill of the block at 0
  EXPECT_EQ(playerState.load.cacheStart, 0);
  EXPECT_TRUE(Matches(0));
  out.assign(100, 0);
  uint32_t before = ReadCalls();
  Read(out.data(), 100);
  EXPECT_EQ(ReadCalls(), before);
  EXPECT_TRUE(Matches(336));
  // Crossing into the next block: the head from the cache, one fill for the rest.
  EXPECT_EQ(ReadAt(8000, 400), 1u);
  EXPECT_EQ(playerState.load.cacheStart, 8192);
  EXPECT_TRUE(Matches(8000));
}

TEST_F(FileSourceTest, LargeReadsGoStraightToTheDestinationUpToTheLastBoundary) {
  // 16284 bytes directly (up to 16384), then a fill of the block at 16384
  // that serves the last 3716.
  EXPECT_EQ(ReadAt(100, 20000), 2u);
  EXPECT_EQ(playerState.load.cacheStart, 16384);
  EXPECT_EQ(playerState.load.sourcePos, 20100);
  EXPECT_TRUE(Matches(100));
  // Exactly one block from 0: a direct read, then the following block is cached.
  EXPECT_EQ(ReadAt(0, 8192), 2u);
  EXPECT_EQ(playerState.load.cacheStart, 8192);
  EXPECT_TRUE(Matches(0));
  EXPECT_EQ(ReadAt(8192, 100), 0u);
  EXPECT_TRUE(Matches(8192));
}

TEST_F(FileSourceTest, BytesBeyondTheEndReadAsZero) {
  ReadAt(39950, 100);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 50, content.begin() + 39950));
  for (int i = 50; i < 100; ++i) ASSERT_EQ(out[size_t(i)], 0) << i;
  EXPECT_EQ(playerState.load.sourcePos, 40050);
  // Once a read has shown the end, reads beyond it make no system call and
  // leave the destination as it was.
  SourceSeek(50000, SEEK_ABSOLUTE);
  uint8_t untouched[4] = {1, 2, 3, 4};
  uint32_t before = ReadCalls();
  Read(untouched, 4);
  EXPECT_EQ(ReadCalls(), before);
  EXPECT_EQ(untouched[0], 1);
  EXPECT_EQ(playerState.load.sourcePos, 50004);
  // Far beyond the end every position is still accepted and reads zero.
  SourceSeek(INT32_MAX, SEEK_ABSOLUTE);
  EXPECT_EQ(playerState.load.sourcePos, INT32_MAX);
  SourceSeek(1, SEEK_RELATIVE);
  EXPECT_EQ(playerState.load.sourcePos, INT32_MAX);
}

// The same reads and seeks, anywhere inside the file, give the same bytes
// through the file's cache as straight from the image.
TEST_F(FileSourceTest, AgreesWithTheMemorySourceOnAnyReadSequence) {
  std::mt19937 random(7);
  struct Step {
    int32_t position, count;
  };
  std::vector<Step> steps;
  for (int i = 0; i < 400; ++i) {
    int32_t count = int32_t(random() % 3 == 0 ? random() % 20000 : random() % 300);
    steps.push_back({int32_t(random() % (40000 - uint32_t(count) + 1)), count});
  }
  std::vector<std::vector<uint8_t>> fromFile;
  for (const Step& step : steps) {
    ReadAt(step.position, step.count);
    fromFile.push_back(out);
  }
  OpenMemory(content);
  for (size_t i = 0; i < steps.size(); ++i) {
    SourceSeek(steps[i].position, SEEK_ABSOLUTE);
    std::vector<uint8_t> fromMemory(size_t(steps[i].count), 0);
    Read(fromMemory.data(), steps[i].count);
    ASSERT_EQ(fromMemory, fromFile[i]) << "step " << i;
  }
  playerState.load.source = FileSource;  // TearDown closes the file
}

TEST(FileSource, OpenFailsForAMissingFile) {
  playerState.load.sourceBase = reinterpret_cast<const uint8_t*>("/nonexistent/module.xm");
  EXPECT_FALSE(FileSource.SourceOpen(playerState.load));
}

}  // namespace
