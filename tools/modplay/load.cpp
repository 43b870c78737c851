#include <cstdio>

#include "modplay.h"

// Placeholder until the loader lands.
bool LoadModuleFile(const char* path) {
  std::fprintf(stderr, "modplay: %s: not a playable XM module\n", path);
  return false;
}
