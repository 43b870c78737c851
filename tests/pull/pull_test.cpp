// Pull rendering: RenderFrames hands out, in calls of any size, the very
// bytes continuous rendering (what live playback writes to the device)
// gives; pause, volume and jumps act from the next buffer, and the queries
// describe the buffer of the last frame handed out.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "player/player.h"
#include "player/builtin.h"
#include "player/records.h"
#include "pull_support.h"

namespace {

using pull::FRAMES_PER_BUFFER;

void ExpectIdle() {
  EXPECT_EQ(playerState.poolHead, nullptr);
  EXPECT_EQ(playerState.pull.open, 0);
  EXPECT_EQ(GetPosition(), 0u);
  EXPECT_EQ(GetLevels(), 0u);
  EXPECT_EQ(GetElapsedMs(), 0u);
  EXPECT_EQ(GetSongDurationMs(), 0u);
  EXPECT_STREQ(GetModuleTitle(), "");
  int16_t frame[2];
  EXPECT_EQ(RenderFrames(frame, 1), 0u);
}

class Pull : public ::testing::Test {
 protected:
  void SetUp() override {
    PlayModule(nullptr, 0, 0);
    SetOutputVolume(OUTPUT_VOLUME_UNITY);
  }
  void TearDown() override {
    PlayModule(nullptr, 0, 0);
    SetOutputVolume(OUTPUT_VOLUME_UNITY);
  }
};

struct Chunking {
  const char* name;
  std::function<uint32_t()> next;
};

std::vector<Chunking> Chunkings() {
  auto random = std::make_shared<std::minstd_rand>(13);
  return {
      {"1 frame", [] { return 1u; }},
      {"441 frames", [] { return 441u; }},
      {"5000 frames", [] { return 5000u; }},
      {"1 to 3000 frames", [random] { return uint32_t((*random)() % 3000) + 1; }},
  };
}

// Whatever the call sizes, the frames are the buffers' own; a song without
// looping gives its whole buffers and nothing more, then 0 on every call.
TEST_F(Pull, ChunkedCallsGiveTheBuffersBytes) {
  struct Case {
    std::string song;
    std::vector<uint8_t> image;
    uint32_t flags;
    int buffers;
  };
  std::vector<Case> cases;
  for (const pull::Song& song : pull::Songs()) {
    if (song.name == "composed song") cases.push_back({song.name, song.image, 0, 300});
    if (song.name == "busy 16") cases.push_back({song.name, song.image, 0, 120});
  }
  cases.push_back({"workout to its end", xm::Write(pull::WorkoutModule()), PLAY_NO_LOOP, 1000});
  for (const Case& c : cases) {
    const pull::Reference reference = pull::RenderReference(c.image, c.flags, c.buffers);
    ASSERT_EQ(reference.ended, (c.flags & PLAY_NO_LOOP) != 0) << c.song;
    const uint64_t frames = reference.samples.size() / 2;
    for (const Chunking& chunking : Chunkings()) {
      SCOPED_TRACE(c.song + ", calls of " + chunking.name);
      ASSERT_TRUE(pull::Open(c.image, c.flags));
      const std::vector<int16_t> pulled = pull::Pull(frames + (reference.ended ? 7000 : 0), chunking.next);
      ASSERT_EQ(pulled.size(), reference.samples.size());
      EXPECT_TRUE(pulled == reference.samples);
      if (reference.ended) {
        int16_t frame[2];
        EXPECT_EQ(RenderFrames(frame, 1), 0u);
        ExpectIdle();
      }
      PlayModule(nullptr, 0, 0);
    }
  }
}

// The host's controls, made between calls, act from the next buffer the
// renderer begins; after each call GetPosition and GetLevels describe the
// buffer of the last frame handed out, and GetElapsedMs counts the song's
// frames handed out (none of a paused buffer).
TEST_F(Pull, ControlsActFromTheNextBufferAndQueriesFollowTheLastFrame) {
  struct Action {
    uint64_t pulled;  // frames handed out when it was made
    int kind;         // 0 pause, 1 resume, 2 volume, 3 jump
    uint32_t value;
  };
  struct Answer {
    uint64_t pulled;
    uint32_t position, levels, elapsedMs;
  };
  const std::vector<uint8_t> image = xm::Write(pull::LongSong(8, 6));
  for (const uint32_t flags : {0u, uint32_t(PLAY_PAUSED)}) {
    SCOPED_TRACE(flags ? "opened paused" : "opened playing");
    std::minstd_rand random(flags + 5);
    std::vector<Action> actions;
    std::vector<Answer> answers;
    ASSERT_TRUE(pull::Open(image, flags));
    bool paused = flags != 0;
    const std::vector<int16_t> pulled = pull::Pull(
        300 * FRAMES_PER_BUFFER, [&] { return uint32_t(random() % 2500) + 1; },
        [&](uint64_t done) {
          answers.push_back({done, GetPosition(), GetLevels(), GetElapsedMs()});
          const uint32_t roll = random() % 16;
          if (roll == 0) {
            actions.push_back({done, paused ? 1 : 0, 0});
            paused ? ResumePlayback() : PausePlayback();
            paused = !paused;
          } else if (roll == 1) {
            actions.push_back({done, 2, uint32_t(random() % 26)});
            SetOutputVolume(actions.back().value);
          } else if (roll == 2) {
            actions.push_back({done, 3, uint32_t(random() % 6)});
            JumpToOrder(actions.back().value);
          }
        });
    PlayModule(nullptr, 0, 0);
    SetOutputVolume(OUTPUT_VOLUME_UNITY);
    size_t next = 0;
    const pull::Reference reference = pull::RenderReference(image, flags, 300, [&](int buffer) {
      for (; next < actions.size() && (actions[next].pulled + FRAMES_PER_BUFFER - 1) / FRAMES_PER_BUFFER <= uint64_t(buffer); ++next) {
        const Action& action = actions[next];
        if (action.kind == 0) PausePlayback();
        if (action.kind == 1) ResumePlayback();
        if (action.kind == 2) SetOutputVolume(action.value);
        if (action.kind == 3) JumpToOrder(action.value);
      }
    });
    SetOutputVolume(OUTPUT_VOLUME_UNITY);
    EXPECT_GT(actions.size(), 20u);
    ASSERT_EQ(pulled.size(), reference.samples.size());
    EXPECT_TRUE(pulled == reference.samples);
    for (const Answer& answer : answers) {
      SCOPED_TRACE("after " + std::to_string(answer.pulled) + " frames");
      const uint64_t buffer = (answer.pulled - 1) / FRAMES_PER_BUFFER;
      const uint64_t songBefore = buffer == 0 ? 0 : reference.songFrameAfter[buffer - 1];
      const bool songBuffer = reference.songFrameAfter[buffer] != songBefore;
      const uint64_t songFrames = songBefore + (songBuffer ? answer.pulled - buffer * FRAMES_PER_BUFFER : 0);
      ASSERT_EQ(answer.position, reference.positions[buffer]);
      ASSERT_EQ(answer.levels, reference.levels[buffer]);
      ASSERT_EQ(answer.elapsedMs, uint32_t(songFrames / 48));
    }
  }
}

// Before the first frame the queries describe the song's start; a paused
// start gives silence and holds the song there.
TEST_F(Pull, QueriesBeforeTheFirstFrameAndAPausedStart) {
  const std::vector<uint8_t> image = xm::Write(pull::WorkoutModule());
  ASSERT_TRUE(pull::Open(image, PLAY_PAUSED));
  EXPECT_EQ(GetPosition(), 0u);
  EXPECT_EQ(GetLevels(), 0u);
  EXPECT_EQ(GetElapsedMs(), 0u);
  EXPECT_EQ(std::string(GetModuleTitle()), "workout             ");  // padded as the tracker pads it
  const std::vector<int16_t> silence = pull::Pull(3000, [] { return 700u; });
  EXPECT_EQ(silence, std::vector<int16_t>(6000, 0));
  EXPECT_EQ(GetPosition(), 0u);
  EXPECT_EQ(GetElapsedMs(), 0u);
}

// Every way out of pull mode leaves the player idle: the stop call, the end
// of a song without looping, a stop request (taken by the next call), and a
// live or pulled start of another song. A stop request made before the open
// is forgotten.
TEST_F(Pull, EveryReleaseLeavesThePlayerIdle) {
  const std::vector<uint8_t> image = xm::Write(pull::WorkoutModule());
  int16_t frames[2 * 100];
  ASSERT_TRUE(pull::Open(image));
  ASSERT_EQ(RenderFrames(frames, 100), 100u);
  EXPECT_EQ(PlayModule(nullptr, 0, 0), 0);
  ExpectIdle();

  RequestStop();
  ASSERT_TRUE(pull::Open(image));
  ASSERT_EQ(RenderFrames(frames, 100), 100u);
  RequestStop();
  EXPECT_EQ(RenderFrames(frames, 100), 0u);
  ExpectIdle();

  ASSERT_TRUE(pull::Open(image));
  ASSERT_EQ(RenderFrames(frames, 100), 100u);
  EXPECT_EQ(PlayModule(image.data(), int32_t(image.size()), 0), 0);  // a start that fails stops all the same
  ExpectIdle();

  // A song shorter than one buffer gives nothing.
  xm::Module tiny = pull::WorkoutModule();
  tiny.orders = {0};
  tiny.patterns[0].rows = 1;
  tiny.tempo = 1;
  const std::vector<uint8_t> tinyImage = xm::Write(tiny);
  ASSERT_TRUE(pull::Open(tinyImage, PLAY_NO_LOOP));
  EXPECT_EQ(GetSongDurationMs(), 16u);  // one tick at 150 BPM: 800 frames
  EXPECT_EQ(RenderFrames(frames, 100), 0u);
  ExpectIdle();

  EXPECT_EQ(RenderFrames(nullptr, 100), 0u);
  ASSERT_TRUE(pull::Open(image));
  EXPECT_EQ(RenderFrames(nullptr, 100), 0u);
  EXPECT_EQ(RenderFrames(frames, 0), 0u);
  EXPECT_EQ(RenderFrames(frames, 100), 100u);
}

}  // namespace
