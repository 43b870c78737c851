// The embedded song as the player's loader sees it: the header, orders and
// rows the demo's timing relies on, the instruments and samples, and a score
// that keeps to the notes, volume-column values and effects the song is meant
// to exercise.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "assets/embedded_song.h"
#include "player/builtin.h"
#include "player/control.h"
#include "player/loader/loader.h"
#include "player/player.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"

namespace {

// Indexed by song position; the value is the pattern slot played there, so a slot may recur, as
// slot 9 does at positions 10, 12 and 14.
constexpr uint8_t kOrders[36] = {0,  1,  0,  2,  3,  4,  5,  6,  7,  8,  9,  10, 9,  11, 9,  10, 12, 13,
                                 14, 13, 15, 16, 17, 18, 19, 18, 20, 21, 22, 21, 22, 21, 22, 21, 22, 23};
// Indexed by pattern slot, not by song position. Summed through kOrders, these lengths give the
// 3,088 rows the timing test counts: the first four positions play slots 0, 1, 0 and 2, or 96 + 32
// + 96 + 32 = 256 rows. A change to either table changes that total.
constexpr uint16_t kRows[24] = {96, 32, 32, 128, 128, 128, 128, 128, 128, 64, 64, 64,
                                128, 96, 32, 32, 128, 128, 128, 128, 128, 64, 64, 16};

// The expected values below are filled in by position, so the field order here must match them:
// {2453, 27, 2426, 2, 0} is a length of 2453 with a loop of 2426 from 27, mode 2, not 16-bit.
struct SampleShape {
  uint32_t length, loopStart, loopLength;
  uint8_t loopMode, is16Bit;
};

// The size of the samples list matters as well as its contents: an all-zero entry stands for a
// sample that exists but is empty, while slots past the end of the list must hold no sample at
// all.
struct InstrumentShape {
  std::vector<SampleShape> samples;
  uint8_t volumePoints, volumeType, panningPoints, panningType;
  uint16_t fadeoutSpeed;  // twice the file's value
};

const InstrumentShape kInstruments[6] = {
    {{{2453, 27, 2426, 2, 0}}, 6, 7, 8, 1, 1024},
    {{{0, 0, 0, 0, 0}, {2294, 0, 2294, 0, 0}, {1751, 0, 1751, 0, 0}, {0, 0, 0, 0, 0}, {2363, 0, 2363, 0, 0}},
     2, 1, 3, 1, 512},
    {{{3141, 13, 3126, 2, 0}}, 3, 3, 2, 0, 0},
    {{{0, 0, 0, 0, 0}, {3297, 0, 3297, 0, 0}}, 6, 0, 6, 0, 256},
    {{{0, 0, 0, 0, 0}, {3242, 22, 3220, 2, 0}}, 2, 3, 6, 0, 256},
    {{{123, 0, 123, 1, 1}}, 7, 7, 6, 5, 1024},
};

// Effect types and parameters the score may use.
const std::set<std::pair<uint8_t, uint8_t>> kAllowedEffects = {
    {0, 0x00},
    {1, 0x00}, {1, 0x10},
    {2, 0x00}, {2, 0x09}, {2, 0x12}, {2, 0x1F}, {2, 0x2F}, {2, 0x5F}, {2, 0x7F}, {2, 0x8F},
    {4, 0x00}, {4, 0xB1}, {4, 0xC1},
    {8, 0x08}, {8, 0x18}, {8, 0xE8}, {8, 0xF8},
    {9, 0x02},
    {14, 0xD1},
    {17, 0x01},
};

// The top byte is widened to unsigned before the shift, since a value of 0x80 or more shifted by
// 24 would not fit a signed int.
uint32_t Read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

class EmbeddedSong : public ::testing::Test {
 protected:
  // Loading fills the global playerState that the tests read. A failed assertion here makes
  // GoogleTest skip the test body, though TearDown still runs.
  void SetUp() override { ASSERT_TRUE(LoadSong(embeddedSong, embeddedSongSize, PLAY_FROM_MEMORY)); }
  void TearDown() override { ReleasePlayer(ReleasingThread::HOST); }

  static const PatternSlot& Slot(int slot) { return playerState.song.patternSlots[slot]; }
};

TEST(EmbeddedSongImage, IsTheCommittedModule) {
  std::FILE* file = std::fopen(SONG_ASSET, "rb");
  ASSERT_NE(file, nullptr);
  // One byte more than the embedded image, so that a longer file on disk reads as a different
  // count instead of being cut to a matching size.
  std::vector<uint8_t> bytes(size_t(embeddedSongSize) + 1);
  size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  ASSERT_EQ(read, size_t(embeddedSongSize));
  EXPECT_EQ(std::memcmp(bytes.data(), embeddedSong, read), 0);
}

TEST_F(EmbeddedSong, HeaderOrdersAndRows) {
  const SongHeader& header = playerState.song.header;
  EXPECT_EQ(std::memcmp(embeddedSong, "Extended Module: ", 17), 0);
  EXPECT_EQ(Read16(embeddedSong + 58), 0x0104);
  // The header size counts from offset 60 itself, so the patterns start at 60 + 276 = 336, where
  // the walk in the loader test begins.
  EXPECT_EQ(Read32(embeddedSong + 60), 276u);
  // Padded with blanks to its 20 characters, as FT2 saves a title.
  EXPECT_STREQ(playerState.song.titleText, "Fogbound Cube       ");
  EXPECT_EQ(header.songLength, 36);
  EXPECT_EQ(header.restartPosition, 0);
  EXPECT_EQ(playerState.sequencer.channelCount, 18u);
  EXPECT_EQ(header.slotCount, 24);
  EXPECT_EQ(header.instrumentCount, 6);
  EXPECT_EQ(header.linearPeriods, 1);
  EXPECT_EQ(header.defaultSpeed, 2);
  EXPECT_EQ(header.defaultBpm, 125);
  // A tick lasts 2.5 / BPM seconds: at 125 BPM that is 0.02 s, or 960 frames at 48,000 frames a
  // second.
  EXPECT_EQ(playerState.sequencer.framesPerTick, 960u);
  // Positions 36 to 255 lie past the song's end and must be zero; the condition also keeps the
  // index inside kOrders.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(header.orderTable[i], i < 36 ? kOrders[i] : 0) << "order " << i;
  for (int slot = 0; slot < 24; ++slot) {
    EXPECT_EQ(Slot(slot).rowCount, kRows[slot]) << "pattern " << slot;
    EXPECT_NE(Slot(slot).cells, nullptr) << "pattern " << slot;
  }
}

TEST_F(EmbeddedSong, InstrumentsAndSamples) {
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(testing::Message() << "instrument " << i + 1);
    const Instrument& instrument = playerState.song.instruments[i];
    const InstrumentShape& shape = kInstruments[i];
    for (size_t s = 0; s < 16; ++s) {
      if (s >= shape.samples.size()) {
        EXPECT_EQ(instrument.samples[s], nullptr);
        continue;
      }
      const Sample* sample = instrument.samples[s];
      ASSERT_NE(sample, nullptr) << "sample " << s;
      const SampleShape& want = shape.samples[s];
      EXPECT_EQ(sample->length, want.length) << "sample " << s;
      EXPECT_EQ(sample->loopStart, want.loopStart) << "sample " << s;
      EXPECT_EQ(sample->loopLength, want.loopLength) << "sample " << s;
      EXPECT_EQ(sample->loopMode, want.loopMode) << "sample " << s;
      EXPECT_EQ(sample->is16Bit, want.is16Bit) << "sample " << s;
      EXPECT_EQ(sample->packing, 0) << "sample " << s;
    }
    EXPECT_EQ(instrument.volumePointCount, shape.volumePoints);
    EXPECT_EQ(instrument.volumeType, shape.volumeType);
    EXPECT_EQ(instrument.panningPointCount, shape.panningPoints);
    EXPECT_EQ(instrument.panningType, shape.panningType);
    EXPECT_EQ(instrument.fadeoutSpeed, shape.fadeoutSpeed);
    // The OR is zero only if all four fields are zero, so one check covers them.
    EXPECT_EQ(instrument.autoVibratoType | instrument.autoVibratoSweep | instrument.autoVibratoDepth |
                  instrument.autoVibratoRate, 0);
  }
}

// Walks the image's headers: every instrument header is 263 bytes, every
// sample header 40, and the loader stopped exactly where the last sample's
// data end, in front of the comment block that fills the rest of the image.
TEST_F(EmbeddedSong, LoaderReadsUpToTheEndOfTheLastSample) {
  size_t offset = 336;
  for (int pattern = 0; pattern < 24; ++pattern) {
    EXPECT_EQ(Read32(embeddedSong + offset), 9u);
    // A pattern is its 9-byte header followed by packed cells, whose size is the 16-bit value at
    // offset 7 of that header.
    offset += 9 + Read16(embeddedSong + offset + 7);
  }
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Read32(embeddedSong + offset), 263u) << "instrument " << i + 1;
    EXPECT_EQ(Read32(embeddedSong + offset + 29), 40u) << "instrument " << i + 1;
    uint16_t samples = Read16(embeddedSong + offset + 27);
    offset += 263;
    // An instrument's sample headers come first, all together, and the data of its samples
    // follows. The lengths are therefore added up while stepping over the headers, and the data is
    // skipped in one go afterwards.
    uint32_t dataBytes = 0;
    for (int s = 0; s < samples; ++s, offset += 40) dataBytes += Read32(embeddedSong + offset);
    offset += dataBytes;
  }
  EXPECT_EQ(size_t(playerState.load.sourcePos), offset);
  // Ensures the 4-byte tag and the 4-byte length read next lie inside the image.
  ASSERT_LE(offset + 8, size_t(embeddedSongSize));
  EXPECT_EQ(std::memcmp(embeddedSong + offset, "text", 4), 0);
  EXPECT_EQ(offset + 8 + Read32(embeddedSong + offset + 4), size_t(embeddedSongSize));
}

TEST_F(EmbeddedSong, ScoreKeepsToItsNotesVolumesAndEffects) {
  const uint32_t channels = playerState.sequencer.channelCount;
  int lowest = 255, highest = 0, keyOffs = 0;
  std::set<int> channelsWithNotes, instrumentsUsed;
  std::set<std::pair<uint8_t, uint8_t>> effectsUsed;
  for (int slot = 0; slot < 24; ++slot) {
    // Cells are stored row by row with one cell per channel, so with 18 channels index 37 is row
    // 2, channel 1.
    for (uint32_t i = 0; i < Slot(slot).rowCount * channels; ++i) {
      const NoteCell& cell = Slot(slot).cells[i];
      SCOPED_TRACE(testing::Message() << "pattern " << slot << " row " << i / channels << " channel "
                                      << i % channels);
      // Note 97 is a key-off and 0 an empty cell; neither may reach the range check, or it would
      // distort the lowest and highest notes.
      if (cell.note == 97) ++keyOffs;
      else if (cell.note != 0) {
        EXPECT_LT(cell.note, 97);
        lowest = std::min<int>(lowest, cell.note);
        highest = std::max<int>(highest, cell.note);
        channelsWithNotes.insert(int(i % channels));
      }
      if (cell.instrument) instrumentsUsed.insert(cell.instrument);
      // 0 is an empty volume column, and 0x10 to 0x50 set a volume of 0 to 64. Values above that
      // are volume-column effects, which this score must not use.
      EXPECT_TRUE(cell.volumeColumn == 0 || (cell.volumeColumn >= 0x10 && cell.volumeColumn <= 0x50))
          << int(cell.volumeColumn);
      EXPECT_TRUE(kAllowedEffects.count({cell.effect, cell.parameter}))
          << "effect " << int(cell.effect) << " parameter " << int(cell.parameter);
      effectsUsed.insert({cell.effect, cell.parameter});
    }
  }
  EXPECT_EQ(lowest, 15);
  EXPECT_EQ(highest, 91);
  EXPECT_GT(keyOffs, 0);
  EXPECT_EQ(channelsWithNotes.size(), 18u);
  EXPECT_EQ(instrumentsUsed, (std::set<int>{1, 2, 3, 4, 5, 6}));
  // Checks that these effect types occur with at least one parameter; it does not require all the
  // allowed pairs. Type 17 is allowed but not demanded here.
  for (uint8_t effect : {1, 2, 4, 8, 9, 14}) {
    bool used = false;
    for (const auto& e : effectsUsed) used |= e.first == effect;
    EXPECT_TRUE(used) << "effect " << int(effect) << " unused";
  }
}

// One pass, counted by the sequencer itself: 3,088 rows of 2 ticks of 960
// frames, 123.52 seconds, after which a looping song is back at order 0.
TEST(EmbeddedSongTiming, OnePassLasts3088Rows) {
  // Loaded without the fixture because this pass needs PLAY_NO_LOOP, which makes SequencerTick
  // return 0 at the end of the song.
  ASSERT_TRUE(LoadSong(embeddedSong, embeddedSongSize, PLAY_FROM_MEMORY | PLAY_NO_LOOP));
  uint64_t frames = 0;
  int rows = 0;
  for (;;) {
    // Read before the call, since SequencerTick advances the tick counter; zero means the coming
    // call starts a new row.
    bool rowTick = playerState.sequencer.tick == 0;
    uint32_t next = SequencerTick();
    // Leaves before counting, so the call that reports the end adds neither a row nor frames.
    if (next == 0) break;
    rows += rowTick;
    frames += next;
    // Stops the loop if the song never reports its end.
    ASSERT_LT(rows, 4000);
  }
  EXPECT_EQ(rows, 3088);
  EXPECT_EQ(frames, 3088u * 2 * 960);
  // Multiplying first keeps the hundredths in integer division: 5,928,960 * 100 / 48,000 = 12,352.
  EXPECT_EQ(frames * 100 / OUTPUT_RATE, 12352u);  // 123.52 s
  ReleasePlayer(ReleasingThread::HOST);

  ASSERT_TRUE(LoadSong(embeddedSong, embeddedSongSize, PLAY_FROM_MEMORY));
  // Plays the 6,176 ticks of one pass; with looping on, none of them may report an end.
  for (int tick = 0; tick < 3088 * 2; ++tick) ASSERT_NE(SequencerTick(), 0u);
  SequencerTick();  // the row tick after the last row
  EXPECT_EQ(playerState.sequencer.orderIndex, 0);
  EXPECT_EQ(playerState.sequencer.row, 0);
  ReleasePlayer(ReleasingThread::HOST);
}

}  // namespace
