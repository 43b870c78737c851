// Our player against libxmp and libopenmpt, side by side: each renders the
// same modules to memory at 48000 Hz, stereo, 16-bit, with linear
// interpolation, in buffers of 1024 frames. The figure of merit is seconds of
// audio per CPU second ("x_realtime"); the table at the end gives the ratios.
// The other players are optional (found by pkg-config at configure time).
//
// With module files on the command line it compares whole songs instead,
// best of several runs that go round the files and players in turn:
//   players_bench --songs [--runs N] FILE...
//       each library loads the file from memory and renders it once through,
//       to its own end of song, in this process (CPU time of the process);
//   players_bench --processes [--runs N] [--modplay PATH] FILE...
//       whole programs: `modplay --raw /dev/null FILE` (the modplay beside
//       this program unless PATH is given), xmp and openmpt123 rendering the
//       same file at 48000 Hz with linear interpolation to /dev/null (user
//       plus system CPU time of each process, and its minor page faults).
// The ratios are our CPU time over theirs: below 1 we are the lighter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "assets/embedded_song.h"
#include "busy_modules.h"
#include "offline_player.h"
#include "player/builtin.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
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
    // Named members, not a structured binding: clang 14 cannot capture those.
    for (const auto& entry : speed) {
      const std::string& module = entry.first;
      const auto& players = entry.second;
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

// ---- whole songs from files ----

constexpr int DEFAULT_RUNS = 5;

// One player's best run on one file. A failed run (the player refused the
// file, or its program failed) leaves cpuSeconds negative.
struct SongResult {
  double cpuSeconds = -1;    // least CPU time of the runs
  double audioSeconds = 0;   // what the render produced, to see that all played the same song
  long minorFaults = 0;      // of the fastest run (processes only)
};

void KeepBest(SongResult* best, const SongResult& run) {
  if (run.cpuSeconds < 0) return;
  if (best->cpuSeconds < 0 || run.cpuSeconds < best->cpuSeconds) *best = run;
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Runs `render` (returns the frames it rendered, or a negative count when the
// player refused the file) and measures this process's CPU time for it.
template <typename Render>
SongResult TimeRender(Render render) {
  const double start = ProcessCpuSeconds();
  const int64_t frames = render();
  SongResult result;
  if (frames >= 0) {
    result.cpuSeconds = ProcessCpuSeconds() - start;
    result.audioSeconds = double(frames) / RATE;
  }
  return result;
}

int64_t RenderOurs(const std::vector<uint8_t>& image) {
  SetSongEndDetection(true);  // to the end of the order list or the first jump back, as modplay renders
  int64_t frames = -1;
  if (offline::Load(image.data(), image.size(), false)) {
    frames = 0;
    while (offline::Render(1) == 1) {
      benchmark::DoNotOptimize(MixOutput()[0]);
      frames += FRAMES;
    }
  }
  SetSongEndDetection(false);
  return frames;
}

#ifdef HAVE_LIBXMP
int64_t RenderLibxmp(const std::vector<uint8_t>& image) {
  xmp_context context = xmp_create_context();
  int64_t frames = -1;
  if (xmp_load_module_from_memory(context, image.data(), long(image.size())) == 0) {
    if (xmp_start_player(context, RATE, 0) == 0) {
      xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
      std::vector<int16_t> buffer(FRAMES * 2);
      frames = 0;
      // Loop count 1: the end comes where the song would start over.
      while (xmp_play_buffer(context, buffer.data(), int(buffer.size() * sizeof(int16_t)), 1) == 0) {
        benchmark::DoNotOptimize(buffer[0]);
        frames += FRAMES;
      }
      xmp_end_player(context);
    }
    xmp_release_module(context);
  }
  xmp_free_context(context);
  return frames;
}
#endif

#ifdef HAVE_LIBOPENMPT
int64_t RenderLibopenmpt(const std::vector<uint8_t>& image) {
  try {
    openmpt::module player(image.data(), image.size());
    player.set_repeat_count(0);
    player.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);  // 2 taps: linear
    std::vector<int16_t> buffer(FRAMES * 2);
    int64_t frames = 0;
    for (size_t got; (got = player.read_interleaved_stereo(RATE, FRAMES, buffer.data())) > 0;) {
      benchmark::DoNotOptimize(buffer[0]);
      frames += int64_t(got);
    }
    return frames;
  } catch (const openmpt::exception&) {
    return -1;
  }
}
#endif

// Runs the command with its output thrown away and measures the child's user
// plus system CPU time and minor page faults (the rendered length is unknown).
SongResult TimeProcess(const std::vector<std::string>& command) {
  std::vector<char*> arguments;
  for (const std::string& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  SongResult result;
  const pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) {
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    dup2(nothing, STDERR_FILENO);
    execvp(arguments[0], arguments.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
  auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) * 1e-6; };
  result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  result.minorFaults = usage.ru_minflt;
  return result;
}

// modplay from the same build as this program.
std::string ModplayBesideThisProgram() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "modplay";
  std::string self(path, size_t(length));
  return self.substr(0, self.rfind('/') + 1) + "modplay";
}

struct Comparison {
  bool processes = false;
  int runs = DEFAULT_RUNS;
  std::string modplay;
  std::vector<std::string> files;
};

// The players of a comparison and how each takes one run of a file.
struct Contender {
  const char* name;
  SongResult (*run)(const Comparison& comparison, const std::string& file, const std::vector<uint8_t>& image);
};

std::vector<Contender> Contenders(const Comparison& comparison) {
  if (comparison.processes) {
    return {
        {"modplay", [](const Comparison& c, const std::string& file, const std::vector<uint8_t>&) {
           return TimeProcess({c.modplay, "--raw", "/dev/null", file});
         }},
        {"xmp", [](const Comparison&, const std::string& file, const std::vector<uint8_t>&) {
           return TimeProcess({"xmp", "-q", "--nocmd", "--norc", "-f", "48000", "-i", "linear", "-o", "/dev/null",
                               file});
         }},
        {"openmpt123", [](const Comparison&, const std::string& file, const std::vector<uint8_t>&) {
           return TimeProcess({"openmpt123", "-q", "--batch", "--no-float", "--filter", "2", "--dither", "0",
                               "--samplerate", "48000", "-o", "/dev/null", "--force", file});
         }},
    };
  }
  std::vector<Contender> list{{"ours", [](const Comparison&, const std::string&, const std::vector<uint8_t>& image) {
                                 return TimeRender([&] { return RenderOurs(image); });
                               }}};
#ifdef HAVE_LIBXMP
  list.push_back({"libxmp", [](const Comparison&, const std::string&, const std::vector<uint8_t>& image) {
                    return TimeRender([&] { return RenderLibxmp(image); });
                  }});
#endif
#ifdef HAVE_LIBOPENMPT
  list.push_back({"libopenmpt", [](const Comparison&, const std::string&, const std::vector<uint8_t>& image) {
                    return TimeRender([&] { return RenderLibopenmpt(image); });
                  }});
#endif
  return list;
}

// A file's name in the table: its base name, or with its folder's name
// where another file of the comparison has the same base name.
std::string Label(const std::string& path, const std::vector<std::string>& files) {
  auto tail = [](const std::string& name, int parts) {
    size_t at = name.size();
    for (int i = 0; i < parts && at != std::string::npos && at > 0; ++i) at = name.rfind('/', at - 1);
    return at == std::string::npos ? name : name.substr(at + 1);
  };
  for (const std::string& other : files) {
    if (other != path && tail(other, 1) == tail(path, 1)) return tail(path, 2);
  }
  return tail(path, 1);
}

constexpr int FILE_WIDTH = 30;
constexpr int RATIO_WIDTH = 12;
int TimeWidth(const Comparison& comparison) { return comparison.processes ? 19 : 12; }

// A render whose length differs this much from ours played another song (a
// different end of song, or a load that went wrong): its time is marked.
constexpr double LENGTH_TOLERANCE = 0.02;

void PrintHeader(const Comparison& comparison, const std::vector<Contender>& contenders) {
  std::printf("%s, best of %d alternating runs; CPU milliseconds%s\n",
              comparison.processes ? "whole processes rendering to /dev/null" : "whole renders in this process",
              comparison.runs, comparison.processes ? " (minor page faults)" : "");
  if (!comparison.processes) {
    std::printf("(* after a time: that render's length differs from ours by more than %.0f %%)\n",
                LENGTH_TOLERANCE * 100);
  }
  std::printf("%-*s %8s", FILE_WIDTH, "file", comparison.processes ? "" : "audio s");
  for (const Contender& contender : contenders) std::printf(" %*s", TimeWidth(comparison), contender.name);
  for (size_t i = 1; i < contenders.size(); ++i) {
    std::printf(" %*s", RATIO_WIDTH, ("/" + std::string(contenders[i].name)).c_str());
  }
  std::printf("\n");
}

void PrintTime(const Comparison& comparison, const SongResult& result, const SongResult& ours) {
  char text[40];
  if (result.cpuSeconds < 0) {
    std::snprintf(text, sizeof text, "failed");
  } else if (comparison.processes) {
    std::snprintf(text, sizeof text, "%.1f (%ld)", result.cpuSeconds * 1e3, result.minorFaults);
  } else {
    const bool otherLength = ours.audioSeconds > 0 &&
        std::abs(result.audioSeconds - ours.audioSeconds) > LENGTH_TOLERANCE * ours.audioSeconds;
    std::snprintf(text, sizeof text, "%.1f%s", result.cpuSeconds * 1e3, otherLength ? "*" : " ");
  }
  std::printf(" %*s", TimeWidth(comparison), text);
}

void PrintRow(const Comparison& comparison, const std::string& file, const std::vector<SongResult>& best) {
  std::printf("%-*.*s", FILE_WIDTH, FILE_WIDTH, Label(file, comparison.files).c_str());
  if (comparison.processes) std::printf(" %8s", "");
  else std::printf(" %8.1f", best[0].audioSeconds);
  for (const SongResult& result : best) PrintTime(comparison, result, best[0]);
  for (size_t i = 1; i < best.size(); ++i) {
    if (best[0].cpuSeconds < 0 || best[i].cpuSeconds <= 0) std::printf(" %*s", RATIO_WIDTH, "-");
    else std::printf(" %*.3f", RATIO_WIDTH, best[0].cpuSeconds / best[i].cpuSeconds);
  }
  std::printf("\n");
  std::fflush(stdout);
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Least, median and greatest ratio over the files, for each other player.
void PrintRatioSummary(const std::vector<Contender>& contenders, std::vector<std::vector<double>> ratios) {
  for (size_t i = 1; i < contenders.size(); ++i) {
    std::vector<double>& list = ratios[i];
    if (list.size() < 2) continue;
    std::sort(list.begin(), list.end());
    std::printf("ours / %s over %zu files: least %.3f, median %.3f, greatest %.3f\n", contenders[i].name,
                list.size(), list.front(), list[list.size() / 2], list.back());
  }
}

// The runs go round all files and players in turn, so that a busy moment of
// the machine spoils one run of a few files rather than every run of one.
int CompareSongs(Comparison comparison) {
  std::vector<std::vector<uint8_t>> images;
  std::vector<std::string> readable;
  for (const std::string& file : comparison.files) {
    std::vector<uint8_t> image;
    if (!ReadFile(file, &image)) {
      std::fprintf(stderr, "players_bench: %s: cannot read\n", file.c_str());
      continue;
    }
    images.push_back(std::move(image));
    readable.push_back(file);
  }
  const bool allRead = readable.size() == comparison.files.size();
  comparison.files = readable;
  const std::vector<Contender> contenders = Contenders(comparison);
  std::vector<std::vector<SongResult>> best(readable.size(), std::vector<SongResult>(contenders.size()));
  for (int run = 0; run < comparison.runs; ++run) {
    for (size_t file = 0; file < readable.size(); ++file) {
      for (size_t i = 0; i < contenders.size(); ++i) {
        KeepBest(&best[file][i], contenders[i].run(comparison, readable[file], images[file]));
      }
    }
  }
  PrintHeader(comparison, contenders);
  std::vector<std::vector<double>> ratios(contenders.size());  // ours over each other player's, per file
  for (size_t file = 0; file < readable.size(); ++file) {
    PrintRow(comparison, readable[file], best[file]);
    const std::vector<SongResult>& results = best[file];
    for (size_t i = 1; i < results.size(); ++i) {
      if (results[0].cpuSeconds >= 0 && results[i].cpuSeconds > 0) {
        ratios[i].push_back(results[0].cpuSeconds / results[i].cpuSeconds);
      }
    }
  }
  PrintRatioSummary(contenders, ratios);
  return allRead ? 0 : 1;
}

// Reads --songs/--processes and what follows; false when the arguments are
// the Google Benchmark run's.
bool ParseComparison(int argc, char** argv, Comparison* comparison, bool* usageError) {
  if (argc < 2 || (std::strcmp(argv[1], "--songs") != 0 && std::strcmp(argv[1], "--processes") != 0)) return false;
  comparison->processes = std::strcmp(argv[1], "--processes") == 0;
  comparison->modplay = ModplayBesideThisProgram();
  for (int i = 2; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--runs") == 0 && hasValue) {
      comparison->runs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--modplay") == 0 && hasValue) {
      comparison->modplay = argv[++i];
    } else {
      comparison->files.push_back(argv[i]);
    }
  }
  *usageError = comparison->runs < 1 || comparison->files.empty();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Comparison comparison;
  bool usageError = false;
  if (ParseComparison(argc, argv, &comparison, &usageError)) {
    if (!usageError) return CompareSongs(comparison);
    std::fprintf(stderr, "usage: %s --songs|--processes [--runs N] [--modplay PATH] FILE...\n", argv[0]);
    return 2;
  }
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}
