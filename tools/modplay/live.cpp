// Live play: the song through /dev/dsp by PlayModule, with a status line and
// keys on a terminal. Ends with the song (where it would repeat, unless
// --loop), on q or Escape, or on Ctrl-C; the terminal is always restored.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modplay.h"
#include "player/control.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "player/sound/render.h"

namespace {

constexpr int REFRESH_MS = 100;   // status line about ten times a second
constexpr int METER_WIDTH = 16;   // characters of one level meter
constexpr uint32_t METER_FULL = 8192;  // mean level that fills a meter
constexpr uint32_t LOUDEST_STEP = 25;

volatile sig_atomic_t quitSignal = 0;  // the signal that asked us to end, 0 none

termios savedTerminal;       // the terminal as we found it
bool terminalChanged = false;  // keys are read one at a time without echo

void RestoreTerminal() {
  if (terminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  terminalChanged = false;
}

// Keys arrive at once and unechoed; Ctrl-C still raises SIGINT.
void TakeKeys() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
  termios keys = savedTerminal;
  keys.c_lflag &= tcflag_t(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) terminalChanged = true;
  std::atexit(RestoreTerminal);
}

void NoteQuitSignal(int number) { quitSignal = number; }

void CatchQuitSignals() {
  struct sigaction action = {};
  action.sa_handler = NoteQuitSignal;
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

// The player's start failed although the file loads: tell why in one line.
// A song shorter than the device's buffer went to the device whole during the
// start and ended there; that is no failure.
int ExplainFailedStart(const Options& options) {
  int probe = open("/dev/dsp", O_WRONLY | O_NONBLOCK);
  if (probe < 0) {
    std::fprintf(stderr,
                 "modplay: /dev/dsp cannot be opened (%s); on systems without OSS an emulation "
                 "layer such as padsp (pulseaudio-utils) provides it\n",
                 std::strerror(errno));
    return 1;
  }
  close(probe);
  bool endedInStart = false;
  if (!options.loop && LoadModuleFile(options.file)) {
    playerState.noLoopFlag = 1;
    playerState.pausedFlag.store(0, std::memory_order_relaxed);
    int32_t deviceBuffers = playerState.ringCount ? playerState.ringCount : int32_t(STATS_RING_SIZE);
    for (int32_t buffer = 0; buffer < deviceBuffers && !endedInStart; ++buffer) endedInStart = !RenderBuffer();
    StopPlayback();
  }
  if (endedInStart) return 0;
  std::fprintf(stderr, "modplay: /dev/dsp does not take 48000 Hz 16-bit stereo output\n");
  return 1;
}

struct LiveState {
  uint32_t volumeStep;  // 0..25
  bool paused;          // space toggles
  bool quit;            // q or Escape
};

// One read of the keyboard: space, + and -, the arrows, q and Escape.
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

void ShowStatus(const char* title, const LiveState& live) {
  const uint32_t position = GetPosition(), levels = GetLevels(), ms = GetElapsedMs();
  char left[METER_WIDTH + 1], right[METER_WIDTH + 1];
  Meter(left, levels >> 16);
  Meter(right, levels & 0xFFFF);
  std::fprintf(stdout, "\r%-20s  order %3u/%-3u row %3u  %u:%02u.%u  L %s R %s  vol %2u%s\033[K", title,
               position >> 16, unsigned(playerState.header.songLength), position & 0xFFFF, ms / 60000,
               ms / 1000 % 60, ms / 100 % 10, left, right, live.volumeStep, live.paused ? "  [paused]" : "");
  std::fflush(stdout);
}

bool SongEndedByItself() { return playerState.threadPlaying.load(std::memory_order_acquire) == 0; }

}  // namespace

int RunLive(const Options& options) {
  if (!LoadModuleFile(options.file)) return 1;  // the same one-line complaint as the other modes
  StopPlayback();
  SetOutputVolume(options.volumeStep);
  SetSongEndDetection(!options.loop);
  // A start order is taken by the first row tick: start held, jump, release.
  const bool jump = options.startOrder >= 0;
  uint32_t flags = PLAY_FROM_FILE;
  if (!options.loop) flags |= PLAY_NO_LOOP;
  if (options.paused || jump) flags |= PLAY_PAUSED;
  if (PlayModule(options.file, 0, flags) == 0) return ExplainFailedStart(options);
  if (jump) JumpToOrder(uint32_t(options.startOrder));
  if (jump && !options.paused) ResumePlayback();

  // The title does not change while the song plays; keep a copy for the
  // status line, which outlives the song's own end by a moment.
  char title[sizeof playerState.titleText];
  std::snprintf(title, sizeof title, "%s", GetModuleTitle());
  const bool showStatus = isatty(STDOUT_FILENO);
  CatchQuitSignals();
  TakeKeys();
  LiveState live = {options.volumeStep, options.paused, false};
  const uint64_t limitMs = options.seconds < 0 ? ~uint64_t(0) : uint64_t(options.seconds) * 1000;
  while (!live.quit && !quitSignal && !SongEndedByItself() && GetElapsedMs() < limitMs) {
    if (showStatus) ShowStatus(title, live);
    pollfd keyboard = {STDIN_FILENO, POLLIN, 0};
    if (terminalChanged && poll(&keyboard, 1, REFRESH_MS) > 0) {
      HandleKeys(&live);
    } else if (!terminalChanged) {
      poll(nullptr, 0, REFRESH_MS);
    }
  }
  if (showStatus) std::fputs("\n", stdout);
  RestoreTerminal();
  PlayModule(nullptr, 0, 0);  // waits for the thread and releases everything
  return quitSignal ? 128 + quitSignal : 0;
}
