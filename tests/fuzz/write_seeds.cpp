// Writes the fuzzers' seed corpora: small modules that each reach one corner
// of the player (for the file-level targets) and pseudo-random descriptions
// (for the structured target). Usage: write_seeds MODULE_DIR DESCRIPTION_DIR
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "busy_modules.h"
#include "mod_writer.h"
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

// The commands ProTracker reads its own way at their edges: offsets within,
// at and past the sample and its loop, retriggers, delays past the row, long
// pattern delays, the stop, finetunes and loops, on every channel.
mod::Module ProTrackerCommands(mod::Module module) {
  const uint8_t effects[][2] = {{0x9, 0x00}, {0x9, 0x01}, {0x9, 0x7F}, {0x9, 0xFF}, {0xE, 0x90}, {0xE, 0x91},
                                {0xE, 0x9F}, {0xE, 0xD0}, {0xE, 0xD5}, {0xE, 0xDF}, {0xE, 0xE1}, {0xE, 0xEF},
                                {0xE, 0x60}, {0xE, 0x63}, {0xE, 0x5F}, {0x3, 0xFF}, {0x5, 0x0F}, {0xF, 0x01}};
  mod::Pattern& pattern = module.patterns[0];
  pattern.cells.clear();
  for (int row = 0; row < 63; ++row) {
    const auto& [effect, parameter] = effects[row % std::size(effects)];
    const uint16_t period = row % 5 == 4 ? 0 : mod::NotePeriod((row * 7) % 36);
    mod::At(pattern, 4, row, row % 4) = {period, uint8_t(row % 7 == 6 ? 0 : 1 + row % 2), effect, parameter};
    mod::At(pattern, 4, row, (row + 1) % 4) = {0, uint8_t(1 + row % 3), 0xE, 0x90};
  }
  mod::At(pattern, 4, 63, 0) = {0, 0, 0xF, 0x00};
  return module;
}

// Sample headers that say more than the file holds: a loop from past the
// end, a loop longer than the sample, lengths and loops at 65535 words with
// the data cut short, a one-word loop, a finetune byte with its high bits.
mod::Module BadSamples(mod::Module module) {
  module.samples.resize(8);
  module.samples[2].values.assign(64, 20);
  module.samples[2].loopStartWords = 200;
  module.samples[2].loopLengthWords = 10;
  module.samples[3].values.assign(64, -20);
  module.samples[3].loopStartWords = 8;
  module.samples[3].loopLengthWords = 0xFFFF;
  module.samples[4].lengthWordsField = 0xFFFF;
  module.samples[4].loopStartWords = 0xFFFE;
  module.samples[4].loopLengthWords = 0xFFFF;
  module.samples[5].values.assign(6, 90);
  module.samples[5].loopLengthWords = 2;
  module.samples[6].values.assign(30, 1);
  module.samples[6].finetuneField = 0xF7;
  module.samples[6].volume = 200;
  module.samples[7].lengthWordsField = 0x8000;
  module.samples[7].loopStartWords = 0x7FFF;
  module.samples[7].loopLengthWords = 0x7FFF;
  for (int row = 0; row < 64; ++row) {
    mod::At(module.patterns[0], 4, row, row % 4) = {mod::NotePeriod(row % 36), uint8_t(1 + row % 8),
                                                     uint8_t(row % 2 ? 0x9 : 0xE), uint8_t(row % 2 ? row * 4 : 0x90 + row % 3)};
  }
  return module;
}

// MODs: each Amiga family, eight channels in halves, the 15-sample layout,
// and the commands the Amiga trackers read their own way.
std::vector<std::pair<std::string, mod::Module>> ModModules() {
  mod::Module base;
  base.samples.resize(2);
  base.samples[0].values.assign(256, 50);
  base.samples[0].loopStartWords = 16;
  base.samples[0].loopLengthWords = 64;
  base.samples[1].values.assign(100, -50);
  base.samples[1].finetune = 9;
  base.patterns.resize(1);
  const uint8_t effects[][2] = {{0x0, 0x37}, {0x1, 0x08}, {0x3, 0x10}, {0x4, 0x46}, {0x7, 0x48}, {0x9, 0x02},
                                {0xE, 0x93}, {0xE, 0xC2}, {0xE, 0xD3}, {0xE, 0xE2}, {0xE, 0x55}, {0xF, 0x00}};
  for (int row = 0; row < 64; ++row) {
    const auto& [effect, parameter] = effects[row % 12];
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
  old.samples[1].finetune = 0;
  modules.push_back({"mod-15-samples", old});
  // Every other signature, each with the channels it names; odd counts too.
  const std::pair<const char*, uint16_t> wideSignatures[] = {
      {"M!K!", 4}, {"M&K!", 4}, {"1CHN", 1}, {"3CHN", 3}, {"6CHN", 6}, {"8CHN", 8}, {"9CHN", 9},
      {"11CH", 11}, {"16CN", 16}, {"32CH", 32}, {"CD61", 6}, {"CD81", 8}, {"OKTA", 8}, {"OCTA", 8},
      {"TDZ1", 1}, {"TDZ3", 3}};
  for (const auto& [signature, channels] : wideSignatures) {
    mod::Module wide = base;
    wide.signature = signature;
    wide.channels = channels;
    // A period beyond the Amiga's notes, but where it would cost ProTracker's rules.
    if (channels != 4) mod::At(wide.patterns[0], channels, 5, channels - 1) = {57, 1, 0x2, 0xFF};
    modules.push_back({std::string("mod-sig-") + signature, wide});
  }
  modules.push_back({"mod-protracker-commands", ProTrackerCommands(base)});
  modules.push_back({"mod-bad-samples", BadSamples(base)});
  mod::Module orders = base;  // patterns named only past the song's end, FLT8's odd halves
  orders.orders = {0, 1};
  orders.orderTail = {63, 2};
  orders.patterns.resize(3, base.patterns[0]);
  modules.push_back({"mod-order-tail", orders});
  orders.signature = "FLT8";
  orders.channels = 8;
  modules.push_back({"mod-flt8-order-tail", orders});
  mod::Module oldLooped = old;  // a Soundtracker keeps only a looped sample's loop
  oldLooped.samples[0].loopStartWords = 40;  // bytes in these files
  oldLooped.tempoByte = 180;
  modules.push_back({"mod-15-samples-loop", oldLooped});
  return modules;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_seeds MODULE_DIR DESCRIPTION_DIR\n");
    return 2;
  }
  bool ok = true;
  for (const auto& [name, module] : CornerModules()) ok &= xm::SaveFile(std::string(argv[1]) + "/" + name + ".xm", xm::Write(module));
  for (const auto& [name, module] : ModModules()) ok &= xm::SaveFile(std::string(argv[1]) + "/" + name + ".mod", mod::Write(module));
  uint32_t state = 12345;
  for (size_t length : {16, 128, 700, 3000}) {
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes) byte = uint8_t((state = state * 1103515245u + 12345u) >> 24);
    bytes[0] &= uint8_t(~2);  // an XM
    ok &= xm::SaveFile(std::string(argv[2]) + "/random-" + std::to_string(length), bytes);
    bytes[0] |= 2;  // a MOD, of one of the signatures ProTracker's rules play
    bytes[1] |= 0x80;
    ok &= xm::SaveFile(std::string(argv[2]) + "/random-mod-" + std::to_string(length), bytes);
    bytes[1] &= 0x7F;  // of any signature
    ok &= xm::SaveFile(std::string(argv[2]) + "/random-mod-any-" + std::to_string(length), bytes);
  }
  return ok ? 0 : 1;
}
