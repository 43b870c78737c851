// Instances on threads: eight songs rendered one after another on one thread,
// against eight threads at once that each render the same eight with an
// instance of their own (thread i starting at song i, so that each does the
// same work and all eight songs play at any time). The figure is the
// throughput ratio, 8 x (time of one thread) / (time of eight): 8 would be
// perfect scaling; a machine with eight free cores should show at least 7.
//
//   instances_bench [--seconds N] [--runs N]
//
// Each song is rendered for N seconds of audio (default 60) in pull mode at
// 48000 Hz; the best of --runs runs (default 3) of each way counts.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assets/embedded_song.h"
#include "busy_modules.h"
#include "player/player.h"
#include "xm_writer.h"

namespace {

struct Memory {
  alignas(8) unsigned char bytes[MODPLAYER_MEMORY_BYTES];
};

// The composed song and busy modules of 8 to 64 channels: a spread of loads.
std::vector<std::vector<uint8_t>> Songs() {
  std::vector<std::vector<uint8_t>> songs;
  songs.emplace_back(embeddedSong, embeddedSong + embeddedSongSize);
  for (uint16_t channels : {8, 12, 16, 20, 24, 28, 32}) songs.push_back(xm::Write(xm::BusyModule(channels)));
  return songs;
}

// Renders `frames` frames of the song, looping; the last sample keeps the
// compiler from dropping the work.
int16_t Render(Memory& memory, const std::vector<uint8_t>& song, uint32_t frames) {
  modplayer* player = modplayer_init(memory.bytes, sizeof memory.bytes);
  if (!player || !modplayer_open(player, song.data(), int32_t(song.size()), PLAY_FROM_MEMORY, 48000)) {
    std::fprintf(stderr, "instances_bench: the song does not open\n");
    std::exit(1);
  }
  int16_t samples[2 * 1024];
  for (uint32_t done = 0; done < frames; done += 1024) modplayer_render(player, samples, 1024);
  modplayer_play(player, nullptr, 0, 0);
  return samples[0];
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t seconds = 60;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = uint32_t(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  const std::vector<std::vector<uint8_t>> songs = Songs();
  const uint32_t frames = seconds * 48000;
  auto memory = std::make_unique<Memory[]>(songs.size());
  double oneThread = 1e30, eightThreads = 1e30;
  volatile int16_t sink = 0;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < songs.size(); ++i) sink = int16_t(sink + Render(memory[i], songs[i], frames));
    oneThread = std::min(oneThread, Seconds(start));
    start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (size_t i = 0; i < songs.size(); ++i) {
      threads.emplace_back([&, i] {
        for (size_t k = 0; k < songs.size(); ++k) Render(memory[i], songs[(i + k) % songs.size()], frames);
      });
    }
    for (std::thread& thread : threads) thread.join();
    eightThreads = std::min(eightThreads, Seconds(start));
  }
  const double audio = double(songs.size()) * seconds;
  const double threads = double(songs.size());
  std::printf("%zu songs of %u s: one thread %.3f s (%.0fx real time); %zu threads, each all %zu songs, %.3f s (%.0fx)\n",
              songs.size(), seconds, oneThread, audio / oneThread, songs.size(), songs.size(), eightThreads,
              threads * audio / eightThreads);
  std::printf("throughput ratio: %.2f (hardware threads: %u)\n", threads * oneThread / eightThreads,
              std::thread::hardware_concurrency());
  return 0;
}
