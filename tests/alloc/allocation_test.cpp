// Nothing is allocated while a song plays: this binary replaces malloc and its
// family and operator new with counting versions, and watches the memory
// mappings (the libc mapping calls, and the process's map list as a whole, so
// that a mapping made by a raw system call shows too). Loading may map pool
// blocks; from the first rendered buffer on, every count must stay zero.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "assets/embedded_song.h"
#include "busy_modules.h"
#include "offline_player.h"
#include "player/player.h"
#include "player/builtin.h"
#include "player/records.h"
#include "xm_writer.h"

// glibc's own allocator entry points, under the names it exports for this use.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);
extern "C" void* __libc_memalign(size_t alignment, size_t size);

namespace {

std::atomic<bool> counting{false};
std::atomic<long> heapRequests{0};  // allocations made while counting
std::atomic<long> mapRequests{0};   // mmap/mremap calls made while counting

void NoteHeap() {
  if (counting.load(std::memory_order_relaxed)) heapRequests.fetch_add(1, std::memory_order_relaxed);
}
void NoteMap() {
  if (counting.load(std::memory_order_relaxed)) mapRequests.fetch_add(1, std::memory_order_relaxed);
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {
void* malloc(size_t size) { NoteHeap(); return __libc_malloc(size); }
void* calloc(size_t count, size_t size) { NoteHeap(); return __libc_calloc(count, size); }
void* realloc(void* pointer, size_t size) { NoteHeap(); return __libc_realloc(pointer, size); }
void* memalign(size_t alignment, size_t size) { NoteHeap(); return __libc_memalign(alignment, size); }
void* aligned_alloc(size_t alignment, size_t size) { NoteHeap(); return __libc_memalign(alignment, size); }
int posix_memalign(void** result, size_t alignment, size_t size) {
  NoteHeap();
  *result = __libc_memalign(alignment, size);
  return *result ? 0 : ENOMEM;
}
void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  NoteMap();
  static auto real = Next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  return real(address, length, protection, flags, fd, offset);
}
void* mmap64(void* address, size_t length, int protection, int flags, int fd, off64_t offset) {
  NoteMap();
  static auto real = Next<void* (*)(void*, size_t, int, int, int, off64_t)>("mmap64");
  return real(address, length, protection, flags, fd, offset);
}
void* mremap(void* address, size_t oldLength, size_t newLength, int flags, ...) {
  NoteMap();
  static auto real = Next<void* (*)(void*, size_t, size_t, int, ...)>("mremap");
  return real(address, oldLength, newLength, flags);
}
}

void* operator new(size_t size) {
  NoteHeap();
  if (void* storage = __libc_malloc(size ? size : 1)) return storage;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
// Out of line, so the compiler does not see free() meet a new-expression.
[[gnu::noinline]] void operator delete(void* pointer) noexcept { std::free(pointer); }
[[gnu::noinline]] void operator delete[](void* pointer) noexcept { std::free(pointer); }
[[gnu::noinline]] void operator delete(void* pointer, size_t) noexcept { std::free(pointer); }
[[gnu::noinline]] void operator delete[](void* pointer, size_t) noexcept { std::free(pointer); }

namespace {

// The process's memory map as text, read without the heap.
struct MapSnapshot {
  char text[1 << 16];
  ssize_t length = 0;
  void Take() {
    int fd = open("/proc/self/maps", O_RDONLY);
    length = 0;
    if (fd < 0) return;
    ssize_t got;
    while (length < ssize_t(sizeof text) && (got = read(fd, text + length, sizeof text - length)) > 0) length += got;
    close(fd);
  }
  bool operator==(const MapSnapshot& other) const {
    return length == other.length && std::memcmp(text, other.text, size_t(length)) == 0;
  }
};
MapSnapshot before, after;

// Counts what happens during `play`, which runs right after a load.
template <typename Play>
void Watch(Play play) {
  heapRequests = 0;
  mapRequests = 0;
  before.Take();
  counting = true;
  play();
  counting = false;
  after.Take();
}

// Everything a host may call while the song plays, between buffers.
void PlayWithControls(int buffers) {
  for (int i = 0; i < buffers; ++i) {
    if (offline::Render(1) == 0) return;
    if (i % 50 == 10) JumpToOrder(uint32_t(i / 50));
    if (i % 40 == 20) SetOutputVolume(uint32_t(i % 26));
    if (i % 60 == 30) PausePlayback();
    if (i % 60 == 33) ResumePlayback();
    (void)GetLevels();
    (void)GetPosition();
    (void)GetElapsedMs();
    (void)GetModuleTitle();
  }
}

struct Song {
  const char* name;
  std::vector<uint8_t> image;
  bool loop;
  int buffers;  // 1024 frames each
};

std::vector<Song> Songs() {
  std::vector<Song> songs;
  if (embeddedSongSize > 0) songs.push_back({"our song", {embeddedSong, embeddedSong + embeddedSongSize}, true, 400});
  songs.push_back({"busy 64 channels", xm::Write(xm::BusyModule(64)), true, 200});
  // Played to its end: the release inside the render path allocates nothing either.
  xm::Module shortSong = xm::BusyModule(4);
  shortSong.orders = {0};
  songs.push_back({"4 channels to the end", xm::Write(shortSong), false, 1000});
  return songs;
}

// The counters see what they are meant to see, so zero below means something.
TEST(Allocation, CountersSeeHeapAndMappings) {
  void* (*volatile allocate)(size_t) = std::malloc;
  Watch([&] {
    std::free(allocate(100));
    int* volatile object = new int(1);  // volatile: the pair may not be elided
    delete object;
    void* mapping = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    munmap(mapping, 8192);
  });
  EXPECT_EQ(heapRequests.load(), 2);
  EXPECT_EQ(mapRequests.load(), 1);
}

TEST(Allocation, NoneWhileSongsPlay) {
  for (const Song& song : Songs()) {
    SCOPED_TRACE(song.name);
    ASSERT_TRUE(offline::Load(song.image.data(), song.image.size(), song.loop));
    Watch([&] { PlayWithControls(song.buffers); });
    EXPECT_EQ(heapRequests.load(), 0);
    EXPECT_EQ(mapRequests.load(), 0);
    if (song.loop) {  // a song played to its end has released its pool
      EXPECT_TRUE(before == after) << "the memory map changed while the song played";
    }
    offline::Unload();
  }
}

// Pull mode: RenderFrames in calls of every size, seeks both ways (a run
// forward, a start again, a landing inside the buffer held), jumps, pauses
// and volume steps between the calls, to the end of a song without looping.
TEST(Allocation, NoneWhileASongIsPulled) {
  for (const Song& song : Songs()) {
    SCOPED_TRACE(song.name);
    const uint32_t flags = PLAY_FROM_MEMORY | (song.loop ? 0u : uint32_t(PLAY_NO_LOOP));
    ASSERT_NE(OpenModule(song.image.data(), int32_t(song.image.size()), flags), 0);
    static int16_t frames[2 * 5000];
    Watch([&] {
      for (int call = 0; call < 3 * song.buffers; ++call) {
        if (RenderFrames(frames, uint32_t(1 + call * 997 % 5000)) == 0 && !song.loop) break;
        if (call % 40 == 5) SeekToMs(uint32_t(call * 37 % 20000));
        if (call % 40 == 6) SeekToMs(GetElapsedMs() + 3);
        if (call % 50 == 10) JumpToOrder(uint32_t(call / 50));
        if (call % 30 == 20) SetOutputVolume(uint32_t(call % 26));
        if (call % 60 == 30) PausePlayback();
        if (call % 60 == 33) ResumePlayback();
        (void)GetLevels();
        (void)GetPosition();
        (void)GetElapsedMs();
        (void)GetSongDurationMs();
        (void)GetModuleTitle();
      }
    });
    EXPECT_EQ(heapRequests.load(), 0);
    EXPECT_EQ(mapRequests.load(), 0);
    if (song.loop) {
      EXPECT_TRUE(before == after) << "the memory map changed while the song was pulled";
    }
    PlayModule(nullptr, 0, 0);
    ResumePlayback();
    SetOutputVolume(OUTPUT_VOLUME_UNITY);
  }
}

// The real thing: the playback thread writing to the device stand-in, while
// the host calls every operation it may call during play. Counting starts once
// the thread is well under way, so the thread's own start-up in the C library
// belongs to the start, not to playing.
TEST(AllocationLive, NoneWhileThePlaybackThreadPlays) {
  if (!std::getenv("FAKE_DSP_MODE")) GTEST_SKIP() << "runs under the OSS device stand-in (ctest allocation_live)";
  std::vector<uint8_t> image = xm::Write(xm::BusyModule(16));
  ASSERT_NE(PlayModule(image.data(), int32_t(image.size()), PLAY_FROM_MEMORY), 0);
  const timespec settle = {0, 200 * 1000 * 1000};
  nanosleep(&settle, nullptr);
  Watch([] {
    const timespec tick = {0, 20 * 1000 * 1000};
    for (int i = 0; i < 75; ++i) {  // 1.5 s
      nanosleep(&tick, nullptr);
      if (i == 20) JumpToOrder(2);
      if (i == 25) SeekToMs(9000);
      if (i == 28) SeekToMs(500);
      if (i == 30) PausePlayback();
      if (i == 35) ResumePlayback();
      SetOutputVolume(uint32_t(OUTPUT_VOLUME_UNITY - i % 5));
      (void)GetLevels();
      (void)GetPosition();
      (void)GetElapsedMs();
      (void)GetSongDurationMs();
      (void)GetModuleTitle();
    }
  });
  PlayModule(nullptr, 0, 0);
  EXPECT_EQ(heapRequests.load(), 0);
  EXPECT_EQ(mapRequests.load(), 0);
  EXPECT_TRUE(before == after) << "the memory map changed while the song played";
}

}  // namespace
