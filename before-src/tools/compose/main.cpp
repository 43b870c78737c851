// compose: writes the embedded song, assets/song.xm, from nothing but this
// program. The output is the same bytes on every run and machine; the song
// tests compare it with the committed file.
//
// Usage: compose OUTPUT.xm
#include <cstdio>
#include <string>

#include "compose.h"

namespace {

const char kTitle[] = "Fogbound Cube";
const char kTracker[] = "compose";
const char kComment[] =
    "Fogbound Cube - a short liquid piece in D minor for the turning cube.\n"
    "Every sound is synthesised by tools/compose.\n";

// A comment block after the last sample: "text", its length, the text.
std::vector<uint8_t> CommentBlock() {
  std::vector<uint8_t> block = {'t', 'e', 'x', 't'};
  uint32_t length = sizeof kComment - 1;
  for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(length >> (8 * i)));
  block.insert(block.end(), kComment, kComment + length);
  return block;
}

xm::Module MakeSong() {
  xm::Module module;
  module.title = kTitle;
  module.trackerName = kTracker;
  module.version = 0x0104;
  module.headerSize = 276;
  module.restartPosition = 0;
  module.flags = 1;  // linear frequency table
  module.tempo = 2;
  module.bpm = 125;
  module.instruments = compose::MakeInstruments();
  compose::WriteScore(module);
  module.trailer = CommentBlock();
  return module;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: compose OUTPUT.xm\n", stderr);
    return 2;
  }
  std::vector<uint8_t> image = xm::Write(MakeSong());
  std::FILE* file = std::fopen(argv[1], "wb");
  if (!file) {
    std::perror(argv[1]);
    return 1;
  }
  bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  if (std::fclose(file) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
