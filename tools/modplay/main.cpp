#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modplay.h"

namespace {

const char usageText[] =
    "usage: modplay [options] FILE\n"
    "Plays a FastTracker 2 XM module through /dev/dsp, renders it or describes it.\n"
    "FILE may be - for standard input.\n"
    "\n"
    "  --info            print what the module holds and exit\n"
    "  --wav OUT.wav     render to a WAV file (48000 Hz, stereo, 16-bit); - is stdout\n"
    "  --raw OUT.raw     render raw 16-bit little-endian stereo PCM; - is stdout\n"
    "  --loop            go on at the restart position instead of ending (rendering needs --seconds)\n"
    "  --seconds N       stop after the first N seconds\n"
    "  --volume STEP     output volume step 0..25 (25 = unity, 2 dB a step)\n"
    "  --start-order N   begin at order position N\n"
    "  --paused          start paused (live play)\n"
    "  --help            this text\n"
    "\n"
    "Live keys: space pause/resume, + and - volume, left/right previous/next order, q or Esc quit.\n";

bool ParseNumber(const char* text, long low, long high, long* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  long parsed = std::strtol(text, &end, 10);
  if (*end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

int Usage(const char* complaint) {
  if (complaint) std::fprintf(stderr, "modplay: %s\n", complaint);
  std::fputs(usageText, complaint ? stderr : stdout);
  return complaint ? EXIT_USAGE : EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    long number = 0;
    if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) return Usage(nullptr);
    if (!std::strcmp(arg, "--info")) { options.info = true; continue; }
    if (!std::strcmp(arg, "--loop")) { options.loop = true; continue; }
    if (!std::strcmp(arg, "--paused")) { options.paused = true; continue; }
    if (!std::strcmp(arg, "--wav") || !std::strcmp(arg, "--raw")) {
      if (!next) return Usage("missing output file");
      (arg[2] == 'w' ? options.wavPath : options.rawPath) = next;
      ++i;
      continue;
    }
    if (!std::strcmp(arg, "--seconds")) {
      if (!ParseNumber(next, 0, 1000000, &number)) return Usage("--seconds takes a whole number");
      options.seconds = int32_t(number);
      ++i;
      continue;
    }
    if (!std::strcmp(arg, "--volume")) {
      if (!ParseNumber(next, 0, 25, &number)) return Usage("--volume takes a step from 0 to 25");
      options.volumeStep = uint32_t(number);
      ++i;
      continue;
    }
    if (!std::strcmp(arg, "--start-order")) {
      if (!ParseNumber(next, 0, 255, &number)) return Usage("--start-order takes an order position from 0 to 255");
      options.startOrder = int32_t(number);
      ++i;
      continue;
    }
    if (arg[0] == '-' && arg[1] == '-') return Usage("unknown option");
    if (options.file) return Usage("one module at a time");
    options.file = arg;
  }
  if (!options.file) return Usage("no module given");
  if (options.wavPath && options.rawPath) return Usage("--wav and --raw exclude each other");
  const bool render = options.wavPath || options.rawPath;
  if (render && options.loop && options.seconds < 0) return Usage("--loop needs --seconds when rendering");
  ModuleImage image;
  if (!ReadModuleFile(options.file, &image)) return EXIT_FILE;
  if (options.info) return RunInfo(options, image);
  if (render) return RunRender(options, image);
  return RunLive(options, image);
}
