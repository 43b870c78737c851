// ProTracker's playback rules, each on the small MOD that shows it
// (tests/support/mod_fixtures.h), stepped tick by tick: the period the voice
// plays, the volume it is given and whether it starts its sample over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mod_fixtures.h"
#include "offline_player.h"
#include "player/builtin.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "player/sound/mixer.h"

namespace {

constexpr uint32_t PAL_CLOCK = 3546895 * 4;  // Hz x the player's period

// What one tick leaves the channel's voice with.
struct Heard {
  int period;   // the table's units (a quarter of the player's); -1 for a step no whole period gives
  int volume;   // 0..64 with the tremolo's offset; 0 for a voice with nothing to play
  int start;    // where the voice starts its sample over on this tick, -1 where it goes on
  int sample;   // the instrument whose sample the voice plays, 0 for none
};

uint64_t StepOfPeriod(uint32_t playerPeriod) { return (uint64_t(PAL_CLOCK / playerPeriod) << 32) / 48000; }

int PeriodOfStep(uint64_t step) {
  const double hertz = double(step) * 48000 / 4294967296.0;
  if (hertz <= 0) return -1;
  const long period = std::lround(PAL_CLOCK / 4 / hertz);
  for (long p = std::max(1L, period - 1); p <= period + 1; ++p) {
    if (StepOfPeriod(uint32_t(4 * p)) == step) return int(p);
  }
  return -1;
}

// A voice that has just started sits on a whole value; one that has played
// does not (the fixtures' steps have long fractions).
int InstrumentPlaying(const Voice& voice) {
  for (int i = 0; i < 31; ++i) {
    if (voice.sample && playerState.song.instruments[i].samples[0] == voice.sample) return i + 1;
  }
  return 0;
}

Heard HeardOn(const Channel& channel) {
  const Voice& voice = *channel.currentVoice;
  const bool sounds = voice.sample != nullptr && voice.sample->length != 0;
  return {PeriodOfStep(uint64_t(voice.stepInt) << 32 | voice.stepFrac),
          sounds ? std::clamp(channel.volume + channel.volumeDelta, 0, 64) : 0,
          sounds && voice.positionFrac == 0 ? voice.positionInt : -1, InstrumentPlaying(voice)};
}

// The first `ticks` ticks of channel 0 (fewer when the song ends), the voices
// advanced between ticks as mixing would.
std::vector<Heard> Play(const mod::Module& module, int ticks) {
  const std::vector<uint8_t> image = mod::Write(module);
  SetSongEndDetection(false);
  EXPECT_TRUE(offline::Load(image.data(), image.size(), false));
  std::vector<Heard> heard;
  for (int t = 0; t < ticks; ++t) {
    const uint32_t frames = SequencerTick();
    if (frames == 0) break;
    heard.push_back(HeardOn(playerState.sequencer.channels[0]));
    AdvanceVoices(frames, BUFFER_FRAMES);
  }
  offline::Unload();
  return heard;
}

// Six ticks a line: period/volume, @position where the voice starts over,
// and with `samples` :instrument the voice plays.
std::string Describe(const std::vector<Heard>& ticks, bool samples) {
  std::string text;
  for (size_t t = 0; t < ticks.size(); ++t) {
    text += (t % 6 == 0 ? "\n  " : " ") + std::to_string(ticks[t].period) + "/" + std::to_string(ticks[t].volume) +
            (ticks[t].start >= 0 ? "@" + std::to_string(ticks[t].start) : "") +
            (samples ? ":" + std::to_string(ticks[t].sample) : "");
  }
  return text;
}

// Ticks of rows written as periods, a volume for all, and the ticks that restart.
struct Rows {
  std::vector<int> periods;
  int volume;
  std::vector<int> restarts;
  std::vector<int> volumes = {};  // per tick, in place of `volume`
  int startsAt = 0;               // where the restarts after the first start
  std::vector<int> startsAtEach = {};  // in place of 0 and startsAt: where each restart starts
  std::vector<int> samples = {};  // per tick, the instrument the voice plays, when the case looks at it
};

std::vector<Heard> Expected(const Rows& rows) {
  std::vector<Heard> ticks;
  for (size_t t = 0; t < rows.periods.size(); ++t) {
    const auto restart = std::find(rows.restarts.begin(), rows.restarts.end(), int(t));
    int start = restart == rows.restarts.end() ? -1 : restart == rows.restarts.begin() ? 0 : rows.startsAt;
    if (start >= 0 && !rows.startsAtEach.empty()) start = rows.startsAtEach[size_t(restart - rows.restarts.begin())];
    ticks.push_back({rows.periods[t], rows.volumes.empty() ? rows.volume : rows.volumes[t], start,
                     rows.samples.empty() ? 0 : rows.samples[t]});
  }
  return ticks;
}

struct Case {
  const char* fixture;
  Rows rows;
};

void ExpectTicks(const Case& c) {
  SCOPED_TRACE(c.fixture);
  const modfix::Fixture* fixture = modfix::FindFixture(c.fixture);
  ASSERT_NE(fixture, nullptr);
  const std::vector<Heard> expected = Expected(c.rows);
  const std::vector<Heard> heard = Play(fixture->build(), int(expected.size()));
  EXPECT_EQ(Describe(heard, !c.rows.samples.empty()), Describe(expected, !c.rows.samples.empty()));
}

TEST(ProTrackerRules, PlaysTheModeItWasMadeFor) {
  for (const modfix::Fixture& fixture : modfix::Fixtures()) {
    SCOPED_TRACE(fixture.name);
    const std::vector<uint8_t> image = mod::Write(fixture.build());
    ASSERT_TRUE(offline::Load(image.data(), image.size(), false));
    EXPECT_EQ(playerState.song.format.playbackMode, PLAYBACK_PROTRACKER);
    offline::Unload();
  }
}

// The arpeggio counts ticks from the row's start and steps along the
// channel's table from the note at or below its period.
TEST(ProTrackerRules, Arpeggio) {
  const Case cases[] = {
      {"mod-arpeggio", {{428, 339, 285, 428, 339, 285, 428, 339, 285, 428, 339, 285, 428}, 64, {0}}},
      {"mod-arpeggio-after-slide", {{428, 424, 420, 416, 412, 408, 408, 339, 269, 408, 339, 269, 408}, 64, {0}}},
      {"mod-arpeggio-past-b3", {{113, 850, 802, 113, 850, 802, 113}, 64, {0}}},
  };
  for (const Case& c : cases) ExpectTicks(c);
}

// Vibrato and tremolo step after the row tick only, which plays the plain
// period and volume; the vibrato moves by whole periods of the table.
TEST(ProTrackerRules, VibratoAndTremolo) {
  const Case cases[] = {
      {"mod-vibrato-row-tick",
       {{428, 428, 434, 439, 442, 443, 428, 442, 439, 434, 428, 422, 428, 417, 414, 413, 414, 417, 428}, 64, {0}}},
      {"mod-tremolo-row-tick",
       {std::vector<int>(19, 428), 0, {0}, {32, 32, 44, 54, 61, 63, 32, 61, 54, 44, 32, 20, 32, 10, 3, 1, 3, 10, 32}}},
      {"mod-tremolo-ramp",
       {std::vector<int>(19, 428), 0, {0}, {32, 32, 32, 32, 32, 32, 32, 32, 40, 48, 56, 32, 32, 24, 16, 8, 32, 40, 32}}},
  };
  for (const Case& c : cases) ExpectTicks(c);
}

// Slides stop at 113 and 856; a tone portamento aims at its finetune's table
// entry and forgets its target once it gets there, after which its ticks send
// nothing; with glissando the voice plays the table's notes while the period
// slides, and the row tick the plain period.
TEST(ProTrackerRules, SlidesAndTonePortamento) {
  const Case cases[] = {
      {"mod-portamento-limits", {{214, 182, 150, 118, 113, 113, 113, 368, 623, 856, 856, 856,
                                  113, 113, 113, 113, 113, 113, 856, 856, 856, 856, 856, 856, 856}, 64, {0, 12, 18}}},
      {"mod-tone-portamento-target", {{428, 428, 428, 428, 428, 428, 428, 364, 339, 339, 339, 339,
                                       339, 331, 323, 315, 307, 299, 299, 299, 299, 299, 299, 299, 299}, 64, {0}}},
      {"mod-tone-portamento-finetune", {{431, 431, 431, 431, 431, 431, 431, 423, 415, 407, 399, 391,
                                         391, 384, 384, 384, 384, 384, 384}, 64, {0}}},
      {"mod-glissando", {{428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 428,
                          428, 404, 381, 360, 339, 339, 339}, 64, {0}}},
      {"mod-tone-portamento-sends-nothing", {{428, 428, 428, 428, 428, 428, 428, 404, 404, 404, 404, 404,
                                              408, 363, 342, 323, 323, 323, 323, 323, 323, 323, 323, 323,
                                              323, 323, 323, 323, 323, 323, 339, 339, 339, 339, 339, 339}, 64, {0}}},
  };
  for (const Case& c : cases) ExpectTicks(c);
}

// E5x sets the channel's finetune, nibble 0..7 then -8..-1, for its note and
// the notes without an instrument that follow; an instrument brings back its own.
TEST(ProTrackerRules, FinetuneCommand) {
  ExpectTicks({"mod-finetune-command", {{407, 407, 407, 407, 407, 407, 363, 363, 363, 363, 363, 363, 339}, 64,
                                        {0, 6, 12}}});
}

// An instrument number without a note gives its volume at once and its
// sample's loop at the end of the pass the voice plays; a sample without a
// loop silences it there, and a silent voice takes a loop at once.
TEST(ProTrackerRules, LoneInstrumentNumbers) {
  std::vector<int> volumes = {64, 64, 64, 64, 64, 64, 48};
  std::vector<int> samples = {1, 1, 1, 1, 1, 1, 1};
  volumes.resize(18, 48);
  samples.resize(18, 5);
  volumes.push_back(40);
  samples.push_back(5);
  volumes.resize(36, 0);
  samples.resize(36, 0);
  volumes.insert(volumes.end(), {48, 48});
  samples.insert(samples.end(), {5, 5});
  Rows rows{std::vector<int>(38, 428), 0, {0, 36}, volumes};
  rows.samples = samples;
  ExpectTicks({"mod-sample-swap", rows});
}

// Every row tick hands the voice its channel's loop, beside a delayed note
// too: a voice that never played stays silent, one that fell silent takes
// the loop at once, one that plays takes it where its sample ends.
TEST(ProTrackerRules, RowTicksHandTheVoiceItsChannelsLoop) {
  const int noPeriod = PeriodOfStep((uint64_t(40) << 32) / 48000);  // a channel without a note: 40 Hz
  Rows rows{std::vector<int>(6, noPeriod), 0, {6, 18, 21, 24}};
  rows.periods.resize(21, 428);
  rows.periods.resize(24, 339);
  rows.periods.resize(36, 428);
  rows.periods.resize(42, 285);
  rows.startsAtEach = {0, 0, 0, 0};
  rows.volumes = std::vector<int>(6, 0);
  rows.volumes.resize(13, 40);
  rows.volumes.resize(18, 0);
  rows.volumes.resize(24, 48);
  rows.volumes.resize(30, 40);
  rows.volumes.resize(42, 48);
  rows.samples = std::vector<int>(6, 0);
  rows.samples.resize(13, 6);
  rows.samples.resize(18, 0);
  rows.samples.resize(24, 5);
  rows.samples.resize(31, 6);
  rows.samples.resize(42, 5);
  ExpectTicks({"mod-sample-swap-note-delay", rows});
}

// Beside a tone portamento an instrument number is taken as when alone: its
// volume at once, its sample's loop at the end of the pass, while the slide
// goes on and nothing starts over.
TEST(ProTrackerRules, InstrumentNumberBesideATonePortamento) {
  Rows rows{{428, 428, 428, 428, 428, 428, 428, 420, 412, 404, 396, 388, 388, 380, 372, 364, 356, 348}, 0, {0},
            {64, 64, 64, 64, 64, 64, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48}};
  rows.samples = {1, 1, 1, 1, 1, 1, 1, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  ExpectTicks({"mod-tone-portamento-instrument", rows});
}

// A loop from 0 that ends before the sample's end starts after a first pass
// over the whole sample: after 3 ticks the voice lies past the loop's end.
TEST(ProTrackerRules, LoopFromZeroAfterAWholeFirstPass) {
  const std::vector<uint8_t> image = mod::Write(modfix::FindFixture("mod-loop-first-pass")->build());
  ASSERT_TRUE(offline::Load(image.data(), image.size(), false));
  const uint64_t step = StepOfPeriod(4 * 428);
  std::vector<int32_t> positions;
  for (int t = 0; t < 8; ++t) {
    AdvanceVoices(SequencerTick(), BUFFER_FRAMES);
    positions.push_back(playerState.sequencer.channels[0].currentVoice->positionInt);
  }
  offline::Unload();
  // 960 frames a tick; the whole sample is 1024 values, its loop 256.
  std::vector<int32_t> expected;
  for (uint64_t t = 1; t <= 8; ++t) {
    const uint64_t played = (960 * t * step) >> 32;
    expected.push_back(int32_t(played < 1024 ? played : (played - 1024) % 256));
  }
  EXPECT_EQ(positions, expected);
  EXPECT_GT(positions[2], 256);
}

// A sample offset reaches past the loop to the sample's end, and beyond it a
// looped sample plays its loop. It moves the channel's start pointer, which
// the notes without an instrument number and the retriggers start from, once
// more after the note beside it, and alone too.
TEST(ProTrackerRules, SampleOffset) {
  Rows kept{std::vector<int>(25, 428), 64, {0, 6, 18, 21, 24}};
  kept.startsAtEach = {256, 512, 768, 768, 0};
  ExpectTicks({"mod-sample-offset-kept", kept});
  ExpectTicks({"mod-sample-offset", {std::vector<int>(19, 428), 64, {0, 6, 12}, {}, 768}});
  ExpectTicks({"mod-sample-offset-past-end", {std::vector<int>(7, 428), 64, {0, 6}, {}, 0}});
}

// Where the voice is after each tick of `module`'s first `ticks`.
std::vector<int32_t> PositionsAfterTicks(const mod::Module& module, int ticks) {
  const std::vector<uint8_t> image = mod::Write(module);
  EXPECT_TRUE(offline::Load(image.data(), image.size(), false));
  std::vector<int32_t> positions;
  for (int t = 0; t < ticks; ++t) {
    AdvanceVoices(SequencerTick(), BUFFER_FRAMES);
    positions.push_back(playerState.sequencer.channels[0].currentVoice->positionInt);
  }
  offline::Unload();
  return positions;
}

// A voice `ticks` ticks of 960 frames at C-2 into a block [start, end) that
// goes on with the loop [loopStart, loopEnd), or stops (resting at 0) where
// loopEnd is 0.
int32_t InBlockThenLoop(uint64_t ticks, uint32_t start, uint32_t end, uint32_t loopStart, uint32_t loopEnd) {
  const uint64_t at = start + ((960 * ticks * StepOfPeriod(4 * 428)) >> 32);
  if (at < end) return int32_t(at);
  if (loopEnd == 0) return 0;
  return int32_t(loopStart + (at - end) % (loopEnd - loopStart));
}

// An offset that the block (to the loop's end of a loop that starts later)
// cannot take leaves it one word long: from the start pointer, or the
// sample's first word (silence without a loop), then the loop.
TEST(ProTrackerRules, SampleOffsetLeavesOneWord) {
  const std::vector<int32_t> positions =
      PositionsAfterTicks(modfix::FindFixture("mod-sample-offset-one-word")->build(), 24);
  std::vector<int32_t> expected;
  for (uint64_t t = 1; t <= 6; ++t) expected.push_back(InBlockThenLoop(t, 768, 1536, 1024, 1536));
  for (uint64_t t = 1; t <= 6; ++t) expected.push_back(InBlockThenLoop(t, 768, 770, 1024, 1536));
  for (uint64_t t = 1; t <= 6; ++t) expected.push_back(InBlockThenLoop(t, 0, 2, 1024, 1536));
  for (uint64_t t = 1; t <= 6; ++t) expected.push_back(InBlockThenLoop(t, 0, 2, 0, 0));
  EXPECT_EQ(positions, expected);
  Rows rows{std::vector<int>(24, 428), 64, {0, 6, 12, 18}, {}, 0, {768, 768, 0, 0}};
  rows.volumes = std::vector<int>(18, 64);
  rows.volumes.push_back(40);
  rows.volumes.resize(24, 0);
  ExpectTicks({"mod-sample-offset-one-word", rows});
}

// A 15-sample file's looped sample plays only its loop, whose start the file
// gives in bytes: the sample kept is the quiet quarter at 768..1279.
TEST(ProTrackerRules, SoundtrackerPlaysOnlyTheLoop) {
  const mod::Module module = modfix::FindFixture("mod-soundtracker-loop-only")->build();
  const std::vector<uint8_t> image = mod::Write(module);
  ASSERT_TRUE(offline::Load(image.data(), image.size(), false));
  const Sample& sample = *playerState.song.instruments[0].samples[0];
  EXPECT_EQ(playerState.song.format.playbackMode, PLAYBACK_PROTRACKER);
  EXPECT_EQ(sample.length, 512u);
  EXPECT_EQ(sample.loopStart, 0u);
  EXPECT_EQ(sample.loopLength, 512u);
  EXPECT_EQ(SampleData(&sample)[0], module.samples[0].values[768] * 256);
  offline::Unload();
  const std::vector<int32_t> positions = PositionsAfterTicks(module, 12);
  std::vector<int32_t> expected;
  for (uint64_t t = 1; t <= 12; ++t) expected.push_back(InBlockThenLoop(t, 0, 512, 0, 512));
  EXPECT_EQ(positions, expected);
}

// E9x and EC0 act on the row tick too; ED's note takes its instrument's volume
// at once, and a delay past the row's end leaves the note's period to the
// next row, without a restart.
TEST(ProTrackerRules, RetriggerCutAndDelay) {
  const Case cases[] = {
      {"mod-retrigger-row-tick", {std::vector<int>(13, 428), 64, {0, 3, 6, 9}}},
      {"mod-note-cut-row-tick", {std::vector<int>(19, 428), 0, {0, 12},
                                 {64, 64, 64, 64, 64, 64, 0, 0, 0, 0, 0, 0, 64, 64, 0, 0, 0, 0, 0}}},
      {"mod-note-delay-then-tone-portamento", {{428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 428,
                                               285, 293, 301, 309, 317, 325, 325, 325}, 64, {0}}},
      {"mod-note-delay", {{428, 428, 428, 428, 428, 428, 428, 428, 339, 339, 339, 339,
                           339, 339, 339, 339, 339, 339, 285, 285}, 0, {0, 8},
                          {64, 64, 64, 64, 64, 64, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}}},
  };
  for (const Case& c : cases) ExpectTicks(c);
}

// A delayed note starts at the channel's start pointer, which the offset
// beside row 0's note left at 512, on tick x of each repeat of its row; ED
// without a note starts nothing.
TEST(ProTrackerRules, NoteDelayStartsAtTheStartPointer) {
  std::vector<int> periods(8, 428);
  periods.resize(24, 339);
  Rows rows{periods, 64, {0, 8, 14}};
  rows.startsAtEach = {256, 512, 512};
  ExpectTicks({"mod-note-delay-start-pointer", rows});
}

// Each repeat of a delayed row starts at tick 0 for the tick effects: the
// row's fine slide applies again and the arpeggio starts over.
TEST(ProTrackerRules, PatternDelayRepeatsTheRowTick) {
  ExpectTicks({"mod-pattern-delay-fine-slide",
               {{428, 428, 428, 428, 428, 428, 426, 426, 426, 426, 426, 426, 424, 424, 424, 424, 424, 424,
                 424, 320, 269, 424, 320, 269, 424, 320, 269, 424, 320, 269, 424}, 64, {0}}});
}

// A break on a delayed row goes on at the row after its target; F00 ends the
// song at the end of its row; a tempo holds from the tick after its row tick,
// its ticks timed as the Amiga's timer times them.
TEST(ProTrackerRules, SongCourseAndTiming) {
  std::vector<int> periods(6 + 12, 428);
  periods.push_back(285);
  ExpectTicks({"mod-pattern-delay-break", {periods, 64, {0, 18}}});

  EXPECT_EQ(Play(modfix::FindFixture("mod-speed-zero")->build(), 100).size(), 18u);

  const std::vector<uint8_t> image = mod::Write(modfix::FindFixture("mod-tempo-next-tick")->build());
  ASSERT_TRUE(offline::Load(image.data(), image.size(), false));
  std::vector<uint32_t> frames;
  for (int t = 0; t < 8; ++t) frames.push_back(SequencerTick());
  // 79 BPM: (1773447 / 79 + 1) / 709379 s a tick, 1519 frames (2.5 / 79 s would be 1518).
  EXPECT_EQ(frames, (std::vector<uint32_t>{960, 960, 960, 960, 960, 960, 960, 1519}));
  offline::Unload();
}

}  // namespace
