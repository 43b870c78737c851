// Module sources: the memory image and the file read through an 8 KB cache
// that borrows the idle mix buffer.
#include "player/io/source.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace {

// Every read moves the position here, by the whole request (source.h); a
// position that would pass the largest signed value stays there, which no
// real module reaches. Counts here are positive and, like positions, below
// 2^31: their sum cannot wrap.
void AdvancePosition(LoadCursor& cursor, int32_t count) {
  const uint32_t next = uint32_t(cursor.sourcePos) + uint32_t(count);
  cursor.sourcePos = next > INT32_MAX ? INT32_MAX : int32_t(next);
}

bool OpenNothing(LoadCursor&) { return true; }
void CloseNothing(LoadCursor&) {}

// Copies what the image holds from the position on, clamped at its end.
void ReadMemory(LoadCursor& state, void* destination, int32_t count) {
  if (count <= 0) return;
  const int32_t available = state.sourceSize - state.sourcePos;  // both in 0..INT32_MAX
  const int32_t copy = count < available ? count : available;
  if (copy > 0) std::memcpy(destination, state.sourceBase + state.sourcePos, size_t(copy));
  AdvancePosition(state, count);
}

#if defined(__EMSCRIPTEN__)
// The web build has no file system: its modules come as images, and a path
// opens nothing.
bool OpenNoFile(LoadCursor&) { return false; }
#else
// knownFileEnd: the end of the open file as far as a short read has shown
// it, FILE_END_UNKNOWN while unknown. It lets the loader skip decoding where
// no byte can come. Positions and read ends (a position below 2^31 plus a
// count below 2^31) stay below the all-ones value that stands for unknown.
constexpr uint32_t FILE_END_UNKNOWN = 0xFFFFFFFFu;

constexpr int32_t CACHE_SIZE = 8192;  // bytes; file offsets of cached blocks are multiples of it
static_assert(sizeof(PlayerState::mixBuffer) == CACHE_SIZE);
// cacheStart while no block is held: no position lies in a block there, so
// the range check alone finds every read a miss.
constexpr int32_t CACHE_EMPTY = INT32_MIN;

bool OpenFile(LoadCursor& state) {
  int fd = open(reinterpret_cast<const char*>(state.sourceBase), O_RDONLY);
  if (fd < 0) return false;
  // A directory opens for reading but refuses every read, a read of nothing
  // too (a file answers it with 0): it cannot be opened as a module file.
  uint8_t probe;
  if (read(fd, &probe, 0) < 0) {
    close(fd);
    return false;
  }
  state.sourceFd = fd;
  state.cacheStart = CACHE_EMPTY;
  state.sourceSize = int32_t(0xFFFFFFFFu);  // a file has no upper bound
  state.knownFileEnd = FILE_END_UNKNOWN;
  return true;
}

// One read() from `offset`, the system call that tests count. Bytes a short
// read leaves unfilled keep what they held. The count read, 0..count,
// is unsigned so that callers widen it for free.
uint32_t ReadFileAt(LoadCursor& cursor, uint32_t offset, uint8_t* destination, int32_t count) {
  lseek(cursor.sourceFd, off_t(offset), SEEK_SET);
  ssize_t got = read(cursor.sourceFd, destination, size_t(count));
  if (got < 0) got = 0;
  if (got > count) got = count;  // never more than asked; keeps the cache fill in bounds
  if (got < count) cursor.knownFileEnd = offset + uint32_t(got);
  return uint32_t(got);
}

// Serves from the cached block what lies inside it; returns the bytes taken
// (unsigned, as ReadFileAt's count).
uint32_t TakeFromCache(LoadCursor& state, uint8_t* destination, int32_t count) {
  // Unsigned: a position below the block wraps to far above it.
  const uint32_t offset = uint32_t(state.sourcePos) - uint32_t(state.cacheStart);
  if (offset >= uint32_t(CACHE_SIZE)) return 0;
  int32_t take = count < CACHE_SIZE - int32_t(offset) ? count : CACHE_SIZE - int32_t(offset);
  std::memcpy(destination, state.cache + offset, size_t(take));
  AdvancePosition(state, take);
  return uint32_t(take);
}

// Reads the request's part up to its last 8192 boundary straight into the
// destination; returns the bytes it covered (unsigned, as ReadFileAt's count).
uint32_t ReadDirect(LoadCursor& state, uint8_t* destination, int32_t count) {
  // A position and a count, both below 2^31, sum below 2^32.
  const uint32_t position = uint32_t(state.sourcePos);
  const uint32_t end = (position + uint32_t(count)) & ~uint32_t(CACHE_SIZE - 1);
  if (end <= position) return 0;
  const int32_t direct = int32_t(end - position);
  ReadFileAt(state, position, destination, direct);
  AdvancePosition(state, direct);
  return uint32_t(direct);
}

// Fills the cache with the aligned block around the position. Past the end of
// the file the block reads as zeros, so a truncated file gives the same bytes
// through the cache as a truncated image does in fresh pool memory.
void RefillCache(LoadCursor& state) {
  state.cacheStart = state.sourcePos & ~(CACHE_SIZE - 1);
  const uint32_t got = ReadFileAt(state, uint32_t(state.cacheStart), state.cache, CACHE_SIZE);
  std::memset(state.cache + got, 0, CACHE_SIZE - got);
}

// Head and tail of a request pass through the cache, the middle up to the last
// 8192 boundary goes straight to the destination; a request the cache did not
// serve whole always ends with a refill, so the following bytes are cached.
void ReadFile(LoadCursor& cursor, void* destination, int32_t count) {
  auto* out = static_cast<uint8_t*>(destination);
  if (count > 0 && SourceExhausted(cursor)) {
    // Past the end a read has shown nothing can come: the destination keeps
    // what it holds, as with an image, and no system call is made.
    AdvancePosition(cursor, count);
    return;
  }
  while (count > 0 && cursor.sourcePos < INT32_MAX) {
    const uint32_t taken = TakeFromCache(cursor, out, count);
    out += taken;
    count -= int32_t(taken);
    if (count == 0) return;
    const uint32_t direct = ReadDirect(cursor, out, count);
    out += direct;
    count -= int32_t(direct);
    RefillCache(cursor);
  }
}

void CloseFile(LoadCursor& cursor) { close(cursor.sourceFd); }
#endif

}  // namespace

const ModuleSource MemorySource = {OpenNothing, ReadMemory, CloseNothing};
#if defined(__EMSCRIPTEN__)
const ModuleSource FileSource = {OpenNoFile, ReadMemory, CloseNothing};
#else
const ModuleSource FileSource = {OpenFile, ReadFile, CloseFile};
#endif

// Patterns are read a byte at a time: a memory image hands its byte over in
// place, without the call and the copy of a general read. Only an image's
// position can lie below the source size: a file's size is all ones, -1 in
// the signed field.
uint8_t SourceReadByte(LoadCursor& state) {
  if (state.sourcePos < state.sourceSize) {
    return state.sourceBase[state.sourcePos++];
  }
  uint8_t byte;
  ReadZeroed(state, &byte, 1);  // a read at or past the end leaves the 0
  return byte;
}

void ReadZeroed(LoadCursor& cursor, void* destination, int32_t count) {
  std::memset(destination, 0, size_t(count));
  cursor.source.SourceRead(cursor, destination, count);
}

void SourceSeek(LoadCursor& state, int32_t offset, SeekMode mode) {
  // In wrapping 32-bit arithmetic: a target below 0 comes out at 2^31 or
  // above, as does a relative one past the signed range the position field
  // holds (the position is below 2^31). Those are ignored.
  const uint32_t target = (mode == SEEK_ABSOLUTE ? 0u : uint32_t(state.sourcePos)) + uint32_t(offset);
  if (target > uint32_t(INT32_MAX)) return;
  state.sourcePos = int32_t(target);
}

bool SourceExhausted(const LoadCursor& state) {
  // Positions are never negative: compared unsigned, an unknown end is never reached.
  const uint32_t end = uint32_t(state.sourceSize) != 0xFFFFFFFFu ? uint32_t(state.sourceSize) : state.knownFileEnd;
  return uint32_t(state.sourcePos) >= end;
}

bool SourceEndReached(LoadCursor& cursor) {
  if (uint32_t(cursor.sourceSize) == 0xFFFFFFFFu && !SourceExhausted(cursor)) {  // a file, its end not met
    const int32_t position = cursor.sourcePos;
    uint8_t byte;
    cursor.source.SourceRead(cursor, &byte, 1);  // a short read sets the known end
    cursor.sourcePos = position;
  }
  return SourceExhausted(cursor);
}
