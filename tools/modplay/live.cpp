#include <cstdio>

#include "modplay.h"

// Placeholder until this mode lands.
int RunLive(const Options&) {
  std::fputs("modplay: not built yet\n", stderr);
  return 1;
}
