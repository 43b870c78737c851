// Live play: the song through /dev/dsp by PlayModule, with a status line and
// keys on a terminal. Ends with the song (where it would repeat, unless
// --loop), on q or Escape, or on SIGINT, SIGQUIT, SIGTERM or SIGHUP.
//
// Job control: the terminal is changed only while modplay is its foreground
// process group, so a background job plays on without keys and without
// stopping for SIGTTOU. Ctrl-Z gives the terminal back as found before
// modplay stops; when it continues in the foreground it takes the keys again.
// Every way out leaves the terminal as it was found.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "modplay.h"
#include "player/control.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"

namespace {

constexpr int REFRESH_MS = 100;   // status line about ten times a second
constexpr int METER_WIDTH = 16;   // characters of one level meter
constexpr uint32_t METER_FULL = 8192;  // mean level that fills a meter
constexpr uint32_t LOUDEST_STEP = 25;
constexpr int QUIT_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// --- Signals ----------------------------------------------------------------
// The handlers only note what came (and ask the player to stop, the one call
// a handler may make); the main loop, woken from its poll, acts on it.

volatile sig_atomic_t quitSignal = 0;     // the signal that asked us to end, 0 none
volatile sig_atomic_t stopRequested = 0;  // SIGTSTP not yet acted on
volatile sig_atomic_t continued = 0;      // SIGCONT since the terminal was last looked at

void NoteQuitSignal(int number) {
  quitSignal = number;
  RequestStop();
}
void NoteStopSignal(int) { stopRequested = 1; }
void NoteContinue(int) { continued = 1; }

void Catch(int number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;  // stdio's writes go on; poll returns early all the same
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
}

void CatchSignals() {
  for (int number : QUIT_SIGNALS) Catch(number, NoteQuitSignal);
  Catch(SIGTSTP, NoteStopSignal);
  Catch(SIGCONT, NoteContinue);
}

// --- The terminal -------------------------------------------------------------

struct Terminal {
  termios found;       // the settings as found when the keys were last taken
  bool keys = false;   // the terminal is in key mode: keys at once, unechoed
  bool statusOnLine = false;  // the cursor stands at the end of a status line
};
Terminal terminal;

bool InForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);  // fails for a descriptor that is no terminal
  return group > 0 && group == getpgrp();
}

// Keys arrive at once and unechoed; Ctrl-C, Ctrl-Z and Ctrl-\ still raise signals.
termios KeyMode(const termios& found) {
  termios keys = found;
  keys.c_lflag &= tcflag_t(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  return keys;
}

bool LooksLikeKeyMode(const termios& settings) {
  return !(settings.c_lflag & (ICANON | ECHO)) && settings.c_cc[VMIN] == 0 && settings.c_cc[VTIME] == 0;
}

// Takes the keys when modplay is the terminal's foreground and does not hold
// them already; in the background it leaves the terminal to the shell. After
// a SIGCONT the settings are looked at again: a shell that continued the job
// in the foreground may have put back its own (they become the ones found),
// while settings still in key mode are modplay's own from before.
void FollowTerminal() {
  const bool lookAgain = continued;
  continued = 0;
  if (!InForeground(STDIN_FILENO)) {
    terminal.keys = false;  // not ours now, whatever it holds
    return;
  }
  if (terminal.keys && !lookAgain) return;
  termios now;
  if (tcgetattr(STDIN_FILENO, &now) != 0) return;
  if (!(terminal.keys && LooksLikeKeyMode(now))) terminal.found = now;
  const termios keys = KeyMode(terminal.found);
  terminal.keys = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
}

// Back as found. Only from the foreground: once another process group has
// the terminal, its settings are that group's.
void GiveBackTerminal() {
  if (terminal.keys && InForeground(STDIN_FILENO)) tcsetattr(STDIN_FILENO, TCSANOW, &terminal.found);
  terminal.keys = false;
}

bool ShowsStatus() { return isatty(STDOUT_FILENO) && InForeground(STDOUT_FILENO); }

void EndStatusLine() {
  if (terminal.statusOnLine && ShowsStatus()) std::fputs("\n", stdout);
  std::fflush(stdout);
  terminal.statusOnLine = false;
}

// SIGTSTP: the terminal as found, then the stop the shell waits for (the
// default action, which stops every thread, the playback thread too). Runs
// on from here once continued.
void StopHere() {
  stopRequested = 0;
  EndStatusLine();
  GiveBackTerminal();
  Catch(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  Catch(SIGTSTP, NoteStopSignal);
  continued = 1;
}

// --- Start failures -------------------------------------------------------------

// Why the player's start failed although the module opened: the player's own
// reason. A song shorter than the device's buffer went to the device whole
// during the start and ended there; that is no failure.
int ExplainFailedStart() {
  switch (LoadError(playerState.loadError)) {
    case LoadError::ENDED_IN_START:
      return EXIT_DONE;
    case LoadError::NO_DEVICE:
      std::fprintf(stderr,
                   "modplay: %s: /dev/dsp cannot be opened; on systems without OSS an emulation layer "
                   "such as padsp (pulseaudio-utils) provides it\n",
                   GetLoadError());
      return EXIT_DEVICE;
    default:
      std::fprintf(stderr, "modplay: playback cannot start: %s\n", GetLoadError());
      return EXIT_DEVICE;
  }
}

// --- Playing ----------------------------------------------------------------------

constexpr uint32_t SEEK_STEP_MS = 10000;  // [ and ]

struct LiveState {
  uint32_t volumeStep;  // 0..25
  bool paused;          // space toggles
  bool quit;            // q or Escape
  NextSong next;        // where the playlist goes once this song stops: n, p
  bool songLeft;        // n or p: this song stops now
};

// Ten seconds back or forward from the song time rendered.
void SeekBy(int64_t deltaMs) {
  const int64_t target = int64_t(GetElapsedMs()) + deltaMs;
  SeekToMs(uint32_t(target < 0 ? 0 : target > int64_t(UINT32_MAX) ? int64_t(UINT32_MAX) : target));
}

// One read of the keyboard: space, + and -, the arrows, [ and ], n and p, q and Escape.
void HandleKeys(LiveState* live) {
  char keys[64];
  ssize_t count = read(STDIN_FILENO, keys, sizeof keys);
  for (ssize_t i = 0; i < count; ++i) {
    const char key = keys[i];
    const uint32_t order = GetPosition() >> 16;
    if (key == '\033' && i + 2 < count && keys[i + 1] == '[') {  // an arrow: ESC [ C or ESC [ D
      if (keys[i + 2] == 'C') JumpToOrder(order + 1);
      if (keys[i + 2] == 'D') JumpToOrder(order > 0 ? order - 1 : 0);
      i += 2;
    } else if (key == '\033' || key == 'q' || key == 'Q') {
      live->quit = true;
      live->next = NextSong::NONE;
    } else if (key == 'n' || key == 'N' || key == 'p' || key == 'P') {
      live->songLeft = true;
      live->next = (key == 'n' || key == 'N') ? NextSong::FOLLOWING : NextSong::PREVIOUS;
    } else if (key == '[' || key == ']') {
      SeekBy(key == ']' ? int64_t(SEEK_STEP_MS) : -int64_t(SEEK_STEP_MS));
    } else if (key == ' ') {
      live->paused = !live->paused;
      live->paused ? PausePlayback() : ResumePlayback();
    } else if (key == '+' || key == '=') {
      if (live->volumeStep < LOUDEST_STEP) SetOutputVolume(++live->volumeStep);
    } else if (key == '-' || key == '_') {
      if (live->volumeStep > 0) SetOutputVolume(--live->volumeStep);
    }
  }
}

void Meter(char* out, uint32_t level) {
  const uint32_t filled = level >= METER_FULL ? METER_WIDTH : level * METER_WIDTH / METER_FULL;
  for (uint32_t i = 0; i < uint32_t(METER_WIDTH); ++i) out[i] = i < filled ? '#' : '.';
  out[METER_WIDTH] = '\0';
}

// "[2/5] " in a playlist, nothing for a single song.
void SongNumber(char* out, size_t size, size_t song, size_t songs) {
  if (songs > 1) {
    std::snprintf(out, size, "[%zu/%zu] ", song + 1, songs);
  } else {
    out[0] = '\0';
  }
}

void ShowStatus(const char* title, const char* number, uint32_t durationMs, const LiveState& live) {
  const uint32_t position = GetPosition(), levels = GetLevels(), ms = GetElapsedMs();
  char left[METER_WIDTH + 1], right[METER_WIDTH + 1];
  Meter(left, levels >> 16);
  Meter(right, levels & 0xFFFF);
  std::fprintf(stdout, "\r%s%-20s  order %3u/%-3u row %3u  %u:%02u.%u/%u:%02u.%u  L %s R %s  vol %2u%s\033[K",
               number, title, position >> 16, unsigned(playerState.header.songLength), position & 0xFFFF,
               ms / 60000, ms / 1000 % 60, ms / 100 % 10, durationMs / 60000, durationMs / 1000 % 60,
               durationMs / 100 % 10, left, right, live.volumeStep, live.paused ? "  [paused]" : "");
  std::fflush(stdout);
  terminal.statusOnLine = true;
}

// The playback thread has released the player: the song ended, or a quit
// signal's stop request was taken.
bool PlaybackEnded() { return playerState.threadPlaying.load(std::memory_order_acquire) == 0; }

// Waits up to one refresh for a key (while the keys are ours) or a signal.
void WaitForKeysOrSignal(LiveState* live) {
  if (!terminal.keys) {
    poll(nullptr, 0, REFRESH_MS);
    return;
  }
  pollfd keyboard = {STDIN_FILENO, POLLIN, 0};
  if (poll(&keyboard, 1, REFRESH_MS) > 0 && (keyboard.revents & POLLIN)) HandleKeys(live);
}

}  // namespace

int RunLive(const Options& options, const ModuleImage& image, size_t song, size_t songs, NextSong* next) {
  if (!LoadImage(image, 0)) return EXIT_MODULE;  // the same one-line complaint as the other modes
  StopPlayback();
  SetOutputVolume(options.volumeStep);
  // From here every quit signal stops the song by itself, and a stop of the
  // job waits for the loop below.
  CatchSignals();
  static const bool terminalGivenBackAtExit = std::atexit(GiveBackTerminal) == 0;  // once for the playlist
  (void)terminalGivenBackAtExit;
  // A start order or time is taken by the first turn of the playback
  // thread: start held, jump or seek, release.
  const bool jump = options.startOrder >= 0 || options.startMs >= 0;
  uint32_t flags = PLAY_FROM_MEMORY;
  if (!options.loop) flags |= PLAY_NO_LOOP | PLAY_END_AT_REPEAT;
  if (options.paused || jump) flags |= PLAY_PAUSED;
  if (PlayModule(image.bytes.data(), int32_t(image.bytes.size()), flags) == 0) {
    return quitSignal ? SIGNAL_EXIT_BASE + quitSignal : ExplainFailedStart();
  }
  if (options.startOrder >= 0) JumpToOrder(uint32_t(options.startOrder));
  if (options.startMs >= 0) SeekToMs(uint32_t(options.startMs));
  if (jump && !options.paused) ResumePlayback();

  // The title does not change while the song plays; keep a copy for the
  // status line, which outlives the song's own end by a moment.
  char title[sizeof playerState.titleText];
  std::snprintf(title, sizeof title, "%s", GetModuleTitle());
  char number[32];
  SongNumber(number, sizeof number, song, songs);
  const uint32_t durationMs = GetSongDurationMs();
  LiveState live = {options.volumeStep, options.paused, false, NextSong::FOLLOWING, false};
  // --seconds counts from the start time: the song time follows the seek.
  const uint64_t startMs = options.startMs > 0 ? uint64_t(options.startMs) : 0;
  const uint64_t limitMs = options.seconds < 0 ? ~uint64_t(0) : startMs + uint64_t(options.seconds) * 1000;
  for (;;) {
    if (stopRequested) StopHere();
    FollowTerminal();
    if (live.quit || live.songLeft || quitSignal || PlaybackEnded() || GetElapsedMs() >= limitMs) break;
    if (ShowsStatus()) ShowStatus(title, number, durationMs, live);
    WaitForKeysOrSignal(&live);
  }
  EndStatusLine();
  GiveBackTerminal();
  PlayModule(nullptr, 0, 0);  // waits for the thread and releases everything
  *next = quitSignal ? NextSong::NONE : live.next;
  return quitSignal ? SIGNAL_EXIT_BASE + quitSignal : EXIT_DONE;
}
