// Writes the fuzzers' seed corpora: small modules that each reach one corner
// of the player (for the file-level targets) and pseudo-random descriptions
// (for the structured target). Usage: write_seeds MODULE_DIR DESCRIPTION_DIR
#include <cstdio>
#include <string>
#include <vector>

#include "busy_modules.h"
#include "xm_writer.h"

namespace {

// Builds an 8-row, two-channel song of two notes that carry the same effect, at row 0 on channel 0
// and row 4 on channel 1. Only pattern 0 is kept, so orders above 0 name an absent pattern.
xm::Module OneNote(uint8_t effect, uint8_t parameter) {
  xm::Module module = xm::BusyModule(2);
  module.orders = {0};
  module.patterns.resize(1);
  xm::Pattern& pattern = module.patterns[0];
  pattern.rows = 8;
  pattern.cells.clear();
  xm::Cell& first = xm::At(pattern, 2, 0, 0);
  first = {49, 1, 0, effect, parameter};
  xm::At(pattern, 2, 4, 1) = {37, 2, 0, effect, parameter};
  return module;
}

std::vector<std::pair<std::string, xm::Module>> CornerModules() {
  std::vector<std::pair<std::string, xm::Module>> modules;
  modules.push_back({"busy4", xm::BusyModule(4)});
  modules.push_back({"busy64", xm::BusyModule(64)});
  // No E60 marks a loop start here, so the loop falls back on the player's default.
  modules.push_back({"pattern-loop", OneNote(0xE, 0x62)});
  // The break row is written as decimal digits: 0x99 means row 99, far past the 8 rows.
  modules.push_back({"break-beyond-end", OneNote(0xD, 0x99)});
  modules.push_back({"speed-zero", OneNote(0xF, 0x00)});
  modules.push_back({"tempo-255", OneNote(0xF, 0xFF)});
  modules.push_back({"porta-up-huge", OneNote(0x1, 0xFF)});
  modules.push_back({"sample-offset", OneNote(0x9, 0xFF)});
  // Effects above 0xF continue the letters from G = 0x10, so 0x15 is L, 0x1B is R and 0x1D is T.
  modules.push_back({"envelope-position", OneNote(0x15, 0xF0)});
  modules.push_back({"multi-retrig", OneNote(0x1B, 0x81)});
  modules.push_back({"tremor", OneNote(0x1D, 0x11)});
  // Zeros in the header take effect before any row plays, unlike the F00 of speed-zero.
  xm::Module bpmZero = OneNote(0, 0);
  bpmZero.bpm = 0;
  bpmZero.tempo = 0;
  modules.push_back({"bpm-zero", bpmZero});
  xm::Module amiga = xm::BusyModule(8);
  amiga.flags = 0;
  modules.push_back({"amiga-periods", amiga});
  xm::Module absent = OneNote(0, 0);
  absent.orders = {0, 3, 0};
  modules.push_back({"absent-pattern", absent});
  xm::Module compressed = OneNote(0, 0);
  // 0xAD marks 4-bit packing: a 16-byte table, then two samples a byte, so 1024 bytes hold 2048
  // samples.
  compressed.instruments[0].samples[0].reserved = 0xAD;
  compressed.instruments[0].samples[0].rawData = std::vector<uint8_t>(16 + 1024, 0x31);
  modules.push_back({"compressed-sample", compressed});
  return modules;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_seeds MODULE_DIR DESCRIPTION_DIR\n");
    return 2;
  }
  bool ok = true;
  // &= does not short-circuit, so one failed save leaves the remaining files to be written.
  for (const auto& [name, module] : CornerModules()) ok &= xm::SaveFile(std::string(argv[1]) + "/" + name + ".xm", xm::Write(module));
  uint32_t state = 12345;
  for (size_t length : {16, 128, 700, 3000}) {
    std::vector<uint8_t> bytes(length);
    // The top byte is taken because the low bits of such a generator repeat quickly; the fixed
    // start state makes every run write identical seeds.
    for (uint8_t& byte : bytes) byte = uint8_t((state = state * 1103515245u + 12345u) >> 24);
    ok &= xm::SaveFile(std::string(argv[2]) + "/random-" + std::to_string(length), bytes);
  }
  return ok ? 0 : 1;
}
