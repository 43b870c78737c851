// --wav and --raw: the song rendered offline, as fast as the machine allows,
// by the same RenderBuffer that feeds the sound device.
#include <cstdio>
#include <cstring>

#include "modplay.h"
#include "player/control.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "player/sound/render.h"

namespace {

constexpr size_t WAV_HEADER_BYTES = 44;
constexpr uint64_t NO_LIMIT = ~uint64_t(0);
constexpr uint64_t LARGEST_WAV_DATA = 0xFFFFFFFFu - (WAV_HEADER_BYTES - 8);

// Loads the song and sets it up as the options ask: ending where it would
// repeat unless it loops, at the output volume, from the start order.
bool StartSong(const Options& options, const ModuleImage& image) {
  SetSongEndDetection(!options.loop);
  if (!LoadImage(image, options.loop ? 0 : uint32_t(PLAY_NO_LOOP))) return false;
  SetOutputVolume(options.volumeStep);
  if (options.startOrder >= 0) JumpToOrder(uint32_t(options.startOrder));
  return true;
}

// --seconds N as whole buffers, rounded up.
uint64_t BufferLimit(const Options& options) {
  if (options.seconds < 0) return NO_LIMIT;
  return (uint64_t(options.seconds) * OUTPUT_RATE + BUFFER_FRAMES - 1) / BUFFER_FRAMES;
}

// Buffers the render will write, for a header that cannot be patched later:
// the song's whole buffers (the one in progress at its end is dropped) up to
// the limit. Runs the loaded song through without mixing and loads it again.
bool PlanBuffers(const Options& options, const ModuleImage& image, uint64_t* buffers) {
  if (options.loop) return true;
  uint64_t songBuffers = MeasureSongFrames() / BUFFER_FRAMES;
  if (songBuffers < *buffers) *buffers = songBuffers;
  return StartSong(options, image);
}

void PutWord(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

void PutHalf(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

// RIFF/WAVE, PCM, 48000 Hz, 2 channels, 16 bits; sizes beyond 4 GB are capped.
void MakeWavHeader(uint8_t* header, uint64_t dataBytes) {
  uint32_t data = uint32_t(dataBytes > LARGEST_WAV_DATA ? LARGEST_WAV_DATA : dataBytes);
  std::memcpy(header, "RIFF", 4);
  PutWord(header + 4, data + uint32_t(WAV_HEADER_BYTES - 8));
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutWord(header + 16, 16);
  PutHalf(header + 20, 1);  // PCM
  PutHalf(header + 22, 2);
  PutWord(header + 24, OUTPUT_RATE);
  PutWord(header + 28, OUTPUT_RATE * 4);
  PutHalf(header + 32, 4);
  PutHalf(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  PutWord(header + 40, data);
}

bool WriteWavHeader(FILE* out, uint64_t dataBytes) {
  uint8_t header[WAV_HEADER_BYTES];
  MakeWavHeader(header, dataBytes);
  return std::fwrite(header, 1, sizeof header, out) == sizeof header;
}

// Renders up to `limit` buffers into `out`; returns the bytes written, or
// fewer than asked when the output failed (`*failed` is then set).
uint64_t RenderSong(FILE* out, uint64_t limit, bool* failed) {
  uint64_t bytes = 0;
  for (uint64_t done = 0; done < limit && RenderBuffer(); ++done) {
    if (std::fwrite(MixOutput(), 1, BUFFER_BYTES, out) != BUFFER_BYTES) {
      *failed = true;
      break;
    }
    bytes += BUFFER_BYTES;
  }
  return bytes;
}

}  // namespace

int RunRender(const Options& options, const ModuleImage& image) {
  const bool wav = options.wavPath != nullptr;
  const char* path = wav ? options.wavPath : options.rawPath;
  const bool toStdout = std::strcmp(path, "-") == 0;
  if (!StartSong(options, image)) return EXIT_MODULE;
  FILE* out = toStdout ? stdout : std::fopen(path, "wb");
  if (!out) {
    std::fprintf(stderr, "modplay: %s: cannot write\n", path);
    ReleasePlayer(ReleasingThread::HOST);
    return EXIT_FILE;
  }
  uint64_t buffers = BufferLimit(options);
  // A pipe cannot be patched: its header gets the sizes up front.
  const bool patchable = std::fseek(out, 0, SEEK_CUR) == 0;
  bool failed = wav && !patchable && !PlanBuffers(options, image, &buffers);
  if (failed) {
    if (!toStdout) std::fclose(out);
    return EXIT_MODULE;  // loaded once already; the load said why
  }
  failed = wav && !WriteWavHeader(out, buffers == NO_LIMIT ? LARGEST_WAV_DATA : buffers * BUFFER_BYTES);
  uint64_t bytes = failed ? 0 : RenderSong(out, buffers, &failed);
  if (wav && patchable && !failed) {
    failed = std::fseek(out, 0, SEEK_SET) != 0 || !WriteWavHeader(out, bytes);
  }
  failed = (toStdout ? std::fflush(out) : std::fclose(out)) != 0 || failed;
  ReleasePlayer(ReleasingThread::HOST);
  if (failed) {
    std::fprintf(stderr, "modplay: %s: cannot write\n", path);
    return EXIT_FILE;
  }
  return EXIT_DONE;
}
