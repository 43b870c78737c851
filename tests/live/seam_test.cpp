// Device set-up, start failures and the playback thread against a device of
// the tests' own making: the call table of the output layer is swapped for
// one that opens /dev/null and answers the OSS requests as each test wants.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <cerrno>
#include <cstring>
#include <vector>

#include "busy_modules.h"
#include "live_support.h"
#include "player/builtin.h"
#include "player/control.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sound/output.h"
#include "thread_clock.h"

namespace {

// How the made-up device answers.
struct DeviceBehaviour {
  bool refuseOpen = false;
  bool firstOnDescriptorZero = false;  // the first open yields descriptor 0 (standard input was closed)
  int formatLeft = AFMT_S16_LE;  // value SNDCTL_DSP_SETFMT leaves
  int stereoLeft = 1;
  int rateLeft = 48000;
  int freeBytes = -1;  // SNDCTL_DSP_GETOSPACE's bytes; -1: the request fails
  bool refuseThread = false;
  bool oneAtATime = false;  // a second open while one is held fails with EBUSY
  size_t largestWrite = 0;  // a write takes at most this many bytes (0: all it is given)
  int failingWrite = -1;    // this write and every later one fail with EIO (-1: none)
};

// One write as the device saw it, with the queries asked at that moment.
struct WriteRecord {
  bool fromHost;      // written by the pre-render (the test's thread)
  uint32_t levelWord;  // mean levels of the bytes written
  uint32_t levels;     // GetLevels() during the write
  uint32_t position;   // GetPosition() during the write
  uint32_t songPosition;  // order << 16 | row the sequencer had reached
};

DeviceBehaviour behaviour;
pthread_t hostThread;
// The playback thread's CPU time at its last write and at its close of the
// device (its release), in ms; -1 before.
std::atomic<double> lastThreadWriteCpuMs{-1}, threadCloseCpuMs{-1};
std::atomic<int> opens, closes, writes;
// The descriptors the player holds (opened through the fake device and not
// closed since), and every close of one it did not hold.
std::mutex descriptorLock;
std::set<int> playerDescriptors;
std::vector<int> foreignCloses;
// Called inside each write when set (by the playback thread, or the test's
// own thread during the pre-render).
void (*onWrite)(int index) = nullptr;
std::vector<unsigned long> requests;  // requests in order (host only: before the thread)
std::vector<int> requestValues;
WriteRecord writeLog[4096];  // filled by the writer, read after the thread is joined
const char* openedPath;
int openedFlags;

int FakeOpen(const char* path, int flags) {
  openedPath = path;
  openedFlags = flags;
  if (behaviour.refuseOpen) {
    errno = ENOENT;
    return -1;
  }
  if (behaviour.oneAtATime) {
    std::lock_guard<std::mutex> hold(descriptorLock);
    if (!playerDescriptors.empty()) {
      errno = EBUSY;
      return -1;
    }
  }
  ++opens;
  const int fd = behaviour.firstOnDescriptorZero && opens == 1 ? 0 : open("/dev/null", O_WRONLY);
  std::lock_guard<std::mutex> hold(descriptorLock);
  playerDescriptors.insert(fd);
  return fd;
}

int FakeIoctl(int, unsigned long request, void* argument) {
  requests.push_back(request);
  int* value = static_cast<int*>(argument);
  requestValues.push_back(request == SNDCTL_DSP_GETOSPACE ? 0 : *value);
  switch (request) {
    case SNDCTL_DSP_SETFMT: *value = behaviour.formatLeft; return 0;
    case SNDCTL_DSP_STEREO: *value = behaviour.stereoLeft; return 0;
    case SNDCTL_DSP_SPEED: *value = behaviour.rateLeft; return 0;
    case SNDCTL_DSP_GETOSPACE:
      if (behaviour.freeBytes < 0) {
        errno = EINVAL;
        return -1;
      }
      static_cast<audio_buf_info*>(argument)->bytes = behaviour.freeBytes;
      return 0;
    default: return 0;
  }
}

std::vector<uint8_t> deviceBytes;  // every byte the device took (the writer's, read after the join)

ssize_t FakeWrite(int, const void* data, size_t count) {
  int index = writes.load();
  if (behaviour.failingWrite >= 0 && index >= behaviour.failingWrite) {
    writes.store(index + 1);
    errno = EIO;
    return -1;
  }
  if (behaviour.largestWrite != 0) count = std::min(count, behaviour.largestWrite);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  deviceBytes.insert(deviceBytes.end(), bytes, bytes + count);
  if (index < int(std::size(writeLog))) {
    writeLog[index] = {bool(pthread_equal(pthread_self(), hostThread)),
                       live::LevelWord(static_cast<const uint8_t*>(data)), GetLevels(), GetPosition(),
                       uint32_t(playerState.sequencer.orderIndex) << 16 | uint32_t(playerState.sequencer.row)};
  }
  writes.store(index + 1);
  if (onWrite) onWrite(index);
  return ssize_t(count);
}

int FakeClose(int fd) {
  if (!pthread_equal(pthread_self(), hostThread)) threadCloseCpuMs.store(testclock::OwnCpuMs());
  ++closes;
  {
    std::lock_guard<std::mutex> hold(descriptorLock);
    if (playerDescriptors.erase(fd) == 0) {
      foreignCloses.push_back(fd);
      return 0;  // left open: the test checks that it still is
    }
  }
  return fd == 0 ? 0 : close(fd);  // the made-up descriptor 0 is the test's standard input
}

int FakeCreateThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* argument) {
  if (behaviour.refuseThread) return EAGAIN;
  return pthread_create(thread, attributes, body, argument);
}

constexpr DeviceCalls fakeCalls = {FakeOpen, FakeIoctl, FakeWrite, FakeClose, FakeCreateThread};

class Seam : public ::testing::Test {
 protected:
  void SetUp() override {
    PlayModule(nullptr, 0, 0);
    SetSoundDevice(nullptr);
    behaviour = {};
    hostThread = pthread_self();
    opens = closes = writes = 0;
    deviceBytes.clear();
    requests.clear();
    requestValues.clear();
    onWrite = nullptr;
    playerDescriptors.clear();
    foreignCloses.clear();
    playerState.output.calls = &fakeCalls;
  }
  void TearDown() override {
    PlayModule(nullptr, 0, 0);
    playerState.output.calls = nullptr;
    onWrite = nullptr;
    std::lock_guard<std::mutex> hold(descriptorLock);
    EXPECT_TRUE(foreignCloses.empty()) << "the player closed a descriptor it did not hold: " << foreignCloses[0];
  }
  int HostWrites() {
    int count = 0;
    for (int i = 0; i < writes.load() && i < int(std::size(writeLog)); ++i) count += writeLog[i].fromHost;
    return count;
  }
  void WaitForWrites(int count) {
    while (writes.load() < count) usleep(1000);
  }
};

// A song the playback thread ended keeps its memory, which the host may be
// reading, until the host's next start or stop (which joins the thread).
void ExpectIdle() {
  EXPECT_EQ(playerState.output.backend, nullptr);
  if (!playerState.output.threadJoinable) {
    EXPECT_EQ(playerState.poolHead, nullptr);
  }
  EXPECT_EQ(IsPlaying(), 0);
  EXPECT_EQ(GetPatternRows(0), 0u);
  EXPECT_EQ(playerState.output.threadPlaying.load(), 0);
  EXPECT_EQ(opens.load(), closes.load()) << "the device was left open";
  EXPECT_EQ(GetLevels(), 0u);
  EXPECT_EQ(GetPosition(), 0u);
  EXPECT_EQ(GetElapsedMs(), 0u);
  EXPECT_STREQ(GetModuleTitle(), "");
}

const std::vector<uint8_t>& LoopingSong() {
  static const std::vector<uint8_t> song = live::Song(4, 16);
  return song;
}

// Every way a start can fail leaves the player idle: nothing open, the pool
// empty, the stats and title clear; GetLoadError names the check.
TEST_F(Seam, EveryFailedStartLeavesThePlayerIdle) {
  static const std::vector<uint8_t> garbage(600, 0x5A);
  static const std::vector<uint8_t> shorterThanTheDeviceBuffer = live::Song(1, 4);  // 11 buffers
  struct Case {
    const char* name;
    DeviceBehaviour device;
    const void* data;
    int32_t size;
    uint32_t flags;
    bool opensDevice;
    const char* error;  // GetLoadError after the failure
  };
  const DeviceBehaviour normal;
  auto with = [&](auto change) {
    DeviceBehaviour device = normal;
    change(device);
    return device;
  };
  const void* song = LoopingSong().data();
  const int32_t songSize = int32_t(LoopingSong().size());
  const char* const refusesFormat = "the sound device /dev/dsp refuses 48000 Hz 16-bit stereo";
  const char* const littleRoom = "the sound device /dev/dsp has room for fewer than two buffers";
  // ALSA's default PCM is one that never opens here (alsa_no_default.conf),
  // or the library is missing (a 32-bit build): either way its own text.
  const char* const noDevice =
      "no sound device: /dev/dsp: No such file or directory; alsa:default: .*No such file or directory";
  const Case cases[] = {
      {"no source flag", normal, song, songSize, 0, false, "no source flag"},
      {"only no-loop", normal, song, songSize, PLAY_NO_LOOP, false, "no source flag"},
      {"other bits only", normal, song, songSize, 4 | PLAY_PAUSED, false, "no source flag"},
      {"device cannot be opened", with([](auto& d) { d.refuseOpen = true; }), song, songSize, PLAY_FROM_MEMORY, false,
       noDevice},
      // The module is read first: one that cannot play never opens the device.
      {"file cannot be opened", normal, "/nonexistent/song.xm", 0, PLAY_FROM_FILE, false, "cannot open the file"},
      {"not a module", normal, garbage.data(), int32_t(garbage.size()), PLAY_FROM_MEMORY, false,
       "not a module the player knows"},
      {"not a module, no device", with([](auto& d) { d.refuseOpen = true; }), garbage.data(),
       int32_t(garbage.size()), PLAY_FROM_MEMORY, false, "not a module the player knows"},
      {"8-bit format kept", with([](auto& d) { d.formatLeft = AFMT_U8; }), song, songSize, PLAY_FROM_MEMORY, true,
       refusesFormat},
      {"mono kept", with([](auto& d) { d.stereoLeft = 0; }), song, songSize, PLAY_FROM_MEMORY, true, refusesFormat},
      {"44100 Hz", with([](auto& d) { d.rateLeft = 44100; }), song, songSize, PLAY_FROM_MEMORY, true, refusesFormat},
      {"a nearby rate", with([](auto& d) { d.rateLeft = 48001; }), song, songSize, PLAY_FROM_MEMORY, true,
       refusesFormat},
      {"room for one buffer", with([](auto& d) { d.freeBytes = 8191; }), song, songSize, PLAY_FROM_MEMORY, true,
       littleRoom},
      {"no room", with([](auto& d) { d.freeBytes = 0; }), song, songSize, PLAY_FROM_MEMORY, true, littleRoom},
      {"thread refused", with([](auto& d) { d.refuseThread = true; }), song, songSize, PLAY_FROM_MEMORY, true,
       "cannot start the playback thread"},
      {"song ends in the pre-render", normal, shorterThanTheDeviceBuffer.data(),
       int32_t(shorterThanTheDeviceBuffer.size()), PLAY_FROM_MEMORY | PLAY_NO_LOOP, true,
       "the song ended while the sound device was filled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    behaviour = c.device;
    opens = closes = 0;
    EXPECT_EQ(PlayModule(c.data, c.size, c.flags), 0);
    EXPECT_TRUE(std::regex_match(GetLoadError(), std::regex(c.error))) << GetLoadError();
    EXPECT_EQ(opens.load() > 0, c.opensDevice);
    EXPECT_EQ(playerState.output.threadJoinable, 0);
    ExpectIdle();
  }
}

// The requests go out in order with the documented values, on "/dev/dsp"
// opened write-only and blocking; the free space sizes the StatsRing, capped
// at the ring's 16 entries, and the pre-render fills exactly that many buffers.
// Instances play live side by side, each with its own thread and device
// descriptor; a device that serves one at a time refuses the second with a
// reason of its own, and takes it once the first has stopped.
TEST_F(Seam, InstancesPlayLiveEachWithItsOwnThreadAndDevice) {
  struct Memory {
    alignas(8) unsigned char bytes[MODPLAYER_MEMORY_BYTES];
  };
  // The other instance's writes are only counted: the write log is the built-in one's.
  static std::atomic<int> otherWrites;
  otherWrites = 0;
  static constexpr DeviceCalls otherCalls = {
      FakeOpen, FakeIoctl, [](int, const void*, size_t count) { return ++otherWrites, ssize_t(count); }, FakeClose,
      FakeCreateThread};
  auto memory = std::make_unique<Memory>();
  modplayer* other = modplayer_init(memory->bytes, sizeof memory->bytes);
  ASSERT_NE(other, nullptr);
  reinterpret_cast<PlayerState*>(other)->output.calls = &otherCalls;
  const void* song = LoopingSong().data();
  const int32_t size = int32_t(LoopingSong().size());

  const int32_t device = PlayModule(song, size, PLAY_FROM_MEMORY);
  ASSERT_NE(device, 0);
  const int32_t otherDevice = modplayer_play(other, song, size, PLAY_FROM_MEMORY);
  ASSERT_NE(otherDevice, 0);
  EXPECT_NE(otherDevice, device);
  const int started = writes.load(), otherStarted = otherWrites.load();
  WaitForWrites(started + 8);  // both threads go on writing
  while (otherWrites.load() < otherStarted + 8) usleep(1000);
  EXPECT_NE(modplayer_levels(other), 0u);
  EXPECT_NE(GetLevels(), 0u);
  PlayModule(nullptr, 0, 0);
  EXPECT_STRNE(modplayer_title(other), "");  // the other plays on
  modplayer_play(other, nullptr, 0, 0);
  EXPECT_EQ(opens.load(), closes.load());

  behaviour.oneAtATime = true;
  ASSERT_NE(PlayModule(song, size, PLAY_FROM_MEMORY), 0);
  EXPECT_EQ(modplayer_play(other, song, size, PLAY_FROM_MEMORY), 0);
  // The OSS device is busy and ALSA's default PCM never opens here.
  EXPECT_EQ(modplayer_load_error_code(other), uint32_t(LOAD_ERROR_DEVICE_BUSY));
  EXPECT_TRUE(std::regex_match(modplayer_load_error(other),
                               std::regex("the sound device is in use: /dev/dsp: Device or resource busy; alsa:default: .+")))
      << modplayer_load_error(other);
  EXPECT_STREQ(modplayer_title(other), "");
  EXPECT_STREQ(GetLoadError(), "");
  PlayModule(nullptr, 0, 0);
  EXPECT_NE(modplayer_play(other, song, size, PLAY_FROM_MEMORY), 0);
  modplayer_play(other, nullptr, 0, 0);
  ExpectIdle();
}

TEST_F(Seam, FreeSpaceSizesTheRingAndThePreRender) {
  struct Case {
    int freeBytes;
    int32_t ringCount;
  } const cases[] = {{-1, 16}, {65536, 16}, {8192, 2}, {5 * 4096 + 100, 5}, {1 << 20, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freeBytes);
    behaviour.freeBytes = c.freeBytes;
    requests.clear();
    requestValues.clear();
    writes = 0;
    ASSERT_NE(PlayModule(LoopingSong().data(), int32_t(LoopingSong().size()), PLAY_FROM_MEMORY), 0);
    int hostWrites = HostWrites();
    PlayModule(nullptr, 0, 0);
    EXPECT_EQ(playerState.stats.ringCount, c.ringCount);
    EXPECT_EQ(hostWrites, c.ringCount);
    EXPECT_STREQ(openedPath, "/dev/dsp");
    EXPECT_EQ(openedFlags, O_WRONLY);
    const std::vector<unsigned long> expected = {SNDCTL_DSP_SETFRAGMENT, SNDCTL_DSP_SETFMT, SNDCTL_DSP_STEREO,
                                                 SNDCTL_DSP_SPEED, SNDCTL_DSP_GETOSPACE};
    EXPECT_EQ(requests, expected);
    EXPECT_EQ(requestValues, (std::vector<int>{0x0010000C, AFMT_S16_LE, 1, 48000, 0}));
  }
}

// Descriptor 0 stands for a closed device, so a device opened on it (a host
// without standard input) moves to another descriptor and plays.
TEST_F(Seam, DeviceOnDescriptorZeroMovesAway) {
  behaviour.firstOnDescriptorZero = true;
  const int32_t device = PlayModule(LoopingSong().data(), int32_t(LoopingSong().size()), PLAY_FROM_MEMORY);
  EXPECT_GT(device, 0);
  EXPECT_EQ(opens.load(), 2);
  EXPECT_EQ(closes.load(), 1);
  PlayModule(nullptr, 0, 0);
  EXPECT_EQ(closes.load(), 2);
}

// While the device plays buffer j - 1 (the thread's turn j hands it buffer
// N + j - 1 and waits for room), the queries describe buffer j: its levels
// and the position reached at its end, side by side. The buffers of silence
// sent while paused count like the song's, so the relation holds across
// pauses and resumes, and a pause longer than the device's buffer shows the
// held position and no level.
TEST_F(Seam, QueriesDescribeTheBufferAfterTheOnePlaying) {
  struct Case {
    int freeBytes;
    bool pauses;
  } const cases[] = {{-1, false}, {5 * 4096, false}, {-1, true}, {2 * 4096, true}, {5 * 4096, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.freeBytes) + (c.pauses ? " free bytes, with pauses" : " free bytes"));
    behaviour.freeBytes = c.freeBytes;
    writes = 0;
    ASSERT_NE(PlayModule(LoopingSong().data(), int32_t(LoopingSong().size()), PLAY_FROM_MEMORY), 0);
    const int ring = playerState.stats.ringCount;
    int total = ring + 40;
    if (c.pauses) {
      // Pauses shorter and longer than the device's buffer, and a quick one.
      for (int held : {3, ring + 4, 1, 2 * ring + 1}) {
        WaitForWrites(writes.load() + 7);
        PausePlayback();
        WaitForWrites(writes.load() + held);
        ResumePlayback();
      }
      total = writes.load() + ring + 10;
    }
    WaitForWrites(total);
    PlayModule(nullptr, 0, 0);
    ASSERT_LE(total, int(std::size(writeLog)));
    for (int b = ring; b < total; ++b) {
      SCOPED_TRACE(b);
      const WriteRecord& record = writeLog[b];
      const WriteRecord& described = writeLog[b - ring + 1];
      ASSERT_FALSE(record.fromHost);
      EXPECT_EQ(record.position, described.songPosition);
      EXPECT_EQ(record.levels, described.levelWord);
    }
    if (c.pauses) continue;
    // Without pauses, the buffers are the song's as rendered offline.
    live::Render reference = live::RenderOffline(LoopingSong(), true, total);
    for (int b = 0; b < total; ++b) {
      SCOPED_TRACE(b);
      EXPECT_EQ(writeLog[b].fromHost, b < ring);
      EXPECT_EQ(writeLog[b].levelWord, live::LevelWord(&reference.bytes[size_t(b) * BUFFER_BYTES]));
      EXPECT_EQ(writeLog[b].songPosition, reference.positionWords[size_t(b)]);
    }
  }
}

// A jump lands on row 0 of the order asked for, at the next row; a position
// beyond the song means position 0, and only the low 16 bits count.
TEST_F(Seam, JumpToOrderLandsOnRowZero) {
  static const std::vector<uint8_t> song = live::Song(4, 64, 8);  // a row lasts 7.5 buffers
  ASSERT_NE(PlayModule(song.data(), int32_t(song.size()), PLAY_FROM_MEMORY), 0);
  WaitForWrites(24);
  const int beforeJump = writes.load();
  JumpToOrder(3);
  WaitForWrites(beforeJump + 20);  // the jump waits for the next row: at most 8 buffers
  PlayModule(nullptr, 0, 0);
  int jumped = -1;
  for (int b = 1; b < writes.load() && jumped < 0; ++b) {
    if (writeLog[b].songPosition >> 16 != 0) jumped = b;
  }
  ASSERT_GE(jumped, beforeJump);
  EXPECT_EQ(writeLog[jumped].songPosition, 3u << 16);
  EXPECT_EQ(writeLog[jumped + 1].songPosition >> 16, 3u);

  // The pending jump is one word, order << 16 | row 0.
  struct Case {
    uint32_t order;
    uint32_t pending;
  } const cases[] = {{2, 2}, {65538, 2}, {4, 0}, {0xFFFF, 0}, {0x30003, 3}};
  playerState.song.header.songLength = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    JumpToOrder(c.order);
    EXPECT_EQ(playerState.requests.pendingJump.load(), c.pending << 16);
  }
}

TEST_F(Seam, VolumeSteps) {
  struct Case {
    uint32_t step;
    uint32_t scale;
  } const cases[] = {{25, 32768}, {26, 32768}, {0xFFFFFFFF, 32768}, {0, 1}, {1, 130}, {13, 2068}, {24, 26029}};
  for (const Case& c : cases) {
    SetOutputVolume(c.step);
    EXPECT_EQ(playerState.requests.volumeScale.load(), c.scale) << c.step;
  }
  // A volume set before a start stays; a first start without one sets unity.
  SetOutputVolume(13);
  ASSERT_NE(PlayModule(LoopingSong().data(), int32_t(LoopingSong().size()), PLAY_FROM_MEMORY), 0);
  EXPECT_EQ(playerState.requests.volumeScale.load(), 2068u);
  PlayModule(nullptr, 0, 0);
  EXPECT_EQ(playerState.requests.volumeScale.load(), 2068u);
  playerState.requests.volumeScale = 0;
  ASSERT_NE(PlayModule(LoopingSong().data(), int32_t(LoopingSong().size()), PLAY_FROM_MEMORY), 0);
  EXPECT_EQ(playerState.requests.volumeScale.load(), 32768u);
}

// A song that ends by itself releases everything on the playback thread; the
// ended thread is gone from the process at once and the next stop only joins
// it: a descriptor that took the device's number meanwhile stays open.
TEST_F(Seam, SongEndReleasesOnceAndTheThreadIsReclaimed) {
  static const std::vector<uint8_t> song = live::Song(2, 8);  // 45 buffers
  const live::Resources before = live::CountResources();
  const std::vector<int32_t> threadsBefore = live::ThreadIds();
  const int32_t device = PlayModule(song.data(), int32_t(song.size()), PLAY_FROM_MEMORY | PLAY_NO_LOOP);
  ASSERT_NE(device, 0);
  EXPECT_STREQ(GetModuleTitle(), "live test song");
  const int32_t threadId = live::NewThreadId(threadsBefore);
  ASSERT_TRUE(live::WaitUntilIdle());
  ExpectIdle();
  EXPECT_EQ(writes.load(), 45);
  if (threadId > 0) {
    for (int waited = 0; waited < 1000 && live::ThreadExists(threadId); ++waited) usleep(1000);
    EXPECT_FALSE(live::ThreadExists(threadId)) << "the ended thread lingers";
  }
  int reused = open("/dev/null", O_RDONLY);
  ASSERT_EQ(reused, device);
  EXPECT_EQ(PlayModule(nullptr, 0, 0), 0);
  EXPECT_EQ(fcntl(reused, F_GETFD), 0) << "the stop closed a descriptor it no longer owned";
  close(reused);
  EXPECT_EQ(closes.load(), 1);
  EXPECT_EQ(live::CountResources().threads, before.threads);
}

// A write that takes part of a buffer (an emulation's) is followed by the
// rest: the device gets the song's bytes exactly. A write that fails (a
// device gone) ends playback as a stop request does: the thread releases
// the player and ends by itself, writing nothing more; in the pre-render it
// fails the start.
TEST_F(Seam, ShortWritesAreCompletedAndAFailedWriteEndsPlayback) {
  static const std::vector<uint8_t> song = live::Song(2, 8);  // 45 buffers
  const std::vector<uint8_t> reference = live::RenderOffline(song, false, 1000).bytes;
  struct Case {
    const char* name;
    size_t largestWrite;
    int failingWrite;
    bool starts;
  } const cases[] = {
      {"1001 bytes a write", 1001, -1, true},
      {"one frame a write", 4, -1, true},
      {"the device goes away while playing", 0, 30, true},
      {"the device goes away in the pre-render", 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    behaviour.largestWrite = c.largestWrite;
    behaviour.failingWrite = c.failingWrite;
    writes = opens = closes = 0;
    deviceBytes.clear();
    const live::Resources before = live::CountResources();
    const int32_t started = PlayModule(song.data(), int32_t(song.size()), PLAY_FROM_MEMORY | PLAY_NO_LOOP);
    if (!c.starts) {
      EXPECT_EQ(started, 0);
      EXPECT_EQ(GetLoadErrorCode(), uint32_t(LOAD_ERROR_DEVICE_LOST));
      EXPECT_EQ(writes.load(), c.failingWrite + 1);
    } else {
      ASSERT_NE(started, 0);
      ASSERT_TRUE(live::WaitUntilIdle());
      PlayModule(nullptr, 0, 0);
    }
    ExpectIdle();
    EXPECT_EQ(live::CountResources().threads, before.threads);
    if (c.failingWrite < 0) {
      EXPECT_TRUE(deviceBytes == reference) << deviceBytes.size() << " bytes of " << reference.size();
    } else {
      EXPECT_EQ(writes.load(), c.failingWrite + 1) << "writes after the device went away";
      EXPECT_EQ(deviceBytes.size(), size_t(c.failingWrite) * BUFFER_BYTES);
    }
  }
}

void RequestStopFromHandler(int) { RequestStop(); }

// The player's own descriptors at the moment, for the checks below.
bool PlayerHolds(int fd) {
  std::lock_guard<std::mutex> hold(descriptorLock);
  return playerDescriptors.count(fd) != 0;
}

// A stop request from a signal handler ends playback within a buffer, paused
// or not: the thread releases the player itself, which is then idle as after
// a song's end, and a later stop call or start finds nothing to release twice.
TEST_F(Seam, RequestStopFromASignalHandlerEndsPlaybackWithinABuffer) {
  struct sigaction action = {}, previous = {};
  action.sa_handler = RequestStopFromHandler;
  sigaction(SIGUSR2, &action, &previous);
  struct Case {
    const char* name;
    uint32_t flags;
    bool thenStopCall;  // the host stops as usual afterwards, or starts the next song at once
  } const cases[] = {
      {"playing", PLAY_FROM_MEMORY, true},
      {"paused", PLAY_FROM_MEMORY | PLAY_PAUSED, true},
      {"without looping", PLAY_FROM_MEMORY | PLAY_NO_LOOP, false},
      {"next song at once", PLAY_FROM_MEMORY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writes = opens = closes = 0;
    ASSERT_NE(PlayModule(LoopingSong().data(), int32_t(LoopingSong().size()), c.flags), 0);
    WaitForWrites(playerState.stats.ringCount + 5);
    const int writesAtRequest = writes.load();
    raise(SIGUSR2);
    ASSERT_TRUE(live::WaitUntilIdle());
    EXPECT_LE(writes.load() - writesAtRequest, 1) << "buffers written after the request";
    ExpectIdle();
    if (c.thenStopCall) {
      EXPECT_EQ(PlayModule(nullptr, 0, 0), 0);
    }
    ExpectIdle();
    EXPECT_EQ(closes.load(), 1);
  }
  // The next start plays: the request belonged to the song it ended.
  writes = 0;
  ASSERT_NE(PlayModule(LoopingSong().data(), int32_t(LoopingSong().size()), PLAY_FROM_MEMORY), 0);
  WaitForWrites(playerState.stats.ringCount + 5);
  EXPECT_EQ(playerState.output.threadPlaying.load(), 1);
  PlayModule(nullptr, 0, 0);
  sigaction(SIGUSR2, &previous, nullptr);
}

// A stop during a long seek of the playback thread (the densest song in
// range, to its limit): a stop call returns, and a stop request leaves the
// player idle, a few microseconds of the thread's work after it, the seek
// left unfinished. The bounds are in the thread's CPU time, against the
// work of the same seek uninterrupted (pulled): the stop comes a quarter
// into the seek and the thread must release the device within a tenth of
// the seek's work after it, with no buffer written after the seek began,
// where a stop left for the seek's end would take three quarters and write
// the buffer landed in. A busy machine may starve the test's thread past
// the seek's end, so an attempt may be tried again; a stop that is not
// honoured fails every time.
void NoteThreadWrite(int) {
  if (!pthread_equal(pthread_self(), hostThread)) lastThreadWriteCpuMs.store(testclock::OwnCpuMs());
}

TEST_F(Seam, AStopEndsALongSeekInTime) {
  const std::vector<uint8_t> image = xm::Write(xm::DensestModule());
  const double seekMs = testclock::PulledSeekToTheEndCpuMs(image);
  ASSERT_GT(seekMs, 5.0) << "a seek too short to stop within";
  for (const bool byRequest : {false, true}) {
    SCOPED_TRACE(byRequest ? "RequestStop" : "PlayModule(NULL, 0, 0)");
    std::string tries;
    bool honoured = false;
    for (int attempt = 0; attempt < 5 && !honoured; ++attempt) {
      writes = opens = closes = 0;
      lastThreadWriteCpuMs = threadCloseCpuMs = -1;
      onWrite = NoteThreadWrite;
      ASSERT_NE(PlayModule(image.data(), int32_t(image.size()), PLAY_FROM_MEMORY), 0);
      WaitForWrites(playerState.stats.ringCount + 2);
      const pthread_t thread = playerState.output.threadHandle;
      const double start = testclock::ThreadCpuMs(thread);
      SeekToMs(0xFFFFFFFF);  // taken at the thread's next turn, after at most the buffer it renders
      while (playerState.output.threadPlaying.load() != 0 && testclock::ThreadCpuMs(thread) - start < seekMs / 4) {
        usleep(200);
      }
      const double asked = testclock::ThreadCpuMs(thread);
      if (byRequest) {
        RequestStop();
        ASSERT_TRUE(live::WaitUntilIdle());
      } else {
        EXPECT_EQ(PlayModule(nullptr, 0, 0), 0);
      }
      ExpectIdle();
      const bool noWriteInSeek = lastThreadWriteCpuMs.load() < start + seekMs / 8;
      const double workAfterStop = threadCloseCpuMs.load() - asked;
      honoured = noWriteInSeek && threadCloseCpuMs.load() >= 0 && workAfterStop < seekMs / 10;
      tries += " [a write in the seek " + std::to_string(!noWriteInSeek) + ", " + std::to_string(workAfterStop) +
               " ms of work after the stop]";
      PlayModule(nullptr, 0, 0);
    }
    EXPECT_TRUE(honoured) << "the uninterrupted seek takes " << seekMs << " ms of work; tries:" << tries;
  }
}

// A request made before a start (or while idle) is forgotten by it; one made
// while PlayModule runs ends the song it starts, at the thread's first turn,
// after the pre-render: the start still succeeds.
TEST_F(Seam, RequestStopAroundAStart) {
  RequestStop();
  ASSERT_NE(PlayModule(LoopingSong().data(), int32_t(LoopingSong().size()), PLAY_FROM_MEMORY), 0);
  WaitForWrites(playerState.stats.ringCount + 10);
  EXPECT_EQ(playerState.output.threadPlaying.load(), 1);
  PlayModule(nullptr, 0, 0);

  writes = 0;
  onWrite = [](int index) {
    if (index == 1) RequestStop();  // inside the pre-render, on the host's thread
  };
  ASSERT_NE(PlayModule(LoopingSong().data(), int32_t(LoopingSong().size()), PLAY_FROM_MEMORY), 0);
  ASSERT_TRUE(live::WaitUntilIdle());
  EXPECT_EQ(writes.load(), playerState.stats.ringCount) << "the thread rendered after the request";
  ExpectIdle();
}

// The device's descriptor is closed by the player when playback ends by
// itself, and the host's next open may get its number. Whatever happens
// next, stops and starts included, the player never closes a descriptor it
// does not hold (the fake device's close counts every attempt).
TEST_F(Seam, ThePlayerNeverClosesADescriptorItDoesNotHold) {
  static const std::vector<uint8_t> shortSong = live::Song(2, 8);  // 45 buffers
  struct Case {
    const char* name;
    uint32_t flags;
    bool requestStop;  // ended by a stop request, else by the song's end
  } const cases[] = {
      {"song end", PLAY_FROM_MEMORY | PLAY_NO_LOOP, false},
      {"stop request", PLAY_FROM_MEMORY, true},
      {"stop request while paused", PLAY_FROM_MEMORY | PLAY_PAUSED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t device = PlayModule(shortSong.data(), int32_t(shortSong.size()), c.flags);
    ASSERT_NE(device, 0);
    if (c.requestStop) RequestStop();
    ASSERT_TRUE(live::WaitUntilIdle());
    const int hostFile = open("/dev/null", O_RDONLY);
    ASSERT_EQ(hostFile, device) << "the host's open got the device's old number";
    EXPECT_FALSE(PlayerHolds(hostFile));
    EXPECT_EQ(PlayModule(nullptr, 0, 0), 0);
    // A start that fails, and one that plays and is stopped.
    behaviour.formatLeft = AFMT_U8;
    EXPECT_EQ(PlayModule(shortSong.data(), int32_t(shortSong.size()), PLAY_FROM_MEMORY), 0);
    behaviour.formatLeft = AFMT_S16_LE;
    ASSERT_NE(PlayModule(LoopingSong().data(), int32_t(LoopingSong().size()), PLAY_FROM_MEMORY), 0);
    WaitForWrites(writes.load() + 3);
    EXPECT_EQ(PlayModule(nullptr, 0, 0), 0);
    EXPECT_EQ(fcntl(hostFile, F_GETFD), 0) << "the host's descriptor was closed";
    close(hostFile);
    std::lock_guard<std::mutex> hold(descriptorLock);
    EXPECT_TRUE(foreignCloses.empty());
    EXPECT_TRUE(playerDescriptors.empty()) << "the player still holds a descriptor";
  }
}

// The host's signals are not the playback thread's business, and a device
// that vanished fails its write instead of killing the process.
TEST_F(Seam, PlaybackThreadBlocksSignals) {
  const std::vector<int32_t> threadsBefore = live::ThreadIds();
  ASSERT_NE(PlayModule(LoopingSong().data(), int32_t(LoopingSong().size()), PLAY_FROM_MEMORY), 0);
  const int32_t threadId = live::NewThreadId(threadsBefore);
  ASSERT_NE(threadId, 0);
  std::ifstream status("/proc/self/task/" + std::to_string(threadId) + "/status");
  std::string line;
  unsigned long long blocked = 0;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
  }
  PlayModule(nullptr, 0, 0);
  for (int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGUSR1, SIGCHLD, SIGALRM}) {
    EXPECT_TRUE(blocked >> (signal - 1) & 1) << "signal " << signal;
  }
}

}  // namespace
