#include <gtest/gtest.h>

#include <cstring>

#include "player/player.h"
#include "player/records.h"

// Before any start the player is idle: every query reads zero, the title is empty.
TEST(PlayerState, IdleBeforeFirstStart) {
  EXPECT_EQ(GetLevels(), 0u);
  EXPECT_EQ(GetPosition(), 0u);
  EXPECT_EQ(GetElapsedMs(), 0u);
  EXPECT_STREQ(GetModuleTitle(), "");
  EXPECT_EQ(playerState.emptySample.length, 0u);
  EXPECT_EQ(playerState.emptySample.loopMode, 0);
}
