#include <cstdio>

#include "modplay.h"

// Placeholder until this mode lands.
int RunRender(const Options&) {
  std::fputs("modplay: not built yet\n", stderr);
  return 1;
}
