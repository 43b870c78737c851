// Writes the live tests' song to a file: write_live_song OUT.xm ORDERS ROWS
#include <cstdio>
#include <cstdlib>

#include "live_support.h"
#include "xm_writer.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: write_live_song OUT.xm ORDERS ROWS\n");
    return 2;
  }
  const std::vector<uint8_t> song = live::Song(std::atoi(argv[2]), std::atoi(argv[3]));
  if (!xm::SaveFile(argv[1], song)) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
