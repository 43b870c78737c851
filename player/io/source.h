// Module sources: the byte stream the loader reads, from memory or a file.
#pragma once

#include <cstdint>

#include "player/records.h"

extern const ModuleSource MemorySource;
extern const ModuleSource FileSource;

// read() calls made by FileSource since program start: direct reads and cache
// fills alike. Tests watch it to see which requests cost a system call.
extern uint32_t fileReadCount;

enum SeekMode { SEEK_ABSOLUTE, SEEK_RELATIVE };

// Moves the source position; a target below 0 or beyond the source size is ignored.
void SourceSeek(int32_t offset, SeekMode mode);
