#include "live_support.h"

#include <dirent.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "offline_player.h"
#include "player/builtin.h"
#include "player/records.h"
#include "xm_writer.h"

namespace live {

std::vector<uint8_t> Song(int orders, int rows, int speed) {
  xm::Module module;
  module.title = "live test song";
  module.namePadding = 0;  // padded with zeros: the title has no trailing blanks
  module.channels = 2;
  module.tempo = uint16_t(speed);
  module.orders.clear();
  for (int order = 0; order < orders; ++order) {
    module.orders.push_back(uint8_t(order));
    xm::Pattern pattern;
    pattern.rows = uint16_t(rows);
    for (int row = 0; row < rows; ++row) {
      xm::Cell& lead = xm::At(pattern, 2, row, 0);
      // Steps of 5 in a range of 36 give neighbouring rows different notes, and each order starts
      // 7 higher: order 0 begins 37, 42, 47 and order 1 begins 44, 49. Misplaced output therefore
      // shows up in a byte comparison.
      lead.note = uint8_t(37 + (row * 5 + order * 7) % 36);
      lead.instrument = 1;
      lead.volume = uint8_t(0x20 + (row * 9 + order * 5) % 0x31);  // set volume 16..64
      if (row % 2 == 0) {
        xm::Cell& bass = xm::At(pattern, 2, row, 1);
        bass.note = uint8_t(25 + (row * 3 + order) % 24);
        bass.instrument = 1;
        bass.effect = 8;  // set panning: the bass leans left
        bass.parameter = 0x30;
      }
    }
    module.patterns.push_back(pattern);
  }
  // One ramp from -128 to 124, looped over its whole length so that a note sounds until the next
  // one replaces it.
  xm::Sample saw;
  for (int i = 0; i < 64; ++i) saw.values.push_back(int16_t(i * 4 - 128));
  saw.loopType = 1;
  saw.loopLength = 64;
  module.instruments.push_back(xm::SingleSampleInstrument(saw));
  return xm::Write(module);
}

namespace {

struct Collector {
  Render* render;
};

// Runs once per rendered buffer and takes exactly BUFFER_BYTES from it. The position is read at
// that moment, so it is the one reached at the buffer's end: order 3, row 5 is stored as
// 0x00030005.
void Collect(const int16_t* samples, void* context) {
  Render& render = *static_cast<Collector*>(context)->render;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples);
  render.bytes.insert(render.bytes.end(), bytes, bytes + BUFFER_BYTES);
  render.positionWords.push_back(uint32_t(playerState.sequencer.orderIndex) << 16 |
                                 uint32_t(playerState.sequencer.row));
}

}  // namespace

// An image that does not load gives an empty render. A looping song has no end of its own, so
// maxBuffers bounds it.
Render RenderOffline(const std::vector<uint8_t>& image, bool loop, int maxBuffers, uint32_t volumeScale) {
  Render render;
  // The volume is player-wide and outlasts a song, so the caller's setting is put back afterwards.
  uint32_t volume = playerState.requests.volumeScale.load();
  playerState.requests.volumeScale = volumeScale;
  if (offline::Load(image.data(), image.size(), loop)) {
    Collector collector{&render};
    offline::Render(maxBuffers, Collect, &collector);
    offline::Unload();
  }
  playerState.requests.volumeScale = volume;
  return render;
}

// Mean absolute sample of each channel over one buffer, left in the high half: frames that are all
// (-300, 100) give 300 << 16 | 100.
uint32_t LevelWord(const uint8_t* buffer) {
  uint32_t sums[2] = {0, 0};
  for (uint32_t k = 0; k < BUFFER_FRAMES * 2; ++k) {
    int16_t value;
    std::memcpy(&value, buffer + 2 * k, 2);
    sums[k % 2] += uint32_t(std::abs(value));
  }
  return (sums[0] / BUFFER_FRAMES) << 16 | (sums[1] / BUFFER_FRAMES);
}

// Gives up after 5000 sleeps of a millisecond. The acquire load keeps the caller's later reads of
// player state behind the check of the flag.
bool WaitUntilIdle() {
  for (int waited = 0; waited < 5000; ++waited) {
    if (playerState.output.threadPlaying.load(std::memory_order_acquire) == 0) return true;
    usleep(1000);
  }
  return false;
}

namespace {

int CountEntries(const char* directory) {
  int count = 0;
  if (DIR* entries = opendir(directory)) {
    while (dirent* entry = readdir(entries)) count += entry->d_name[0] != '.';
    closedir(entries);
  }
  return count - (std::strcmp(directory, "/proc/self/fd") == 0);  // the listing's own descriptor
}

int CountLines(const char* path) {
  std::ifstream file(path);
  std::string line;
  int count = 0;
  while (std::getline(file, line)) ++count;
  return count;
}

}  // namespace

Resources CountResources() {
  Resources resources{};
  resources.descriptors = CountEntries("/proc/self/fd");
  resources.mappings = CountLines("/proc/self/maps");
  resources.threads = CountEntries("/proc/self/task");
  // The first field of statm is the total size, read only to reach the resident pages behind it.
  long size = 0;
  std::ifstream("/proc/self/statm") >> size >> resources.residentPages;
  return resources;
}

std::vector<int32_t> ThreadIds() {
  std::vector<int32_t> ids;
  if (DIR* entries = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(entries)) {
      if (entry->d_name[0] != '.') ids.push_back(int32_t(std::atol(entry->d_name)));
    }
    closedir(entries);
  }
  return ids;
}

// The caller takes `before` ahead of the start. The result is 0, which is no thread's id, when
// nothing new is running, as when a short song's thread has already ended.
int32_t NewThreadId(const std::vector<int32_t>& before) {
  for (int32_t id : ThreadIds()) {
    if (std::find(before.begin(), before.end(), id) == before.end()) return id;
  }
  return 0;
}

bool ThreadExists(int32_t threadId) {
  return access(("/proc/self/task/" + std::to_string(threadId)).c_str(), F_OK) == 0;
}

bool Recording::Available() { return std::getenv("FAKE_DSP_RECORD") && std::getenv("FAKE_DSP_PID"); }

// Starts at the present end of the recording, so output from earlier tests is left out.
Recording::Recording() : start_(Sync()) {}

size_t Recording::Sync() {
  auto syncLines = [] {
    std::ifstream sessions(std::getenv("FAKE_DSP_SESSIONS"));
    std::string line;
    std::vector<size_t> offsets;
    while (std::getline(sessions, line)) {
      if (line.rfind("sync ", 0) == 0) offsets.push_back(std::strtoull(line.c_str() + 5, nullptr, 10));
    }
    return offsets;
  };
  // Counted before the signal goes out, so that only a line added afterwards passes for the
  // answer; a line "sync 8192" yields the offset 8192.
  size_t before = syncLines().size();
  kill(pid_t(std::atoll(std::getenv("FAKE_DSP_PID"))), SIGUSR1);
  for (int waited = 0; waited < 10000; ++waited) {
    std::vector<size_t> offsets = syncLines();
    if (offsets.size() > before) return offsets.back();
    usleep(1000);
  }
  std::fprintf(stderr, "the stand-in device did not answer a sync request\n");
  std::abort();
}

// Returns what was recorded since the last call or the construction: from start_ 4096 to a sync at
// 12288 that is 8192 bytes. Moving start_ to the end keeps successive takes from overlapping.
std::vector<uint8_t> Recording::Take() {
  size_t end = Sync();
  std::ifstream file(std::getenv("FAKE_DSP_RECORD"), std::ios::binary);
  file.seekg(std::streamoff(start_));
  std::vector<uint8_t> bytes(end - start_);
  file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  start_ = end;
  return bytes;
}

}  // namespace live
