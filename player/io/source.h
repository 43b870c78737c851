// Module sources: the byte stream the loader reads, from memory or a file.
#pragma once

#include <cstdint>

#include "player/records.h"

extern const ModuleSource MemorySource;
extern const ModuleSource FileSource;

enum SeekMode { SEEK_ABSOLUTE, SEEK_RELATIVE };

// Moves the source position; a target below 0 or beyond the source size is ignored.
void SourceSeek(int32_t offset, SeekMode mode);
