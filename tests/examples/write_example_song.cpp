// Writes the song the example hosts are tested with: 2 channels at speed 6 and
// 125 BPM (120 ms a row), the 16-row pattern 0 played at order positions 0
// and 1, then again from the start. A looping square wave ("square",
// instrument 1) starts on row 0 of every pattern and is set to volume 0 on
// row 8, so rows 8 to 15 are silent: a host that shows levels per row shows
// sound, then silence. A short click ("kick", instrument 2) starts on rows 0
// and 4, over before the next row.
//
//   write_example_song OUT.xm
#include <cstdio>

#include "xm_writer.h"

namespace {

constexpr uint16_t channels = 2;
constexpr uint8_t noteC5 = 61;        // XM notes count from C-0 = 1
constexpr uint8_t effectSetVolume = 0x0C;

xm::Module ExampleSong() {
  xm::Module song;
  song.title = "example song";
  song.namePadding = 0;  // padded with zeros: the title has no trailing blanks
  song.channels = channels;
  song.orders = {0, 0};

  xm::Sample square;
  for (int i = 0; i < 32; ++i) square.values.push_back(i < 16 ? 96 : -96);
  square.loopType = 1;
  square.loopLength = 32;
  song.instruments.push_back(xm::SingleSampleInstrument(square));
  song.instruments.back().name = "square";
  xm::Sample click;
  click.values = {60, -60, 40, -40, 20, -20};
  song.instruments.push_back(xm::SingleSampleInstrument(click));
  song.instruments.back().name = "kick";

  xm::Pattern pattern;
  pattern.rows = 16;
  xm::Cell& start = xm::At(pattern, channels, 0, 0);
  start.note = noteC5;
  start.instrument = 1;
  xm::At(pattern, channels, 8, 0).effect = effectSetVolume;  // parameter 0: silence
  for (int row : {0, 4}) xm::At(pattern, channels, row, 1) = {noteC5, 2, 0, 0, 0};
  song.patterns.push_back(pattern);
  return song;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_example_song OUT.xm\n");
    return 2;
  }
  const std::vector<uint8_t> image = xm::Write(ExampleSong());
  if (!xm::SaveFile(argv[1], image)) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
