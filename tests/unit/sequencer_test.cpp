// The sequencer: periods, the row and tick walk, speed and tempo, the order
// rules of jumps and breaks, the end of a song, the instrument reset and key-off.
#include <gtest/gtest.h>

#include <cmath>

#include "song_steps.h"

using steps::At;
using steps::ChannelAt;
using steps::Position;
using steps::Sequencer;

namespace {

constexpr uint8_t C4 = 49;  // real note 48 with relative note 0

// Both tables by real note and finetune, which counts in steps of 8 rounded
// down (127 acts as 120, 21 as 16, 5 as 0, -3 as -8). The Amiga table's odd
// steps are the means of their neighbours, rounded down; its ends are entries
// 0 (real note 0, finetune -128) and 1919 (real note 118, finetune 127).
TEST(Periods, LinearAndAmigaTables) {
  struct Case {
    int32_t note;
    int8_t finetune;
    int32_t linear;
    int32_t amiga;
  };
  const Case cases[] = {
      {48, 0, 4608, 1712},   {48, -128, 4672, 1814}, {48, 127, 4548, 1622}, {48, -3, 4612, 1718},
      {48, 21, 4600, 1700},  {48, 5, 4608, 1712},    {48, 8, 4604, 1706},   {0, 0, 7680, 27392},
      {12, 0, 6912, 13696},  {60, 0, 3840, 856},     {64, 0, 3584, 678},    {67, 0, 3392, 570},
      {72, 0, 3072, 428},    {95, 0, 1600, 113},     {0, -128, 7744, 29024}, {0, -120, 7740, 28912},
      {118, 112, 72, 29},    {118, 127, 68, 22},
  };
  const uint8_t savedFlags = playerState.song.header.linearPeriods;
  for (const Case& c : cases) {
    playerState.song.header.linearPeriods = 1;
    EXPECT_EQ(NotePeriod(c.note, c.finetune), c.linear) << c.note << " " << int(c.finetune);
    playerState.song.header.linearPeriods = 0;
    EXPECT_EQ(NotePeriod(c.note, c.finetune), c.amiga) << c.note << " " << int(c.finetune);
  }
  playerState.song.header.linearPeriods = savedFlags;
}

// The arpeggio's and the glissando's note search: the period rounds to the
// nearest note of the channel's finetune (half-way to the lower one), then
// moves by whole semitones; entry 1550 and beyond play 1551.
TEST(Periods, NearestNote) {
  struct Case {
    bool linear;
    int32_t period;
    int8_t finetune;
    int32_t semitones, expected;
  };
  const Case cases[] = {
      {true, 4608, 0, 0, 4608},  {true, 4608, 0, 3, 4416},  {true, 4600, 0, 0, 4608},  {true, 4580, 0, 0, 4608},
      {true, 4575, 0, 0, 4544},  {true, 4640, 0, 0, 4672},  {true, 4608, 16, 0, 4600}, {true, 4600, 16, 1, 4536},
      {false, 1712, 0, 0, 1712}, {false, 1712, 0, 12, 856}, {false, 1690, 0, 0, 1712}, {false, 1660, 0, 0, 1616},
      {true, 100, 0, 15, 1540},  {false, 100, 0, 15, 107},
  };
  const uint8_t savedFlags = playerState.song.header.linearPeriods;
  for (const Case& c : cases) {
    playerState.song.header.linearPeriods = c.linear ? 1 : 0;
    EXPECT_EQ(NearestNotePeriod(c.period, c.finetune, c.semitones), c.expected)
        << c.period << " " << int(c.finetune) << " +" << c.semitones;
  }
  playerState.song.header.linearPeriods = savedFlags;
}

// Speed 6: a row tick and five other ticks, 960 frames each at BPM 125.
TEST(Sequencer, RowTickThenFiveTicksAtSpeedSix) {
  xm::Module module = steps::Song(1, 4);
  ASSERT_TRUE(steps::Load(module));
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(SequencerTick(), 960u);
    EXPECT_EQ(Sequencer().row, 0);
    EXPECT_EQ(Sequencer().tick, (t + 1) % 6);
  }
  SequencerTick();
  EXPECT_EQ(Sequencer().row, 1);
}

// The header's speed and tempo are clamped into the ranges effect F sets
// (1..31 ticks a row, 32..255 BPM); values inside them are kept.
TEST(Sequencer, HeaderSpeedAndTempoClampedIntoRange) {
  struct Case {
    uint16_t tempo, bpm;
    int32_t speed;
    uint32_t frames;
  };
  const Case cases[] = {{0, 125, 1, 960},    {1, 32, 1, 3750},     {31, 255, 31, 470}, {32, 31, 31, 3750},
                        {65535, 0, 31, 3750}, {6, 256, 6, 470},    {6, 65535, 6, 470}};
  for (const Case& c : cases) {
    xm::Module module = steps::Song(1, 4);
    module.tempo = c.tempo;
    module.bpm = c.bpm;
    ASSERT_TRUE(steps::Load(module));
    EXPECT_EQ(Sequencer().speed, c.speed) << c.tempo << "/" << c.bpm;
    EXPECT_EQ(Sequencer().framesPerTick, c.frames) << c.tempo << "/" << c.bpm;
  }
}

// F below 32 sets the speed of its own row (F00 nothing); from 32 up it sets
// the frames per tick from that row's first tick on.
TEST(Effects, SetSpeedOrTempo) {
  struct Case {
    uint8_t parameter;
    int32_t speed;
    uint32_t frames;
  };
  const Case cases[] = {{0x00, 6, 960}, {0x1F, 31, 960}, {0x20, 6, 3750}, {0xFF, 6, 470}, {0x7D, 6, 960}};
  for (const Case& c : cases) {
    xm::Module module = steps::Song(1, 4);
    At(module, 0, 0) = {0, 0, 0, 0xF, c.parameter};
    ASSERT_TRUE(steps::Load(module));
    EXPECT_EQ(SequencerTick(), c.frames) << int(c.parameter);
    EXPECT_EQ(Sequencer().speed, c.speed);
  }
}

// EEy makes the row last speed x (y + 1) ticks; the tick effects go on through
// the extra ticks, the row's notes are not repeated, and the next row is back
// to no delay.
TEST(Extended, PatternDelayLengthensTheRow) {
  struct Case {
    uint16_t speed;
    uint8_t y;
    int ticks;
  };
  for (const Case& c : {Case{6, 2, 18}, Case{4, 1, 8}}) {
    xm::Module module = steps::Song(2, 4);
    module.tempo = c.speed;
    At(module, 0, 0) = {C4, 1, 0, 0xA, 0x01};
    At(module, 0, 1) = {0, 0, 0, 0xE, uint8_t(0xE0 | c.y)};
    ASSERT_TRUE(steps::Load(module));
    int ticks = 0;
    do {
      SequencerTick();
      ++ticks;
      if (ticks > 1) {
        EXPECT_FALSE(ChannelAt(0).updateFlags & TRIGGER_NOTE);
      }
    } while (Sequencer().tick != 0);
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(ChannelAt(0).volume, 64 - (c.ticks - 1));
    EXPECT_EQ(Sequencer().patternDelayTicks, 0);
    steps::Row();
    EXPECT_EQ(Sequencer().row, 1);
  }
}

// A song without looping ends after its last row: every tick of that row is
// played, and the next row tick returns 0 (as do all later calls).
TEST(SongEnd, LastRowPlaysInFullWithoutLooping) {
  xm::Module module = steps::Song(1, 2, 2);
  ASSERT_TRUE(steps::Load(module, /*loop=*/false));
  int ticks = 0;
  while (SequencerTick() != 0) ++ticks;
  EXPECT_EQ(ticks, 4 * 6);
  EXPECT_EQ(Position(), 1 * 256 + 1);
  EXPECT_EQ(SequencerTick(), 0u);
}

// With looping the song goes on at the restart position, or 0 when that is
// not below the song length.
TEST(SongEnd, LoopingRestarts) {
  for (uint16_t restart : {1, 2, 7}) {
    xm::Module module = steps::Song(1, 2, 3);
    module.restartPosition = restart;
    ASSERT_TRUE(steps::Load(module));
    for (int r = 0; r < 6; ++r) ASSERT_TRUE(steps::Row());
    SequencerTick();
    EXPECT_EQ(Position(), (restart < 3 ? restart : 0) * 256) << restart;
  }
}

// A position the host writes while the end is pending cancels the end.
TEST(SongEnd, JumpDuringTheLastRowCancelsTheEnd) {
  xm::Module module = steps::Song(1, 2, 2);
  ASSERT_TRUE(steps::Load(module, /*loop=*/false));
  for (int r = 0; r < 4; ++r) ASSERT_TRUE(steps::Row());
  Sequencer().nextRow.store(0);  // as JumpToOrder(0) writes them
  Sequencer().nextOrder.store(0);
  EXPECT_NE(SequencerTick(), 0u);
  EXPECT_EQ(Position(), 0);
}

// Song-end detection for one test: on from after the load, off again at the
// end whatever happens, so that no other test meets it.
struct SongEndDetection {
  SongEndDetection() { SetSongEndDetection(true); }
  ~SongEndDetection() { SetSongEndDetection(false); }
};

// Rows played before the song ends (SequencerTick returns 0), up to `limit`.
int RowsUntilTheEnd(int limit) {
  for (int rows = 0; rows < limit; ++rows) {
    if (!steps::Row()) return rows;
  }
  return limit;
}

// With song-end detection a song that jumps back ends where it would return
// to a row already played; rows a pattern loop repeats do not count.
TEST(SongEnd, DetectionEndsWhereTheSongReturns) {
  struct Case {
    const char* name;
    xm::Cell cell;  // on the last row of order 1
    int loopRows;   // E60 on row 1 and E6y on row 2 of order 0 (0: none)
    int rows;       // rows played, the last one in full
  };
  const Case cases[] = {
      {"jump to the start", {0, 0, 0, 0xB, 0x00}, 0, 8},
      {"jump into order 1", {0, 0, 0, 0xB, 0x01}, 0, 8},
      {"break to row 2", {0, 0, 0, 0xD, 0x02}, 0, 8},
      {"loop, then jump", {0, 0, 0, 0xB, 0x00}, 3, 8 + 3 * 2},
  };
  for (const Case& c : cases) {
    xm::Module module = steps::Song(1, 4, 2);
    At(module, 3, 0, 1) = c.cell;
    if (c.loopRows) {
      At(module, 1, 0) = {0, 0, 0, 0xE, 0x60};
      At(module, 2, 0) = {0, 0, 0, 0xE, uint8_t(0x60 | c.loopRows)};
    }
    ASSERT_TRUE(steps::Load(module, /*loop=*/false));
    SongEndDetection detection;
    EXPECT_EQ(RowsUntilTheEnd(1000), c.rows) << c.name;
    EXPECT_EQ(Position(), 1 * 256 + 3) << c.name;
    EXPECT_EQ(SequencerTick(), 0u);
  }
  ASSERT_TRUE(steps::Load(steps::Song(1, 4, 2), /*loop=*/true));
  EXPECT_EQ(RowsUntilTheEnd(100), 100);
}

// Two loops of one channel that restart each other would never finish: the
// song ends once the loop's state comes round again (a cycle of 5 rows from
// the 4th on), within a few times the cycle.
TEST(SongEnd, DetectionEndsALoopThatNeverFinishes) {
  xm::Module module = steps::Song(1, 8);
  At(module, 0, 0) = {0, 0, 0, 0xE, 0x60};
  At(module, 2, 0) = {0, 0, 0, 0xE, 0x61};
  At(module, 4, 0) = {0, 0, 0, 0xE, 0x61};
  ASSERT_TRUE(steps::Load(module, /*loop=*/false));
  SongEndDetection detection;
  int rows = RowsUntilTheEnd(100000);
  EXPECT_GE(rows, 8);
  EXPECT_LE(rows, 32);
}

// A position the host writes starts a fresh record of rows played.
TEST(SongEnd, DetectionStartsAfreshAfterAHostJump) {
  xm::Module module = steps::Song(1, 4, 2);
  At(module, 3, 0, 1) = {0, 0, 0, 0xB, 0x00};
  ASSERT_TRUE(steps::Load(module, /*loop=*/false));
  SongEndDetection detection;
  for (int r = 0; r < 6; ++r) ASSERT_TRUE(steps::Row());
  Sequencer().nextRow.store(0);  // as JumpToOrder(0) writes them
  Sequencer().nextOrder.store(0);
  EXPECT_EQ(RowsUntilTheEnd(1000), 8);
}

struct JumpCase {
  xm::Cell channel1, channel2;
  int order, row;  // where the next row tick goes
};

// Position jump and pattern break in one row: a break after a jump keeps the
// jump's order; a jump after a break overrides it completely. The break row
// is two decimal digits; on the last order a break goes to order 0.
TEST(Effects, PositionJumpAndPatternBreakOrder) {
  const JumpCase cases[] = {
      {{0, 0, 0, 0xB, 5}, {0, 0, 0, 0xD, 0x10}, 5, 10},
      {{0, 0, 0, 0xD, 0x10}, {0, 0, 0, 0xB, 5}, 5, 0},
      {{0, 0, 0, 0xD, 0x12}, {}, 1, 12},
      {{0, 0, 0, 0xB, 9}, {}, 0, 0},  // beyond the song length: order 0
  };
  for (const JumpCase& c : cases) {
    xm::Module module = steps::Song(3, 32, 7);
    At(module, 0, 1) = c.channel1;
    At(module, 0, 2) = c.channel2;
    ASSERT_TRUE(steps::Load(module));
    steps::Row();
    SequencerTick();
    EXPECT_EQ(Position(), c.order * 256 + c.row) << int(c.channel1.effect) << " " << int(c.channel2.effect);
  }
}

TEST(SongEnd, BreakOnTheLastOrderGoesToOrderZeroWithoutLooping) {
  xm::Module module = steps::Song(1, 2, 2);
  At(module, 1, 0, 1) = {0, 0, 0, 0xD, 0x01};
  ASSERT_TRUE(steps::Load(module, /*loop=*/false));
  for (int r = 0; r < 4; ++r) ASSERT_TRUE(steps::Row());
  EXPECT_NE(SequencerTick(), 0u);
  EXPECT_EQ(Position(), 1);
}

// A break or loop to a row the pattern lacks plays the pattern's first row.
TEST(Sequencer, RowBeyondThePatternPlaysRowZero) {
  xm::Module module = steps::Song(1, 32, 2);
  module.patterns[1].rows = 8;
  At(module, 0, 0) = {0, 0, 0, 0xD, 0x20};
  ASSERT_TRUE(steps::Load(module));
  steps::Row();
  SequencerTick();
  EXPECT_EQ(Position(), 1 * 256 + 0);

  xm::Module looping = steps::Song(1, 32, 2);
  looping.patterns[1].rows = 8;
  At(looping, 20, 0) = {0, 0, 0, 0xE, 0x60};
  At(looping, 21, 0) = {0, 0, 0, 0xD, 0x00};
  At(looping, 3, 0, 1) = {0, 0, 0, 0xE, 0x61};  // back to row 20 of an 8-row pattern
  ASSERT_TRUE(steps::Load(looping));
  for (int r = 0; r < 22 + 4; ++r) ASSERT_TRUE(steps::Row());
  SequencerTick();
  EXPECT_EQ(Position(), 1 * 256 + 0);
}

// With tone portamento the cell's note and instrument are not taken, but its
// instrument byte still resets the channel to the sample in use.
TEST(Sequencer, InstrumentResetAndTonePortamentoCell) {
  xm::Module module = steps::Song(1, 8);
  module.instruments.push_back(xm::SingleSampleInstrument(steps::FlatSample()));
  module.instruments[0].samples[0].volume = 40;
  module.instruments[0].samples[0].panning = 16;
  At(module, 0, 0) = {C4, 1, 0, 0, 0};
  At(module, 1, 0) = {0, 0, 0, 0xC, 10};
  At(module, 2, 0) = {C4 + 12, 2, 0, 0x3, 0x10};
  ASSERT_TRUE(steps::Load(module));
  steps::Row();
  steps::Row();
  EXPECT_EQ(ChannelAt(0).volume, 10);
  SequencerTick();
  const Channel& channel = ChannelAt(0);
  EXPECT_EQ(channel.note, C4 - 1);
  EXPECT_EQ(channel.instrumentIndex, 0);
  EXPECT_EQ(channel.volume, 40);
  EXPECT_EQ(channel.panning, 16);
  EXPECT_EQ(channel.period, 4608);
  EXPECT_EQ(channel.portaTarget, 4608 - 12 * 64);
  EXPECT_FALSE(channel.updateFlags & TRIGGER_NOTE);
}

// An instrument without a note resets the volume without starting the sample.
// A release without a volume envelope silences at once, before the cell's
// instrument byte, set volume or C, which bring the sound back (the fade-out
// runs on); a later row does not silence it again.
TEST(Sequencer, InstrumentWithoutNoteAndKeyOff) {
  xm::Module module = steps::Song(1, 8);
  module.instruments[0].fadeout = 0x100;
  At(module, 0, 0) = {C4, 1, 0x20, 0, 0};
  At(module, 1, 0) = {0, 1, 0, 0, 0};
  At(module, 2, 0) = {97, 1, 0, 0, 0};
  At(module, 3, 0) = {97, 0, 0, 0, 0};
  At(module, 4, 0) = {0, 0, 0, 0xC, 0x20};
  At(module, 5, 0) = {0, 0, 0, 0, 0};
  At(module, 6, 0) = {C4, 0, 0, 0x14, 0x00};  // K00: the note is taken as a key-off
  At(module, 7, 0) = {0, 0, 0x30, 0, 0};
  ASSERT_TRUE(steps::Load(module));
  steps::Row();
  EXPECT_EQ(ChannelAt(0).volume, 0x10);
  SequencerTick();
  EXPECT_EQ(ChannelAt(0).volume, 64);
  EXPECT_FALSE(ChannelAt(0).updateFlags & TRIGGER_NOTE);
  steps::Ticks(5);
  SequencerTick();
  EXPECT_TRUE(ChannelAt(0).keyOff);
  EXPECT_EQ(ChannelAt(0).envelopeVolume, 64);
  EXPECT_EQ(ChannelAt(0).fadeoutVolume, 65536 - 0x200);
  SequencerTick();
  EXPECT_EQ(ChannelAt(0).fadeoutVolume, 65536 - 2 * 0x200);
  steps::Ticks(4);
  const int32_t envelopeVolumes[] = {0, 64, 64, 0, 64};
  for (int32_t envelopeVolume : envelopeVolumes) {
    const Voice* voice = ChannelAt(0).currentVoice;
    SequencerTick();
    EXPECT_EQ(ChannelAt(0).envelopeVolume, envelopeVolume) << "row " << Sequencer().row;
    EXPECT_EQ(ChannelAt(0).currentVoice, voice) << "row " << Sequencer().row;
    steps::Ticks(5);
  }
}

// An instrument byte selects the instrument the next note start plays; until
// then the playing instrument and sample stay: a lone byte brings back the
// playing sample's volume and restarts the playing instrument's envelope, a
// tone portamento's byte does the same, and beside a key-off the byte brings
// back only the volume, the envelope and fade-out going on.
TEST(Sequencer, InstrumentByteSelectsForTheNextNote) {
  xm::Module module = steps::Song(1, 8);
  module.instruments[0].samples[0].volume = 40;
  module.instruments[0].volumeEnvelope = {{0, 64}, {60, 4}};
  module.instruments[0].volumeType = 1;
  module.instruments[0].fadeout = 0x100;
  module.instruments.push_back(xm::SingleSampleInstrument(steps::FlatSample(50)));
  module.instruments[1].samples[0].volume = 20;
  At(module, 0, 0) = {C4, 1, 0x10, 0, 0};       // volume 0
  At(module, 1, 0) = {0, 2, 0, 0, 0};           // the playing sample's 40 back
  At(module, 2, 0) = {C4 + 2, 0, 0, 0, 0};      // instrument 2 plays (no envelope)
  At(module, 3, 0) = {C4, 1, 0, 0x3, 0x01};     // tone portamento: instrument 2's sample again
  At(module, 4, 0) = {C4, 1, 0, 0xC, 0x10};     // instrument 1, volume 16
  At(module, 5, 0) = {97, 2, 0, 0, 0};          // a release: volume 40 back, the envelope goes on
  ASSERT_TRUE(steps::Load(module));
  struct Expected {
    int32_t instrumentIndex, selected, volume, envelopeTick;
  };
  const Expected rows[] = {
      {0, 0, 0, 1}, {0, 1, 40, 1}, {1, 1, 40, 6}, {1, 0, 20, 0}, {0, 0, 16, 1}, {0, 1, 40, 6 + 1},
  };
  for (const Expected& e : rows) {
    SequencerTick();
    const Channel& channel = ChannelAt(0);
    EXPECT_EQ(channel.instrumentIndex, e.instrumentIndex) << "row " << Sequencer().row;
    EXPECT_EQ(channel.selectedInstrument, e.selected) << "row " << Sequencer().row;
    EXPECT_EQ(channel.volume, e.volume) << "row " << Sequencer().row;
    EXPECT_EQ(channel.volumeEnvelopeTick, e.envelopeTick) << "row " << Sequencer().row;
    steps::Ticks(5);
  }
  EXPECT_TRUE(ChannelAt(0).keyOff);
  EXPECT_EQ(ChannelAt(0).fadeoutVolume, 65536 - 6 * 0x200);
}

// K00 releases on the row tick; Kxx releases on tick xx, or never when the
// row has no such tick.
TEST(Effects, KeyOffOnItsTick) {
  struct Case {
    uint8_t parameter;
    int releaseTick;  // -1: never
  };
  for (const Case& c : {Case{0, 0}, Case{3, 3}, Case{5, 5}, Case{6, -1}, Case{0x80, -1}}) {
    xm::Module module = steps::Song(1, 4);
    At(module, 0, 0) = {C4, 1, 0, 0, 0};
    At(module, 1, 0) = {0, 0, 0, 0x14, c.parameter};
    ASSERT_TRUE(steps::Load(module));
    steps::Row();
    for (int t = 0; t < 6; ++t) {
      SequencerTick();
      bool released = c.releaseTick >= 0 && t >= c.releaseTick;
      EXPECT_EQ(ChannelAt(0).keyOff != 0, released) << int(c.parameter) << " tick " << t;
      EXPECT_EQ(ChannelAt(0).envelopeVolume, released ? 0 : 64);
    }
  }
}

// A module without instruments, and notes whose keymap entry names no
// sample, play silence.
TEST(Sequencer, MissingInstrumentsAndSamplesPlaySilence) {
  xm::Module bare = steps::Song(2, 4);
  bare.instruments.clear();
  At(bare, 0, 0) = {C4, 1, 0, 0x4, 0x44};
  At(bare, 1, 1) = {C4, 0, 0x40, 0, 0};
  ASSERT_TRUE(steps::Load(bare));
  for (int r = 0; r < 3; ++r) ASSERT_TRUE(steps::Row());
  EXPECT_EQ(ChannelAt(1).volume, 0x30);
  EXPECT_EQ(ChannelAt(0).currentVoice->sample, &playerState.song.emptySample);  // stops at once in the mixer

  xm::Module keymapped = steps::Song(1, 4);
  keymapped.instruments[0].keymap[C4 - 1] = 16;
  At(keymapped, 0, 0) = {C4, 1, 0, 0, 0};
  ASSERT_TRUE(steps::Load(keymapped));
  SequencerTick();
  EXPECT_EQ(ChannelAt(0).currentVoice->sample, &playerState.song.emptySample);
  EXPECT_EQ(ChannelAt(0).volume, 0);
  EXPECT_EQ(ChannelAt(0).period, 4608);
}

}  // namespace
