// The XM loader, module part: the file header, the title and the pattern
// grids. Instruments and samples follow in instruments.cpp. One pass over the
// source; every count the file gives is checked before it sizes anything.
#include "player/loader/xm.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "player/io/pool.h"
#include "player/io/source.h"
#include "player/loader/instruments.h"
#include "player/loader/loader.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sequencer/watch.h"

static_assert(std::endian::native == std::endian::little, "XM fields are read in place");

namespace {

// The file header's fields at offsets 64..335, read in place (the XM file's
// layout; the song keeps them as plain values in its SongHeader).
struct XmFileHeader {
  uint16_t songLength;
  uint16_t restartPosition;
  uint16_t channelCount;     // low byte used
  uint16_t patternCount;
  uint16_t instrumentCount;  // low byte used
  uint16_t flags;            // bit 0: linear periods
  uint16_t defaultTempo;
  uint16_t defaultBpm;
  uint8_t orderTable[256];
};
static_assert(sizeof(XmFileHeader) == 272);

// File header layout (offsets from the start of the file).
constexpr int32_t FILE_HEADER_BYTES = 336;  // through the order table
constexpr int32_t MODULE_NAME_AT = 17;
constexpr int32_t TRACKER_NAME_AT = 38;
constexpr int32_t HEADER_SIZE_AT = 60;       // u32, counted from offset 60
constexpr int32_t KEPT_FIELDS_AT = XM_HEAD_BYTES;  // offsets 64..335 land in XmFileHeader
static_assert(FILE_HEADER_BYTES - KEPT_FIELDS_AT == sizeof(XmFileHeader));

constexpr int32_t PATTERN_HEADER_BYTES = 9;  // the fields read; a longer header's extra bytes are skipped
constexpr uint32_t MAX_ROWS = 256;
constexpr uint16_t ABSENT_PATTERN_ROWS = 64;  // rows of a pattern the orders name but the file lacks

// The pattern headers start at 60 + Header size; a target beyond the signed
// range leaves the position after the order table (one past the end reads
// nothing, and the load finds the module cut short).
void SeekToPatterns(LoadCursor& cursor, uint32_t headerSize) {
  if (headerSize <= uint32_t(INT32_MAX - HEADER_SIZE_AT)) SourceSeek(cursor, int32_t(HEADER_SIZE_AT + headerSize), SEEK_ABSOLUTE);
}

// A pattern header longer than its 9 known bytes (its first field says how
// long it is) is skipped to its end, as the tracker does; a shorter one is
// taken as 9 bytes all the same (fixture: pattern-header-longer).
void SkipPatternHeaderRest(LoadCursor& cursor, uint32_t headerLength) {
  if (headerLength > uint32_t(PATTERN_HEADER_BYTES) && headerLength - PATTERN_HEADER_BYTES <= INT32_MAX) {
    SourceSeek(cursor, int32_t(headerLength - PATTERN_HEADER_BYTES), SEEK_RELATIVE);
  }
}

// One slot per pattern number up to the highest the song plays.
uint32_t SlotCount(const XmFileHeader& header, uint32_t storedPatterns) {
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
// The fields are the cell's five bytes in order (bit k for field k); fields
// past the packed data are empty.
static_assert(offsetof(NoteCell, note) == 0 && offsetof(NoteCell, instrument) == 1 &&
              offsetof(NoteCell, volumeColumn) == 2 && offsetof(NoteCell, effect) == 3 &&
              offsetof(NoteCell, parameter) == 4);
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
// so that the next header starts right after the data (fixtures:
// pattern-data-size, Loader.CellsComeFromThePackedDataAlone). An instrument
// number above the instrument count plays as no instrument (fixture:
// Loader.CellFieldsAndFlags).
void UnpackGrid(LoadCursor& cursor, NoteCell* cells, uint32_t count, const SongHeader& header,
                uint32_t packedSize) {
  uint32_t left = packedSize;
  for (uint32_t i = 0; i < count; ++i) {
    UnpackCell(cursor, &cells[i], left);
    if (cells[i].instrument > header.instrumentCount) cells[i].instrument = 0;
  }
  if (left) SourceSeek(cursor, int32_t(left), SEEK_RELATIVE);
}

// Cells of a pattern of `rows` rows: one a channel, by the sequencer's count,
// which AllocateSongArrays has set. Read from the record where it is used, the
// count takes no register across the calls of the pattern loop.
// size: 20 bytes against a local of the pattern loop.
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

// The song's header from the file's: plain values, the slots counted.
void TakeHeader(SongHeader& song, const XmFileHeader& file, uint32_t slots) {
  song.songLength = file.songLength;
  song.restartPosition = file.restartPosition;
  song.slotCount = uint16_t(slots);
  song.defaultSpeed = file.defaultTempo;
  song.defaultBpm = file.defaultBpm;
  song.instrumentCount = uint8_t(file.instrumentCount);
  song.linearPeriods = file.flags & 1;
  std::memcpy(song.orderTable, file.orderTable, sizeof song.orderTable);
}

}  // namespace

// The file header in two reads: the bytes before the kept fields (`file`),
// then the kept fields straight into their record.
int32_t LoadXm(PlayerState& state, const uint8_t* file) {
  XmFileHeader header;
  ReadZeroed(state.load, &header, sizeof header);
  const bool headerCut = SourceExhausted(state.load);
  SeekToPatterns(state.load, ReadU32(file + HEADER_SIZE_AT));
  CopyTitle(state.song.titleText, file + MODULE_NAME_AT);

  const uint32_t storedPatterns = header.patternCount;
  const uint32_t channels = header.channelCount & 0xFF;
  // Impossible counts in a header that ends early were cut short.
  if (storedPatterns == 0 || header.songLength == 0 || header.songLength > 256 || channels == 0 ||
      channels > MAX_CHANNELS) {
    return RefuseLoad(state, headerCut ? LoadError::TRUNCATED : LoadError::NOT_XM);
  }
  SongHeader& song = state.song.header;
  TakeHeader(song, header, SlotCount(header, storedPatterns));
  if (!AllocateSongArrays(state, channels, song.slotCount, song.instrumentCount)) {
    return RefuseLoad(state, LoadError::OUT_OF_MEMORY);
  }
  std::memcpy(TrackerName(state.song), file + TRACKER_NAME_AT, TRACKER_NAME_BYTES);
  if (!LoadPatterns(state, storedPatterns)) return 0;
  return LoadInstruments(state, state.song.instruments, song.instrumentCount) ? 1 : 0;
}
