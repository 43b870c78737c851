// Live play: the song through the sound device by PlayModule, with a status line and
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
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "modplay.h"
#include <modplayer/player.h>

namespace {

constexpr int REFRESH_MS = 100;   // status line about ten times a second
constexpr int METER_WIDTH = 16;   // characters of one level meter
constexpr uint32_t METER_FULL = 8192;  // mean level that fills a meter
constexpr int QUIT_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// --- Signals ----------------------------------------------------------------
// The handlers only note what came (and ask the player to stop, the one call
// a handler may make); the main loop, woken from its poll, acts on it.

volatile sig_atomic_t quitSignal = 0;     // the signal that asked us to end, 0 none
volatile sig_atomic_t stopRequested = 0;  // SIGTSTP not yet acted on
volatile sig_atomic_t continued = 0;      // SIGCONT since the terminal was last looked at
volatile sig_atomic_t resized = 1;        // SIGWINCH since the terminal's width was last measured

void NoteQuitSignal(int number) {
  quitSignal = number;
  RequestStop();
}
void NoteStopSignal(int) { stopRequested = 1; }
void NoteContinue(int) { continued = 1; }
void NoteResize(int) { resized = 1; }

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
  Catch(SIGWINCH, NoteResize);
}

// --- The terminal -------------------------------------------------------------

struct Terminal {
  termios found;       // the settings as found when the keys were last taken
  bool keys = false;   // the terminal is in key mode: keys at once, unechoed
  bool statusOnLine = false;  // the cursor stands at the end of a status line
  bool viewBelow = false;     // the channel view stands on the line below it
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
  if (terminal.statusOnLine && ShowsStatus()) std::fputs(terminal.viewBelow ? "\n\n" : "\n", stdout);
  std::fflush(stdout);
  terminal.statusOnLine = false;
  terminal.viewBelow = false;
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

// Why the player's start failed: a module it cannot play gets the same
// one-line complaint as in the other modes; otherwise the device, the memory
// or the thread failed. A song shorter than the device's buffer went to the
// device whole during the start and ended there; that is no failure.
bool ModuleRefused(uint32_t code) {
  return code != LOAD_ERROR_OUT_OF_MEMORY && code != LOAD_ERROR_NO_DEVICE && code != LOAD_ERROR_DEVICE_FORMAT &&
         code != LOAD_ERROR_DEVICE_ROOM && code != LOAD_ERROR_ENDED_IN_START && code != LOAD_ERROR_NO_THREAD &&
         code != LOAD_ERROR_DEVICE_BUSY && code != LOAD_ERROR_DEVICE_LOST;
}

int ExplainFailedStart(const ModuleImage& image) {
  const uint32_t code = GetLoadErrorCode();
  if (code == LOAD_ERROR_ENDED_IN_START) return EXIT_DONE;
  if (ModuleRefused(code)) {
    std::fprintf(stderr, "modplay: %s: %s\n", image.name, GetLoadError());
    return EXIT_MODULE;
  }
  if (code == LOAD_ERROR_NO_DEVICE || code == LOAD_ERROR_DEVICE_BUSY) {
    std::fprintf(stderr, "modplay: %s (--device or MODPLAYER_DEVICE names another)\n", GetLoadError());
  } else {
    std::fprintf(stderr, "modplay: playback cannot start: %s\n", GetLoadError());
  }
  return EXIT_DEVICE;
}

// --- Playing ----------------------------------------------------------------------

constexpr uint32_t SEEK_STEP_MS = 10000;  // [ and ]

struct LiveState {
  uint32_t volumeStep;  // 0..25
  bool paused;          // space toggles
  bool channelView;     // c toggles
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
      if (live->volumeStep < OUTPUT_VOLUME_UNITY) SetOutputVolume(++live->volumeStep);
    } else if (key == '-' || key == '_') {
      if (live->volumeStep > 0) SetOutputVolume(--live->volumeStep);
    } else if (key >= '0' && key <= '9') {  // 1..9 and 0 for channels 1..10
      const uint32_t channel = key == '0' ? 9 : uint32_t(key - '1');
      MuteChannel(channel, !IsChannelMuted(channel));
    } else if (key == 'c' || key == 'C') {
      live->channelView = !live->channelView;
    }
  }
}

// --- The status line ----------------------------------------------------------
// One line, redrawn in place, that never reaches the terminal's last column
// (where a terminal may wrap): on a narrow terminal the least needed fields
// go first (the meters narrow, then go, then the volume, the row, the title,
// the order and the song's number), the time and the pause last of all, cut
// at the edge if even they do not fit. A SIGWINCH has it measured again.

constexpr int NARROW_METER_WIDTH = 8;  // characters of a meter on a narrower terminal
constexpr int UNKNOWN_WIDTH = 80;  // columns of a terminal that does not say

int MeasureColumns() {
  winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* columns = std::getenv("COLUMNS");
  const int given = columns ? std::atoi(columns) : 0;
  return given > 0 ? given : UNKNOWN_WIDTH;
}

// The status line at one level of shortening: 0 has every field; each level
// up drops the next least needed one.
enum StatusLevel { ALL_FIELDS, NARROW_METERS, NO_METERS, NO_VOLUME, NO_ROW, NO_TITLE, NO_ORDER, TIME_ONLY };

struct StatusLine {
  char text[256];  // the line so far, NUL-terminated
  size_t length;   // its characters, one column each (titles are printable ASCII)
};

void Append(StatusLine* line, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(StatusLine* line, const char* format, ...) {
  if (line->length >= sizeof line->text - 1) return;
  va_list arguments;
  va_start(arguments, format);
  const int wrote = std::vsnprintf(line->text + line->length, sizeof line->text - line->length, format, arguments);
  va_end(arguments);
  if (wrote > 0) line->length = std::min(line->length + size_t(wrote), sizeof line->text - 1);
}

void AppendMeter(StatusLine* line, const char* label, uint32_t level, int width) {
  const int filled = level >= METER_FULL ? width : int(level * uint32_t(width) / METER_FULL);
  Append(line, "%s", label);
  for (int i = 0; i < width; ++i) Append(line, "%c", i < filled ? '#' : '.');
}

struct StatusFacts {
  const char* number;   // "[2/5] " in a playlist, "" for one song
  const char* title;      // the module's, up to 20 characters
  uint32_t songLength;    // orders
  uint32_t durationMs;    // GetSongDurationMs
  uint32_t channels;      // the channel view's columns
  const LiveState* live;  // volume step and pause, as the keys left them
};

// What the player says now, read once for every level tried.
struct StatusReading {
  uint32_t position, levels, ms;  // GetPosition, GetLevels, GetElapsedMs
};

StatusLine ComposeStatus(const StatusFacts& facts, const StatusReading& now, int level) {
  const uint32_t position = now.position, levels = now.levels, ms = now.ms;
  StatusLine line{{}, 0};
  if (level < TIME_ONLY) Append(&line, "%s", facts.number);
  if (level < NO_TITLE) Append(&line, "%-20s  ", facts.title);
  if (level < NO_ORDER) Append(&line, "order %3u/%-3u ", position >> 16, facts.songLength);
  if (level < NO_ROW) Append(&line, "row %3u  ", position & 0xFFFF);
  const uint32_t duration = facts.durationMs;
  Append(&line, "%u:%02u.%u/%u:%02u.%u", ms / 60000, ms / 1000 % 60, ms / 100 % 10, duration / 60000,
         duration / 1000 % 60, duration / 100 % 10);
  if (level < NO_METERS) {
    const int width = level < NARROW_METERS ? METER_WIDTH : NARROW_METER_WIDTH;
    AppendMeter(&line, "  L ", levels >> 16, width);
    AppendMeter(&line, " R ", levels & 0xFFFF, width);
  }
  if (level < NO_VOLUME) Append(&line, "  vol %2u", facts.live->volumeStep);
  if (facts.live->paused) Append(&line, "  [paused]");
  return line;
}

// --- The channel view -----------------------------------------------------------
// A line below the status line, a column per channel: the note heard, its
// instrument and a bar for its volume, or that it is muted. Shown while the
// terminal has room for every channel's column, unless c switched it off.

constexpr int CHANNEL_COLUMN = 11;  // "C#4 01 ### "
constexpr int VOLUME_BAR = 3;

void AppendChannel(StatusLine* line, uint32_t channel) {
  static const char* const noteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  ChannelState state;
  GetChannelState(channel, &state);
  if (IsChannelMuted(channel)) {
    Append(line, "%-*s", CHANNEL_COLUMN, "  muted");
  } else if (state.note == 0 || state.note > 96) {
    Append(line, "%-*s", CHANNEL_COLUMN, "--- --");
  } else {
    const uint32_t note = state.note - 1u;
    const int bar = (state.volume * VOLUME_BAR + 254) / 255;
    Append(line, "%s%u %02u %-*.*s ", noteNames[note % 12], note / 12, state.instrument, VOLUME_BAR, bar, "###");
  }
}

bool ViewFits(uint32_t channels, int columns) {
  const int width = int(channels) * CHANNEL_COLUMN;
  return width < columns && width < int(sizeof StatusLine::text);
}

// Below the status line and back; or the line cleared once the view goes.
void ShowChannelView(uint32_t channels, int columns, bool wanted) {
  const bool shown = wanted && ViewFits(channels, columns);
  if (!shown && !terminal.viewBelow) return;
  StatusLine line{{}, 0};
  for (uint32_t c = 0; shown && c < channels; ++c) AppendChannel(&line, c);
  std::fprintf(stdout, "\n\r%.*s\033[K\033[A", int(line.length), line.text);
  terminal.viewBelow = shown;
}

// "[2/5] " in a playlist, nothing for a single song.
void SongNumber(char* out, size_t size, size_t song, size_t songs) {
  if (songs > 1) {
    std::snprintf(out, size, "[%zu/%zu] ", song + 1, songs);
  } else {
    out[0] = '\0';
  }
}

void ShowStatus(const StatusFacts& facts, int columns) {
  const size_t room = columns > 1 ? size_t(columns - 1) : 1;
  const StatusReading now = {GetPosition(), GetLevels(), GetElapsedMs()};
  StatusLine line = ComposeStatus(facts, now, ALL_FIELDS);
  for (int level = NARROW_METERS; line.length > room && level <= TIME_ONLY; ++level) {
    line = ComposeStatus(facts, now, level);
  }
  if (line.length > room) line.length = room;
  std::fprintf(stdout, "\r%.*s\033[K", int(line.length), line.text);
  ShowChannelView(facts.channels, columns, facts.live->channelView);
  std::fflush(stdout);
  terminal.statusOnLine = true;
}

// The playback thread has released the player: the song ended, or a quit
// signal's stop request was taken.
bool PlaybackEnded() { return IsPlaying() == 0; }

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
  SetOutputVolume(options.volumeStep);
  SetSoundDevice(options.device);
  // From here every quit signal stops the song by itself, and a stop of the
  // job waits for the loop below.
  CatchSignals();
  static const bool terminalGivenBackAtExit = std::atexit(GiveBackTerminal) == 0;  // once for the playlist
  (void)terminalGivenBackAtExit;
  // A start order or time is taken by the first turn of the playback
  // thread: start held, jump or seek, release.
  const bool jump = options.startOrder >= 0 || options.startMs >= 0;
  uint32_t flags = PLAY_FROM_MEMORY;
  if (!LoopsSong(options)) flags |= PLAY_NO_LOOP | PLAY_END_AT_REPEAT;
  if (options.paused || jump) flags |= PLAY_PAUSED;
  static const uint8_t nothing = 0;  // an empty file is still an image, of no bytes
  const uint8_t* data = image.bytes.empty() ? &nothing : image.bytes.data();
  if (PlayModule(data, int32_t(image.bytes.size()), flags) == 0) {
    if (quitSignal) return SIGNAL_EXIT_BASE + quitSignal;
    // Without a device the start still tells a start beyond the song, as
    // the other modes do: then (only then) the module is read once more.
    if (jump && !ModuleRefused(GetLoadErrorCode()) && LoadImage(image, 0)) {
      const bool within = StartsWithinSong(options, image);
      PlayModule(nullptr, 0, 0);
      if (!within) return EXIT_USAGE;
      PlayModule(data, int32_t(image.bytes.size()), flags);  // fails as before: its reason for the message
    }
    return ExplainFailedStart(image);
  }
  // A start beyond the song is refused before the song is let go (it starts
  // held for the jump or the seek).
  if (!StartsWithinSong(options, image)) {
    PlayModule(nullptr, 0, 0);
    return EXIT_USAGE;
  }
  if (options.startOrder >= 0) JumpToOrder(uint32_t(options.startOrder));
  if (options.startMs >= 0) SeekToMs(uint32_t(options.startMs));
  if (jump && !options.paused) ResumePlayback();

  // The title does not change while the song plays; keep a copy for the
  // status line, which outlives the song's own end by a moment.
  char title[21];  // up to 20 characters
  std::snprintf(title, sizeof title, "%s", GetModuleTitle());
  char number[32];
  SongNumber(number, sizeof number, song, songs);
  const uint32_t durationMs = GetSongDurationMs();
  LiveState live = {options.volumeStep, options.paused, true, false, NextSong::FOLLOWING, false};
  ModuleInfo info;
  GetModuleInfo(&info);
  // --seconds counts from the start time: the song time follows the seek.
  const uint64_t startMs = options.startMs > 0 ? uint64_t(options.startMs) : 0;
  const uint64_t limitMs = options.limitMs < 0 ? ~uint64_t(0) : startMs + uint64_t(options.limitMs);
  const StatusFacts facts = {number, title, info.songLength, durationMs, info.channels, &live};
  resized = 0;
  int columns = MeasureColumns();
  for (;;) {
    if (stopRequested) StopHere();
    FollowTerminal();
    if (live.quit || live.songLeft || quitSignal || PlaybackEnded() || GetElapsedMs() >= limitMs) break;
    if (resized) {
      resized = 0;
      columns = MeasureColumns();
    }
    if (ShowsStatus()) ShowStatus(facts, columns);
    WaitForKeysOrSignal(&live);
  }
  EndStatusLine();
  GiveBackTerminal();
  PlayModule(nullptr, 0, 0);  // waits for the thread and releases everything
  *next = quitSignal ? NextSong::NONE : live.next;
  return quitSignal ? SIGNAL_EXIT_BASE + quitSignal : EXIT_DONE;
}
