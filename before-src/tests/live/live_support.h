// Shared pieces of the live playback tests: fixture songs, offline renders to
// compare with, the stand-in device's recording, and the process's resources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace live {

// A two-channel song with a note on every row whose pitch and volume change
// from row to row and from order to order, so that every buffer differs.
// `orders` orders each play a pattern of their own of `rows` rows at `speed`
// ticks per row and 125 BPM (a row lasts speed x 960 frames).
std::vector<uint8_t> Song(int orders, int rows, int speed = 3);

// What the player renders for an image without a device: the bytes of every
// buffer and the position word each buffer leaves (order << 16 | row).
struct Render {
  std::vector<uint8_t> bytes;           // 4096 per buffer
  std::vector<uint32_t> positionWords;  // one per buffer
};
// Renders up to `maxBuffers` buffers at the output multiplier `volumeScale`;
// a song without looping stops at its end.
Render RenderOffline(const std::vector<uint8_t>& image, bool loop, int maxBuffers, uint32_t volumeScale = 32768);

// Mean magnitudes of one buffer's 16-bit output, as a level word (left << 16 | right).
uint32_t LevelWord(const uint8_t* buffer);

// Waits (up to five seconds) for a song to stop itself; true when it did.
bool WaitUntilIdle();

// Counts of what the process holds.
struct Resources {
  int descriptors;  // entries of /proc/self/fd
  int mappings;     // lines of /proc/self/maps
  int threads;      // entries of /proc/self/task
  long residentPages;  // second field of /proc/self/statm
};
Resources CountResources();
bool ThreadExists(int32_t threadId);  // /proc/self/task/<id> is there
std::vector<int32_t> ThreadIds();     // the entries of /proc/self/task
// The kernel id of a thread that is not in `before` (the playback thread,
// right after a start), 0 when there is none.
int32_t NewThreadId(const std::vector<int32_t>& before);

// The recording of the stand-in device (fake_dsp): all bytes written to
// /dev/dsp by this process since the last Take.
class Recording {
 public:
  static bool Available();  // running inside fake_dsp with a recording
  Recording();              // starts after everything recorded so far
  // With the device closed: everything written since construction or the last
  // Take.
  std::vector<uint8_t> Take();

 private:
  size_t Sync();  // asks the stand-in to empty the FIFO; returns bytes recorded
  size_t start_;  // recording offset where the next Take begins
};

}  // namespace live
