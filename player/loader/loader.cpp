// The XM loader, module part: the file header, the title, the song arrays, the
// pattern grids and the start state of the sequencer. Instruments and samples
// follow in instruments.cpp. One pass over the source; every count the file
// gives is checked before it sizes anything.
#include "player/loader/loader.h"

#include <bit>
#include <cstring>

#include "player/io/pool.h"
#include "player/io/source.h"
#include "player/loader/instruments.h"
#include "player/loader/mod.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "player/sound/watch.h"

static_assert(std::endian::native == std::endian::little, "XM fields are read in place");

namespace {

// File header layout (offsets from the start of the file).
constexpr int32_t FILE_HEADER_BYTES = 336;  // through the order table
constexpr int32_t MODULE_NAME_AT = 17;
constexpr int32_t MODULE_NAME_BYTES = 20;
constexpr int32_t TRACKER_NAME_AT = 38;
constexpr int32_t HEADER_SIZE_AT = 60;       // u32, counted from offset 60
constexpr int32_t KEPT_FIELDS_AT = 64;       // offsets 64..335 land in ModuleHeader
static_assert(FILE_HEADER_BYTES - KEPT_FIELDS_AT == sizeof(ModuleHeader));

constexpr int32_t PATTERN_HEADER_BYTES = 9;  // the fields read; a longer header's extra bytes are skipped
constexpr uint32_t MAX_ROWS = 256;
constexpr uint16_t ABSENT_PATTERN_ROWS = 64;  // rows of a pattern the orders name but the file lacks

uint32_t ReadU32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}
uint16_t ReadU16(const uint8_t* bytes) {
  uint16_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The pattern headers start at 60 + Header size; a target outside the source
// (or beyond the signed range) leaves the position after the order table.
void SeekToPatterns(LoadCursor& cursor, uint32_t headerSize) {
  if (headerSize <= uint32_t(INT32_MAX - HEADER_SIZE_AT)) SourceSeek(cursor, int32_t(HEADER_SIZE_AT + headerSize), SEEK_ABSOLUTE);
}

// A pattern header longer than its 9 known bytes (its first field says how
// long it is) is skipped to its end, as the tracker does; a shorter one is
// taken as 9 bytes all the same.
void SkipPatternHeaderRest(LoadCursor& cursor, uint32_t headerLength) {
  if (headerLength > uint32_t(PATTERN_HEADER_BYTES) && headerLength - PATTERN_HEADER_BYTES <= INT32_MAX) {
    SourceSeek(cursor, int32_t(headerLength - PATTERN_HEADER_BYTES), SEEK_RELATIVE);
  }
}

// An XM file begins with its ID text.
constexpr char XM_ID_TEXT[] = "Extended Module: ";
constexpr int32_t XM_ID_BYTES = sizeof XM_ID_TEXT - 1;
bool HasXmId(const uint8_t* file) { return std::memcmp(file, XM_ID_TEXT, XM_ID_BYTES) == 0; }

// One slot per pattern number up to the highest the song plays.
uint32_t SlotCount(const ModuleHeader& header, uint32_t storedPatterns) {
  uint32_t highest = 0;
  for (uint32_t i = 0; i < header.songLength; ++i) {
    if (header.orderTable[i] > highest) highest = header.orderTable[i];
  }
  return storedPatterns > highest + 1 ? storedPatterns : highest + 1;
}


// One byte of the pattern's packed data, 0 once its `left` bytes are used.
uint8_t PackedByte(LoadCursor& cursor, uint32_t& left) {
  if (left == 0) return 0;
  --left;
  return SourceReadByte(cursor);
}

// A cell is either a note byte (bit 7 clear) followed by the four other
// fields, or a flag byte whose bits 0..4 say which of the five fields follow.
// The fields are the cell's five bytes in order; fields past the packed data
// are empty.
void UnpackCell(LoadCursor& cursor, NoteCell* cell, uint32_t& left) {
  uint8_t* const fields = reinterpret_cast<uint8_t*>(cell);
  const uint8_t first = PackedByte(cursor, left);
  uint8_t present = first;
  if (!(first & 0x80)) {
    fields[0] = first;
    present = 0x1E;  // the four fields after the note
  }
  for (uint32_t field = 0; field < sizeof(NoteCell); ++field) {
    if (present & (1u << field)) fields[field] = PackedByte(cursor, left);
  }
}

// The cells come from the packed data alone, as many bytes as its size
// field says: cells past its end are empty, and bytes left over are skipped,
// so that the next header starts right after the data. An instrument number
// above the instrument count plays as no instrument.
void UnpackGrid(LoadCursor& cursor, NoteCell* cells, uint32_t count, const ModuleHeader& header,
                uint32_t packedSize) {
  uint32_t left = packedSize;
  for (uint32_t i = 0; i < count; ++i) {
    UnpackCell(cursor, &cells[i], left);
    if (cells[i].instrument > InstrumentCount(header)) cells[i].instrument = 0;
  }
  if (left) SourceSeek(cursor, int32_t(left), SEEK_RELATIVE);
}

// Cells of a pattern of `rows` rows: one a channel, by the sequencer's count,
// which StartSequencer has set. Read from the record where it is used, the
// count takes no register across the calls of the pattern loop.
uint32_t CellCount(const PlayerState& state, uint32_t rows) { return rows * state.sequencer.channelCount; }

// Patterns without data (stored without cells, or named by the orders but
// not stored) all share one zeroed grid of 256 rows, which nothing writes
// after the load: every slot then has a grid of at least its rows.
NoteCell* SharedEmptyGrid(NoteCell** grid, PlayerState& state) {
  if (!*grid) *grid = static_cast<NoteCell*>(PoolAlloc(state.poolHead, int32_t(CellCount(state, MAX_ROWS) * sizeof(NoteCell))));
  return *grid;
}

bool LoadPatterns(PlayerState& state, uint32_t storedPatterns) {
  PatternSlot* slots = state.song.patternSlots;
  NoteCell* emptyGrid = nullptr;
  for (uint32_t p = 0; p < state.song.header.slotCount; ++p) {
    uint32_t rows = ABSENT_PATTERN_ROWS;
    uint32_t packedSize = 0;
    if (p < storedPatterns) {
      uint8_t header[PATTERN_HEADER_BYTES];
      ReadZeroed(state.load, header, PATTERN_HEADER_BYTES);
      SkipPatternHeaderRest(state.load, ReadU32(header));
      rows = ReadU16(header + 5);
      packedSize = ReadU16(header + 7);
      if (rows == 0 || rows > MAX_ROWS) return RefuseLoadUnlessCut(state, LoadError::BAD_PATTERN);
    }
    slots[p].rowCount = uint16_t(rows);
    slots[p].cells = packedSize == 0
                         ? SharedEmptyGrid(&emptyGrid, state)
                         : static_cast<NoteCell*>(PoolAlloc(state.poolHead, int32_t(CellCount(state, rows) * sizeof(NoteCell))));
    if (!slots[p].cells) return RefuseLoad(state, LoadError::OUT_OF_MEMORY);
    if (packedSize != 0) UnpackGrid(state.load, slots[p].cells, CellCount(state, rows), state.song.header, packedSize);
  }
  return true;
}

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
  sequencer.voices = reinterpret_cast<Voice*>(piece);
  sequencer.channels = reinterpret_cast<Channel*>(sequencer.voices + 2 * size_t(channels));
  player.song.patternSlots = reinterpret_cast<PatternSlot*>(sequencer.channels + channels);
  player.song.instruments = reinterpret_cast<Instrument*>(player.song.patternSlots + slots);
  PlaceChannelWatch(sequencer.watch,
                    reinterpret_cast<uint8_t*>(player.song.instruments + instruments) + TRACKER_NAME_BYTES, channels,
                    instruments);
  return true;  // StartSequencer's reset links each channel to its first voice
}

// Start values: the first render begins with the row tick of order 0, row 0.
// A jump or a seek asked while idle is forgotten.
void StartSequencer(PlayerState& state, uint32_t channels) {
  state.sequencer.channelCount = channels;
  ResetSongToStart(state);
  state.stats.elapsedMs.store(0, std::memory_order_relaxed);
  state.requests.pendingJump.store(NO_PENDING_JUMP, std::memory_order_relaxed);
  state.requests.pendingSeek.store(NO_PENDING_SEEK, std::memory_order_relaxed);
}

int32_t LoadModule(PlayerState& state) {
  // The file header in two reads: the bytes before the kept fields, then the
  // kept fields straight into their record.
  uint8_t file[KEPT_FIELDS_AT];
  ReadZeroed(state.load, file, KEPT_FIELDS_AT);
  state.song.format = SongFormat{};  // an XM, by the XM rules
  ModuleHeader& header = state.song.header;
  ReadZeroed(state.load, &header, sizeof header);
  const bool headerCut = SourceExhausted(state.load);
  SeekToPatterns(state.load, ReadU32(file + HEADER_SIZE_AT));
  CopyTitle(state.song.titleText, file + MODULE_NAME_AT);

#if MODPLAYER_MOD
  if (!HasXmId(file)) return LoadMod(state);
#else
  if (!HasXmId(file)) return RefuseLoad(state, LoadError::UNKNOWN_FORMAT);
#endif
  uint32_t storedPatterns = header.slotCount;  // the file's pattern count until replaced
  uint32_t channels = header.channelCountField & 0xFF;
  // Impossible counts in a header that ends early were cut short.
  if (storedPatterns == 0 || header.songLength == 0 || header.songLength > 256 || channels == 0 ||
      channels > MAX_CHANNELS) {
    return RefuseLoad(state, headerCut ? LoadError::TRUNCATED : LoadError::NOT_XM);
  }
  header.slotCount = uint16_t(SlotCount(header, storedPatterns));

  if (!AllocateSongArrays(state, channels, header.slotCount, InstrumentCount(header))) {
    return RefuseLoad(state, LoadError::OUT_OF_MEMORY);
  }
  std::memcpy(TrackerName(state.song), file + TRACKER_NAME_AT, TRACKER_NAME_BYTES);
  StartSequencer(state, channels);
  if (!LoadPatterns(state, storedPatterns)) return 0;
  return LoadInstruments(state, state.song.instruments, InstrumentCount(header)) ? 1 : 0;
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
