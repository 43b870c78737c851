#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "offline_player.h"
#include "player/builtin.h"
#include "player/control.h"
#include "player/player.h"
#include "player/records.h"
#include "song_steps.h"

// Before any start the player is idle: every query reads zero, the title is empty.
TEST(PlayerState, IdleBeforeFirstStart) {
  EXPECT_EQ(GetLevels(), 0u);
  EXPECT_EQ(GetPosition(), 0u);
  EXPECT_EQ(GetElapsedMs(), 0u);
  EXPECT_STREQ(GetModuleTitle(), "");
  EXPECT_EQ(playerState.song.emptySample.length, 0u);
  EXPECT_EQ(playerState.song.emptySample.loopMode, 0);
}

// What a release leaves is decided by the thread its caller names, never by
// the thread it happens to run on: the playback thread's release keeps the
// title's text and the song's memory for a host that may be reading them,
// the host's clears the one and unmaps the other.
TEST(PlayerState, TheNamedThreadDecidesWhatAReleaseKeeps) {
  xm::Module module = steps::Song(1, 4);
  module.title = "named release";
  const std::vector<uint8_t> song = xm::Write(module);
  struct Case {
    ReleasingThread named;
    bool fromAnotherThread;
    bool keeps;
  } const cases[] = {
      {ReleasingThread::PLAYBACK, false, true},
      {ReleasingThread::PLAYBACK, true, true},
      {ReleasingThread::HOST, false, false},
      {ReleasingThread::HOST, true, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(offline::Load(song.data(), song.size(), true));
    ASSERT_STRNE(playerState.song.titleText, "");
    const std::string title = playerState.song.titleText;
    if (c.fromAnotherThread) {
      std::thread([&] { ReleasePlayer(c.named); }).join();
    } else {
      ReleasePlayer(c.named);
    }
    EXPECT_EQ(playerState.poolHead != nullptr, c.keeps);
    EXPECT_EQ(GetPosition(), 0u);
    EXPECT_EQ(std::string(playerState.song.titleText), c.keeps ? title : "");
    offline::Unload();
    EXPECT_STREQ(playerState.song.titleText, "");
  }
}
