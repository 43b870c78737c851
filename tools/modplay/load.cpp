// Loading a module file into the player without a sound device.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "modplay.h"
#include "player/control.h"
#include "player/loader/loader.h"
#include "player/player.h"

namespace {

// The player tells only success from failure; trying the file first tells a
// file that cannot be read from one the loader rejects.
bool CanOpen(const char* path, const char** reason) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  struct stat status {};
  bool directory = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
  close(fd);
  if (directory) *reason = std::strerror(EISDIR);
  return !directory;
}

}  // namespace

bool LoadModuleFile(const char* path) {
  StopPlayback();  // nothing of an earlier song remains
  const char* reason = "";
  if (!CanOpen(path, &reason)) {
    std::fprintf(stderr, "modplay: %s: could not be opened (%s)\n", path, reason);
    return false;
  }
  if (!LoadModuleFrom(path, 0, PLAY_FROM_FILE | PLAY_NO_LOOP)) {
    ReleasePlayer(ReleasingThread::HOST);
    std::fprintf(stderr, "modplay: %s: not a playable XM module\n", path);
    return false;
  }
  return true;
}
