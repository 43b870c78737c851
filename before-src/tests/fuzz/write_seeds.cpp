// Writes the fuzzers' seed corpora: small modules that each reach one corner
// of the player (for the file-level targets) and pseudo-random descriptions
// (for the structured target). Usage: write_seeds MODULE_DIR DESCRIPTION_DIR
#include <cstdio>
#include <string>
#include <vector>

#include "busy_modules.h"
#include "mod_writer.h"
#include "xm_writer.h"

namespace {

// The two notes share one effect: row 0 of channel 0 plays note 49 with instrument 1, row 4 of
// channel 1 plays note 37, an octave lower, with instrument 2. The instruments come from
// BusyModule; everything else in its patterns is dropped.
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

// Each pair is a file stem and its module; main appends ".xm" to the stem.
std::vector<std::pair<std::string, xm::Module>> CornerModules() {
  std::vector<std::pair<std::string, xm::Module>> modules;
  modules.push_back({"busy4", xm::BusyModule(4)});
  modules.push_back({"busy64", xm::BusyModule(64)});
  modules.push_back({"pattern-loop", OneNote(0xE, 0x62)});
  // The break's parameter is read as decimal digits, so 0x99 asks for row 99 while the pattern has
  // 8 rows.
  modules.push_back({"break-beyond-end", OneNote(0xD, 0x99)});
  modules.push_back({"speed-zero", OneNote(0xF, 0x00)});
  modules.push_back({"tempo-255", OneNote(0xF, 0xFF)});
  modules.push_back({"porta-up-huge", OneNote(0x1, 0xFF)});
  modules.push_back({"sample-offset", OneNote(0x9, 0xFF)});
  modules.push_back({"envelope-position", OneNote(0x15, 0xF0)});
  modules.push_back({"multi-retrig", OneNote(0x1B, 0x81)});
  modules.push_back({"tremor", OneNote(0x1D, 0x11)});
  xm::Module bpmZero = OneNote(0, 0);
  bpmZero.bpm = 0;
  bpmZero.tempo = 0;
  modules.push_back({"bpm-zero", bpmZero});
  xm::Module amiga = xm::BusyModule(8);
  amiga.flags = 0;
  modules.push_back({"amiga-periods", amiga});
  xm::Module absent = OneNote(0, 0);
  // The middle order names pattern 3, but OneNote leaves only pattern 0.
  absent.orders = {0, 3, 0};
  modules.push_back({"absent-pattern", absent});
  xm::Module compressed = OneNote(0, 0);
  compressed.instruments[0].samples[0].reserved = 0xAD;
  // In the ADPCM form that 0xAD marks, a 16-byte delta table precedes the 4-bit codes, so the 1024
  // bytes after it hold 2048 codes.
  compressed.instruments[0].samples[0].rawData = std::vector<uint8_t>(16 + 1024, 0x31);
  modules.push_back({"compressed-sample", compressed});
  return modules;
}

// MODs: each Amiga family, eight channels in halves, the 15-sample layout,
// and the commands the Amiga trackers read their own way.
std::vector<std::pair<std::string, mod::Module>> ModModules() {
  mod::Module base;
  base.samples.resize(2);
  base.samples[0].values.assign(256, 50);
  // Loop points count 16-bit words: the loop covers bytes 32 to 159 of the 256.
  base.samples[0].loopStartWords = 16;
  base.samples[0].loopLengthWords = 64;
  base.samples[1].values.assign(100, -50);
  base.samples[1].finetune = 9;
  base.patterns.resize(1);
  const uint8_t effects[][2] = {{0x0, 0x37}, {0x1, 0x08}, {0x3, 0x10}, {0x4, 0x46}, {0x7, 0x48}, {0x9, 0x02},
                                {0xE, 0x93}, {0xE, 0xC2}, {0xE, 0xD3}, {0xE, 0xE2}, {0xE, 0x55}, {0xF, 0x00}};
  for (int row = 0; row < 64; ++row) {
    const auto& [effect, parameter] = effects[row % 12];
    // Because 4 divides the 12 effects, each effect stays in one channel: row 5 and row 17 both
    // put 0x9 in channel 1. Sample numbers cycle through 1, 2 and 3, though base fills only the
    // first two.
    mod::At(base.patterns[0], 4, row, row % 4) = {mod::NotePeriod(row % 36), uint8_t(1 + row % 3), effect, parameter};
  }
  std::vector<std::pair<std::string, mod::Module>> modules;
  for (const char* signature : {"M.K.", "N.T.", "FLT4"}) {
    mod::Module module = base;
    module.signature = signature;
    modules.push_back({std::string("mod-") + (signature[0] == 'M' ? "mk" : signature[0] == 'N' ? "nt" : "flt4"), module});
  }
  mod::Module halves = base;
  halves.signature = "FLT8";
  halves.channels = 8;
  modules.push_back({"mod-flt8", halves});
  mod::Module old = base;
  old.fifteenSamples = true;
  // The 15-sample layout has no finetune, so the 9 copied from base is cleared.
  old.samples[1].finetune = 0;
  modules.push_back({"mod-15-samples", old});
  mod::Module wide = base;
  wide.signature = "6CHN";
  wide.channels = 6;
  // The 57 is a raw period, unlike the cells above, which go through NotePeriod.
  mod::At(wide.patterns[0], 6, 5, 5) = {57, 1, 0x2, 0xFF};
  modules.push_back({"mod-6chn", wide});
  return modules;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_seeds MODULE_DIR DESCRIPTION_DIR\n");
    return 2;
  }
  // Results are gathered with &=, which does not short-circuit, so a failed save still lets the
  // remaining files be written and shows up only in the exit status.
  bool ok = true;
  for (const auto& [name, module] : CornerModules()) ok &= xm::SaveFile(std::string(argv[1]) + "/" + name + ".xm", xm::Write(module));
  for (const auto& [name, module] : ModModules()) ok &= xm::SaveFile(std::string(argv[1]) + "/" + name + ".mod", mod::Write(module));
  uint32_t state = 12345;
  for (size_t length : {16, 128, 700, 3000}) {
    std::vector<uint8_t> bytes(length);
    // The generator wraps modulo 2^32, and its top byte is taken because the low bits repeat with
    // short periods. The fixed start makes every run write the same bytes; state carries on
    // between lengths, so a shorter file is not simply the beginning of a longer one.
    for (uint8_t& byte : bytes) byte = uint8_t((state = state * 1103515245u + 12345u) >> 24);
    ok &= xm::SaveFile(std::string(argv[2]) + "/random-" + std::to_string(length), bytes);
  }
  return ok ? 0 : 1;
}
