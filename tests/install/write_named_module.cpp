// Writes the modules of the C and Python hosts: the fixture with a name in
// every instrument and sample (support's NamedModule), and a MOD that plays
// by ProTracker's rules, one of them swapping samples in the mixer.
//   write_named_module OUT.xm OUT.mod
#include <cstdio>

#include "mod_fixtures.h"
#include "named_module.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_named_module OUT.xm OUT.mod\n");
    return 2;
  }
  if (!xm::SaveFile(argv[1], xm::Write(xm::NamedModule()))) {
    std::perror(argv[1]);
    return 1;
  }
  if (!xm::SaveFile(argv[2], mod::Write(modfix::FindFixture("mod-sample-swap")->build()))) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
