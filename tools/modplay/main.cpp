/*
 * Turns the command line into one Options record and starts the run it asks for: live play of a
 * playlist, rendering, or a description of a module. ParseArguments looks each option up in
 * optionTable and calls its setter, which stores the value or hands back a complaint;
 * CombinationProblem then judges the finished record as a whole. main keeps that order, sets the
 * player's mutes and rendering choices from the record, and only then picks the run. Outcomes
 * travel upward as exit statuses.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modplay.h"
#include <modplayer/player.h>

namespace {

// The ranges and defaults named here are repeated by hand from the setters below, so a changed
// limit has to be changed in both places and in the setter's complaint.
const char usageText[] =
    "usage: modplay [options] FILE...\n"
    "Plays FastTracker 2 XM and ProTracker-family MOD modules through the sound\n"
    "device one after another, or renders or describes them. FILE may be - for\n"
    "standard input.\n"
    "\n"
    "  --info            print what the module holds and exit\n"
    "  --wav OUT.wav     render to a WAV file (48000 Hz, stereo, 16-bit); - is stdout\n"
    "  --raw OUT.raw     render raw 16-bit little-endian stereo PCM; - is stdout\n"
    "  --rate HZ         with --wav or --raw: render at HZ frames a second, 8000..192000\n"
    "  --float           with --wav or --raw: 32-bit float samples, unclipped (1.0 = 16-bit full scale)\n"
    "  --render          render each FILE to NAME.wav beside it, several at once\n"
    "  --output-dir DIR  with --render: write the WAV files into DIR instead\n"
    "  --force           let --wav, --raw and --render replace existing files\n"
    "  --loop            go on at the restart position instead of ending (rendering needs --seconds)\n"
    "  --seconds S       stop after the first S seconds, e.g. 60 or 2.5\n"
    "  --volume STEP     output volume step 0..25 (25 = unity, 2 dB a step)\n"
    "  --gain DB         gain on the mix before the clip, -96 (mute) to 12, e.g. -4.5\n"
    "  --stereo PERCENT  stereo separation 0 (mono) to 200 (wider); 100 as mixed\n"
    "  --mono            both sides the same (--stereo 0)\n"
    "  --interpolation none|linear\n"
    "                    how samples are read: linear (the default) or none, the nearest value\n"
    "  --repeat N        play the song N more times, -1 for ever (rendering needs --seconds)\n"
    "  --start-order N   begin at order position N\n"
    "  --start-time S    begin S seconds into the (first) song, e.g. 90 or 12.5\n"
    "  --paused          start paused (live play)\n"
    "  --device NAME     play through NAME: an OSS path, or alsa:PCM (default: the\n"
    "                    MODPLAYER_DEVICE variable, else /dev/dsp, then alsa:default)\n"
    "  --mute LIST       silence these channels, e.g. 1,3-5 (channels count from 1)\n"
    "  --solo LIST       silence every channel but these\n"
    "  --version         print the version and exit\n"
    "  --help            this text\n"
    "Options take their value as --seconds 10 or --seconds=10; -- ends them.\n"
    "\n"
    "Live keys: space pause/resume, + and - volume, left/right previous/next order,\n"
    "[ and ] 10 seconds back/forward, p and n previous/next song, 1 to 9 and 0 mute\n"
    "or unmute channels 1 to 10, c the channel view on or off, q or Esc quit.\n";

// A complaint about the command line: its line, then one pointing at the help.
int UsageError(const char* complaint, const char* detail = "") {
  // The two parts are joined with nothing between them, so the caller brings the space, as in
  // "unknown option " or " needs a value".
  std::fprintf(stderr, "modplay: %s%s\nmodplay --help lists the options.\n", complaint, detail);
  return EXIT_USAGE;
}

// Takes a whole decimal number from low to high and leaves *value alone when it refuses the text.
// Trailing characters are refused, so "10x" fails where strtol alone would give 10.
bool ParseNumber(const char* text, long low, long high, long* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  long parsed = std::strtol(text, &end, 10);
  // A number too large for a long comes back from strtol as the largest or smallest long, which
  // lies outside the limits of every caller here, so errno need not be looked at.
  if (*end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// Seconds with up to three decimals, as whole milliseconds.
bool ParseSeconds(const char* text, int64_t* ms) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  // Written as !(seconds >= 0) so that "nan" is refused along with negative numbers; seconds < 0
  // would let it through. The upper bound also refuses "inf" and keeps the result at 4294967000 ms
  // or less, which fits 32 unsigned bits.
  if (*end != '\0' || !(seconds >= 0) || seconds > 4294967.0) return false;
  *ms = int64_t(seconds * 1000 + 0.5);
  return true;
}

// --- The options ------------------------------------------------------------
// Each takes the option's value (null for a flag) and says what is wrong
// with it, or nothing.

const char* SetInfo(Options* options, const char*) { options->info = true; return nullptr; }
const char* SetLoop(Options* options, const char*) { options->loop = true; return nullptr; }
const char* SetPaused(Options* options, const char*) { options->paused = true; return nullptr; }
const char* SetRender(Options* options, const char*) { options->renderFiles = true; return nullptr; }
const char* SetForce(Options* options, const char*) { options->force = true; return nullptr; }
// The setters for paths and names keep the pointer they are given. It points into argv, which
// lasts as long as the program, so nothing is copied or freed.
const char* SetWav(Options* options, const char* path) { options->wavPath = path; return nullptr; }
const char* SetRaw(Options* options, const char* path) { options->rawPath = path; return nullptr; }
const char* SetOutputDir(Options* options, const char* path) { options->outputDir = path; return nullptr; }
const char* SetDevice(Options* options, const char* name) {
  options->device = name;
  return *name ? nullptr : "takes a device name, e.g. /dev/dsp1 or alsa:default";
}

const char* SetSeconds(Options* options, const char* text) {
  // The zero test comes after rounding to milliseconds: 0.0004 becomes int64_t(0.4 + 0.5) = 0 and
  // is refused like a plain 0. A negative limitMs is left to mean that no limit was given.
  if (!ParseSeconds(text, &options->limitMs) || options->limitMs == 0) return "takes seconds above 0, e.g. 60 or 2.5";
  return nullptr;
}

// Stops the build when the library's unity step changes, since the number 25 stands in string
// literals that would not follow it.
static_assert(OUTPUT_VOLUME_UNITY == 25, "the help text and the complaint below name the steps");
const char* SetVolume(Options* options, const char* text) {
  long step = 0;
  if (!ParseNumber(text, 0, OUTPUT_VOLUME_UNITY, &step)) return "takes a step from 0 to 25";
  options->volumeStep = uint32_t(step);
  return nullptr;
}

const char* SetRate(Options* options, const char* text) {
  long rate = 0;
  if (!ParseNumber(text, 8000, 192000, &rate)) return "takes frames a second from 8000 to 192000, e.g. 44100";
  options->rate = uint32_t(rate);
  return nullptr;
}

const char* SetFloat(Options* options, const char*) {
  options->floatSamples = true;
  return nullptr;
}

const char* SetGain(Options* options, const char* text) {
  char* end = nullptr;
  const double db = text ? std::strtod(text, &end) : 0;
  if (!text || !*text || *end != '\0' || !(db >= -96.0 && db <= 12.0)) return "takes decibels from -96 (mute) to 12, e.g. -6";
  options->gainTenthsDb = int32_t(std::lround(db * 10));
  return nullptr;
}

const char* SetStereo(Options* options, const char* text) {
  long percent = 0;
  if (!ParseNumber(text, 0, STEREO_SEPARATION_MAX, &percent)) return "takes a percentage from 0 to 200";
  options->stereoPercent = uint32_t(percent);
  return nullptr;
}

// Writes the same field as --stereo, so whichever of the two comes later on the command line
// decides.
const char* SetMono(Options* options, const char*) { options->stereoPercent = 0; return nullptr; }

const char* SetInterpolationMode(Options* options, const char* text) {
  if (!std::strcmp(text, "none")) options->nearest = true;
  else if (!std::strcmp(text, "linear")) options->nearest = false;
  else return "takes none or linear";
  return nullptr;
}

const char* SetRepeat(Options* options, const char* text) {
  long repeats = 0;
  if (!ParseNumber(text, -1, 1000000, &repeats)) return "takes a count from 0 on, or -1 for ever";
  options->repeats = int32_t(repeats);
  return nullptr;
}

// Only the widest possible range is checked here, as no song is loaded yet; StartsWithinSong
// compares the position with the song's real length.
const char* SetStartOrder(Options* options, const char* text) {
  long order = 0;
  if (!ParseNumber(text, 0, 255, &order)) return "takes an order position from 0 to 255";
  options->startOrder = int32_t(order);
  return nullptr;
}

// Unlike --seconds, 0 is accepted here: a startMs of 0 or more counts as given, and a negative one
// as not given.
const char* SetStartTime(Options* options, const char* text) {
  return ParseSeconds(text, &options->startMs) ? nullptr : "takes seconds from 0 on, e.g. 90 or 12.5";
}

// "1,3-5": channels 1 to 64, single or as ranges, into bits 0 to 63.
bool ParseChannels(const char* text, uint64_t* channels) {
  // Bits are gathered here first, so a list refused halfway leaves the caller's mask as it was.
  // For "1,3-5" channel 1 sets bit 0 and channels 3 to 5 set bits 2 to 4, giving 0x1D.
  uint64_t bits = 0;
  for (const char* at = text; at && *at;) {
    char* end = nullptr;
    const long first = std::strtol(at, &end, 10);
    long last = first;
    if (end == at) return false;
    if (*end == '-') {
      const char* from = end + 1;
      last = std::strtol(from, &end, 10);
      if (end == from) return false;
    }
    // Has to come before the shifts below: with first at least 1 and last at most 64, c - 1 stays
    // within 0 to 63, the valid shift counts for 64 bits. It also refuses backward ranges such as
    // 5-3.
    if (first < 1 || last > 64 || first > last || (*end != ',' && *end != '\0')) return false;
    for (long c = first; c <= last; ++c) bits |= uint64_t(1) << (c - 1);
    if (*end == ',' && end[1] == '\0') return false;  // a comma needs a channel after it
    at = *end == ',' ? end + 1 : end;
  }
  *channels = bits;
  // An empty text never enters the loop and is refused here, so a mask of 0 can only mean that the
  // option was not given. ApplyChannelMutes relies on this for --solo.
  return bits != 0;
}

// A second --mute replaces the first list and does not add to it: --mute 1 --mute 2 leaves only
// channel 2 in the mask.
const char* SetMute(Options* options, const char* text) {
  return ParseChannels(text, &options->muted) ? nullptr : "takes channels from 1 to 64, e.g. 1,3-5";
}

const char* SetSolo(Options* options, const char* text) {
  return ParseChannels(text, &options->solo) ? nullptr : "takes channels from 1 to 64, e.g. 2 or 1,4";
}

// ParseArguments holds to takesValue before it calls apply: a setter marked true gets a value that
// is not null, a flag gets null. SetDevice and SetInterpolationMode read their text without a test
// because of that.
struct OptionEntry {
  const char* name;                                    // with its dashes
  bool takesValue;                                     // --name VALUE or --name=VALUE
  const char* (*apply)(Options*, const char* value);  // the complaint, or null
};

// Names are matched whole, so the order of the entries does not matter. A new option needs its
// setter, a line here and its text in usageText.
constexpr OptionEntry optionTable[] = {
    {"--info", false, SetInfo},
    {"--wav", true, SetWav},
    {"--raw", true, SetRaw},
    {"--render", false, SetRender},
    {"--output-dir", true, SetOutputDir},
    {"--force", false, SetForce},
    {"--loop", false, SetLoop},
    {"--seconds", true, SetSeconds},
    {"--volume", true, SetVolume},
    {"--rate", true, SetRate},
    {"--float", false, SetFloat},
    {"--gain", true, SetGain},
    {"--stereo", true, SetStereo},
    {"--mono", false, SetMono},
    {"--interpolation", true, SetInterpolationMode},
    {"--repeat", true, SetRepeat},
    {"--start-order", true, SetStartOrder},
    {"--start-time", true, SetStartTime},
    {"--paused", false, SetPaused},
    {"--device", true, SetDevice},
    {"--mute", true, SetMute},
    {"--solo", true, SetSolo},
};

// Takes a length because in --seconds=10 the name ends at the equals sign, not at a null: 9
// characters are compared. The equal length also keeps --start from matching --start-order.
const OptionEntry* FindOption(const char* name, size_t length) {
  for (const OptionEntry& entry : optionTable) {
    if (std::strlen(entry.name) == length && std::strncmp(entry.name, name, length) == 0) return &entry;
  }
  return nullptr;
}

// HELP and VERSION end the program with success before the combination check, so neither needs a
// module on the command line.
enum class Parsed { GO_ON, HELP, VERSION, BAD };

// Reads the command line into `options`; on BAD the complaint has been printed.
Parsed ParseArguments(int argc, char** argv, Options* options) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // After "--" every argument is a file, even one that begins with a dash.
    if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {  // "-" is standard input
      options->files.push_back(arg);
      continue;
    }
    if (!std::strcmp(arg, "--")) { optionsEnded = true; continue; }
    // Arguments are read from left to right and the first outcome wins: --help after a bad option
    // is not reached, and options after --help are not looked at.
    if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) return Parsed::HELP;
    if (!std::strcmp(arg, "--version")) return Parsed::VERSION;
    const char* equals = std::strchr(arg, '=');
    const size_t nameLength = equals ? size_t(equals - arg) : std::strlen(arg);
    const OptionEntry* entry = arg[1] == '-' ? FindOption(arg, nameLength) : nullptr;
    if (!entry) {
      UsageError("unknown option ", arg);
      return Parsed::BAD;
    }
    const char* value = equals ? equals + 1 : nullptr;
    if (entry->takesValue && !value) {
      if (i + 1 == argc) {
        UsageError(entry->name, " needs a value");
        return Parsed::BAD;
      }
      // The next argument is taken whatever it looks like, which is what lets --gain -6, --repeat
      // -1 and --wav - work. The ++i keeps the loop from reading it again as an option or a file.
      value = argv[++i];
    } else if (!entry->takesValue && value) {
      UsageError(entry->name, " takes no value");
      return Parsed::BAD;
    }
    if (const char* complaint = entry->apply(options, value)) {
      char line[160];
      std::snprintf(line, sizeof line, "%s %s", entry->name, complaint);
      UsageError(line);
      return Parsed::BAD;
    }
  }
  return Parsed::GO_ON;
}

// Options that do not go together; null when the combination is fine.
const char* CombinationProblem(const Options& options) {
  const bool render = options.wavPath || options.rawPath;
  // main takes files[0] straight after this check and relies on the list not being empty.
  if (options.files.empty()) return "no module given";
  if (options.wavPath && options.rawPath) return "--wav and --raw exclude each other";
  // The rate is compared with 48000 because the record does not tell whether --rate was given;
  // --rate 48000 is therefore accepted with live play too.
  if ((options.rate != 48000 || options.floatSamples) && !render) return "--rate and --float go with --wav or --raw";
  if (options.renderFiles && (render || options.info)) return "--render excludes --wav, --raw and --info";
  if (options.outputDir && !options.renderFiles) return "--output-dir goes with --render";
  // A song that loops, or repeats for ever as in the next test, would give a render with no end,
  // so a time limit has to supply one.
  if ((render || options.renderFiles) && options.loop && options.limitMs < 0) return "--loop needs --seconds when rendering";
  if ((render || options.renderFiles) && options.repeats < 0 && options.limitMs < 0) return "--repeat -1 needs --seconds when rendering";
  if ((render || options.info) && options.files.size() > 1) return "--info, --wav and --raw take one module (--render takes several)";
  if (options.startMs >= 0 && options.startOrder >= 0) return "--start-time and --start-order exclude each other";
  return nullptr;
}

// Live play of the playlist: each song in turn, the keys n and p moving
// along it; a file that cannot be used is reported and passed over. The
// status is the last failure's, or that of the quit; a start past the first
// song's end stops the playlist at once.
int RunPlaylist(Options options) {
  int status = EXIT_DONE;
  for (size_t song = 0; song < options.files.size();) {
    options.file = options.files[song];
    // A new image for each song, since ReadAll appends to the bytes already there and a reused one
    // would join two files.
    ModuleImage image;
    // This value stands when the file cannot be read and RunLive is not called, so the playlist
    // moves on. Going back with p onto an unreadable file thus returns to the song after it.
    NextSong next = NextSong::FOLLOWING;
    const int result = ReadModuleFile(options.file, &image) ? RunLive(options, image, song, options.files.size(), &next)
                                                             : EXIT_FILE;
    options.startMs = -1;  // the start time is the first song's
    options.startOrder = -1;
    // Only failures are stored, so a later song that plays well does not hide an earlier one: with
    // the second of three files unreadable, the final status is still EXIT_FILE.
    if (result != EXIT_DONE) status = result;
    if (result == EXIT_USAGE) return result;
    // A result from SIGNAL_EXIT_BASE up is returned as it is, ahead of any earlier failure; a
    // plain quit returns the failure remembered so far.
    if (result >= SIGNAL_EXIT_BASE || next == NextSong::NONE) return result >= SIGNAL_EXIT_BASE ? result : status;
    if (next == NextSong::PREVIOUS) {
      // On the first song there is nothing before it, so index 0 stays 0 and that song starts
      // again, now without the start position cleared above.
      song = song > 0 ? song - 1 : 0;
    } else {
      ++song;
    }
  }
  return status;
}

// The library's version, which is modplay's.
void PrintVersion() {
  // The patch number sits in the low 8 bits, the minor in the next 8 and the major above them:
  // 0x010203 prints as 1.2.3.
  const uint32_t version = GetPlayerVersion();
  std::printf("modplay %u.%u.%u\n", version >> 16, version >> 8 & 0xFF, version & 0xFF);
}

// The player's gain, stereo separation, interpolation and repeats as the options ask.
void ApplyRenderingChoices(const Options& options) {
  SetOutputGain(options.gainTenthsDb);
  SetStereoSeparation(options.stereoPercent);
  SetInterpolation(options.nearest ? INTERPOLATION_NONE : INTERPOLATION_LINEAR);
  // --loop overrides --repeat: with both given, the count passed on is 0.
  SetRepeatCount(options.loop ? 0 : options.repeats);
}

// The player's channel mutes as the options ask: --mute's channels, and
// with --solo every channel it does not list.
void ApplyChannelMutes(const Options& options) {
  // Channel c here counts from 0 and matches bit c of the masks, which is channel c + 1 on the
  // command line. All 64 are set either way. With --mute 2 --solo 1,2 only channel 1 sounds, as
  // --mute also holds for a channel listed in --solo.
  for (uint32_t c = 0; c < 64; ++c) {
    const uint64_t bit = uint64_t(1) << c;
    MuteChannel(c, (options.muted & bit) || (options.solo != 0 && !(options.solo & bit)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  switch (ParseArguments(argc, argv, &options)) {
    case Parsed::HELP: std::fputs(usageText, stdout); return EXIT_DONE;
    case Parsed::VERSION: PrintVersion(); return EXIT_DONE;
    case Parsed::BAD: return EXIT_USAGE;
    case Parsed::GO_ON: break;
  }
  if (const char* problem = CombinationProblem(options)) return UsageError(problem);
  options.file = options.files[0];
  // Set once for the whole run, before any of the paths below is taken; RunPlaylist does not set
  // them again between songs.
  ApplyChannelMutes(options);
  ApplyRenderingChoices(options);
  if (options.renderFiles) return RunRenderFiles(options);
  // Live play is what remains when no output and no description was asked for. It and --render get
  // the whole file list, while the lines below read the single module that CombinationProblem has
  // made sure of.
  if (!options.wavPath && !options.rawPath && !options.info) return RunPlaylist(options);
  ModuleImage image;
  if (!ReadModuleFile(options.file, &image)) return EXIT_FILE;
  // --info may stand beside --wav or --raw, and it is tested first, so it is the one that is
  // carried out.
  if (options.info) return RunInfo(options, image);
  return RunRender(options, image);
}
