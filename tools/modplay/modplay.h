// modplay: the command-line front end. main.cpp parses the options and reads
// the module once; each mode lives in a file of its own and hands the bytes
// to the player as a memory image.
#pragma once

#include <modplayer/player.h>

#include <cstdint>
#include <vector>

struct Options {
  const char* file = nullptr;     // the module playing now; "-" = standard input
  std::vector<const char*> files;  // every module given, played in turn (live play)
  const char* wavPath = nullptr;  // --wav OUT ("-" = standard output)
  const char* rawPath = nullptr;  // --raw OUT ("-" = standard output)
  const char* outputDir = nullptr;  // --output-dir DIR for --render, null = beside each module
  bool renderFiles = false;       // --render: each module to a WAV file of its own
  bool force = false;             // --force: outputs may replace existing files
  bool info = false;              // --info
  bool loop = false;              // --loop
  bool paused = false;            // --paused
  const char* device = nullptr;   // --device NAME, null = the player's default order
  int64_t limitMs = -1;           // --seconds S in ms (above 0), -1 = the whole song
  uint32_t volumeStep = OUTPUT_VOLUME_UNITY;  // --volume STEP, 0..25
  int32_t startOrder = -1;        // --start-order N, -1 = from the start
  int64_t startMs = -1;           // --start-time SECONDS in ms (the first song), -1 = from the start
  uint64_t muted = 0;             // --mute LIST: bit c for channel c + 1
  uint64_t solo = 0;              // --solo LIST: the channels that sound, 0 = all
  uint32_t rate = 48000;          // --rate HZ of --wav and --raw, 8000..192000
  bool floatSamples = false;      // --float: --wav and --raw in 32-bit floats
  int32_t gainTenthsDb = 0;       // --gain DB in tenths of a dB, OUTPUT_GAIN_MUTE .. OUTPUT_GAIN_MAX
  uint32_t stereoPercent = 100;   // --stereo PERCENT, 0..200 (--mono: 0)
  bool nearest = false;           // --interpolation none
  int32_t repeats = 0;            // --repeat N: N more times through the song, -1 for ever
};

// Loops at the song's end instead of stopping there: --loop (--repeat has
// the player go on through its passes, SetRepeatCount).
inline bool LoopsSong(const Options& options) { return options.loop; }

// What live play of one song asks of the playlist next.
enum class NextSong { FOLLOWING, PREVIOUS, NONE };

// Exit statuses, one per cause of failure (modplay.1 lists them).
enum ExitStatus : int {
  EXIT_DONE = 0,
  EXIT_FILE = 1,    // the module file cannot be read, or the output file cannot be written
  EXIT_USAGE = 2,   // bad options
  EXIT_MODULE = 3,  // the bytes are not a playable module (XM or MOD)
  EXIT_DEVICE = 4,  // live play cannot start: the sound device, or the memory or thread it needs
};
// Ended by a signal: 128 + its number, as shells report it.
constexpr int SIGNAL_EXIT_BASE = 128;

// The module as read, once, from its file or standard input.
struct ModuleImage {
  const char* name;            // for messages: the path, or "standard input"
  std::vector<uint8_t> bytes;  // the whole file
};

int RunInfo(const Options& options, const ModuleImage& image);    // info.cpp
int RunRender(const Options& options, const ModuleImage& image);  // render.cpp: --wav / --raw
// render_files.cpp: --render, every module to its own WAV file, several at a
// time; the status is the last failure's in the order given.
int RunRenderFiles(const Options& options);
// live.cpp: play through the sound device. `song` and `songs` number the playlist
// for the status line; `next` says where the playlist goes after this song.
int RunLive(const Options& options, const ModuleImage& image, size_t song, size_t songs, NextSong* next);

// load.cpp. Reads the whole of `path` ("-" = standard input) into `image`;
// on failure prints the one-line complaint and returns false.
bool ReadModuleFile(const char* path, ModuleImage* image);
// Opens the image in the player without a sound device (OpenModule), with
// the player's flags PLAY_NO_LOOP and PLAY_PAUSED as given. On failure prints
// the one-line complaint naming the player's reason (GetLoadError), leaves
// the player idle and returns false.
bool LoadImage(const ModuleImage& image, uint32_t flags, uint32_t rate = 48000);
// With the song loaded: false, after a one-line complaint, when the start
// order or time lies at or past the song's end, where nothing would play.
bool StartsWithinSong(const Options& options, const ModuleImage& image);

// duration.cpp. PrintSongDuration prints the loaded song's GetSongDurationMs
// as "duration: M:SS.mmm".
void PrintSongDuration();
