// modplay: the command-line front end. main.cpp parses the options; each mode
// lives in a file of its own.
#pragma once

#include <cstdint>

struct Options {
  const char* file = nullptr;     // the module
  const char* wavPath = nullptr;  // --wav OUT ("-" = standard output)
  const char* rawPath = nullptr;  // --raw OUT ("-" = standard output)
  bool info = false;              // --info
  bool loop = false;              // --loop
  bool paused = false;            // --paused
  int32_t seconds = -1;           // --seconds N, -1 = the whole song
  uint32_t volumeStep = 25;       // --volume STEP, 0..25
  int32_t startOrder = -1;        // --start-order N, -1 = from the start
};

int RunInfo(const Options& options);    // info.cpp
int RunRender(const Options& options);  // render.cpp: --wav / --raw
int RunLive(const Options& options);    // live.cpp: play through /dev/dsp

// Loads the file into the player without a sound device (file source and
// loader). On failure prints the one-line error on stderr and returns false.
bool LoadModuleFile(const char* path);  // load.cpp

// duration.cpp: the loaded song run to its end (where it would repeat, or the
// end of its order table) without mixing. Uses the song up and releases it.
uint64_t MeasureSongFrames();  // frames played before the end
void PrintSongDuration();      // prints "duration: M:SS.mmm"
