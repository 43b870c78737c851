// Finds a render inside a recording of it and compares the two byte for byte.
//
//   align_compare RECORDING RENDER MAX_MISSING_MS
//
// Both are 16-bit stereo at 48000 Hz. The recording may begin and end with
// silence and may miss the render's start (a sound server's monitor joins a
// new stream late). The first sounding stretch of the recording is looked up
// in the render; from there to the render's end the recording must hold the
// render exactly, and no more than MAX_MISSING_MS of its start may be missing.
// Prints what it found; exit 0 when it holds, 1 when not, 2 for bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr size_t FRAME_BYTES = 4;
constexpr size_t BYTES_PER_MS = 192;
constexpr size_t WINDOW_BYTES = 100 * BYTES_PER_MS;  // the stretch looked up: 0.1 s

std::vector<unsigned char> ReadAll(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

size_t FirstSoundingFrame(const std::vector<unsigned char>& bytes) {
  size_t at = 0;
  while (at + FRAME_BYTES <= bytes.size() &&
         !(bytes[at] | bytes[at + 1] | bytes[at + 2] | bytes[at + 3])) at += FRAME_BYTES;
  return at;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: align_compare RECORDING RENDER MAX_MISSING_MS\n");
    return 2;
  }
  const std::vector<unsigned char> recording = ReadAll(argv[1]), render = ReadAll(argv[2]);
  const size_t maxMissing = size_t(std::atol(argv[3])) * BYTES_PER_MS;
  const size_t start = FirstSoundingFrame(recording);
  if (start + WINDOW_BYTES > recording.size() || render.size() < WINDOW_BYTES) {
    std::printf("the recording holds no %zu sounding bytes (%zu recorded)\n", WINDOW_BYTES, recording.size());
    return 1;
  }
  const unsigned char* window = recording.data() + start;
  for (size_t offset = 0; offset + WINDOW_BYTES <= render.size() && offset <= maxMissing; offset += FRAME_BYTES) {
    if (std::memcmp(render.data() + offset, window, WINDOW_BYTES) != 0) continue;
    const size_t rest = render.size() - offset;
    if (recording.size() - start < rest) {
      std::printf("render found at %zu ms, but the recording ends %zu ms before the render does\n",
                  offset / BYTES_PER_MS, (rest - (recording.size() - start)) / BYTES_PER_MS);
      return 1;
    }
    if (std::memcmp(recording.data() + start, render.data() + offset, rest) == 0) {
      std::printf("the recording holds the render exactly from %zu ms (of %zu ms) to its end\n",
                  offset / BYTES_PER_MS, render.size() / BYTES_PER_MS);
      return 0;
    }
    size_t differs = 0;
    while (recording[start + differs] == render[offset + differs]) ++differs;
    std::printf("aligned at %zu ms of the render; first difference %zu bytes later\n", offset / BYTES_PER_MS,
                differs);
    return 1;
  }
  std::printf("the recording's first sounding 0.1 s is not in the render's first %s ms\n", argv[3]);
  return 1;
}
