// ft2_compare: the FT2 behaviour modules (tests/support/ft2_fixtures.h)
// rendered by our player and by libopenmpt's FT2 emulation, and the
// ProTracker behaviour MODs (tests/support/mod_fixtures.h) by our player and
// libopenmpt's ProTracker playback, and the multi-channel MODs
// (tests/support/multichannel_mods.h) by our player's FT2 rules and
// libopenmpt's generic MOD playback, compared tick by tick: the level of each
// side and the pitch of the lone sounding channel.
// Prints for each module the share of ticks alike in level and in pitch and
// the first ticks that differ. Every module must follow libopenmpt except
// those that expected_differences.h lists as expected to differ; one of
// those that now follows is reported, without failing.
//
//   ft2_compare [--verbose] [--xmp] [MODULE...]   the behaviour modules (all by default)
//   ft2_compare [--verbose] [--xmp] FILE...       any XM or MOD file, its whole mix tick by tick
//   ft2_compare --list                            the modules and what each shows
//   ft2_compare --write DIR                       the modules as DIR/NAME.xm (.mod), for listening
//
// --rate renders both players at that rate (8000..192000; 48000 by default).
// --verbose lists every tick; --xmp adds libxmp's render, compared with
// libopenmpt's, for information. Exit status: 0 all follow (or differ as
// expected), 1 some do not, 2 bad arguments or files.
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "expected_differences.h"
#include "ft2_fixtures.h"
#include "measure.h"
#include "mod_fixtures.h"
#include "multichannel_mods.h"
#include "offline_player.h"
#include "player/player.h"
#include "renders.h"

namespace {

using namespace ft2;

// A module follows libopenmpt when at least these shares of its ticks are
// alike: one tick in fifty may fall outside the tolerances.
constexpr double LEVEL_BOUND = 0.98;
constexpr double PITCH_BOUND = 0.98;

size_t FixtureFrames() { return 60 * size_t(RATE); }     // far more than any module needs
size_t FileFrames() { return 20 * 60 * size_t(RATE); }  // songs: the first 20 minutes at most
size_t TickFrames() { return size_t(RATE) / 50; }       // at the modules' 125 BPM

// libopenmpt's name for the MODs it plays with its ProTracker behaviour.
constexpr const char* PROTRACKER_TRACKER = "Generic ProTracker or compatible";
// And for the 15-sample files of the first Soundtrackers (which know no
// commands beyond the arpeggio and the slide).
constexpr const char* SOUNDTRACKER_TRACKER = "Ultimate Soundtracker 1.0-1.21";

// libopenmpt's name for the trackers of multi-channel MODs, by signature.
const char* MultichannelTracker(const std::string& signature) {
  if (signature == "FLT8") return "Startrekker";
  if (signature == "CD81") return "Octalyser (Atari)";
  return "Generic MOD-compatible Tracker";
}

// On the row tick of a vibrato or tremolo row FT2 keeps the offset of the
// tick before; libopenmpt plays the waveform at the position the next tick
// takes. Row ticks are left out of the pitch comparison of the vibrato modules
// and of the level comparison of the tremolo modules.
constexpr const char* ROW_TICK_PITCH_LEFT_OUT[] = {
    "vibrato-sine", "vibrato-sine-amiga", "vibrato-ramp", "vibrato-square", "vibrato-volume-column-depth",
    "vibrato-row-tick", "vibrato-control-keeps-position", "mod-6chn-vibrato",
};
constexpr const char* ROW_TICK_LEVEL_LEFT_OUT[] = {"tremolo", "tremolo-clamp", "tremolo-ramp-follows-vibrato"};

template <size_t count>
const ExpectedDifference* Find(const ExpectedDifference (&list)[count], std::string_view name) {
  for (const ExpectedDifference& entry : list)
    if (name == entry.name) return &entry;
  return nullptr;
}

const ExpectedDifference* ExpectedToDiffer(std::string_view name) {
  for (const RateDifference& entry : BELOW_48000_EXPECTED_TO_DIFFER) {
    if (RATE <= entry.highestRate && name == entry.difference.name) return &entry.difference;
  }
  return Find(EXPECTED_TO_DIFFER, name);
}

template <size_t count>
bool Listed(const char* const (&names)[count], std::string_view name) {
  for (const char* entry : names)
    if (name == entry) return true;
  return false;
}

RowTicks RowTicksLeftOut(std::string_view name) {
  return {Listed(ROW_TICK_PITCH_LEFT_OUT, name), Listed(ROW_TICK_LEVEL_LEFT_OUT, name)};
}

// --- Controls: plain playing that both players must already agree on ---

// A full-volume C-5 hard left (the sine's own panning): its left level is each
// player's full scale.
xm::Module CalibrationModule() {
  xm::Module module = Song(4);
  At(module, 0) = {C5, 1, 0, 0, 0};
  return module;
}

xm::Module PlainPlaying() {
  xm::Module module = Song(12);
  At(module, 0) = {C5, 1, 0, 0, 0};
  At(module, 1) = {E5, 1, 0x30, 0, 0};
  At(module, 2) = {G5, 1, 0, 0xC, 0x18};
  At(module, 3) = {0, 0, 0, 0x1, 0x04};  // portamento up
  At(module, 4) = {0, 0, 0, 0x2, 0x08};  // portamento down
  At(module, 5) = {C6, 1, 0, 0xA, 0x02};  // volume slide down
  At(module, 6) = {0, 0, 0, 0xA, 0x20};   // and up
  At(module, 7) = {D5, 1, 0x84, 0, 0};   // fine volume slide down
  At(module, 8) = {A5, 1, 0, 0xC, 0x40};
  At(module, 9) = {F5, 1, 0x20, 0, 0};
  return module;
}

constexpr Fixture CONTROLS[] = {
    {"control-calibration", "a full-volume sine hard left", CalibrationModule},
    {"control-plain-playing", "notes, set volumes, portamentos and volume slides", PlainPlaying},
};

// --- Gains and alignment, from the calibration module ---

struct Calibration {
  double ourGain = 1, openmptGain = 1, xmpGain = 1;
  long openmptOffset = 0, xmpOffset = 0;  // frames the reference starts later than ours
};

double FullScale(const Render& render) {
  double sum = 0;
  const int ticks = 4;
  for (int tick = 2; tick < 2 + ticks; ++tick)
    sum += MeasureTick(render, size_t(tick) * TickFrames(), size_t(tick + 1) * TickFrames(), 1).left;
  return sum / ticks;
}

long Onset(const Render& render, double fullScale) {
  for (size_t frame = 0; frame < render.Frames(); ++frame)
    if (std::fabs(render.samples[2 * frame]) >= 0.01 * fullScale) return long(frame);
  return 0;
}

// A MOD's full-volume C-2 on channel 0, hard left, in a file of the layout
// of `like` (the channels and signature).
mod::Module ModCalibrationModule(const mod::Module& like = modfix::Song()) {
  mod::Module module = modfix::Song();
  module.signature = like.signature;
  module.channels = like.channels;
  module.patterns.assign(1, {});
  mod::At(module.patterns[0], module.channels, 0, 0) = {modfix::C2, 1, 0, 0};
  return module;
}

bool Calibrate(Calibration& calibration, bool withXmp, const std::vector<uint8_t>& image) {
  const OurRender ours = RenderOurs(image, false, FixtureFrames());
  const Render openmpt = RenderOpenmpt(image, FixtureFrames());
  const double ourScale = ours.ok ? FullScale(ours) : 0, openmptScale = openmpt.ok ? FullScale(openmpt) : 0;
  if (ourScale <= 0 || openmptScale <= 0) {
    std::fprintf(stderr, "ft2_compare: the calibration module does not sound in both players\n");
    return false;
  }
  calibration.ourGain = 1 / ourScale;
  calibration.openmptGain = 1 / openmptScale;
  const long ourOnset = Onset(ours, ourScale);
  calibration.openmptOffset = Onset(openmpt, openmptScale) - ourOnset;
  if (withXmp) {
    const Render xmp = RenderXmp(image, FixtureFrames());
    const double xmpScale = xmp.ok ? FullScale(xmp) : 0;
    if (xmpScale > 0) {
      calibration.xmpGain = 1 / xmpScale;
      calibration.xmpOffset = Onset(xmp, xmpScale) - ourOnset;
    }
  }
  std::printf("full scale: ours %.4f, libopenmpt %.4f; libopenmpt starts %ld frames after ours\n", ourScale,
              openmptScale, calibration.openmptOffset);
  return true;
}

// --- Reports ---

void PrintFirstDifferences(const std::vector<TickPair>& pairs, const Figures& figures, const char* reference) {
  const size_t shown = 3;
  for (size_t k = 0; k < figures.levelDiffers.size() && k < shown; ++k) {
    const size_t i = figures.levelDiffers[k];
    std::printf("    level %s: ours %s, %s %s\n", DescribeTick(i, pairs[i]).c_str(),
                DescribeMeasure(pairs[i].ours).c_str(), reference, DescribeMeasure(pairs[i].reference).c_str());
  }
  for (size_t k = 0; k < figures.pitchDiffers.size() && k < shown; ++k) {
    const size_t i = figures.pitchDiffers[k];
    std::printf("    pitch %s: ours %.2f Hz, %s %.2f Hz (%+.1f cents)\n", DescribeTick(i, pairs[i]).c_str(),
                pairs[i].ours.pitch, reference, pairs[i].reference.pitch, PitchCents(pairs[i].ours, pairs[i].reference));
  }
}

void PrintTicks(const std::vector<TickPair>& pairs, const Figures& figures, const char* reference) {
  auto listed = [](const std::vector<size_t>& indices, size_t i) {
    for (size_t index : indices)
      if (index == i) return true;
    return false;
  };
  std::printf("    %-34s %-28s %-28s\n", "tick", "ours", reference);
  for (size_t i = 0; i < pairs.size(); ++i)
    std::printf("    %-34s %-28s %-28s%s%s\n", DescribeTick(i, pairs[i]).c_str(), DescribeMeasure(pairs[i].ours).c_str(),
                DescribeMeasure(pairs[i].reference).c_str(), listed(figures.levelDiffers, i) ? " level" : "",
                listed(figures.pitchDiffers, i) ? " pitch" : "");
}

bool Follows(const Figures& figures) {
  return figures.LevelSimilarity() >= LEVEL_BOUND && figures.PitchSimilarity() >= PITCH_BOUND;
}

std::string FigureText(const Figures& figures) {
  char text[96];
  std::snprintf(text, sizeof text, "level %.3f (%d/%d)  pitch %.3f (%d/%d)", figures.LevelSimilarity(),
                figures.levelAlike, figures.ticks, figures.PitchSimilarity(), figures.pitchAlike, figures.pitchTicks);
  return text;
}

struct Options {
  bool verbose = false, xmp = false;
};

std::string CorrelationText(const Correlations& correlations) {
  char text[64];
  std::snprintf(text, sizeof text, "correlation: level %.3f, pitch %.3f", correlations.level, correlations.pitch);
  return text;
}

// libxmp against libopenmpt on our tick grid, for information only; for
// whole songs with the correlations too.
void ReportXmp(const std::vector<uint8_t>& image, const OurRender& ours, const Render& openmpt,
               const Calibration& calibration, RowTicks rowTicksLeftOut, bool wholeSong = false) {
  const Render xmp = RenderXmp(image, ours.Frames() + RATE);
  if (!xmp.ok) {
    std::printf("    libxmp: %s\n", xmp.error.c_str());
    return;
  }
  const std::vector<TickPair> pairs =
      MeasureTicks(ours.ticks, ours.Frames(), {xmp, calibration.xmpGain, calibration.xmpOffset},
                   {openmpt, calibration.openmptGain, calibration.openmptOffset});
  std::printf("    libxmp against libopenmpt: %s%s%s\n", FigureText(Compare(pairs, rowTicksLeftOut)).c_str(),
              wholeSong ? "; " : "", wholeSong ? CorrelationText(Correlate(pairs)).c_str() : "");
}

// Ours against libopenmpt on our tick grid.
std::vector<TickPair> MeasureAgainstOpenmpt(const OurRender& ours, const Render& openmpt,
                                            const Calibration& calibration) {
  return MeasureTicks(ours.ticks, ours.Frames(), {ours, calibration.ourGain, 0},
                      {openmpt, calibration.openmptGain, calibration.openmptOffset});
}

// One behaviour module, with what libopenmpt must take it for; true unless
// it fails the run.
struct Subject {
  const char* name;
  std::vector<uint8_t> image;
  const ExpectedDifference* expected;
  const char* tracker;
  bool endsAtRepeat = false;  // the song ends where it would play a row again (a break back to order 0)
};

bool RunModule(const Subject& subject, const Calibration& calibration, const Options& options) {
  const char* const name = subject.name;
  const std::vector<uint8_t>& image = subject.image;
  const ExpectedDifference* expected = subject.expected;
  const OurRender ours = RenderOurs(image, subject.endsAtRepeat, FixtureFrames());
  const Render openmpt = RenderOpenmpt(image, FixtureFrames());
  if (!ours.ok || !openmpt.ok) {
    std::printf("%-40s %s%s\n", name, (ours.ok ? openmpt : ours).error.c_str(), expected ? ", as expected" : "");
    return expected != nullptr && openmpt.ok;
  }
  if (openmpt.tracker != subject.tracker) {
    std::printf("%-40s libopenmpt takes it for a file of \"%s\", not \"%s\"\n", name, openmpt.tracker.c_str(),
                subject.tracker);
    return false;
  }
  if (!MatchesPlainRender(image, ours)) {
    std::printf("%-40s the tick-noting render differs from the player's own buffers\n", name);
    return false;
  }
  const RowTicks rowTicksLeftOut = RowTicksLeftOut(name);
  const std::vector<TickPair> pairs = MeasureAgainstOpenmpt(ours, openmpt, calibration);
  const Figures figures = Compare(pairs, rowTicksLeftOut);
  const bool follows = Follows(figures);
  const char* verdict = follows ? (expected ? "follows, though listed as expected to differ" : "follows")
                                : (expected ? "differs, as expected:" : "DIFFERS");
  std::printf("%-40s %s  %s %s\n", name, FigureText(figures).c_str(), verdict,
              !follows && expected ? expected->reason : "");
  if (!follows || options.verbose) PrintFirstDifferences(pairs, figures, "libopenmpt");
  if (options.verbose) PrintTicks(pairs, figures, "libopenmpt");
  if (options.xmp) ReportXmp(image, ours, openmpt, calibration, rowTicksLeftOut);
  return follows || expected != nullptr;
}

bool RunFixture(const Fixture& fixture, const Calibration& calibration, const Options& options, bool control) {
  return RunModule({fixture.name, xm::Write(fixture.build()), control ? nullptr : ExpectedToDiffer(fixture.name),
                    FT2_TRACKER},
                   calibration, options);
}

bool RunModFixture(const modfix::Fixture& fixture, const Calibration& calibration, const Options& options) {
  const mod::Module module = fixture.build();
  return RunModule({fixture.name, mod::Write(module), Find(MOD_EXPECTED_TO_DIFFER, fixture.name),
                    module.fifteenSamples ? SOUNDTRACKER_TRACKER : PROTRACKER_TRACKER},
                   calibration, options);
}

// A multi-channel MOD, with the gains of a calibration module of its own
// layout: libopenmpt's mixing level depends on the channel count.
bool RunMultichannelFixture(const modfix::Fixture& fixture, const Options& options) {
  const mod::Module module = fixture.build();
  Calibration calibration;
  if (!Calibrate(calibration, options.xmp, mod::Write(ModCalibrationModule(module)))) return false;
  return RunModule({fixture.name, mod::Write(module), Find(MULTICHANNEL_EXPECTED_TO_DIFFER, fixture.name),
                    MultichannelTracker(module.signature), /*endsAtRepeat=*/true},
                   calibration, options);
}

// The layout (signature, channels) of the MOD our player loaded, for its
// calibration module; nothing for an XM.
std::optional<mod::Module> ModLayoutOf(const std::vector<uint8_t>& image) {
  std::optional<mod::Module> layout;
  ModuleInfo info{};
  if (offline::Load(image.data(), image.size(), false) && GetModuleInfo(&info) && info.format == MODULE_FORMAT_MOD) {
    layout = modfix::Song();
    layout->signature = info.signature[0] ? info.signature : "M.K.";  // a 15-sample file mixes as an M.K.
    layout->channels = uint16_t(info.channels);
  }
  offline::Unload();
  return layout;
}

// Any XM or MOD file: the whole mix, tick by tick, for listening checks and
// measuring real songs; a MOD with the gains of a calibration module of its
// layout.
bool RunFile(const char* path, const Calibration& xmCalibration, const Options& options) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (image.empty()) {
    std::printf("%s: cannot be read\n", path);
    return false;
  }
  Calibration calibration = xmCalibration;
  if (const std::optional<mod::Module> layout = ModLayoutOf(image)) {
    if (!Calibrate(calibration, options.xmp, mod::Write(ModCalibrationModule(*layout)))) return false;
  }
  const OurRender ours = RenderOurs(image, /*stopAtRepeat=*/true, FileFrames());
  const Render openmpt = RenderOpenmpt(image, FileFrames());
  if (!ours.ok || !openmpt.ok) {
    std::printf("%s: %s\n", path, (ours.ok ? openmpt : ours).error.c_str());
    return false;
  }
  const std::vector<TickPair> pairs = MeasureAgainstOpenmpt(ours, openmpt, calibration);
  const Figures figures = Compare(pairs, {});
  const Correlations correlations = Correlate(pairs);
  std::printf("%s (libopenmpt: %s): %.2f s and %.2f s; ticks alike: %s; %s\n", path, openmpt.tracker.c_str(),
              double(ours.Frames()) / RATE, double(openmpt.Frames()) / RATE, FigureText(figures).c_str(),
              CorrelationText(correlations).c_str());
  PrintFirstDifferences(pairs, figures, "libopenmpt");
  if (options.verbose) PrintTicks(pairs, figures, "libopenmpt");
  if (options.xmp) ReportXmp(image, ours, openmpt, calibration, {}, /*wholeSong=*/true);
  return true;
}

bool WriteFixtures(const char* directory) {
  auto save = [directory](const char* name, const char* extension, const std::vector<uint8_t>& image) {
    const std::string path = std::string(directory) + "/" + name + extension;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    if (!file) std::fprintf(stderr, "ft2_compare: cannot write %s\n", path.c_str());
    return bool(file);
  };
  auto write = [&save](const Fixture& fixture) { return save(fixture.name, ".xm", xm::Write(fixture.build())); };
  bool written = true;
  for (const Fixture& fixture : Fixtures()) written = write(fixture) && written;
  for (const Fixture& fixture : CONTROLS) written = write(fixture) && written;
  for (std::span<const modfix::Fixture> list : {modfix::Fixtures(), modfix::MultichannelFixtures()})
    for (const modfix::Fixture& fixture : list) written = save(fixture.name, ".mod", mod::Write(fixture.build())) && written;
  return written;
}

void ListFixtures() {
  for (const Fixture& fixture : Fixtures()) std::printf("%-40s %s\n", fixture.name, fixture.shows);
  for (std::span<const modfix::Fixture> list : {modfix::Fixtures(), modfix::MultichannelFixtures()})
    for (const modfix::Fixture& fixture : list) std::printf("%-40s %s\n", fixture.name, fixture.shows);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<const Fixture*> fixtures;
  std::vector<const modfix::Fixture*> modFixtures, multichannelFixtures;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--verbose") options.verbose = true;
    else if (argument == "--xmp") options.xmp = true;
    else if (argument == "--list") return ListFixtures(), 0;
    else if (argument == "--write" && i + 1 < argc) return WriteFixtures(argv[i + 1]) ? 0 : 2;
    else if (argument == "--rate" && i + 1 < argc) RATE = std::atoi(argv[++i]);
    else if (const Fixture* fixture = FindFixture(argument)) fixtures.push_back(fixture);
    else if (const modfix::Fixture* modFixture = modfix::FindFixture(argument)) modFixtures.push_back(modFixture);
    else if (const modfix::Fixture* multichannel = modfix::FindMultichannelFixture(argument))
      multichannelFixtures.push_back(multichannel);
    else if (argument.size() > 0 && argument[0] != '-') files.push_back(argv[i]);
    else {
      std::fprintf(stderr,
                   "usage: ft2_compare [--verbose] [--xmp] [--rate HZ] [MODULE... | FILE...] | --list | --write DIR\n");
      return 2;
    }
  }
  if (options.xmp && !HaveXmp()) {
    std::fprintf(stderr, "ft2_compare: built without libxmp; --xmp ignored\n");
    options.xmp = false;
  }
  Calibration calibration, modCalibration;
  if (!Calibrate(calibration, options.xmp, xm::Write(CalibrationModule()))) return 1;
  if (!Calibrate(modCalibration, options.xmp, mod::Write(ModCalibrationModule()))) return 1;
  bool passed = true;
  for (const char* path : files) passed = RunFile(path, calibration, options) && passed;
  if (!files.empty()) return passed ? 0 : 2;
  if (fixtures.empty() && modFixtures.empty() && multichannelFixtures.empty()) {
    for (const Fixture& control : CONTROLS) passed = RunFixture(control, calibration, options, true) && passed;
    for (const Fixture& fixture : Fixtures()) fixtures.push_back(&fixture);
    for (const modfix::Fixture& fixture : modfix::Fixtures()) modFixtures.push_back(&fixture);
    for (const modfix::Fixture& fixture : modfix::MultichannelFixtures()) multichannelFixtures.push_back(&fixture);
  }
  for (const Fixture* fixture : fixtures) passed = RunFixture(*fixture, calibration, options, false) && passed;
  for (const modfix::Fixture* fixture : modFixtures) passed = RunModFixture(*fixture, modCalibration, options) && passed;
  for (const modfix::Fixture* fixture : multichannelFixtures) passed = RunMultichannelFixture(*fixture, options) && passed;
  return passed ? 0 : 1;
}
