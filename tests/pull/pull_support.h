// Shared pieces of the pull, seek and duration tests: songs that work the
// mixer and the sequencer, the continuous rendering every pulled frame is
// compared with, and pulling in calls of chosen sizes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xm_writer.h"

namespace pull {

constexpr uint32_t FRAMES_PER_BUFFER = 1024;

// Four channels over four patterns of 16 rows at speed 3 that keep the
// mixer at its boundaries: a ping-pong loop of 7 values played from low to
// far above one loop length per frame (portamento up), a forward loop of a
// single value and one of three, a one-shot sample that ends inside spans,
// sample offsets beyond the end, volume slides, tremolo and retriggers that
// keep ramps running across ticks and buffers, and key-offs that fade out.
xm::Module WorkoutModule();

// The busy module of `channels` channels over `orders` orders (its four
// patterns in turn, each order new to the song): about 7.7 s an order.
xm::Module LongSong(uint16_t channels, int orders);

// Two nested pattern loops of 17 and 16 rows in each of 256 orders, a row a
// tick at 255 BPM (470 frames): 3855 new rows an order, 986,880 in all,
// over `channels` channels (the others empty).
xm::Module LoopsInEveryOrder(uint16_t channels);

// A song by name with its image, for tables of cases.
struct Song {
  std::string name;
  std::vector<uint8_t> image;
};
// The composed song (when the tree has it), the workout module, a busy module
// of 16 channels, every FastTracker 2 behaviour module and every ProTracker
// behaviour MOD.
const std::vector<Song>& Songs();

// What continuous rendering gives, buffer after buffer, as live playback
// writes it: the frames, and the queries' answers for each buffer.
struct Reference {
  std::vector<int16_t> samples;   // 2048 per buffer, left first
  std::vector<uint32_t> positions;  // GetPosition for each buffer
  std::vector<uint32_t> levels;     // GetLevels for each buffer
  std::vector<uint64_t> songFrameAfter;  // song frames rendered up to the end of each buffer
  bool ended = false;               // a song without looping ended before maxBuffers
};
// Loads the image (PLAY_FROM_MEMORY | flags, the loader alone: no duration is
// measured) and renders up to maxBuffers buffers with RenderBuffer; `before`
// runs before each buffer (pause, volume, jumps), given the buffer's number.
// Leaves the player idle.
Reference RenderReference(const std::vector<uint8_t>& image, uint32_t flags, int maxBuffers,
                          const std::function<void(int buffer)>& before = {});

// Frames [first, first + count) of a reference, clipped at its end.
std::vector<int16_t> FramesOf(const Reference& reference, uint64_t first, uint64_t count);

// Pulls up to `frames` frames from the open song in calls whose sizes
// `nextChunk` gives, stopping after the first call that returns fewer than it
// asked. `between` runs after each call, given the frames pulled so far.
std::vector<int16_t> Pull(uint64_t frames, const std::function<uint32_t()>& nextChunk,
                          const std::function<void(uint64_t pulled)>& between = {});

// OpenModule(image, PLAY_FROM_MEMORY | flags).
bool Open(const std::vector<uint8_t>& image, uint32_t flags = 0);

}  // namespace pull
