// The module's bytes, read once from a file or standard input, and their load
// into the player as a memory image: one read serves every mode, and a pipe
// works like a file. Then the check of a start order or time against the
// loaded song.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "modplay.h"
#include <modplayer/player.h>

namespace {

constexpr size_t READ_PIECE = 1 << 16;                  // bytes asked of each read()
constexpr size_t LARGEST_IMAGE = size_t(INT32_MAX);     // the player takes a signed 32-bit size

// Reads the descriptor to its end; false (with errno) when a read fails.
bool ReadAll(int fd, std::vector<uint8_t>* bytes) {
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
      uint64_t(status.st_size) <= LARGEST_IMAGE) {
    bytes->reserve(size_t(status.st_size));
  }
  for (;;) {
    const size_t had = bytes->size();
    bytes->resize(had + READ_PIECE);
    const ssize_t got = read(fd, bytes->data() + had, READ_PIECE);
    bytes->resize(had + (got > 0 ? size_t(got) : 0));
    if (got == 0) return true;
    if (got < 0 && errno != EINTR) return false;
    if (bytes->size() > LARGEST_IMAGE) return true;  // the caller refuses it
  }
}

}  // namespace

bool ReadModuleFile(const char* path, ModuleImage* image) {
  const bool standardInput = std::strcmp(path, "-") == 0;
  image->name = standardInput ? "standard input" : path;
  const int fd = standardInput ? STDIN_FILENO : open(path, O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "modplay: %s: could not be opened (%s)\n", image->name, std::strerror(errno));
    return false;
  }
  const bool read = ReadAll(fd, &image->bytes);
  const int readError = errno;
  if (!standardInput) close(fd);
  if (!read) {
    std::fprintf(stderr, "modplay: %s: could not be read (%s)\n", image->name, std::strerror(readError));
    return false;
  }
  if (image->bytes.size() > LARGEST_IMAGE) {
    std::fprintf(stderr, "modplay: %s: could not be read whole (larger than 2 GiB)\n", image->name);
    return false;
  }
  return true;
}

// The built-in player pulled at the rate asked (OpenModule's at 48000 Hz).
bool LoadImage(const ModuleImage& image, uint32_t flags, uint32_t rate) {
  static const uint8_t nothing = 0;  // an empty file is still an image, of no bytes
  const uint8_t* data = image.bytes.empty() ? &nothing : image.bytes.data();
  if (modplayer_open(modplayer_builtin(), data, int32_t(image.bytes.size()), PLAY_FROM_MEMORY | flags, rate) == 0) {
    std::fprintf(stderr, "modplay: %s: %s\n", image.name, GetLoadError());
    return false;
  }
  return true;
}

bool StartsWithinSong(const Options& options, const ModuleImage& image) {
  ModuleInfo info;
  GetModuleInfo(&info);
  const uint32_t songLength = info.songLength;
  if (options.startOrder >= 0 && uint32_t(options.startOrder) >= songLength) {
    std::fprintf(stderr, "modplay: %s: --start-order %d is past the song's end (it has orders 0 to %u)\n", image.name,
                 int(options.startOrder), songLength - 1);
    return false;
  }
  const uint32_t durationMs = GetSongDurationMs();
  if (options.startMs >= 0 && uint64_t(options.startMs) >= durationMs) {
    char given[32];  // the start time as seconds, without trailing zeros
    std::snprintf(given, sizeof given, "%lld.%03d", (long long)(options.startMs / 1000), int(options.startMs % 1000));
    for (char* last = given + std::strlen(given) - 1; *last == '0' || *last == '.'; --last) {
      const bool point = *last == '.';
      *last = '\0';
      if (point) break;
    }
    std::fprintf(stderr, "modplay: %s: --start-time %s is past the song's end (%u:%02u.%03u)\n", image.name, given,
                 durationMs / 60000, durationMs / 1000 % 60, durationMs % 1000);
    return false;
  }
  return true;
}
