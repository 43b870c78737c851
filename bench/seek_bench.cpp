// Song time: a seek to five minutes into a long song (the goal: under 50 ms
// on a desktop machine), the song's duration worked out at a start, and pull
// rendering in host-sized calls beside whole buffers.
#include <benchmark/benchmark.h>

#include <vector>

#include "assets/embedded_song.h"
#include "busy_modules.h"
#include "player/player.h"
#include "player/builtin.h"
#include "player/records.h"
#include "player/sound/render.h"
#include "player/sound/song_time.h"

namespace {

// The busy module's four patterns over `orders` orders: 7.68 s an order.
std::vector<uint8_t> LongSong(uint16_t channels, int orders) {
  xm::Module module = xm::BusyModule(channels);
  module.orders.clear();
  for (int order = 0; order < orders; ++order) module.orders.push_back(uint8_t(order % 4));
  return xm::Write(module);
}

bool Open(benchmark::State& state, const std::vector<uint8_t>& image) {
  if (OpenModule(image.data(), int32_t(image.size()), PLAY_FROM_MEMORY) != 0) return true;
  state.SkipWithError(GetLoadError());
  return false;
}

// From the song's start to 5:00 (a start again, then the run forward);
// the start again is not timed.
void SeekToFiveMinutes(benchmark::State& state) {
  const std::vector<uint8_t> image = LongSong(uint16_t(state.range(0)), 64);  // 8 minutes
  if (!Open(state, image)) return;
  for (auto _ : state) {
    state.PauseTiming();
    SeekToMs(0);
    RenderFrames(nullptr, 0);
    state.ResumeTiming();
    SeekToMs(5 * 60 * 1000);
    RenderFrames(nullptr, 0);
  }
  benchmark::DoNotOptimize(GetPosition());
  state.counters["song s per s"] =
      benchmark::Counter(300.0 * double(state.iterations()), benchmark::Counter::kIsRate);
  PlayModule(nullptr, 0, 0);
}
BENCHMARK(SeekToFiveMinutes)->Arg(8)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// The worst case: the densest song in range to a time from its start (the
// limit of a song that neither ends nor repeats is the furthest a seek goes).
void SeekIntoTheDensestSong(benchmark::State& state) {
  const std::vector<uint8_t> image = xm::Write(xm::DensestModule());
  if (!Open(state, image)) return;
  const uint32_t target = uint32_t(state.range(0)) * 1000;
  for (auto _ : state) {
    state.PauseTiming();
    SeekToMs(0);
    RenderFrames(nullptr, 0);
    state.ResumeTiming();
    SeekToMs(target);
    RenderFrames(nullptr, 0);
  }
  state.counters["duration s"] = GetSongDurationMs() / 1000.0;
  state.counters["landed s"] = GetElapsedMs() / 1000.0;
  PlayModule(nullptr, 0, 0);
}
BENCHMARK(SeekIntoTheDensestSong)->Arg(300)->Arg(3600)->Unit(benchmark::kMillisecond);

// The composed song from its start to its end.
void SeekThroughTheComposedSong(benchmark::State& state) {
  const std::vector<uint8_t> image(embeddedSong, embeddedSong + embeddedSongSize);
  if (!Open(state, image)) return;
  const uint32_t duration = GetSongDurationMs();
  for (auto _ : state) {
    state.PauseTiming();
    SeekToMs(0);
    RenderFrames(nullptr, 0);
    state.ResumeTiming();
    SeekToMs(duration - 1);
    RenderFrames(nullptr, 0);
  }
  PlayModule(nullptr, 0, 0);
}
BENCHMARK(SeekThroughTheComposedSong)->Unit(benchmark::kMillisecond);

// What a start adds for GetSongDurationMs: the count and the return to the start.
void WorkOutTheDuration(benchmark::State& state) {
  const std::vector<uint8_t> image = state.range(0) == 0
                                         ? std::vector<uint8_t>(embeddedSong, embeddedSong + embeddedSongSize)
                                         : LongSong(16, 64);
  if (!Open(state, image)) return;
  for (auto _ : state) MeasureSongDuration();
  benchmark::DoNotOptimize(GetSongDurationMs());
  PlayModule(nullptr, 0, 0);
}
BENCHMARK(WorkOutTheDuration)->Arg(0)->Arg(1)->ArgName("composed song 0, 8-minute busy 1")->Unit(benchmark::kMillisecond);

// Pull rendering in calls of `range` frames against whole buffers
// (RenderBuffer), per second of song.
void PullInCalls(benchmark::State& state) {
  const std::vector<uint8_t> image = LongSong(16, 64);
  if (!Open(state, image)) return;
  const uint32_t call = uint32_t(state.range(0));
  std::vector<int16_t> frames(2 * size_t(call));
  for (auto _ : state) {
    for (uint32_t done = 0; done < 48000; done += call) RenderFrames(frames.data(), call);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 48000);
  PlayModule(nullptr, 0, 0);
}
BENCHMARK(PullInCalls)->Arg(1)->Arg(441)->Arg(4096)->Unit(benchmark::kMillisecond);

void WholeBuffers(benchmark::State& state) {
  const std::vector<uint8_t> image = LongSong(16, 64);
  if (!Open(state, image)) return;
  for (auto _ : state) {
    for (uint32_t done = 0; done < 48000; done += BUFFER_FRAMES) RenderBuffer();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 48000);
  PlayModule(nullptr, 0, 0);
}
BENCHMARK(WholeBuffers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
