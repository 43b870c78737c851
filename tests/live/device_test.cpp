// Playback through the stand-in device: the test binary runs inside fake_dsp,
// whose /dev/dsp is a FIFO drained at once and recorded. Every byte the player
// writes is compared with what the player renders offline for the same song.
// The same tests run through ALSA too: its file plugin writes the stream into
// the FIFO (MODPLAYER_DEVICE=alsa:file:FILE=/dev/dsp,FORMAT=raw), over a
// null PCM that takes every write at once.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "live_support.h"
#include "mod_fixtures.h"
#include "multichannel_mods.h"
#include "player/builtin.h"
#include "player/control.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sound/output.h"

namespace {

// Answers the free-space query with 8192 bytes, so that the pre-render is two
// buffers long; everything else goes to the device.
int TwoFragmentIoctl(int fd, unsigned long request, void* argument) {
  if (request == SNDCTL_DSP_GETOSPACE) {
    static_cast<audio_buf_info*>(argument)->bytes = 8192;
    return 0;
  }
  return systemDeviceCalls.Ioctl(fd, request, argument);
}

// The calls the built-in instance uses in these tests.
DeviceCalls testCalls = systemDeviceCalls;

// The tests play through ALSA's file plugin rather than the OSS device.
bool ThroughAlsa() {
  const char* device = std::getenv("MODPLAYER_DEVICE");
  return device && std::strncmp(device, "alsa:", 5) == 0;
}

class Device : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!live::Recording::Available()) GTEST_SKIP() << "needs the stand-in device: run under fake_dsp --record";
    if (ThroughAlsa() && !dlopen("libasound.so.2", RTLD_NOW)) GTEST_SKIP() << "no ALSA library for this word size";
    PlayModule(nullptr, 0, 0);
    testCalls = systemDeviceCalls;
    playerState.output.calls = &testCalls;
    SetOutputVolume(OUTPUT_VOLUME_UNITY);
    recording_.emplace();
  }
  void TearDown() override {
    PlayModule(nullptr, 0, 0);
    playerState.output.calls = nullptr;
  }
  int32_t Play(const std::vector<uint8_t>& song, uint32_t flags) {
    return PlayModule(song.data(), int32_t(song.size()), PLAY_FROM_MEMORY | flags);
  }
  std::vector<uint8_t> Take() { return recording_->Take(); }
  std::optional<live::Recording> recording_;
};

// Waits until the player has rendered `milliseconds` of song.
void WaitForSongMs(uint32_t milliseconds) {
  for (int waited = 0; waited < 5000 && GetElapsedMs() < milliseconds; ++waited) usleep(1000);
}

bool IsPrefix(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole, size_t offset = 0) {
  return offset + part.size() <= whole.size() &&
         std::equal(part.begin(), part.end(), whole.begin() + std::ptrdiff_t(offset));
}

// A song without looping, played to its end through the device, arrives
// exactly as rendered offline, across the boundary between the pre-render and
// the thread whether the device holds 16 buffers (a FIFO answers no free-space
// query) or 2, or is ALSA's, asked for 4. It then leaves the player idle by
// itself.
TEST_F(Device, PlayedBytesEqualTheOfflineRender) {
  const std::vector<uint8_t> song = live::Song(2, 8);  // 45 buffers
  const live::Render reference = live::RenderOffline(song, false, 1000);
  ASSERT_EQ(reference.bytes.size(), 45u * BUFFER_BYTES);
  for (bool twoFragments : {false, true}) {
    SCOPED_TRACE(twoFragments ? "2 fragments" : "16 fragments");
    if (twoFragments && ThroughAlsa()) continue;  // fragments are OSS's
    if (twoFragments) testCalls.Ioctl = TwoFragmentIoctl;
    ASSERT_NE(Play(song, PLAY_NO_LOOP), 0);
    EXPECT_EQ(playerState.stats.ringCount, ThroughAlsa() ? 4 : twoFragments ? 2 : 16);
    ASSERT_TRUE(live::WaitUntilIdle());
    EXPECT_EQ(playerState.output.backend, nullptr);
    EXPECT_EQ(IsPlaying(), 0);
    EXPECT_EQ(GetPatternRows(0), 0u);
    EXPECT_EQ(GetElapsedMs(), 0u);
    EXPECT_EQ(GetLevels(), 0u);
    EXPECT_EQ(GetPosition(), 0u);
    EXPECT_STREQ(GetModuleTitle(), "");
    PlayModule(nullptr, 0, 0);  // releases the memory the ended song kept
    EXPECT_EQ(playerState.poolHead, nullptr);
    EXPECT_TRUE(Take() == reference.bytes);
  }
}

// MODs through the device as offline: one by ProTracker's rules, which its
// F00 ends, and one by FastTracker 2's (FLT8, 8 channels), ended where its
// break would play it again; both short, so that a busy machine drains them
// in time.
TEST_F(Device, ModsPlayAsRenderedOffline) {
  for (const std::vector<uint8_t>& song : {mod::Write(modfix::FindFixture("mod-speed-zero")->build()),
                                           mod::Write(modfix::FindMultichannelFixture("mod-flt8-halves")->build())}) {
    SetSongEndDetection(true);
    const live::Render reference = live::RenderOffline(song, false, 1000);
    SetSongEndDetection(false);
    ASSERT_GT(reference.bytes.size(), 10u * BUFFER_BYTES);
    ASSERT_NE(Play(song, PLAY_NO_LOOP | PLAY_END_AT_REPEAT), 0);
    ASSERT_TRUE(live::WaitUntilIdle());
    PlayModule(nullptr, 0, 0);
    EXPECT_TRUE(Take() == reference.bytes);
  }
}

// A looping song stopped while it plays has written whole buffers, the first
// of them exactly the song's beginning.
TEST_F(Device, StoppedSongWroteTheRenderSoFar) {
  const std::vector<uint8_t> song = live::Song(4, 16);
  ASSERT_NE(Play(song, 0), 0);
  WaitForSongMs(800);
  PlayModule(nullptr, 0, 0);
  const std::vector<uint8_t> played = Take();
  EXPECT_EQ(played.size() % BUFFER_BYTES, 0u);
  EXPECT_GE(played.size(), 36u * BUFFER_BYTES);  // 800 ms of song are 37.5 buffers
  EXPECT_TRUE(IsPrefix(played, live::RenderOffline(song, true, int(played.size() / BUFFER_BYTES)).bytes));
}

// Waits (up to about five seconds) until the playback thread has handed the
// device `count` more buffers: steps of the queries' ring index, one per
// buffer, each counted once however far it moved (a step missed between two
// looks only makes the wait longer).
void WaitForThreadBuffers(int count) {
  int32_t last = playerState.stats.ringReadIndex.load();
  for (int waited = 0; waited < 25000 && count > 0; ++waited) {
    usleep(200);
    const int32_t now = playerState.stats.ringReadIndex.load();
    count -= now != last;
    last = now;
  }
}

// A paused start writes silent buffers and holds the song at its beginning;
// after ResumePlayback the song plays from its first buffer.
TEST_F(Device, PausedStartIsSilentUntilResumed) {
  const std::vector<uint8_t> song = live::Song(4, 16);
  ASSERT_NE(Play(song, PLAY_PAUSED), 0);
  const size_t deviceBuffers = size_t(playerState.stats.ringCount);
  WaitForThreadBuffers(12);  // a busy machine may give the thread few turns in any fixed time
  EXPECT_EQ(GetElapsedMs(), 0u);
  EXPECT_EQ(GetPosition(), 0u);
  ResumePlayback();
  WaitForSongMs(400);
  PlayModule(nullptr, 0, 0);
  const std::vector<uint8_t> played = Take();
  const size_t firstSound = size_t(std::find_if(played.begin(), played.end(), [](uint8_t b) { return b; }) - played.begin());
  const size_t silentBuffers = firstSound / BUFFER_BYTES;
  EXPECT_GE(silentBuffers, deviceBuffers + 10u);  // the pre-render and the thread's turns while paused
  const std::vector<uint8_t> music(played.begin() + std::ptrdiff_t(silentBuffers * BUFFER_BYTES), played.end());
  EXPECT_GE(music.size(), 16u * BUFFER_BYTES);
  EXPECT_TRUE(IsPrefix(music, live::RenderOffline(song, true, int(music.size() / BUFFER_BYTES)).bytes));
}

// A volume step takes effect from the sample converted after it: the stream
// follows the unity render up to some point and the quieter render after it.
TEST_F(Device, VolumeStepChangesTheFollowingOutput) {
  const std::vector<uint8_t> song = live::Song(4, 16);
  ASSERT_NE(Play(song, 0), 0);
  WaitForSongMs(500);
  SetOutputVolume(13);
  WaitForSongMs(900);
  PlayModule(nullptr, 0, 0);
  const std::vector<uint8_t> played = Take();
  const int buffers = int(played.size() / BUFFER_BYTES);
  const live::Render loud = live::RenderOffline(song, true, buffers);
  const live::Render quiet = live::RenderOffline(song, true, buffers, 2068);
  size_t k = 0;
  while (k < played.size() && played[k] == loud.bytes[k]) ++k;
  k -= k % 2;
  EXPECT_GE(k, 23u * BUFFER_BYTES) << "500 ms of song played at unity";
  ASSERT_LT(k, played.size()) << "the step changed nothing";
  EXPECT_TRUE(std::equal(played.begin() + std::ptrdiff_t(k), played.end(), quiet.bytes.begin() + std::ptrdiff_t(k)));
}

// A second start stops the first song, waiting for its thread, and plays the
// second from its beginning on the same device.
TEST_F(Device, SecondStartStopsTheFirst) {
  const std::vector<uint8_t> first = live::Song(4, 16);
  const std::vector<uint8_t> second = live::Song(2, 8);
  const std::vector<int32_t> threadsBefore = live::ThreadIds();
  ASSERT_NE(Play(first, 0), 0);
  const int32_t firstThread = live::NewThreadId(threadsBefore);
  ASSERT_NE(firstThread, 0);
  WaitForSongMs(300);
  ASSERT_NE(Play(second, PLAY_NO_LOOP), 0);
  EXPECT_FALSE(live::ThreadExists(firstThread));
  ASSERT_TRUE(live::WaitUntilIdle());
  PlayModule(nullptr, 0, 0);
  const std::vector<uint8_t> played = Take();
  const std::vector<uint8_t> secondBytes = live::RenderOffline(second, false, 1000).bytes;
  ASSERT_GT(played.size(), secondBytes.size());
  const size_t firstPart = played.size() - secondBytes.size();
  EXPECT_EQ(firstPart % BUFFER_BYTES, 0u);
  EXPECT_TRUE(std::equal(secondBytes.begin(), secondBytes.end(), played.begin() + std::ptrdiff_t(firstPart)));
  const std::vector<uint8_t> firstPlayed(played.begin(), played.begin() + std::ptrdiff_t(firstPart));
  EXPECT_TRUE(IsPrefix(firstPlayed, live::RenderOffline(first, true, int(firstPart / BUFFER_BYTES)).bytes));
}

// Waits (up to five seconds) for the playback thread to take a seek.
bool WaitForSeekTaken() {
  for (int waited = 0; waited < 5000; ++waited) {
    if (playerState.requests.pendingSeek.load() == NO_PENDING_SEEK) return true;
    usleep(1000);
  }
  return false;
}

// Seeks while the song plays, forward and back: the device gets whole buffers
// of the song up to the turn that takes a seek, then the song from the
// seek's target on, to the frame, up to the next buffer start of the song,
// and whole buffers again after that.
TEST_F(Device, SeeksGoOnFromTheirTargetsToTheFrame) {
  const std::vector<uint8_t> song = live::Song(8, 16);  // 7.68 s
  const live::Render reference = live::RenderOffline(song, true, 400);
  const uint32_t targets[] = {5000, 1234};  // mid-buffer: 240000 and 59232 frames
  ASSERT_NE(Play(song, 0), 0);
  WaitForSongMs(300);
  // The seek's buffer starts up to one buffer (22 ms) before its target.
  constexpr uint32_t BUFFER_MS = 22;
  for (const uint32_t ms : targets) {
    // GetElapsedMs goes from the song's time before the seek straight to the
    // seek's buffer, never through the song times passed on the way.
    const uint32_t before = GetElapsedMs();
    SeekToMs(ms);
    uint32_t elapsed = before;
    auto atTarget = [&] { return elapsed + BUFFER_MS >= ms && elapsed < ms + 3000; };
    for (int waited = 0; waited < 5000 && !atTarget(); ++waited) {
      ASSERT_GE(elapsed, before);
      usleep(200);
      elapsed = GetElapsedMs();
    }
    ASSERT_TRUE(atTarget()) << elapsed;
    EXPECT_TRUE(WaitForSeekTaken());
    WaitForSongMs(ms + 300);
  }
  PlayModule(nullptr, 0, 0);
  const std::vector<uint8_t> played = Take();

  // Each stretch from its first frame as far as it matches the reference,
  // cut back to where the song's next buffer would begin; the last one runs
  // to the end of the recording.
  size_t at = 0;
  uint64_t from = 0;
  for (size_t stretch = 0; stretch <= std::size(targets); ++stretch) {
    SCOPED_TRACE("stretch " + std::to_string(stretch));
    const size_t begin = size_t(from) * 4;
    size_t matched = 0;
    while (at + matched < played.size() && begin + matched < reference.bytes.size() &&
           played[at + matched] == reference.bytes[begin + matched]) {
      ++matched;
    }
    if (stretch == std::size(targets)) {
      EXPECT_EQ(at + matched, played.size()) << "the recording goes on from the last target";
      break;
    }
    const size_t toBufferStart = (size_t(from) * 4 + matched) / BUFFER_BYTES * BUFFER_BYTES - begin;
    ASSERT_GT(toBufferStart, 0u);
    at += toBufferStart;
    from = uint64_t(targets[stretch]) * 48;
  }
}

}  // namespace
