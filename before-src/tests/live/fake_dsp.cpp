// fake_dsp: an OSS sound device stand-in for machines without a sound card.
//
//   fake_dsp [--fast | --rate BYTES_PER_SECOND] [--record FILE] [--] COMMAND [ARG...]
//
// Runs COMMAND in a private mount namespace in which "/dev" is a fresh tmpfs
// that holds the host's /dev entries (bind-mounted back one by one) plus a FIFO
// at "/dev/dsp". Nothing is created in the real /dev. The FIFO holds 65536
// bytes (16 fragments of 4096), so a writer blocks the way it would on a full
// device; the stand-in drains it at 192000 bytes per second (48000 Hz, 16-bit
// stereo) or, with --fast, as fast as it can.
//
// What is drained goes to FILE (when given). Each time the last writer closes
// the FIFO after writing something, FILE.sessions gains a line with the number
// of bytes recorded so far, written after those bytes. A test that has closed
// the device and wants everything it wrote sends SIGUSR1 to the stand-in
// (FAKE_DSP_PID): once the FIFO is empty, the stand-in appends "sync N" to
// FILE.sessions, N being the bytes recorded by then. COMMAND sees the paths in
// FAKE_DSP_RECORD and FAKE_DSP_SESSIONS.
//
// A FIFO answers no OSS ioctl (they fail and leave their arguments alone), so
// a player's format checks pass and its free-space query fails.
//
// Exit status: COMMAND's (128 + signal when killed), 77 when no private mount
// namespace can be made here (not root: the caller skips), 2 for bad usage.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int SKIP_STATUS = 77;       // ctest's usual "skipped" code
constexpr int PIPE_CAPACITY = 65536;  // 16 fragments of 4096 bytes
constexpr int64_t DEVICE_RATE = 192000;  // bytes per second at 48000 Hz, 16-bit stereo
constexpr int64_t MAX_CREDIT_NS = 20000000;  // playing time a paced reader may catch up on
constexpr size_t PACE_CHUNK = 1024;          // bytes a paced reader takes at least per read

struct Settings {
  bool fast = false;             // drain at once instead of at the device's pace
  int64_t rate = DEVICE_RATE;    // bytes per second when paced
  const char* recordPath = nullptr;  // where drained bytes go; null: discarded
  char** command = nullptr;      // argv of the command to run
};

volatile sig_atomic_t forwardedSignal = 0;  // SIGINT/SIGTERM to pass to the command
volatile sig_atomic_t syncRequests = 0;     // SIGUSR1s received, each answered by a "sync" line

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fake_dsp: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

bool ParseArguments(int argc, char** argv, Settings* settings) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (!std::strcmp(argv[i], "--")) { ++i; break; }
    if (!std::strcmp(argv[i], "--fast")) { settings->fast = true; continue; }
    if (!std::strcmp(argv[i], "--rate") && i + 1 < argc) {
      settings->rate = std::atoll(argv[++i]);
      if (settings->rate <= 0) return false;
      continue;
    }
    if (!std::strcmp(argv[i], "--record") && i + 1 < argc) { settings->recordPath = argv[++i]; continue; }
    return false;
  }
  if (i >= argc) return false;
  settings->command = argv + i;
  return true;
}

// Recreates one entry of the original /dev (mounted at `from`) in the new /dev.
void RestoreDeviceEntry(const std::string& from, const std::string& to) {
  struct stat info;
  if (lstat(from.c_str(), &info) != 0) return;
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    ssize_t length = readlink(from.c_str(), target, sizeof target - 1);
    if (length < 0) return;
    target[length] = '\0';
    if (symlink(target, to.c_str()) != 0) Fail("symlink");
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    if (mkdir(to.c_str(), info.st_mode & 07777) != 0) Fail("mkdir");
  } else {
    int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) Fail("create mount point");
    close(fd);
  }
  if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) Fail("bind mount");
}

// Replaces /dev, in this mount namespace only, by a tmpfs holding the same
// entries and the FIFO. Returns the FIFO's read end.
int BuildPrivateDev() {
  if (unshare(CLONE_NEWNS) != 0) {
    std::fprintf(stderr, "fake_dsp: skipped: no private mount namespace here (needs root): %s\n",
                 std::strerror(errno));
    std::exit(SKIP_STATUS);
  }
  // Nothing mounted from here on may reach the host's namespace.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail("make mounts private");
  char base[] = "/tmp/fake_dsp.XXXXXX";
  if (!mkdtemp(base)) Fail("mkdtemp");
  std::string original = std::string(base) + "/dev";
  if (mkdir(original.c_str(), 0700) != 0) Fail("mkdir");
  if (mount("/dev", original.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) Fail("bind /dev");
  if (mount("fake_dsp", "/dev", "tmpfs", MS_NOSUID, "mode=755") != 0) Fail("tmpfs on /dev");
  DIR* entries = opendir(original.c_str());
  if (!entries) Fail("opendir");
  while (dirent* entry = readdir(entries)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    if (!std::strcmp(entry->d_name, "dsp")) continue;
    // A bound copy of the ptmx node cannot find its pts beside it; the link
    // that containers use can (terminals inside the namespace need it).
    if (!std::strcmp(entry->d_name, "ptmx") && access((original + "/pts/ptmx").c_str(), F_OK) == 0) {
      if (symlink("pts/ptmx", "/dev/ptmx") != 0) Fail("symlink ptmx");
      continue;
    }
    RestoreDeviceEntry(original + "/" + entry->d_name, std::string("/dev/") + entry->d_name);
  }
  closedir(entries);
  umount2(original.c_str(), MNT_DETACH);
  rmdir(original.c_str());
  rmdir(base);

  if (mkfifo("/dev/dsp", 0666) != 0) Fail("mkfifo /dev/dsp");
  chmod("/dev/dsp", 0666);
  int reader = open("/dev/dsp", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (reader < 0) Fail("open /dev/dsp");
  if (fcntl(reader, F_SETPIPE_SZ, PIPE_CAPACITY) < 0) Fail("F_SETPIPE_SZ");
  return reader;
}

void WriteAll(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    ssize_t written = write(fd, data, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail("write recording");
    data += written;
    count -= size_t(written);
  }
}

int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Drains the FIFO until the command has ended and nothing is left to read.
// Returns the command's exit status.
int Drain(const Settings& settings, int reader, pid_t command, int recordFd, int sessionsFd) {
  static uint8_t chunk[PIPE_CAPACITY];
  int64_t recorded = 0, sessionBytes = 0;
  int64_t creditNs = 0, last = NowNs();  // paced: playing time owed to the reader
  int status = 0, syncsAnswered = 0;
  bool commandEnded = false;
  for (;;) {
    if (forwardedSignal) { kill(command, forwardedSignal); forwardedSignal = 0; }
    if (!commandEnded && waitpid(command, &status, WNOHANG) == command) commandEnded = true;
    size_t want = sizeof chunk;
    if (!settings.fast) {
      int64_t now = NowNs();
      creditNs = std::min(MAX_CREDIT_NS, creditNs + (now - last));
      last = now;
      want = size_t(creditNs * settings.rate / 1000000000) & ~size_t(3);
      if (want < PACE_CHUNK) {  // sleep until a chunk's worth of playing time has passed
        timespec pause = {0, long(int64_t(PACE_CHUNK - want) * 1000000000 / settings.rate)};
        nanosleep(&pause, nullptr);
        continue;
      }
    }
    ssize_t got = read(reader, chunk, std::min(want, sizeof chunk));
    if (got > 0) {
      if (recordFd >= 0) WriteAll(recordFd, chunk, size_t(got));
      recorded += got;
      sessionBytes += got;
      creditNs -= int64_t(got) * 1000000000 / settings.rate;  // 64-bit products: size_t and ssize_t have 32 bits on 32-bit x86
      continue;
    }
    creditNs = 0;  // an empty device plays silence and owes nothing
    for (; syncsAnswered < syncRequests && sessionsFd >= 0; ++syncsAnswered) {
      char line[40];
      int length = std::snprintf(line, sizeof line, "sync %lld\n", static_cast<long long>(recorded));
      WriteAll(sessionsFd, reinterpret_cast<uint8_t*>(line), size_t(length));
    }
    if (got == 0) {  // no writer left and nothing buffered
      if (sessionBytes > 0 && sessionsFd >= 0) {
        char line[32];
        int length = std::snprintf(line, sizeof line, "%lld\n", static_cast<long long>(recorded));
        WriteAll(sessionsFd, reinterpret_cast<uint8_t*>(line), size_t(length));
      }
      sessionBytes = 0;
      if (commandEnded) break;
      usleep(1000);
    } else {
      if (commandEnded) break;  // something that outlived the command still holds the device
      pollfd ready = {reader, POLLIN, 0};
      poll(&ready, 1, 2);
    }
    last = NowNs();
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

void ForwardSignal(int number) { forwardedSignal = number; }
void CountSyncRequest(int) { syncRequests = syncRequests + 1; }

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseArguments(argc, argv, &settings)) {
    std::fputs("usage: fake_dsp [--fast | --rate BYTES_PER_SECOND] [--record FILE] [--] COMMAND [ARG...]\n", stderr);
    return 2;
  }
  int recordFd = -1, sessionsFd = -1;
  if (settings.recordPath) {
    char* absolute = realpath(".", nullptr);
    std::string record = settings.recordPath[0] == '/' ? settings.recordPath
                                                       : std::string(absolute) + "/" + settings.recordPath;
    std::free(absolute);
    std::string sessions = record + ".sessions";
    recordFd = open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    sessionsFd = open(sessions.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (recordFd < 0 || sessionsFd < 0) Fail("open recording");
    setenv("FAKE_DSP_RECORD", record.c_str(), 1);
    setenv("FAKE_DSP_SESSIONS", sessions.c_str(), 1);
  }
  setenv("FAKE_DSP_MODE", settings.fast ? "fast" : "paced", 1);
  int reader = BuildPrivateDev();

  signal(SIGINT, ForwardSignal);
  signal(SIGTERM, ForwardSignal);
  signal(SIGPIPE, SIG_IGN);
  struct sigaction sync = {};
  sync.sa_handler = CountSyncRequest;
  sync.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &sync, nullptr);
  setenv("FAKE_DSP_PID", std::to_string(getpid()).c_str(), 1);
  pid_t command = fork();
  if (command < 0) Fail("fork");
  if (command == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGUSR1, SIG_DFL);
    execvp(settings.command[0], settings.command);
    std::fprintf(stderr, "fake_dsp: cannot run %s: %s\n", settings.command[0], std::strerror(errno));
    _exit(127);
  }
  return Drain(settings, reader, command, recordFd, sessionsFd);
}
