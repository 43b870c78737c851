// SeekToMs in pull mode: after a seek the frames are, to the frame, those of
// continuous rendering from the song's start at that time, forward and
// backward, within the buffer held and far from it, for songs that work the
// mixer's loops, ends and ramps; beyond the end as at the end.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "player/player.h"
#include "player/builtin.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "busy_modules.h"
#include "pull_support.h"
#include "thread_clock.h"

namespace {

using pull::FRAMES_PER_BUFFER;
constexpr uint32_t FRAMES_PER_MS = 48;

class Seek : public ::testing::Test {
 protected:
  void SetUp() override { PlayModule(nullptr, 0, 0); }
  void TearDown() override {
    PlayModule(nullptr, 0, 0);
    SetSongEndDetection(false);
  }
};

int BuffersFor(uint32_t ms) { return int(uint64_t(ms) * FRAMES_PER_MS / FRAMES_PER_BUFFER) + 2; }

uint32_t DurationOf(const std::vector<uint8_t>& image, uint32_t flags = 0) {
  EXPECT_TRUE(pull::Open(image, flags));
  const uint32_t ms = GetSongDurationMs();
  PlayModule(nullptr, 0, 0);
  return ms;
}

// Targets that go forward and back, stay inside the buffer just landed in
// (a few ms either way), hit buffer starts (64 ms is 3 buffers) and the very
// end of the song.
std::vector<uint32_t> TargetsFor(uint32_t duration) {
  const uint32_t d = std::max(duration, 1u);
  return {d / 3, d / 3 + 5, d / 3 + 2, 0, 64, 21, d - std::min(d, 30u), d / 2, 1, d / 5 + 7, d / 5 + 64 * 3,
          d - 1, d / 7, d};
}

// The frames after seeking to `ms` against the reference from there: `count`
// frames in calls of random sizes.
void ExpectLanding(const pull::Reference& reference, uint32_t ms, uint32_t count, std::minstd_rand& random) {
  const std::vector<int16_t> expected = pull::FramesOf(reference, uint64_t(ms) * FRAMES_PER_MS, count);
  SeekToMs(ms);
  if (random() % 3 == 0) {  // the seek done by an empty call: the queries follow at once
    EXPECT_EQ(RenderFrames(nullptr, 0), 0u);
    EXPECT_EQ(GetElapsedMs(), ms);
    EXPECT_EQ(GetPosition(), reference.positions[uint64_t(ms) * FRAMES_PER_MS / FRAMES_PER_BUFFER]);
  }
  const std::vector<int16_t> pulled = pull::Pull(count, [&] { return uint32_t(random() % 1500) + 1; });
  ASSERT_EQ(pulled.size(), expected.size());
  const auto mismatch = std::mismatch(pulled.begin(), pulled.end(), expected.begin());
  ASSERT_TRUE(mismatch.first == pulled.end())
      << "frame " << (mismatch.first - pulled.begin()) / 2 << " after the target differs";
  EXPECT_EQ(GetElapsedMs(), uint32_t((uint64_t(ms) * FRAMES_PER_MS + count) / FRAMES_PER_MS));
}

// Every song of the tests, at targets all over it in an order that jumps
// both ways: the frames of continuous rendering from the start.
TEST_F(Seek, LandsOnContinuousPlaybackForwardAndBackward) {
  std::minstd_rand random(21);
  for (const pull::Song& song : pull::Songs()) {
    SCOPED_TRACE(song.name);
    const uint32_t duration = DurationOf(song.image);
    const pull::Reference reference = pull::RenderReference(song.image, 0, BuffersFor(duration + 200));
    ASSERT_TRUE(pull::Open(song.image));
    for (const uint32_t ms : TargetsFor(duration)) {
      SCOPED_TRACE("to " + std::to_string(ms) + " ms");
      ExpectLanding(reference, ms, 3000, random);
    }
  }
}

// A long song: seeks minutes apart, and every buffer start and frame of one
// stretch of a second (within a buffer, the landing needs no run).
TEST_F(Seek, MinutesApartAndEveryFewFramesOfASecond) {
  std::minstd_rand random(3);
  const std::vector<uint8_t> image = xm::Write(pull::LongSong(8, 40));  // about 5 minutes
  const pull::Reference reference = pull::RenderReference(image, 0, BuffersFor(5 * 60 * 1000));
  ASSERT_TRUE(pull::Open(image));
  for (const uint32_t ms : {290000u, 10000u, 200000u, 199000u, 5u, 150000u}) {
    SCOPED_TRACE("to " + std::to_string(ms) + " ms");
    ExpectLanding(reference, ms, 5000, random);
  }
  for (uint32_t ms = 100000; ms < 101000; ms += 1 + random() % 9) {
    SCOPED_TRACE("to " + std::to_string(ms) + " ms");
    ExpectLanding(reference, ms, 100, random);
  }
}

// Beyond the duration: a song without looping that reaches its end ends (0
// frames, the player idle), as it does within the part of its last buffer
// that continuous playback drops; a song that plays on past its duration
// (looping, or jumping back to rows played) goes to its duration.
TEST_F(Seek, BeyondTheDuration) {
  std::minstd_rand random(8);
  const std::vector<uint8_t> workout = xm::Write(pull::WorkoutModule());
  xm::Module jumpingBack = pull::WorkoutModule();
  xm::At(jumpingBack.patterns[3], jumpingBack.channels, 15, 3) = {0, 0, 0, 0xB, 0x01};
  const std::vector<uint8_t> jumping = xm::Write(jumpingBack);
  const uint32_t duration = DurationOf(workout);
  ASSERT_EQ(DurationOf(jumping), duration);  // the jump back to order 1 is where it starts to repeat

  const pull::Reference ending = pull::RenderReference(workout, PLAY_NO_LOOP, 1000);
  ASSERT_TRUE(ending.ended);
  const uint32_t lastWholeMs = uint32_t(ending.samples.size() / 2 / FRAMES_PER_MS);
  for (const uint32_t ms : {duration + 1, lastWholeMs - 3, lastWholeMs, lastWholeMs + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE("no loop, to " + std::to_string(ms) + " ms");
    ASSERT_TRUE(pull::Open(workout, PLAY_NO_LOOP));
    SeekToMs(ms);
    const std::vector<int16_t> pulled = pull::Pull(100000, [] { return 999u; });
    EXPECT_TRUE(pulled == pull::FramesOf(ending, uint64_t(ms) * FRAMES_PER_MS, 100000));
    EXPECT_EQ(playerState.pull.open, 0);
    EXPECT_STREQ(GetModuleTitle(), "");
  }

  struct Case {
    const char* name;
    const std::vector<uint8_t>& image;
    uint32_t flags;
  } const cases[] = {{"looping", workout, 0}, {"jumping back without looping", jumping, PLAY_NO_LOOP}};
  for (const Case& c : cases) {
    const pull::Reference reference = pull::RenderReference(c.image, c.flags, BuffersFor(duration + 500));
    ASSERT_TRUE(pull::Open(c.image, c.flags));
    for (const uint32_t ms : {duration + 1, duration + 100000, 0xFFFFFFFFu}) {
      SCOPED_TRACE(std::string(c.name) + ", to " + std::to_string(ms) + " ms");
      const std::vector<int16_t> expected = pull::FramesOf(reference, uint64_t(duration) * FRAMES_PER_MS, 4000);
      SeekToMs(ms);
      EXPECT_TRUE(pull::Pull(4000, [&] { return uint32_t(random() % 900) + 1; }) == expected);
    }
  }
}

// Started once through (PLAY_NO_LOOP with PLAY_END_AT_REPEAT, as tools that
// play a song once start it), a song that jumps back to its start ends where
// it would repeat, whether reached by seeking forward, or after seeking back
// and playing it all again; without PLAY_END_AT_REPEAT it plays on.
TEST_F(Seek, SongEndDetectionHoldsAcrossSeeks) {
  std::minstd_rand random(2);
  xm::Module module = pull::WorkoutModule();
  xm::At(module.patterns[3], module.channels, 15, 1) = {0, 0, 0, 0xB, 0};  // back to order 0
  const std::vector<uint8_t> image = xm::Write(module);
  constexpr uint32_t ONCE_THROUGH = PLAY_NO_LOOP | PLAY_END_AT_REPEAT;
  SetSongEndDetection(true);
  const pull::Reference once = pull::RenderReference(image, PLAY_NO_LOOP, 1000);
  ASSERT_TRUE(once.ended);
  const uint64_t frames = once.samples.size() / 2;
  const uint32_t nearEnd = uint32_t(frames / FRAMES_PER_MS) - 300;
  ASSERT_TRUE(pull::Open(image, ONCE_THROUGH));
  SeekToMs(nearEnd);
  EXPECT_TRUE(pull::Pull(frames, [] { return 700u; }) == pull::FramesOf(once, uint64_t(nearEnd) * 48, frames));
  EXPECT_EQ(playerState.pull.open, 0);

  ASSERT_TRUE(pull::Open(image, PLAY_NO_LOOP));
  SeekToMs(nearEnd);
  EXPECT_EQ(pull::Pull(frames, [] { return 700u; }).size(), 2 * frames) << "no end without PLAY_END_AT_REPEAT";
  EXPECT_EQ(playerState.pull.open, 1);

  ASSERT_TRUE(pull::Open(image, ONCE_THROUGH));
  SeekToMs(nearEnd);
  ASSERT_EQ(pull::Pull(500, [] { return 500u; }).size(), 1000u);
  SeekToMs(2000);
  ASSERT_EQ(pull::Pull(500, [] { return 500u; }).size(), 1000u);
  SeekToMs(0);
  EXPECT_TRUE(pull::Pull(frames + 5000, [&] { return uint32_t(random() % 3000) + 1; }) == once.samples);
  EXPECT_EQ(playerState.pull.open, 0);
}

// The longest song counted (here 2^23 channel ticks of nested loops): its
// duration, the furthest a seek goes and the end of a song played once
// through agree; started without PLAY_END_AT_REPEAT it plays on past it.
TEST_F(Seek, TheLongestSongCountedEndsAtItsDuration) {
  const std::vector<uint8_t> image = xm::Write(pull::LoopsInEveryOrder(64));
  const uint64_t songFrames = uint64_t(1 << 17) * 470;
  const uint32_t duration = DurationOf(image, PLAY_NO_LOOP | PLAY_END_AT_REPEAT);
  ASSERT_EQ(duration, uint32_t(songFrames / FRAMES_PER_MS));
  ASSERT_TRUE(pull::Open(image, PLAY_NO_LOOP | PLAY_END_AT_REPEAT));
  const uint32_t nearEnd = duration - 100;
  SeekToMs(nearEnd);
  const std::vector<int16_t> last = pull::Pull(20000, [] { return 1000u; });
  EXPECT_EQ(uint64_t(nearEnd) * FRAMES_PER_MS + last.size() / 2, songFrames / FRAMES_PER_BUFFER * FRAMES_PER_BUFFER)
      << "the song ends with the last whole buffer before its duration";
  EXPECT_EQ(playerState.pull.open, 0);
  ASSERT_TRUE(pull::Open(image, PLAY_NO_LOOP));
  SeekToMs(duration + 60000);
  EXPECT_EQ(RenderFrames(nullptr, 0), 0u);
  EXPECT_EQ(GetElapsedMs(), duration);
  EXPECT_EQ(pull::Pull(20000, [] { return 1000u; }).size(), 40000u);
}

// A stop asked while RenderFrames runs a long seek (the densest song in
// range, to its limit) is taken within the run forward: RenderFrames
// returns 0 a few microseconds of its work after it, and the player is
// idle. Asked from another thread and from a signal handler on the
// rendering thread. The bounds are in the renderer's CPU time, against the
// uninterrupted seek's own: the stop comes a quarter into the seek, and the
// work after it must be under a tenth of the seek, where a stop left for
// the seek's end would take three quarters. A busy machine may starve the
// stopping thread past the seek's end, so an attempt may be tried again;
// one that is not honoured fails every time.
void RequestStopFromHandler(int) { RequestStop(); }

struct StopAttempt {
  bool duringSeek = false;   // the request came while RenderFrames ran
  uint32_t frames = 0;       // what RenderFrames returned
  double workAfterStop = 0;  // renderer's CPU ms from just before the request to its return
  bool idle = false;
};

StopAttempt StopInASeek(const std::vector<uint8_t>& image, bool fromSignal, double stopAfterCpuMs) {
  StopAttempt attempt;
  EXPECT_TRUE(pull::Open(image));
  SeekToMs(0xFFFFFFFF);
  const pthread_t renderer = pthread_self();
  std::atomic<bool> rendering{true};
  double asked = 0;
  const double start = testclock::OwnCpuMs();
  std::thread stopper([&] {
    while (rendering.load() && testclock::ThreadCpuMs(renderer) - start < stopAfterCpuMs) usleep(200);
    asked = testclock::ThreadCpuMs(renderer);
    if (fromSignal) {
      pthread_kill(renderer, SIGUSR2);
    } else {
      RequestStop();
    }
    attempt.duringSeek = rendering.load();
  });
  int16_t frames[2 * 100];
  attempt.frames = RenderFrames(frames, 100);
  const double returned = testclock::OwnCpuMs();
  rendering = false;
  stopper.join();
  attempt.workAfterStop = returned - asked;
  attempt.idle = playerState.pull.open == 0 && GetSongDurationMs() == 0;
  return attempt;
}

TEST_F(Seek, AStopEndsALongSeekInTime) {
  struct sigaction action = {}, previous = {};
  action.sa_handler = RequestStopFromHandler;
  sigaction(SIGUSR2, &action, &previous);
  const std::vector<uint8_t> image = xm::Write(xm::DensestModule());
  const double seekMs = testclock::PulledSeekToTheEndCpuMs(image);
  ASSERT_GT(seekMs, 5.0) << "a seek too short to stop within";
  for (const bool fromSignal : {false, true}) {
    SCOPED_TRACE(fromSignal ? "signal handler" : "another thread");
    std::string tries;
    bool honoured = false;
    for (int attempt = 0; attempt < 5 && !honoured; ++attempt) {
      const StopAttempt a = StopInASeek(image, fromSignal, seekMs / 4);
      honoured = a.duringSeek && a.frames == 0 && a.idle && a.workAfterStop < seekMs / 10;
      tries += " [during the seek " + std::to_string(a.duringSeek) + ", " + std::to_string(a.frames) +
               " frames, idle " + std::to_string(a.idle) + ", " + std::to_string(a.workAfterStop) +
               " ms of work after the stop]";
    }
    EXPECT_TRUE(honoured) << "the uninterrupted seek takes " << seekMs << " ms of work; tries:" << tries;
  }
  sigaction(SIGUSR2, &previous, nullptr);
}

// Seeks and jumps: song time is the song's own course, so a seek after a
// jump has been taken starts from the beginning again; a jump asked before
// a seek is forgotten, and one asked after it is taken after the seek's
// buffer. A seek while paused: the rest of the seek's buffer sounds, then
// silence, and the song goes on from there when resumed.
TEST_F(Seek, WithJumpsAndPauses) {
  const std::vector<uint8_t> image = xm::Write(pull::LongSong(4, 8));
  const pull::Reference reference = pull::RenderReference(image, 0, BuffersFor(30000));
  const uint32_t orderMs = 64 * 6 * 20;  // one order: 7680 ms
  ASSERT_TRUE(pull::Open(image));
  JumpToOrder(3);
  ASSERT_EQ(pull::Pull(5000, [] { return 5000u; }).size(), 10000u);
  ASSERT_EQ(GetPosition() >> 16, 3u);
  SeekToMs(orderMs + 1000);  // ahead of the song time, but off its course
  EXPECT_TRUE(pull::Pull(4000, [] { return 333u; }) == pull::FramesOf(reference, (orderMs + 1000) * 48, 4000));

  JumpToOrder(5);
  SeekToMs(2 * orderMs + 10);
  EXPECT_TRUE(pull::Pull(60000, [] { return 3000u; }) == pull::FramesOf(reference, (2 * orderMs + 10) * 48, 60000));

  // Orders start on buffer starts (360 buffers an order); row 1 of order 3,
  // 120 ms in, lies 640 frames into its buffer, the seek's buffer here.
  const uint32_t target = 3 * orderMs + 120 - 10;
  SeekToMs(target);
  JumpToOrder(6);
  const uint32_t rest = FRAMES_PER_BUFFER - target * 48 % FRAMES_PER_BUFFER;
  EXPECT_TRUE(pull::Pull(rest, [] { return 100u; }) == pull::FramesOf(reference, uint64_t(target) * 48, rest));
  EXPECT_EQ(GetPosition(), 3u << 16 | 1);
  pull::Pull(6 * 960, [] { return 1000u; });  // the next row tick takes the jump
  EXPECT_EQ(GetPosition() >> 16, 6u);

  PausePlayback();
  const uint32_t pausedTarget = orderMs / 2 + 3;
  SeekToMs(pausedTarget);
  const uint64_t first = uint64_t(pausedTarget) * 48;
  const uint32_t sounding = FRAMES_PER_BUFFER - uint32_t(first % FRAMES_PER_BUFFER);
  std::vector<int16_t> expected = pull::FramesOf(reference, first, sounding);
  expected.resize(2 * 5000, 0);
  EXPECT_TRUE(pull::Pull(5000, [] { return 1234u; }) == expected);
  EXPECT_EQ(GetElapsedMs(), uint32_t((first + sounding) / 48));
  ResumePlayback();  // from the next buffer: the silent one begun plays out first
  const uint32_t silentRest = (FRAMES_PER_BUFFER - (5000 - sounding) % FRAMES_PER_BUFFER) % FRAMES_PER_BUFFER;
  expected.assign(2 * silentRest, 0);
  const std::vector<int16_t> resumed = pull::FramesOf(reference, first + sounding, 5000 - silentRest);
  expected.insert(expected.end(), resumed.begin(), resumed.end());
  EXPECT_TRUE(pull::Pull(5000, [] { return 777u; }) == expected);
}

}  // namespace
