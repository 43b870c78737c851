// The song carried inside the demo: the module image and its exact size.
#pragma once

#include <cstdint>

extern const uint8_t embeddedSong[];
extern const int32_t embeddedSongSize;
