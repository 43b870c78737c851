#include "player/io/source.h"

// Placeholder until the sources land.
static bool OpenNothing() { return false; }
static void ReadNothing(void*, int32_t) {}
static void CloseNothing() {}
const ModuleSource MemorySource = {OpenNothing, ReadNothing, CloseNothing};
const ModuleSource FileSource = {OpenNothing, ReadNothing, CloseNothing};
void SourceSeek(int32_t, SeekMode) {}
