// SequencerTick throughput without mixing, in channel-ticks per second (the
// items-processed counter): busy modules of 4 and 64 channels where every
// channel runs notes, envelopes, auto-vibrato and pitch and volume effects,
// and the channel update recomputes every voice's step on every tick. This is
// also the whole cost of the duration `modplay --info` prints.
#include <benchmark/benchmark.h>

#include <vector>

#include "busy_modules.h"
#include "offline_player.h"
#include "player/builtin.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"

namespace {

void SequencerTicks(benchmark::State& state) {
  const uint16_t channels = uint16_t(state.range(0));
  std::vector<uint8_t> image = xm::Write(xm::BusyModule(channels));
  if (!offline::Load(image.data(), image.size(), /*loop=*/true)) {
    state.SkipWithError("the busy module did not load");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(SequencerTick());
  state.SetItemsProcessed(int64_t(state.iterations()) * channels);
  offline::Unload();
}
BENCHMARK(SequencerTicks)->Arg(4)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
