// Module sources: the byte stream the loader reads, from memory or a file,
// at an instance's load cursor. FileSource makes one read() call for each
// direct read and each cache fill: tests count them (tests/support's
// read_count.h) to see which requests cost a system call.
//
// One rule for the position, whichever the source: a read moves it by the
// whole request wherever it starts, and a seek takes any position from 0 to
// 2^31 - 1, so that a module cut short ends its load at the same position
// from memory as from a file. Past the end a read delivers nothing (a file's
// cached block reads as zeros there); the position goes no further than
// 2^31 - 1.
#pragma once

#include <cstdint>

#include "player/records.h"

extern const ModuleSource MemorySource;
extern const ModuleSource FileSource;

// One byte from the current position, 0 past the end (as a read there gives).
uint8_t SourceReadByte(LoadCursor& cursor);

// SourceRead into a zeroed buffer: what a short header or a read past the
// end of the source leaves unfilled reads as zero.
void ReadZeroed(LoadCursor& cursor, void* destination, int32_t count);

enum SeekMode { SEEK_ABSOLUTE, SEEK_RELATIVE };

// Moves the source position; a target below 0 or beyond 2^31 - 1 is ignored.
void SourceSeek(LoadCursor& cursor, int32_t offset, SeekMode mode);

// True when no read from the current position can deliver a byte: at or past
// the end of a memory image, or at or past the end of a file that a short
// read has already shown. False when it cannot tell (a file not yet read to its end).
bool SourceExhausted(const LoadCursor& cursor);

// True when the source holds no byte at the current position, for a file as
// for an image: where SourceExhausted cannot tell, the byte is read (the
// position stays). For the checks that refuse a module cut short, so that a
// file is refused for the reason its image is.
bool SourceEndReached(LoadCursor& cursor);

