// One module rendered by our player, with the frame where each of its ticks
// starts, and by the reference players: stereo at the comparison's rate
// (48000 Hz unless --rate says otherwise), linear interpolation, samples as
// floats with 1.0 for the 16-bit output's full scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ft2 {

// The rate every render of the run is made at, set once before the first.
inline int RATE = 48000;

struct TickMark {
  size_t frame;  // first frame of the tick in the render
  int order, row, tickInRow;
};

struct Render {
  bool ok = false;             // the player took the module
  std::string error;           // why not, when !ok
  std::vector<float> samples;  // interleaved left, right
  std::string tracker;         // libopenmpt: the tracker it takes the file for
  size_t Frames() const { return samples.size() / 2; }
};

// libopenmpt's name for files it plays with its FT2 behaviour.
constexpr const char* FT2_TRACKER = "FastTracker 2 or compatible";

struct OurRender : Render {
  std::vector<TickMark> ticks;  // every tick that starts inside the render
};

// Our player, offline, until the song ends (or, with `stopAtRepeat`, until it
// would play a row again, as for songs that loop), at most `maxFrames`.
OurRender RenderOurs(const std::vector<uint8_t>& image, bool stopAtRepeat, size_t maxFrames);

// The same frames as offline::Render gives them: true when the tick-noting
// render above reproduces the player's own buffers exactly.
bool MatchesPlainRender(const std::vector<uint8_t>& image, const OurRender& render);

// libopenmpt, playing the song once, with linear interpolation.
Render RenderOpenmpt(const std::vector<uint8_t>& image, size_t maxFrames);

// libxmp, when the tool was built with it (else !ok): played once, linear
// interpolation, full stereo separation.
Render RenderXmp(const std::vector<uint8_t>& image, size_t maxFrames);
bool HaveXmp();

}  // namespace ft2
