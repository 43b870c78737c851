// --wav and --raw: the song rendered offline, as fast as the machine allows,
// by the same RenderBuffer that feeds the sound device, at the rate asked
// and in 16-bit or float samples.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "modplay.h"
#include <modplayer/player.h>

namespace {

constexpr size_t WAV_HEADER_BYTES = 44;
constexpr uint32_t BUFFER_FRAMES = PLAYER_BUFFER_FRAMES;
constexpr uint64_t NO_LIMIT = ~uint64_t(0);
constexpr uint64_t LARGEST_WAV_DATA = 0xFFFFFFFFu - (WAV_HEADER_BYTES - 8);

// Loads the song and sets it up as the options ask: ending where it would
// repeat unless it loops, at the output volume, from the start order, and
// (`seek`) from the start time, which the first RenderFrames call takes.
// The status: EXIT_DONE, or the failure that has been reported.
int StartSong(const Options& options, const ModuleImage& image) {
  const uint32_t flags = (LoopsSong(options) ? 0 : uint32_t(PLAY_NO_LOOP | PLAY_END_AT_REPEAT)) |
                         (options.floatSamples ? uint32_t(PLAY_FLOAT) : 0);
  if (!LoadImage(image, flags, options.rate)) return EXIT_MODULE;
  if (!StartsWithinSong(options, image)) {
    PlayModule(nullptr, 0, 0);
    return EXIT_USAGE;
  }
  SetOutputVolume(options.volumeStep);
  if (options.startOrder >= 0) JumpToOrder(uint32_t(options.startOrder));
  if (options.startMs >= 0) SeekToMs(uint32_t(options.startMs));
  return EXIT_DONE;
}

// The song frame the render begins at: a start time's (within the song), else 0.
uint64_t StartFrame(const Options& options) {
  return options.startMs < 0 ? 0 : uint64_t(options.startMs) * options.rate / 1000;
}

// --seconds as frames, rounded up to whole buffers.
uint64_t FrameLimit(const Options& options) {
  const int64_t limitMs = options.limitMs;
  if (limitMs < 0) return NO_LIMIT;
  const uint64_t frames = uint64_t(limitMs) * options.rate / 1000;
  return (frames + BUFFER_FRAMES - 1) / BUFFER_FRAMES * BUFFER_FRAMES;
}

// Frames the render will write, for a header that cannot be patched later:
// the song's whole buffers (the one in progress at its end is dropped) from
// the start frame on, up to the limit. Runs the song through from its start
// without mixing and loads it again.
// The frames the song plays from where it starts, in whole buffers, which a
// WAV header for a pipe states before any is written: counted by the
// player before the first frame.
void PlanFrames(const Options& options, uint64_t* frames) {
  if (LoopsSong(options) || options.repeats != 0) return;  // no end counted beforehand
  const uint32_t order = options.startOrder >= 0 ? uint32_t(options.startOrder) : 0;
  const uint64_t startFrame = StartFrame(options);
  const uint64_t songFrames = CountFramesFromOrder(order) / BUFFER_FRAMES * BUFFER_FRAMES;
  const uint64_t left = songFrames > startFrame ? songFrames - startFrame : 0;
  if (left < *frames) *frames = left;
}

FILE* OpenOutput(const char* path, bool force) {
  struct stat status {};
  const bool exists = stat(path, &status) == 0;
  FILE* out = nullptr;
  if (!exists || !S_ISREG(status.st_mode) || force) out = std::fopen(path, exists || force ? "wb" : "wbx");
  if (!out && (exists || errno == EEXIST) && !force) {
    std::fprintf(stderr, "modplay: %s: exists already (--force replaces it)\n", path);
  } else if (!out) {
    std::fprintf(stderr, "modplay: %s: cannot write\n", path);
  }
  return out;
}

void PutWord(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

void PutHalf(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

// Bytes of a frame: two 16-bit samples, or two floats.
uint32_t FrameBytes(const Options& options) { return options.floatSamples ? 8 : 4; }

// RIFF/WAVE, 2 channels at the options' rate: PCM of 16 bits, or IEEE
// floats of 32; sizes beyond 4 GB are capped.
void MakeWavHeader(uint8_t* header, uint64_t dataBytes, const Options& options) {
  const uint32_t frameBytes = FrameBytes(options);
  uint32_t data = uint32_t(dataBytes > LARGEST_WAV_DATA ? LARGEST_WAV_DATA : dataBytes);
  std::memcpy(header, "RIFF", 4);
  PutWord(header + 4, data + uint32_t(WAV_HEADER_BYTES - 8));
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutWord(header + 16, 16);
  PutHalf(header + 20, options.floatSamples ? 3 : 1);  // IEEE float, or PCM
  PutHalf(header + 22, 2);
  PutWord(header + 24, options.rate);
  PutWord(header + 28, options.rate * frameBytes);
  PutHalf(header + 32, uint16_t(frameBytes));
  PutHalf(header + 34, uint16_t(frameBytes * 4));
  std::memcpy(header + 36, "data", 4);
  PutWord(header + 40, data);
}

bool WriteWavHeader(FILE* out, uint64_t dataBytes, const Options& options) {
  uint8_t header[WAV_HEADER_BYTES];
  MakeWavHeader(header, dataBytes, options);
  return std::fwrite(header, 1, sizeof header, out) == sizeof header;
}

// Renders up to `limit` frames into `out` through RenderFrames, the stream a
// host pulls (a start time's seek taken by its first call); returns the bytes
// written, or fewer than asked when the output failed (`*failed` is then set).
uint64_t RenderSong(FILE* out, uint64_t limit, const Options& options, bool* failed) {
  static int16_t frames[2 * BUFFER_FRAMES];
  static float floats[2 * BUFFER_FRAMES];
  const uint32_t frameBytes = FrameBytes(options);
  uint64_t done = 0;
  while (done < limit) {
    const uint32_t wanted = uint32_t(limit - done < BUFFER_FRAMES ? limit - done : BUFFER_FRAMES);
    const uint32_t got = options.floatSamples ? modplayer_render_float(modplayer_builtin(), floats, wanted)
                                              : RenderFrames(frames, wanted);
    const void* samples = options.floatSamples ? static_cast<const void*>(floats) : frames;
    if (got > 0 && std::fwrite(samples, frameBytes, got, out) != got) {
      *failed = true;
      break;
    }
    done += got;
    if (got < wanted) break;
  }
  return done * frameBytes;
}

}  // namespace

int RunRender(const Options& options, const ModuleImage& image) {
  const bool wav = options.wavPath != nullptr;
  const char* path = wav ? options.wavPath : options.rawPath;
  const bool toStdout = std::strcmp(path, "-") == 0;
  if (const int status = StartSong(options, image); status != EXIT_DONE) return status;
  FILE* out = toStdout ? stdout : OpenOutput(path, options.force);
  if (!out) {
    PlayModule(nullptr, 0, 0);
    return EXIT_FILE;
  }
  uint64_t frames = FrameLimit(options);
  // A pipe cannot be patched: its header gets the sizes up front.
  const bool patchable = std::fseek(out, 0, SEEK_CUR) == 0;
  if (wav && !patchable) PlanFrames(options, &frames);
  bool failed =
      wav && !WriteWavHeader(out, frames == NO_LIMIT ? LARGEST_WAV_DATA : frames * FrameBytes(options), options);
  uint64_t bytes = failed ? 0 : RenderSong(out, frames, options, &failed);
  if (wav && patchable && !failed) {
    failed = std::fseek(out, 0, SEEK_SET) != 0 || !WriteWavHeader(out, bytes, options);
  }
  failed = (toStdout ? std::fflush(out) : std::fclose(out)) != 0 || failed;
  PlayModule(nullptr, 0, 0);
  if (failed) {
    std::fprintf(stderr, "modplay: %s: cannot write\n", path);
    return EXIT_FILE;
  }
  return EXIT_DONE;
}
