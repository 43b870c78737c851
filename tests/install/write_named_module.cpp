// Writes the fixture with a name in every instrument and sample (support's
// NamedModule) for the C and Python hosts.
//   write_named_module OUT.xm
#include <cstdio>

#include "named_module.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_named_module OUT.xm\n");
    return 2;
  }
  if (!xm::SaveFile(argv[1], xm::Write(xm::NamedModule()))) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
