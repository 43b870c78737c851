// Loading speed and pool footprint: a large module (32 channels, 64 patterns
// of 64 busy rows, 8-bit, 16-bit and 4-bit compressed samples) loaded from
// memory and from a file, and the composed song loaded (goal: under 1 ms) and
// opened for pull playback (the load and the count of its duration).
// Counters: bytes of module per second and the pool bytes mapped for the song
// ("pool_bytes") next to the file's size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "assets/embedded_song.h"
#include "player/builtin.h"
#include "player/io/pool.h"
#include "player/io/source.h"
#include "player/loader/loader.h"
#include "player/player.h"
#include "player/records.h"
#include "read_count.h"
#include "xm_writer.h"

namespace {

constexpr uint16_t CHANNELS = 32;

// The values follow from the seed alone, so each run of the program loads the same module. The
// loop lies inside the sample: length 20000 gives a loop from 5000 to 15000.
xm::Sample NoiseSample(uint32_t length, bool is16Bit, uint32_t seed) {
  xm::Sample sample;
  sample.is16Bit = is16Bit;
  // Taken before the loop below changes seed; 0, 1 and 2 are XM's no loop, forward and ping-pong.
  sample.loopType = seed % 3;
  sample.loopStart = length / 4;
  sample.loopLength = length / 2;
  for (uint32_t i = 0; i < length; ++i) {
    seed = seed * 1103515245 + 12345;
    // Uses the top bits, because the low bits of such a generator repeat after short periods.
    sample.values.push_back(is16Bit ? int16_t(seed >> 16) : int16_t(int8_t(seed >> 24)));
  }
  return sample;
}

// Built on the first call and shared after that; the benchmarks fetch it before their timed loops,
// so building it is not measured.
const std::vector<uint8_t>& LargeModule() {
  static const std::vector<uint8_t> image = [] {
    xm::Module module;
    module.channels = CHANNELS;
    for (int p = 0; p < 64; ++p) {
      module.orders.push_back(uint8_t(p));
      xm::Pattern pattern;
      // Every fourth pattern is stored unpacked, so the loader's handling of both forms is
      // measured.
      pattern.packed = p % 4 != 0;
      for (int row = 0; row < 64; ++row) {
        for (int c = 0; c < CHANNELS; ++c) {
          // Fills a third of the cells, shifted by one channel from row to row. Notes stay in XM's
          // 1 to 96 and instruments in 1 to 16: pattern 0, row 1, channel 2 gets note 10 on
          // instrument 3.
          if ((row + c + p) % 3 == 0) xm::At(pattern, CHANNELS, row, c) = {uint8_t(1 + (row * 7 + c) % 96), uint8_t(1 + c % 16), 0x30, 4, 0x22};
        }
      }
      module.patterns.push_back(pattern);
    }
    for (uint32_t i = 0; i < 16; ++i) {
      xm::Instrument instrument;
      // Neighbouring samples alternate between 8 and 16 bits, and the seeds i * 16 + s never
      // repeat.
      for (uint32_t s = 0; s < 4; ++s) instrument.samples.push_back(NoiseSample(20000 + 1000 * s, (i + s) % 2, i * 16 + s));
      instrument.volumeEnvelope = {{0, 64}, {20, 30}, {80, 0}};
      instrument.volumeType = 1;
      module.instruments.push_back(instrument);
    }
    xm::Sample compressed;
    compressed.reserved = 0xAD;
    compressed.lengthField = 200000;
    // Two 4-bit codes fit in a byte, so 200000 values take 100000 bytes, after the 16 bytes that
    // precede them.
    compressed.rawData = std::vector<uint8_t>(16 + 100000, 0x5A);
    module.instruments.push_back(xm::SingleSampleInstrument(compressed));
    return xm::Write(module);
  }();
  return image;
}

// Sums the blocks now on the pool's list, so it has to run before PoolReleaseAll.
uint64_t PoolBytes() {
  uint64_t bytes = 0;
  for (PoolBlock* block = playerState.poolHead; block; block = block->next) bytes += block->length;
  return bytes;
}

// Call it after the timed loop, when the iteration count is final. The two counters are plain
// figures rather than rates, and poolBytes is that of the last load.
void Report(benchmark::State& state, size_t moduleBytes, uint64_t poolBytes) {
  state.SetBytesProcessed(int64_t(state.iterations() * moduleBytes));
  state.counters["module_bytes"] = double(moduleBytes);
  state.counters["pool_bytes"] = double(poolBytes);
}

void LoadFromMemory(benchmark::State& state) {
  const std::vector<uint8_t>& image = LargeModule();
  uint64_t poolBytes = 0;
  for (auto _ : state) {
    if (!LoadModuleFrom(image.data(), int32_t(image.size()), PLAY_FROM_MEMORY)) state.SkipWithError("rejected");
    poolBytes = PoolBytes();
    // Releasing inside the loop keeps one load's blocks out of the next count; the time shown
    // therefore covers load, count and release.
    PoolReleaseAll();
  }
  Report(state, image.size(), poolBytes);
}
BENCHMARK(LoadFromMemory)->Unit(benchmark::kMillisecond);

void LoadFromFile(benchmark::State& state) {
  const std::vector<uint8_t>& image = LargeModule();
  // A writable array, since mkstemp puts the real name in place of the X's.
  char path[] = "/tmp/load_bench_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0 || write(fd, image.data(), image.size()) != ssize_t(image.size())) state.SkipWithError("no file");
  // The loader opens the file by its path in each iteration, so this descriptor has done its work
  // once the image is written.
  close(fd);
  uint64_t poolBytes = 0;
  uint32_t readsBefore = ReadCalls();
  for (auto _ : state) {
    if (!LoadModuleFrom(path, 0, PLAY_FROM_FILE)) state.SkipWithError("rejected");
    poolBytes = PoolBytes();
    PoolReleaseAll();
  }
  Report(state, image.size(), poolBytes);
  // ReadCalls is a running total, so the difference is divided by the number of loads.
  state.counters["reads_per_load"] = double(ReadCalls() - readsBefore) / double(state.iterations());
  unlink(path);
}
BENCHMARK(LoadFromFile)->Unit(benchmark::kMillisecond);

void LoadComposedSong(benchmark::State& state) {
  uint64_t poolBytes = 0;
  for (auto _ : state) {
    if (!LoadModuleFrom(embeddedSong, embeddedSongSize, PLAY_FROM_MEMORY)) state.SkipWithError("rejected");
    poolBytes = PoolBytes();
    PoolReleaseAll();
  }
  Report(state, size_t(embeddedSongSize), poolBytes);
}
// Shown in microseconds because the goal is below one millisecond.
BENCHMARK(LoadComposedSong)->Unit(benchmark::kMicrosecond);

// What a host waits for before its first RenderFrames call.
void OpenComposedSong(benchmark::State& state) {
  for (auto _ : state) {
    if (!OpenModule(embeddedSong, embeddedSongSize, PLAY_FROM_MEMORY)) state.SkipWithError("rejected");
    // Closes the song so that each iteration opens afresh; this release is timed as well.
    PlayModule(nullptr, 0, 0);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * embeddedSongSize);
}
BENCHMARK(OpenComposedSong)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
