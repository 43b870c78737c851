// Small MODs of the PC trackers (6CHN, 8CHN, FLT8, CD81, xxCH...), which
// play by FastTracker 2's rules with the PAL clock and each channel on one
// side only, left, right, right, left: one sounding channel at a time, on the
// looped sine of modfix::Song's samples. The comparison with another
// player's playback of such files (tests/ft2) renders them whole.
#pragma once

#include <span>
#include <string_view>

#include "mod_fixtures.h"

namespace modfix {

// `shows` says what such a file plays as.
std::span<const Fixture> MultichannelFixtures();
const Fixture* FindMultichannelFixture(std::string_view name);

}  // namespace modfix
