// The loader: the source the start names, and the loader of the format the
// bytes begin with; the steps the format loaders share.
#include "player/loader/loader.h"

#include <cstring>

#include "player/io/pool.h"
#include "player/io/source.h"
#include "player/loader/mod.h"
#include "player/loader/xm.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sequencer/watch.h"

namespace {

// An XM file begins with its ID text.
constexpr char XM_ID_TEXT[] = "Extended Module: ";
constexpr int32_t XM_ID_BYTES = sizeof XM_ID_TEXT - 1;

}  // namespace

void CopyTitle(char* title, const uint8_t* name) {
  uint32_t length = 0;
  for (uint32_t i = 0; i < MODULE_NAME_BYTES; ++i) {
    if (name[i] >= 0x20 && name[i] <= 0x7F) title[length++] = char(name[i]);
  }
  std::memset(title + length, 0, 4);
}

// Voices (two per channel), Channels, PatternSlots, Instruments, the
// tracker name (TrackerName) and the channel watch in one zeroed piece, the
// Channel array starting exactly where the Voices end.
static_assert(sizeof(Voice) % alignof(Channel) == 0 && sizeof(Channel) % alignof(PatternSlot) == 0 &&
              sizeof(PatternSlot) % alignof(Instrument) == 0);
constexpr uint32_t SONG_ARRAY_ALIGN = alignof(Voice) > alignof(Channel) ? alignof(Voice) : alignof(Channel);
static_assert(alignof(PatternSlot) <= SONG_ARRAY_ALIGN && alignof(Instrument) <= SONG_ARRAY_ALIGN &&
              SONG_ARRAY_ALIGN >= 4);

bool AllocateSongArrays(PlayerState& player, uint32_t channels, uint32_t slots, uint32_t instruments) {
  uint64_t bytes = 2 * uint64_t(channels) * sizeof(Voice) + uint64_t(channels) * sizeof(Channel) +
                   uint64_t(slots) * sizeof(PatternSlot) + uint64_t(instruments) * sizeof(Instrument) +
                   TRACKER_NAME_BYTES + ChannelWatchBytes(channels, instruments);
  // Pool pieces are only 4-aligned; the spare bytes let the arrays start on
  // a pointer boundary whatever the pool already holds.
  auto* piece = static_cast<uint8_t*>(PoolAlloc(player.poolHead, int32_t(bytes + SONG_ARRAY_ALIGN - 4)));
  if (!piece) return false;
  piece += (SONG_ARRAY_ALIGN - reinterpret_cast<uintptr_t>(piece) % SONG_ARRAY_ALIGN) % SONG_ARRAY_ALIGN;
  SequencerState& sequencer = player.sequencer;
  sequencer.channelCount = channels;
  sequencer.voices = reinterpret_cast<Voice*>(piece);
  sequencer.channels = reinterpret_cast<Channel*>(sequencer.voices + 2 * size_t(channels));
  player.song.patternSlots = reinterpret_cast<PatternSlot*>(sequencer.channels + channels);
  player.song.instruments = reinterpret_cast<Instrument*>(player.song.patternSlots + slots);
  PlaceChannelWatch(sequencer.watch,
                    reinterpret_cast<uint8_t*>(player.song.instruments + instruments) + TRACKER_NAME_BYTES, channels,
                    instruments);
  return true;  // the start's reset (ResetSongToStart) links each channel to its first voice
}

bool RefuseLoadUnlessCut(PlayerState& player, LoadError reason) {
  return RefuseLoad(player, SourceEndReached(player.load) ? LoadError::TRUNCATED : reason);
}

int32_t LoadModule(PlayerState& state) {
  state.song.format = SongFormat{};  // an XM, by the XM rules, unless a MOD says otherwise
  uint8_t head[XM_HEAD_BYTES];
  ReadZeroed(state.load, head, XM_HEAD_BYTES);
  if (std::memcmp(head, XM_ID_TEXT, XM_ID_BYTES) == 0) return LoadXm(state, head);
#if MODPLAYER_MOD
  return LoadMod(state);
#else
  return RefuseLoad(state, LoadError::UNKNOWN_FORMAT);
#endif
}

// The source's size and the flags are stored once the data and the flags
// have checked out: a refused call leaves the last load's values. A file's
// size is all ones, set when it opens.
int32_t LoadModuleFrom(PlayerState& state, const void* data, int32_t size, uint32_t flags) {
  const bool fromMemory = flags & PLAY_FROM_MEMORY;
  if (!(fromMemory || (flags & PLAY_FROM_FILE))) return RefuseLoad(state, LoadError::NO_SOURCE_FLAG);
  if (!data) return RefuseLoad(state, LoadError::NO_DATA);
  if (fromMemory && size < 0) return RefuseLoad(state, LoadError::NEGATIVE_SIZE);
  LoadCursor& cursor = state.load;
  cursor.source = fromMemory ? MemorySource : FileSource;
  if (fromMemory) cursor.sourceSize = size;
  cursor.sourcePos = 0;
  cursor.sourceBase = static_cast<const uint8_t*>(data);
  cursor.cache = state.mixBuffer;
  state.sequencer.songEnd.noLoop = (flags & PLAY_NO_LOOP) ? 1 : 0;
  state.requests.pausedFlag.store((flags & PLAY_PAUSED) ? 1 : 0, std::memory_order_relaxed);
  if (!cursor.source.SourceOpen(cursor)) return RefuseLoad(state, LoadError::CANNOT_OPEN_FILE);
  int32_t loaded = LoadModule(state);
  cursor.source.SourceClose(cursor);
  return loaded;
}
