// Our player against libxmp and libopenmpt, side by side: each renders the
// same modules to memory at 48000 Hz, stereo, 16-bit, with linear
// interpolation, in buffers of 1024 frames. The figure of merit is seconds of
// audio per CPU second ("x_realtime"); the table at the end gives the ratios.
// The other players are optional (found by pkg-config at configure time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "assets/embedded_song.h"
#include "busy_modules.h"
#include "offline_player.h"
#include "player/records.h"
#include "xm_writer.h"

#ifdef HAVE_LIBXMP
#include <xmp.h>
#endif
#ifdef HAVE_LIBOPENMPT
#include <libopenmpt/libopenmpt.hpp>
#endif

namespace {

constexpr int RATE = 48000;
constexpr int FRAMES = 1024;

struct TestModule {
  std::string name;
  std::vector<uint8_t> image;
};

const std::vector<TestModule>& Modules() {
  static const std::vector<TestModule> modules = [] {
    std::vector<TestModule> list;
    if (embeddedSongSize > 0) list.push_back({"song", {embeddedSong, embeddedSong + embeddedSongSize}});
    list.push_back({"busy4", xm::Write(xm::BusyModule(4))});
    list.push_back({"busy64", xm::Write(xm::BusyModule(64))});
    return list;
  }();
  return modules;
}

void CountAudio(benchmark::State& state) {
  double seconds = double(state.iterations()) * FRAMES / RATE;
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void Ours(benchmark::State& state, const TestModule* module) {
  if (!offline::Load(module->image.data(), module->image.size(), true)) {
    state.SkipWithError("the module does not load");
    return;
  }
  for (auto _ : state) {
    offline::Render(1);
    benchmark::DoNotOptimize(MixOutput()[0]);
  }
  offline::Unload();
  CountAudio(state);
}

#ifdef HAVE_LIBXMP
void Libxmp(benchmark::State& state, const TestModule* module) {
  xmp_context context = xmp_create_context();
  if (xmp_load_module_from_memory(context, module->image.data(), long(module->image.size())) != 0 ||
      xmp_start_player(context, RATE, 0) != 0) {
    xmp_free_context(context);
    state.SkipWithError("libxmp does not load the module");
    return;
  }
  xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
  std::vector<int16_t> buffer(FRAMES * 2);
  for (auto _ : state) {
    xmp_play_buffer(context, buffer.data(), int(buffer.size() * sizeof(int16_t)), 0);
    benchmark::DoNotOptimize(buffer[0]);
  }
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
  CountAudio(state);
}
#endif

#ifdef HAVE_LIBOPENMPT
void Libopenmpt(benchmark::State& state, const TestModule* module) {
  openmpt::module player(module->image.data(), module->image.size());
  player.set_repeat_count(-1);
  player.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);  // 2 taps: linear
  std::vector<int16_t> buffer(FRAMES * 2);
  for (auto _ : state) {
    player.read_interleaved_stereo(RATE, FRAMES, buffer.data());
    benchmark::DoNotOptimize(buffer[0]);
  }
  CountAudio(state);
}
#endif

// Collects x_realtime per player and module while the console shows the runs.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::map<std::string, double>> speed;  // module -> player -> x_realtime
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();  // "player/module"
      size_t slash = name.find('/');
      auto counter = run.counters.find("x_realtime");
      if (slash == std::string::npos || counter == run.counters.end() || run.error_occurred) continue;
      speed[name.substr(slash + 1)][name.substr(0, slash)] = counter->second.value;
    }
  }
  void PrintTable() const {
    std::printf("\nseconds of audio per CPU second (48000 Hz stereo 16-bit, linear interpolation)\n");
    std::printf("%-8s %12s %12s %12s %10s %10s\n", "module", "ours", "libxmp", "libopenmpt", "/libxmp",
                "/openmpt");
    for (const auto& [module, players] : speed) {
      auto get = [&](const char* player) {
        auto found = players.find(player);
        return found == players.end() ? 0.0 : found->second;
      };
      double ours = get("ours"), xmp = get("libxmp"), openmpt = get("libopenmpt");
      std::printf("%-8s %12.0f %12.0f %12.0f", module.c_str(), ours, xmp, openmpt);
      if (xmp > 0) std::printf(" %9.2fx", ours / xmp); else std::printf(" %10s", "-");
      if (openmpt > 0) std::printf(" %9.2fx", ours / openmpt); else std::printf(" %10s", "-");
      std::printf("\n");
    }
  }
};

void RegisterAll() {
  for (const TestModule& module : Modules()) {
    benchmark::RegisterBenchmark(("ours/" + module.name).c_str(), Ours, &module);
#ifdef HAVE_LIBXMP
    benchmark::RegisterBenchmark(("libxmp/" + module.name).c_str(), Libxmp, &module);
#endif
#ifdef HAVE_LIBOPENMPT
    benchmark::RegisterBenchmark(("libopenmpt/" + module.name).c_str(), Libopenmpt, &module);
#endif
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}
