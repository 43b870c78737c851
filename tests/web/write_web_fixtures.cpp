// Writes the modules the web test plays in Node: songs that the wasm module
// must render byte for byte as modplay does, and files that the player
// refuses, each with the reason the native player gives for it.
// Usage: write_web_fixtures DIR
//   DIR/good/NAME.xm   modules that play (NAME.mod: MODs that play)
//   DIR/bad/NAME.xm    modules that the player refuses
//   DIR/reasons.txt    one "NAME.xm<TAB>reason" line per refused module
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "busy_modules.h"
#include "ft2_fixtures.h"
#include "mod_fixtures.h"
#include "multichannel_mods.h"
#include "player/player.h"
#include "xm_writer.h"

namespace {

// Busy modules reach every part of the mixer at once; the FastTracker 2
// fixtures each make one effect's arithmetic heard.
std::vector<std::pair<std::string, xm::Module>> PlayingModules() {
  std::vector<std::pair<std::string, xm::Module>> modules;
  modules.push_back({"busy8", xm::BusyModule(8)});
  xm::Module amiga = xm::BusyModule(6);
  amiga.flags = 0;  // Amiga periods instead of the linear table
  modules.push_back({"busy6-amiga", amiga});
  // Its last row jumps back to the start: without looping the song ends
  // there, where it would play its first row again.
  xm::Module jumpsBack = xm::BusyModule(4);
  xm::Pattern& last = jumpsBack.patterns[jumpsBack.orders.back()];
  xm::Cell& jump = xm::At(last, jumpsBack.channels, last.rows - 1, 0);
  jump.effect = 0x0B;
  jump.parameter = 0;
  modules.push_back({"jumps-back", jumpsBack});
  for (const char* name : {"vibrato-sine", "note-delay-envelope", "panning-law", "volume-column-portamento", "tremor"}) {
    modules.push_back({name, ft2::FindFixture(name)->build()});
  }
  // Louder than 16 bits hold: the float renders keep the peaks that modplay clips.
  modules.push_back({"clipping", ft2::ClippingSong()});
  return modules;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> RefusedModules() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  const std::vector<uint8_t> good = xm::Write(xm::BusyModule(4));
  files.push_back({"text", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'X', 'M'}});
  files.push_back({"header-only", std::vector<uint8_t>(good.begin(), good.begin() + 200)});
  files.push_back({"cut-in-patterns", std::vector<uint8_t>(good.begin(), good.begin() + 400)});
  xm::Module noRows = xm::BusyModule(4);
  noRows.patterns[1].rows = 0;
  noRows.patterns[1].cells.clear();
  files.push_back({"pattern-without-rows", xm::Write(noRows)});
  xm::Module manySamples = xm::BusyModule(4);
  manySamples.instruments[0].sampleCountField = 17;
  files.push_back({"seventeen-samples", xm::Write(manySamples)});
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_web_fixtures DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  for (const auto& [name, module] : PlayingModules()) ok &= xm::SaveFile(dir + "/good/" + name + ".xm", xm::Write(module));
  // MODs by ProTracker's rules, one of them swapping samples in the mixer,
  // and one by FastTracker 2's, its patterns stored in halves.
  for (const char* name : {"mod-pattern-delay-fine-slide", "mod-sample-swap"}) {
    ok &= xm::SaveFile(dir + "/good/" + name + ".mod", mod::Write(modfix::FindFixture(name)->build()));
  }
  ok &= xm::SaveFile(dir + "/good/mod-flt8-halves.mod", mod::Write(modfix::FindMultichannelFixture("mod-flt8-halves")->build()));
  FILE* reasons = std::fopen((dir + "/reasons.txt").c_str(), "w");
  if (!reasons) return 1;
  for (const auto& [name, bytes] : RefusedModules()) {
    ok &= xm::SaveFile(dir + "/bad/" + name + ".xm", bytes);
    if (OpenModule(bytes.data(), int32_t(bytes.size()), PLAY_FROM_MEMORY) != 0) {
      std::fprintf(stderr, "write_web_fixtures: the player takes %s, which it should refuse\n", name.c_str());
      ok = false;
    }
    std::fprintf(reasons, "%s.xm\t%s\n", name.c_str(), GetLoadError());
  }
  PlayModule(nullptr, 0, 0);
  return std::fclose(reasons) == 0 && ok ? 0 : 1;
}
