// Player instances: each a player of its own in the host's memory, usable
// from a thread of its own beside the others with no lock, and the built-in
// instance of today's operations among them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "assets/embedded_song.h"
#include "busy_modules.h"
#include "ft2_fixtures.h"
#include "player/player.h"
#include "xm_writer.h"

namespace {

// Each song's first 40 seconds (or all of a shorter one), in chunks of
// uneven sizes as an audio callback asks.
constexpr uint32_t RENDER_FRAMES = 40 * 48000;
constexpr uint32_t CHUNKS[] = {1, 441, 5000, 1024, 3, 2047, 17, 4096};

struct Song {
  const char* name;
  std::vector<uint8_t> image;
};

std::vector<Song> EightSongs() {
  std::vector<Song> songs;
  songs.push_back({"composed song", std::vector<uint8_t>(embeddedSong, embeddedSong + embeddedSongSize)});
  songs.push_back({"busy 8 channels", xm::Write(xm::BusyModule(8))});
  songs.push_back({"busy 64 channels", xm::Write(xm::BusyModule(64))});
  for (const char* name : {"vibrato-sine-amiga", "tremor", "panning-law", "note-delay-envelope", "arpeggio-from-row-end"}) {
    const ft2::Fixture* fixture = ft2::FindFixture(name);
    songs.push_back({name, xm::Write(fixture->build())});
  }
  return songs;
}

// Memory for one instance, as a host provides it.
struct InstanceMemory {
  alignas(8) unsigned char bytes[MODPLAYER_MEMORY_BYTES];
};

std::vector<int16_t> Render(modplayer* player, const Song& song) {
  std::vector<int16_t> out(2 * size_t(RENDER_FRAMES));
  if (modplayer_open(player, song.image.data(), int32_t(song.image.size()), PLAY_FROM_MEMORY | PLAY_NO_LOOP, 48000) ==
      0) {
    return {};
  }
  uint32_t done = 0;
  for (uint32_t turn = 0; done < RENDER_FRAMES; ++turn) {
    const uint32_t wanted = std::min(CHUNKS[turn % std::size(CHUNKS)], RENDER_FRAMES - done);
    const uint32_t got = modplayer_render(player, out.data() + 2 * size_t(done), wanted);
    done += got;
    if (got < wanted) break;
  }
  out.resize(2 * size_t(done));
  modplayer_play(player, nullptr, 0, 0);
  return out;
}

// The built-in instance through today's operations, as every existing host calls them.
std::vector<int16_t> RenderBuiltIn(const Song& song) {
  std::vector<int16_t> out(2 * size_t(RENDER_FRAMES));
  if (OpenModule(song.image.data(), int32_t(song.image.size()), PLAY_FROM_MEMORY | PLAY_NO_LOOP) == 0) return {};
  const uint32_t got = RenderFrames(out.data(), RENDER_FRAMES);
  out.resize(2 * size_t(got));
  PlayModule(nullptr, 0, 0);
  return out;
}

TEST(Instances, EightSongsOnEightThreadsGiveTheSingleThreadedBytes) {
  const std::vector<Song> songs = EightSongs();
  ASSERT_EQ(songs.size(), 8u);
  std::vector<std::vector<int16_t>> reference;
  for (const Song& song : songs) {
    reference.push_back(RenderBuiltIn(song));
    ASSERT_GT(reference.back().size(), 2u * 4 * 1024) << song.name;  // several buffers at least
  }
  auto memory = std::make_unique<InstanceMemory[]>(songs.size());
  std::vector<std::vector<int16_t>> rendered(songs.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < songs.size(); ++i) {
    threads.emplace_back([&, i] {
      modplayer* player = modplayer_init(memory[i].bytes, sizeof memory[i].bytes);
      if (player) rendered[i] = Render(player, songs[i]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < songs.size(); ++i) {
    EXPECT_TRUE(rendered[i] == reference[i]) << songs[i].name;
  }
}

// Two instances on one thread, their calls interleaved: each keeps its own
// song, position, time, title and volume, and the built-in instance beside
// them is left idle.
TEST(Instances, InterleavedInstancesKeepTheirOwnState) {
  const std::vector<Song> songs = EightSongs();
  auto memory = std::make_unique<InstanceMemory[]>(2);
  modplayer* first = modplayer_init(memory[0].bytes, sizeof memory[0].bytes);
  modplayer* second = modplayer_init(memory[1].bytes, sizeof memory[1].bytes);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const std::vector<int16_t> alone = Render(first, songs[1]);
  ASSERT_NE(modplayer_open(first, songs[1].image.data(), int32_t(songs[1].image.size()), PLAY_FROM_MEMORY, 0), 0);
  ASSERT_NE(modplayer_open(second, songs[0].image.data(), int32_t(songs[0].image.size()), PLAY_FROM_MEMORY, 0), 0);
  modplayer_set_volume(second, 10);
  std::vector<int16_t> chunk(2 * 1000);
  std::vector<int16_t> interleaved;
  for (int turn = 0; turn < 20; ++turn) {
    ASSERT_EQ(modplayer_render(first, chunk.data(), 1000), 1000u);
    interleaved.insert(interleaved.end(), chunk.begin(), chunk.end());
    ASSERT_EQ(modplayer_render(second, chunk.data(), 1000), 1000u);
  }
  EXPECT_TRUE(std::equal(interleaved.begin(), interleaved.end(), alone.begin()));
  EXPECT_EQ(modplayer_elapsed_ms(first), 20000u / 48);
  EXPECT_EQ(modplayer_elapsed_ms(second), 20000u / 48);
  EXPECT_STRNE(modplayer_title(first), modplayer_title(second));
  EXPECT_NE(modplayer_duration_ms(first), modplayer_duration_ms(second));
  EXPECT_EQ(GetElapsedMs(), 0u);
  EXPECT_EQ(RenderFrames(chunk.data(), 10), 0u);
  modplayer_play(first, nullptr, 0, 0);
  EXPECT_EQ(modplayer_render(first, chunk.data(), 10), 0u);
  EXPECT_EQ(modplayer_render(second, chunk.data(), 10), 10u);
  modplayer_play(second, nullptr, 0, 0);
}

TEST(Instances, InitTakesAnyMemoryLargeEnough) {
  auto memory = std::make_unique<InstanceMemory>();
  const uint32_t size = modplayer_size();
  ASSERT_GE(size, 1024u);
  ASSERT_LE(size, uint32_t(MODPLAYER_MEMORY_BYTES));
  EXPECT_EQ(modplayer_init(nullptr, size), nullptr);
  EXPECT_EQ(modplayer_init(memory->bytes, size - 1), nullptr);
  // Any alignment: the player lies within the memory's first 8 bytes.
  std::memset(memory->bytes, 0xA5, sizeof memory->bytes);  // init clears what the memory held
  modplayer* player = modplayer_init(memory->bytes + 3, size);
  ASSERT_NE(player, nullptr);
  const auto offset = reinterpret_cast<unsigned char*>(player) - memory->bytes;
  EXPECT_GE(offset, 3);
  EXPECT_LT(offset, 3 + 8);
  EXPECT_EQ(modplayer_position(player), 0u);
  EXPECT_STREQ(modplayer_title(player), "");
  EXPECT_STREQ(modplayer_load_error(player), "");
  char nothing = 0;
  EXPECT_EQ(modplayer_open(player, &nothing, 1, PLAY_FROM_MEMORY, 0), 0);
  EXPECT_EQ(modplayer_load_error_code(player), uint32_t(LOAD_ERROR_UNKNOWN_FORMAT));
  EXPECT_STREQ(modplayer_load_error(player), GetLoadErrorText(LOAD_ERROR_UNKNOWN_FORMAT));
  EXPECT_STREQ(GetLoadError(), "");  // the built-in instance's own
  EXPECT_EQ(modplayer_is_playing(player), 0);
}

}  // namespace
