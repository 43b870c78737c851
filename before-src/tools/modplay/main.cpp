/*
 * Turns the command line into one Options and hands it to RunInfo, to RunRender or, when neither
 * description nor rendering is asked for, to RunPlaylist. Numbers are checked as they are read,
 * combinations only after the last argument, so the options may come in any order and no module is
 * read before the whole line has passed. Complaints leave through Usage. A negative seconds,
 * startMs or startOrder means that the option was not given, which is why the parsers accept
 * nothing below 0.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modplay.h"

namespace {

const char usageText[] =
    "usage: modplay [options] FILE...\n"
    "Plays FastTracker 2 XM modules through /dev/dsp one after another, or renders\n"
    "or describes one. FILE may be - for standard input.\n"
    "\n"
    "  --info            print what the module holds and exit\n"
    "  --wav OUT.wav     render to a WAV file (48000 Hz, stereo, 16-bit); - is stdout\n"
    "  --raw OUT.raw     render raw 16-bit little-endian stereo PCM; - is stdout\n"
    "  --loop            go on at the restart position instead of ending (rendering needs --seconds)\n"
    "  --seconds N       stop after the first N seconds\n"
    "  --volume STEP     output volume step 0..25 (25 = unity, 2 dB a step)\n"
    "  --start-order N   begin at order position N\n"
    "  --start-time S    begin S seconds into the (first) song, e.g. 90 or 12.5\n"
    "  --paused          start paused (live play)\n"
    "  --help            this text\n"
    "\n"
    "Live keys: space pause/resume, + and - volume, left/right previous/next order,\n"
    "[ and ] 10 seconds back/forward, p and n previous/next song, q or Esc quit.\n";

bool ParseNumber(const char* text, long low, long high, long* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  long parsed = std::strtol(text, &end, 10);
  // strtol stops at the first character it cannot use, so "12x" leaves end at the x and is
  // refused. A number too big for long comes back as LONG_MAX, above the upper limits used here.
  // On failure *value stays as it was.
  if (*end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// Seconds with up to three decimals, as whole milliseconds.
bool ParseSeconds(const char* text, int64_t* ms) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  // Written as !(seconds >= 0) so that "nan", which strtod accepts, fails along with negatives.
  // The upper limit keeps the result within 32 bits, since live play casts it to uint32_t: 4294967
  // s is 4294967000 ms, just under 2^32. Adding 0.5 below rounds to the nearest millisecond: 12.5
  // gives 12500.
  if (*end != '\0' || !(seconds >= 0) || seconds > 4294967.0) return false;
  *ms = int64_t(seconds * 1000 + 0.5);
  return true;
}

// Live play of the playlist: each song in turn, the keys n and p moving
// along it; a file that cannot be used is reported and passed over. The
// status is the last failure's, or that of the quit.
int RunPlaylist(Options options) {
  int status = EXIT_DONE;
  for (size_t song = 0; song < options.files.size();) {
    options.file = options.files[song];
    ModuleImage image;
    // Stays FOLLOWING when the file cannot be read or RunLive fails early, which is what moves the
    // list past a bad file.
    NextSong next = NextSong::FOLLOWING;
    const int result = ReadModuleFile(options.file, &image) ? RunLive(options, image, song, options.files.size(), &next)
                                                             : EXIT_FILE;
    options.startMs = -1;  // the start time is the first song's
    options.startOrder = -1;
    if (result != EXIT_DONE) status = result;
    // A signal's status outranks earlier failures, while q or Escape ends with the last failure's
    // status, or EXIT_DONE if there was none.
    if (result >= SIGNAL_EXIT_BASE || next == NextSong::NONE) return result >= SIGNAL_EXIT_BASE ? result : status;
    if (next == NextSong::PREVIOUS) {
      // Before the first song there is nothing to go back to, so p starts it again.
      song = song > 0 ? song - 1 : 0;
    } else {
      ++song;
    }
  }
  return status;
}

// Without a complaint this is the answer to --help: the text goes to stdout and counts as success.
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
    // Null after the last argument; the parsers refuse null, so a missing value gets the same
    // complaint as a bad one.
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
    if (!std::strcmp(arg, "--start-time")) {
      if (!ParseSeconds(next, &options.startMs)) return Usage("--start-time takes seconds from 0 on");
      ++i;
      continue;
    }
    // A lone - has to get through, as it names standard input.
    if (arg[0] == '-' && arg[1] == '-') return Usage("unknown option");
    options.files.push_back(arg);
  }
  if (options.files.empty()) return Usage("no module given");
  options.file = options.files[0];
  if (options.wavPath && options.rawPath) return Usage("--wav and --raw exclude each other");
  const bool render = options.wavPath || options.rawPath;
  // A looping render has no end of its own, so only --seconds can finish it.
  if (render && options.loop && options.seconds < 0) return Usage("--loop needs --seconds when rendering");
  if ((render || options.info) && options.files.size() > 1) return Usage("--info, --wav and --raw take one module");
  if (options.startMs >= 0 && options.startOrder >= 0) return Usage("--start-time and --start-order exclude each other");
  if (!render && !options.info) return RunPlaylist(options);
  ModuleImage image;
  if (!ReadModuleFile(options.file, &image)) return EXIT_FILE;
  // Tested before rendering, so --info wins when an output file is given too.
  if (options.info) return RunInfo(options, image);
  return RunRender(options, image);
}
