// The channel calls in pull mode: a mute is silence exactly where the
// channel's notes are gone and leaves the channel as if it had played on;
// the channel state and the note starts describe what has been handed out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "named_module.h"
#include "player/player.h"
#include "player/builtin.h"
#include "player/records.h"
#include "pull_support.h"

namespace {

constexpr uint32_t BUFFER = 1024;

std::vector<int16_t> PullBuffers(int buffers, const std::function<void(int buffer)>& before = {}) {
  std::vector<int16_t> out;
  std::vector<int16_t> chunk(2 * BUFFER);
  for (int b = 0; b < buffers; ++b) {
    if (before) before(b);
    if (RenderFrames(chunk.data(), BUFFER) != BUFFER) break;
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

std::vector<int16_t> Slice(const std::vector<int16_t>& samples, uint64_t firstFrame, uint64_t endFrame) {
  return std::vector<int16_t>(samples.begin() + 2 * firstFrame, samples.begin() + 2 * endFrame);
}

// The mute's ramp takes 64 frames from the buffer's start; a tick inside the
// unmute's ramp would start a new ramp from part of the way, so the unmute
// goes where the next tick is at least that far off (or starts the buffer).
int QuietUnmuteBuffer(const std::vector<uint8_t>& image, int from) {
  EXPECT_TRUE(pull::Open(image));
  PullBuffers(from);
  int buffer = from;
  while (playerState.sequencer.framesToNextTick != 0 && playerState.sequencer.framesToNextTick < 64) {
    PullBuffers(1);
    ++buffer;
  }
  PlayModule(nullptr, 0, 0);
  return buffer;
}

// The song without the channel's notes: its cells emptied but for the
// commands that act on the whole song (jumps, breaks, tempo, global volume,
// pattern loops and delays). Instruments go too: a retrigger plays the
// channel's instrument without a note of its own.
xm::Module WithoutNotes(xm::Module module, uint16_t channel) {
  for (xm::Pattern& pattern : module.patterns) {
    for (size_t c = channel; c < pattern.cells.size(); c += module.channels) {
      xm::Cell& cell = pattern.cells[c];
      const uint8_t x = cell.parameter >> 4;
      const bool songWide = cell.effect == 0xB || cell.effect == 0xD || cell.effect == 0xF || cell.effect == 16 ||
                            cell.effect == 17 || (cell.effect == 0xE && (x == 6 || x == 0xE));
      cell = songWide ? xm::Cell{0, 0, 0, cell.effect, cell.parameter} : xm::Cell{};
    }
  }
  return module;
}

// The workout song: channel 0 slides, trembles and retriggers; channel 3
// also sets the tempo, which the song without its notes keeps.
TEST(Mute, SilenceWhereTheNotesAreGoneAndTheChannelPlaysOn) {
  constexpr int BUFFERS = 90, MUTE_AT = 10;
  for (const uint16_t channel : {uint16_t(0), uint16_t(3)}) {
    SCOPED_TRACE(channel);
    const xm::Module module = pull::WorkoutModule();
    const xm::Module without = WithoutNotes(module, channel);
    const std::vector<uint8_t> image = xm::Write(module);
    const int unmuteAt = QuietUnmuteBuffer(image, 50);

    ASSERT_TRUE(pull::Open(image));
    const std::vector<int16_t> played = PullBuffers(BUFFERS);
    ASSERT_TRUE(pull::Open(xm::Write(without)));
    const std::vector<int16_t> reference = PullBuffers(BUFFERS);
    ASSERT_TRUE(pull::Open(image));
    const std::vector<int16_t> muted = PullBuffers(BUFFERS, [&](int b) {
      if (b == MUTE_AT) MuteChannel(channel, 1);
      if (b == unmuteAt) MuteChannel(channel, 0);
      EXPECT_EQ(IsChannelMuted(channel), b >= MUTE_AT && b < unmuteAt);
    });
    PlayModule(nullptr, 0, 0);
    ASSERT_EQ(muted.size(), size_t(2 * BUFFER * BUFFERS));
    ASSERT_EQ(reference.size(), muted.size());

    const uint64_t muteFrame = uint64_t(MUTE_AT) * BUFFER, unmuteFrame = uint64_t(unmuteAt) * BUFFER;
    EXPECT_TRUE(Slice(muted, 0, muteFrame) == Slice(played, 0, muteFrame));
    EXPECT_TRUE(Slice(muted, muteFrame + 64, unmuteFrame) == Slice(reference, muteFrame + 64, unmuteFrame));
    EXPECT_FALSE(Slice(played, muteFrame + 64, unmuteFrame) == Slice(reference, muteFrame + 64, unmuteFrame));
    EXPECT_TRUE(Slice(muted, unmuteFrame + 64, BUFFERS * BUFFER) == Slice(played, unmuteFrame + 64, BUFFERS * BUFFER));
  }
  for (uint32_t c = 0; c < 64; ++c) EXPECT_EQ(IsChannelMuted(c), 0);
}

// A mute asked while idle holds for the next song from its first buffer;
// channels beyond 63 are never muted.
TEST(Mute, SetBeforeTheStartAndKept) {
  const xm::Module module = pull::WorkoutModule();
  const xm::Module without = WithoutNotes(module, 1);
  MuteChannel(1, 1);
  MuteChannel(64, 1);
  EXPECT_EQ(IsChannelMuted(64), 0);
  ASSERT_TRUE(pull::Open(xm::Write(module)));
  const std::vector<int16_t> muted = PullBuffers(20);
  ASSERT_TRUE(pull::Open(xm::Write(without)));
  EXPECT_EQ(IsChannelMuted(1), 1);
  MuteChannel(1, 0);
  const std::vector<int16_t> reference = PullBuffers(20);
  PlayModule(nullptr, 0, 0);
  EXPECT_TRUE(muted == reference);
}

// Two notes of a 16-bit sine: what each channel shows, and levels that add
// up to about the song's own; a muted channel's level falls to 0 while its
// note plays on.
xm::Module TwoSines() {
  xm::Module module;
  module.channels = 2;
  module.orders = {0};
  module.patterns.resize(1);
  xm::Sample sine;
  sine.is16Bit = true;
  for (int i = 0; i < 32; ++i) sine.values.push_back(int16_t(16000 * std::sin(6.283185307179586 * i / 32)));
  sine.loopType = 1;
  sine.loopLength = 32;
  module.instruments = {xm::SingleSampleInstrument(sine)};
  xm::At(module.patterns[0], 2, 0, 0) = {49, 1, 0, 0, 0};           // C-4: 8363 Hz
  xm::At(module.patterns[0], 2, 0, 1) = {61, 1, 0x30, 0x8, 0x40};  // C-5 at volume 32, panned left
  return module;
}

uint32_t MeanOfSides(uint32_t levels) { return ((levels >> 16) + (levels & 0xFFFF)) / 2; }

TEST(ChannelState, TheNotesHeardAndTheirLevels) {
  ASSERT_TRUE(pull::Open(xm::Write(TwoSines())));
  ChannelState state;
  EXPECT_EQ(GetChannelState(2, &state), 0);
  PullBuffers(4);
  struct Expected {
    uint8_t note, volume, panning;
    uint32_t frequency;
  } const expected[] = {{49, 255, 128, 8363}, {61, 127, 64, 16726}};
  for (uint32_t c = 0; c < 2; ++c) {
    ASSERT_EQ(GetChannelState(c, &state), 1);
    EXPECT_EQ(state.note, expected[c].note) << c;
    EXPECT_EQ(state.instrument, 1) << c;
    EXPECT_EQ(state.volume, expected[c].volume) << c;
    EXPECT_EQ(state.panning, expected[c].panning) << c;
    EXPECT_EQ(state.frequency, expected[c].frequency) << c;
    EXPECT_GT(state.level, 0u) << c;
  }
  // Each channel alone, the other muted: its level is near the song's.
  for (uint32_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    MuteChannel(1 - c, 1);
    MuteChannel(c, 0);
    PullBuffers(2);
    ASSERT_EQ(GetChannelState(1 - c, &state), 1);
    EXPECT_EQ(state.level, 0u);
    EXPECT_EQ(state.note, expected[1 - c].note);
    EXPECT_EQ(state.volume, expected[1 - c].volume);
    ASSERT_EQ(GetChannelState(c, &state), 1);
    const uint32_t song = MeanOfSides(GetLevels());
    EXPECT_GT(song, 1000u);
    EXPECT_NEAR(double(state.level), double(song), 0.25 * song);
  }
  MuteChannel(0, 0);
  MuteChannel(1, 0);
  PausePlayback();
  PullBuffers(1);
  ASSERT_EQ(GetChannelState(0, &state), 1);
  EXPECT_EQ(state.level, 0u);  // a paused buffer is silent
  EXPECT_EQ(state.note, 49);
  ResumePlayback();
  PlayModule(nullptr, 0, 0);
  EXPECT_EQ(GetChannelState(0, &state), 0);
  EXPECT_EQ(state.note, 0);
}

// The note starts of the named module, counted as their frames are handed
// out, by channel, instrument and sample (speed 3 at 125 BPM, 2880 frames a
// row, until the last row of its first pattern sets speed 5: 4800).
TEST(NoteStarts, CountedAsTheirFramesAreHandedOut) {
  struct Start {
    uint32_t frame;
    uint8_t channel, instrument, sample;
  } const starts[] = {
      {0, 0, 0, 0},                    // pattern 1, row 0
      {69 * 2880 + 4800, 0, 0, 0},     // pattern 0, row 0: 203520
      {203520 + 4800, 1, 1, 0},        // row 1: the bass's first sample
      {203520 + 2 * 4800, 0, 0, 0},    // row 2
      {203520 + 5 * 4800, 0, 0, 0},    // pattern 1 again
  };
  ASSERT_TRUE(pull::Open(xm::Write(xm::NamedModule())));
  std::vector<int16_t> chunk(2 * 1000);
  uint64_t handedOut = 0;
  NoteStarts got;
  while (handedOut < 240000) {
    ASSERT_EQ(RenderFrames(chunk.data(), 1000), 1000u);
    handedOut += 1000;
    ASSERT_EQ(GetHeardFrame(), handedOut);
    struct Watched {
      int32_t (*get)(uint32_t, NoteStarts*);
      uint32_t index;
      bool (*counts)(const Start&, uint32_t);
    } const channels[] = {
        {GetChannelNoteStarts, 0, [](const Start& s, uint32_t i) { return s.channel == i; }},
        {GetChannelNoteStarts, 1, [](const Start& s, uint32_t i) { return s.channel == i; }},
        {GetChannelNoteStarts, 2, [](const Start& s, uint32_t i) { return s.channel == i; }},
        {GetInstrumentNoteStarts, 0, [](const Start& s, uint32_t i) { return s.instrument == i; }},
        {GetInstrumentNoteStarts, 1, [](const Start& s, uint32_t i) { return s.instrument == i; }},
        {GetInstrumentNoteStarts, 2, [](const Start& s, uint32_t i) { return s.instrument == i; }},
    };
    for (const Watched& w : channels) {
      NoteStarts expected = {0, 0};
      for (const Start& s : starts) {
        if (w.counts(s, w.index) && s.frame < handedOut) expected = {expected.count + 1, s.frame};
      }
      ASSERT_EQ(w.get(w.index, &got), 1);
      EXPECT_EQ(got.count, expected.count) << handedOut << " " << w.index;
      EXPECT_EQ(got.frame, expected.frame) << handedOut << " " << w.index;
    }
  }
  ASSERT_EQ(GetSampleNoteStarts(0, 0, &got), 1);
  EXPECT_EQ(got.count, 4u);
  ASSERT_EQ(GetSampleNoteStarts(1, 0, &got), 1);
  EXPECT_EQ(got.count, 1u);
  EXPECT_EQ(got.frame, 208320u);
  ASSERT_EQ(GetSampleNoteStarts(1, 1, &got), 1);
  EXPECT_EQ(got.count, 0u);
  EXPECT_EQ(GetSampleNoteStarts(1, 16, &got), 0);
  EXPECT_EQ(GetInstrumentNoteStarts(3, &got), 0);
  EXPECT_EQ(GetChannelNoteStarts(3, &got), 0);
  // A seek behind the song plays it again from its start: the counts begin anew.
  SeekToMs(0);
  ASSERT_EQ(RenderFrames(chunk.data(), 1000), 1000u);
  ASSERT_EQ(GetChannelNoteStarts(0, &got), 1);
  EXPECT_EQ(got.count, 1u);
  EXPECT_EQ(got.frame, 0u);
  PlayModule(nullptr, 0, 0);
  EXPECT_EQ(GetChannelNoteStarts(0, &got), 0);
  EXPECT_EQ(GetHeardFrame(), 0u);
}

}  // namespace
