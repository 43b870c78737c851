// The XM loader on modules the tests write: what lands in the records, which
// headers are rejected, and that no broken file leads a read out of bounds.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "player/builtin.h"
#include "player/io/pool.h"
#include "player/io/source.h"
#include "player/loader/loader.h"
#include "player/player.h"
#include "player/records.h"
#include "read_count.h"
#include "xm_writer.h"

namespace {

class Loader : public ::testing::Test {
 protected:
  void TearDown() override { PoolReleaseAll(); }

  // Loads through the memory source; the pool starts empty every time.
  int32_t Load(const std::vector<uint8_t>& image) {
    PoolReleaseAll();
    return LoadSong(image.data(), int32_t(image.size()), PLAY_FROM_MEMORY);
  }
  int32_t Load(const xm::Module& module) {
    image = xm::Write(module);
    return Load(image);
  }

  static const Instrument& InstrumentAt(int index) { return playerState.song.instruments[index]; }
  static const Sample& SampleOf(int instrument, int sample = 0) {
    return *InstrumentAt(instrument).samples[sample];
  }
  static const NoteCell& CellAt(int slot, int row, int channel) {
    const PatternSlot& pattern = playerState.song.patternSlots[slot];
    return pattern.cells[row * playerState.sequencer.channelCount + channel];
  }

  std::vector<uint8_t> image;
};

// A small but complete module: two patterns (one packed, one full), two
// instruments (8-bit forward loop, 16-bit ping-pong), one without samples.
xm::Module SmallModule() {
  xm::Module module;
  module.title = "Small";
  module.namePadding = 0;  // zeros after the names, as other trackers write them
  module.channels = 4;
  module.orders = {0, 1, 0};
  module.restartPosition = 1;
  module.flags = 1;
  module.tempo = 5;
  module.bpm = 150;
  xm::Pattern first;
  first.rows = 16;
  xm::At(first, 4, 0, 0) = {49, 1, 0x40, 0x0C, 0x20};
  xm::At(first, 4, 3, 2) = {97, 0, 0, 0, 0};
  xm::At(first, 4, 15, 3) = {0, 2, 0, 0x0F, 0x03};
  xm::Pattern second;
  second.rows = 8;
  second.packed = false;
  xm::At(second, 4, 7, 1) = {60, 2, 0x10, 0x01, 0x05};
  module.patterns = {first, second};

  xm::Sample forward;
  forward.values = {0, 10, 20, 30, -40, -50, 127, -128};
  forward.loopType = 1;
  forward.loopStart = 2;
  forward.loopLength = 4;
  forward.volume = 48;
  forward.finetune = -16;
  forward.panning = 200;
  forward.relativeNote = -12;
  xm::Instrument lead = xm::SingleSampleInstrument(forward);
  lead.volumeEnvelope = {{0, 64}, {10, 32}, {20, 0}};
  lead.volumeType = 3;
  lead.volumeSustain = 1;
  lead.fadeout = 300;
  lead.vibratoType = 2;
  lead.vibratoSweep = 3;
  lead.vibratoDepth = 4;
  lead.vibratoRate = 5;

  xm::Sample pingPong;
  pingPong.is16Bit = true;
  pingPong.values = {1000, -1000, 32767, -32768, 5};
  pingPong.loopType = 2;
  pingPong.loopStart = 1;
  pingPong.loopLength = 3;
  xm::Instrument bass = xm::SingleSampleInstrument(pingPong);
  bass.keymap[10] = 0;

  module.instruments = {lead, xm::Instrument{}, bass};
  return module;
}

TEST_F(Loader, LoadsHeaderPatternsInstrumentsAndSamples) {
  ASSERT_NE(Load(SmallModule()), 0);
  const SongHeader& header = playerState.song.header;
  const SequencerState& sequencer = playerState.sequencer;
  EXPECT_STREQ(playerState.song.titleText, "Small");
  EXPECT_EQ(header.songLength, 3);
  EXPECT_EQ(header.restartPosition, 1);
  EXPECT_EQ(header.slotCount, 2);
  EXPECT_EQ(header.linearPeriods, 1);
  EXPECT_EQ(header.orderTable[1], 1);
  EXPECT_EQ(sequencer.channelCount, 4u);
  EXPECT_EQ(sequencer.speed, 5);
  EXPECT_EQ(sequencer.framesPerTick, 800u);
  EXPECT_EQ(sequencer.globalVolume, 64);
  EXPECT_EQ(sequencer.nextOrder.load(), 0);
  EXPECT_EQ(sequencer.nextRow.load(), 0);
  EXPECT_EQ(sequencer.framesToNextTick, 0u);

  // Channel array right after the voices; channel c starts on voice 2c.
  EXPECT_EQ(reinterpret_cast<void*>(sequencer.voices + 8), reinterpret_cast<void*>(sequencer.channels));
  for (int c = 0; c < 4; ++c) EXPECT_EQ(sequencer.channels[c].currentVoice, &sequencer.voices[2 * c]);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(sequencer.voices) % alignof(Voice), 0u);

  // Packed and full cells both unpack to the same 5-byte form.
  EXPECT_EQ(playerState.song.patternSlots[0].rowCount, 16);
  EXPECT_EQ(playerState.song.patternSlots[1].rowCount, 8);
  const NoteCell& note = CellAt(0, 0, 0);
  EXPECT_EQ(note.note, 49);
  EXPECT_EQ(note.instrument, 1);
  EXPECT_EQ(note.volumeColumn, 0x40);
  EXPECT_EQ(note.effect, 0x0C);
  EXPECT_EQ(note.parameter, 0x20);
  EXPECT_EQ(CellAt(0, 3, 2).note, 97);
  EXPECT_EQ(CellAt(0, 15, 3).instrument, 2);
  EXPECT_EQ(CellAt(0, 15, 3).parameter, 3);
  EXPECT_EQ(CellAt(1, 7, 1).note, 60);
  EXPECT_EQ(CellAt(1, 7, 1).effect, 1);
  EXPECT_EQ(CellAt(1, 6, 1).note, 0);

  const Instrument& lead = InstrumentAt(0);
  EXPECT_EQ(lead.volumePointCount, 3);
  EXPECT_EQ(lead.volumeEnvelope[1].tick, 10);
  EXPECT_EQ(lead.volumeEnvelope[1].value, 32);
  EXPECT_EQ(lead.volumeType, 3);
  EXPECT_EQ(lead.volumeSustainPoint, 1);
  EXPECT_EQ(lead.fadeoutSpeed, 600);
  EXPECT_EQ(lead.autoVibratoType, 2);
  EXPECT_EQ(lead.autoVibratoRate, 5);
  const Sample& forward = SampleOf(0);
  EXPECT_EQ(forward.length, 8u);
  EXPECT_EQ(forward.loopStart, 2u);
  EXPECT_EQ(forward.loopLength, 4u);
  EXPECT_EQ(forward.loopMode, 1);
  EXPECT_EQ(forward.is16Bit, 0);
  EXPECT_EQ(forward.volume, 48);
  EXPECT_EQ(forward.finetune, -16);
  EXPECT_EQ(forward.panning, 200);
  EXPECT_EQ(forward.relativeNote, -12);
  // Value 6 follows the loop (2..5): the guard overwrites it with the loop
  // start's value; the values after it keep their data.
  const int16_t expected8[] = {0, 2560, 5120, 7680, -10240, -12800, 5120, -32768};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(SampleData(&forward)[k], expected8[k]) << k;

  const Instrument& empty = InstrumentAt(1);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&empty);
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(Instrument), [](uint8_t b) { return b == 0; }));

  const Sample& pingPong = SampleOf(2);
  EXPECT_EQ(pingPong.is16Bit, 1);
  EXPECT_EQ(pingPong.length, 5u);
  EXPECT_EQ(pingPong.loopStart, 1u);
  EXPECT_EQ(pingPong.loopLength, 3u);
  EXPECT_EQ(pingPong.loopMode, 2);
  const int16_t expected16[] = {1000, -1000, 32767, -32768, -32768 /* guard: last loop value */};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(SampleData(&pingPong)[k], expected16[k]) << k;
  EXPECT_EQ(InstrumentAt(2).samples[1], nullptr);
}

// What every later stage relies on, walked the way they read it: each order
// names a slot with a grid of its rows, each sample's values up to its guard
// and beyond, each envelope's points in use. Under the sanitizers any read
// outside what the loader built stops the test.
void WalkLoadedSong() {
  const SequencerState& sequencer = playerState.sequencer;
  const SongHeader& header = playerState.song.header;
  ASSERT_GE(sequencer.channelCount, 1u);
  ASSERT_LE(sequencer.channelCount, MAX_CHANNELS);
  ASSERT_GE(header.songLength, 1);
  ASSERT_LE(header.songLength, 256);
  ASSERT_GE(sequencer.framesPerTick, 1u);
  ASSERT_LE(std::strlen(playerState.song.titleText), 20u);
  uint32_t sum = 0;
  for (int order = 0; order < header.songLength; ++order) ASSERT_LT(header.orderTable[order], header.slotCount);
  for (int slot = 0; slot < header.slotCount; ++slot) {
    const PatternSlot& pattern = playerState.song.patternSlots[slot];
    ASSERT_NE(pattern.cells, nullptr) << slot;
    ASSERT_GE(pattern.rowCount, 1);
    ASSERT_LE(pattern.rowCount, 256);
    for (uint32_t i = 0; i < pattern.rowCount * sequencer.channelCount; ++i) {
      const NoteCell& cell = pattern.cells[i];
      ASSERT_LE(cell.instrument, header.instrumentCount);
      sum += cell.note + cell.volumeColumn + cell.effect + cell.parameter;
    }
  }
  for (int i = 0; i < (header.instrumentCount); ++i) {
    const Instrument& instrument = playerState.song.instruments[i];
    for (auto [count, type, sustain, loopStart, loopEnd] :
         {std::tuple{instrument.volumePointCount, instrument.volumeType, instrument.volumeSustainPoint,
                     instrument.volumeLoopStart, instrument.volumeLoopEnd},
          std::tuple{instrument.panningPointCount, instrument.panningType, instrument.panningSustainPoint,
                     instrument.panningLoopStart, instrument.panningLoopEnd}}) {
      ASSERT_LE(count, 12);
      ASSERT_TRUE(count > 0 || type == 0);
      ASSERT_TRUE(!(type & 2) || sustain < count);
      ASSERT_TRUE(!(type & 4) || (loopStart < count && loopEnd < count));
    }
    for (const Sample* sample : instrument.samples) {
      if (!sample) continue;
      ASSERT_LT(sample->length, MAX_SAMPLE_LENGTH);
      ASSERT_LE(uint64_t(sample->loopStart) + sample->loopLength, sample->length);
      ASSERT_LE(sample->loopMode, 2);
      ASSERT_LE(sample->is16Bit, 1);
      ASSERT_TRUE(sample->loopMode != 0 || sample->loopLength == sample->length);
      for (uint32_t k = 0; k < sample->length + 3; ++k) sum += uint16_t(SampleData(sample)[k]);
    }
  }
  volatile uint32_t keep = sum;
  (void)keep;
}

// An image in a heap block of exactly its size, so that the sanitizer sees
// any read past its end.
int32_t LoadExact(const uint8_t* bytes, size_t size) {
  PoolReleaseAll();
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
  std::memcpy(exact.get(), bytes, size);
  return LoadSong(exact.get(), int32_t(size), PLAY_FROM_MEMORY);
}

void PutU16(std::vector<uint8_t>& image, size_t at, uint16_t value) {
  image[at] = uint8_t(value);
  image[at + 1] = uint8_t(value >> 8);
}
void PutU32(std::vector<uint8_t>& image, size_t at, uint32_t value) {
  PutU16(image, at, uint16_t(value));
  PutU16(image, at + 2, uint16_t(value >> 16));
}

TEST_F(Loader, LoadsIntoAlignedRecordsWhateverThePoolHolds) {
  std::vector<uint8_t> song = xm::Write(SmallModule());
  PoolReleaseAll();
  ASSERT_NE(PoolAlloc(4), nullptr);  // leaves the block's free space 4 off an 8-byte boundary
  ASSERT_TRUE(LoadSong(song.data(), int32_t(song.size()), PLAY_FROM_MEMORY));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(playerState.sequencer.voices) % alignof(Voice), 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(playerState.song.instruments) % alignof(Instrument), 0u);
  WalkLoadedSong();
}

TEST_F(Loader, LoadModuleFromChoosesTheSourceAndSetsTheFlags) {
  std::vector<uint8_t> song = xm::Write(SmallModule());
  char path[] = "/tmp/loader_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, song.data(), song.size()), ssize_t(song.size()));
  close(fd);

  PoolReleaseAll();
  EXPECT_EQ(LoadModuleFrom(song.data(), int32_t(song.size()), PLAY_NO_LOOP | PLAY_PAUSED), 0);
  EXPECT_EQ(playerState.poolHead, nullptr);  // without a source nothing was loaded
  EXPECT_EQ(LoadModuleFrom("/nonexistent.xm", 0, PLAY_FROM_FILE), 0);

  // The file loads to the same song as the image, read through the cache.
  uint32_t readsBefore = ReadCalls();
  ASSERT_NE(LoadModuleFrom(path, 0, PLAY_FROM_FILE | PLAY_NO_LOOP), 0);
  EXPECT_EQ(ReadCalls() - readsBefore, 1u);  // the whole module fits the first cached block
  EXPECT_EQ(playerState.sequencer.songEnd.noLoop, 1);
  EXPECT_EQ(playerState.requests.pausedFlag.load(), 0);
  EXPECT_EQ(playerState.load.sourcePos, int32_t(song.size()));
  std::vector<int16_t> fromFile(SampleData(&SampleOf(0)), SampleData(&SampleOf(0)) + 11);
  std::vector<uint8_t> cellsFromFile(reinterpret_cast<uint8_t*>(playerState.song.patternSlots[0].cells),
                                     reinterpret_cast<uint8_t*>(playerState.song.patternSlots[0].cells) + 16 * 4 * 5);

  // With both source flags the memory image wins: `data` is no path.
  ASSERT_NE(Load(song), 0);
  PoolReleaseAll();
  ASSERT_NE(LoadModuleFrom(song.data(), int32_t(song.size()), PLAY_FROM_MEMORY | PLAY_FROM_FILE | PLAY_PAUSED), 0);
  EXPECT_EQ(playerState.sequencer.songEnd.noLoop, 0);
  EXPECT_NE(playerState.requests.pausedFlag.load(), 0);
  EXPECT_EQ(playerState.load.sourcePos, int32_t(song.size()));
  EXPECT_EQ(std::vector<int16_t>(SampleData(&SampleOf(0)), SampleData(&SampleOf(0)) + 11), fromFile);
  const auto* cells = reinterpret_cast<uint8_t*>(playerState.song.patternSlots[0].cells);
  EXPECT_EQ(std::vector<uint8_t>(cells, cells + 16 * 4 * 5), cellsFromFile);
  unlink(path);
}

// The source's size and the flags are stored only for a call whose data and
// flags check out: a refused call, and the stop call of PlayModule, leave
// those of the last load.
TEST_F(Loader, RefusedCallsStoreNoSizeAndNoFlags) {
  std::vector<uint8_t> song = xm::Write(SmallModule());
  ASSERT_NE(LoadModuleFrom(song.data(), int32_t(song.size()), PLAY_FROM_MEMORY | PLAY_NO_LOOP), 0);
  PoolReleaseAll();
  struct Case {
    const char* name;
    const void* data;
    int32_t size;
    uint32_t flags;
  } const cases[] = {
      {"no data", nullptr, 99, PLAY_FROM_MEMORY | PLAY_PAUSED},
      {"no source flag", song.data(), 99, PLAY_PAUSED},
      {"a negative image size", song.data(), -5, PLAY_FROM_MEMORY | PLAY_PAUSED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadModuleFrom(c.data, c.size, c.flags), 0) << c.name;
    EXPECT_EQ(playerState.load.sourceSize, int32_t(song.size())) << c.name;
    EXPECT_EQ(playerState.sequencer.songEnd.noLoop, 1) << c.name;
    EXPECT_EQ(playerState.requests.pausedFlag.load(), 0) << c.name;
    EXPECT_EQ(playerState.poolHead, nullptr) << c.name;
  }
  EXPECT_EQ(PlayModule(nullptr, 1234, 0), 1234);
  EXPECT_EQ(playerState.load.sourceSize, int32_t(song.size()));
}

TEST_F(Loader, TitleKeepsOnlyPrintableCharacters) {
  struct Case {
    std::string name;
    const char* title;
  };
  const Case cases[] = {
      {"Song", "Song"},
      {"Song                ", "Song                "},  // blanks are kept: 20 characters
      {std::string("Ab\x80" "cd\x01" "e\xff", 8), "Abcde"},  // the rest moves up
      {std::string("\0\0x", 3), "x"},
      {"12345678901234567890", "12345678901234567890"},
  };
  for (const Case& c : cases) {
    xm::Module module = SmallModule();
    module.title = c.name;
    ASSERT_NE(Load(module), 0);
    EXPECT_STREQ(playerState.song.titleText, c.title);
  }
}

// Counts and sizes in the file header that load and that do not.
TEST_F(Loader, HeaderLimits) {
  struct Case {
    const char* what;
    void (*edit)(xm::Module&);
    bool loads;
  };
  const Case cases[] = {
      {"song length 256", [](xm::Module& m) { m.orders.assign(256, 1); }, true},
      {"song length 257", [](xm::Module& m) { m.songLengthField = 257; }, false},
      {"song length 0", [](xm::Module& m) { m.songLengthField = 0; }, false},
      {"no patterns", [](xm::Module& m) { m.patternCountField = 0; }, false},
      {"64 channels", [](xm::Module& m) { m.channels = 64; }, true},
      {"65 channels", [](xm::Module& m) { m.channels = 65; }, false},
      {"0 channels", [](xm::Module& m) { m.channelCountField = 0; }, false},
      {"256 channels (low byte 0)", [](xm::Module& m) { m.channelCountField = 256; }, false},
      {"320 channels (low byte 64)", [](xm::Module& m) { m.channels = 64; m.channelCountField = 320; }, true},
      {"256 rows", [](xm::Module& m) { m.patterns[0].rows = 256; }, true},
      {"257 rows", [](xm::Module& m) { m.patterns[0].rows = 257; }, false},
      {"0 rows with data", [](xm::Module& m) { m.patterns[0].rows = 0; m.patterns[0].packedSizeField = 5; }, false},
      {"0 rows without data", [](xm::Module& m) { m.patterns[0].rows = 0; m.patterns[0].storeData = false; }, false},
      {"16 samples", [](xm::Module& m) { m.instruments[0].samples.resize(16, m.instruments[0].samples[0]); }, true},
      {"17 samples", [](xm::Module& m) { m.instruments[0].samples.resize(17, m.instruments[0].samples[0]); }, false},
      {"sample header size 41", [](xm::Module& m) { m.instruments[0].sampleHeaderSize = 41; }, false},
      {"17 samples on an instrument header without samples",
       [](xm::Module& m) { m.instruments[1].sampleCountField = 0x1100; }, true},  // low byte 0
      {"sample of 4194303 values", [](xm::Module& m) { m.instruments[2].samples[0].lengthField = 2 * 4194303; }, true},
      {"sample of 4194304 values", [](xm::Module& m) { m.instruments[2].samples[0].lengthField = 2 * 4194304; }, false},
      {"sample length all ones", [](xm::Module& m) { m.instruments[0].samples[0].lengthField = 0xFFFFFFFF; }, false},
  };
  for (const Case& c : cases) {
    xm::Module module = SmallModule();
    c.edit(module);
    EXPECT_EQ(Load(module) != 0, c.loads) << c.what;
    if (c.loads) WalkLoadedSong();
  }
}

TEST_F(Loader, HeaderSizeMovesThePatternsUnlessItPointsOutside) {
  for (uint32_t headerSize : {276u, 300u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFC4u /* 60 + it wraps to 0 */}) {
    xm::Module module = SmallModule();
    module.headerSize = headerSize;
    ASSERT_NE(Load(module), 0) << headerSize;
    EXPECT_EQ(CellAt(0, 0, 0).note, 49) << headerSize;
    EXPECT_EQ(SampleData(&SampleOf(2))[0], 1000) << headerSize;
  }
}

TEST_F(Loader, OrderTableBeyondStoredPatternsGetsEmptySlots) {
  xm::Module module = SmallModule();
  module.patterns.resize(24, module.patterns[1]);
  module.orders = {3, 30, 0};
  module.orders.resize(5, 0);
  module.songLengthField = 3;
  module.orders[4] = 200;  // beyond the song length: does not count
  ASSERT_NE(Load(module), 0);
  EXPECT_EQ(playerState.song.header.slotCount, 31);
  for (int slot = 24; slot <= 30; ++slot) {
    const PatternSlot& pattern = playerState.song.patternSlots[slot];
    EXPECT_EQ(pattern.rowCount, 64);
    ASSERT_NE(pattern.cells, nullptr);
    for (int i = 0; i < 64 * 4; ++i) ASSERT_EQ(pattern.cells[i].note | pattern.cells[i].effect, 0);
  }
  WalkLoadedSong();
}

TEST_F(Loader, StoredPatternWithoutDataGetsAnEmptyGridOfItsRows) {
  xm::Module module = SmallModule();
  module.patterns[1].storeData = false;
  module.patterns[1].rows = 200;
  ASSERT_NE(Load(module), 0);
  const PatternSlot& pattern = playerState.song.patternSlots[1];
  EXPECT_EQ(pattern.rowCount, 200);
  ASSERT_NE(pattern.cells, nullptr);
  for (int i = 0; i < 200 * 4; ++i) ASSERT_EQ(pattern.cells[i].note, 0);
  EXPECT_EQ(SampleData(&SampleOf(2))[0], 1000);  // no data was consumed for it
}

// An instrument number beyond the count plays as none; a packed cell's bits
// 5 and 6 are ignored.
TEST_F(Loader, CellFieldsAndFlags) {
  xm::Module module = SmallModule();
  xm::At(module.patterns[0], 4, 1, 1) = {50, 9, 0, 0, 0};
  xm::At(module.patterns[0], 4, 2, 1) = {51, 3, 0, 0, 0};
  ASSERT_NE(Load(module), 0);
  EXPECT_EQ(CellAt(0, 1, 1).note, 50);
  EXPECT_EQ(CellAt(0, 1, 1).instrument, 0);
  EXPECT_EQ(CellAt(0, 2, 1).instrument, 3);
  EXPECT_EQ(CellAt(1, 7, 1).note, 60);

  std::vector<uint8_t> bytes = xm::Write(SmallModule());
  size_t firstCell = 336 + 9;
  ASSERT_EQ(bytes[firstCell], 0x80 | 0x1F);
  bytes[firstCell] |= 0x60;
  ASSERT_NE(Load(bytes), 0);
  EXPECT_EQ(CellAt(0, 0, 0).note, 49);
  EXPECT_EQ(CellAt(0, 0, 0).parameter, 0x20);
}

// A pattern's cells come from exactly as many bytes as its packed size says:
// data cut short leaves the cells (and fields) past its end empty, bytes left
// over are skipped, and the next pattern's header follows right after them.
TEST_F(Loader, CellsComeFromThePackedDataAlone) {
  const size_t sizeField = 336 + 7, data = 336 + 9;
  struct Case {
    int change;  // bytes taken off the end of pattern 0's data, or added after it
    uint8_t lastInstrument, lastEffect;  // row 15, channel 3: {0, 2, 0, 0x0F, 0x03} in full
  };
  for (const Case& c : {Case{0, 2, 0x0F}, Case{-2, 2, 0}, Case{-3, 0, 0}, Case{-4, 0, 0}, Case{5, 2, 0x0F}}) {
    std::vector<uint8_t> bytes = xm::Write(SmallModule());
    const size_t size = bytes[sizeField] | size_t(bytes[sizeField + 1]) << 8;
    if (c.change < 0) {
      bytes.erase(bytes.begin() + long(data + size) + c.change, bytes.begin() + long(data + size));
    } else {
      bytes.insert(bytes.begin() + long(data + size), size_t(c.change), uint8_t(0x9F));
    }
    const size_t newSize = size_t(int(size) + c.change);
    bytes[sizeField] = uint8_t(newSize);
    bytes[sizeField + 1] = uint8_t(newSize >> 8);
    ASSERT_NE(Load(bytes), 0) << c.change;
    EXPECT_EQ(CellAt(0, 0, 0).note, 49) << c.change;
    EXPECT_EQ(CellAt(0, 15, 3).instrument, c.lastInstrument) << c.change;
    EXPECT_EQ(CellAt(0, 15, 3).effect, c.lastEffect) << c.change;
    EXPECT_EQ(CellAt(1, 7, 1).note, 60) << c.change;
    EXPECT_EQ(SampleOf(0).volume, 48) << c.change;
  }
}

TEST_F(Loader, InstrumentHeaderSizesDecideTheSkip) {
  for (uint32_t size : {241u, 263u, 300u, 1000u}) {
    xm::Module module = SmallModule();
    module.instruments[0].instrumentSize = size;
    module.instruments[1].instrumentSize = size < 300 ? 29 : size;  // no samples: 33 read
    ASSERT_NE(Load(module), 0) << size;
    EXPECT_EQ(SampleOf(0).length, 8u) << size;
    EXPECT_EQ(SampleData(&SampleOf(2))[0], 1000) << size;
  }
  // A short sample header (18 bytes, no name) reads only that much.
  xm::Module module = SmallModule();
  for (xm::Instrument& instrument : module.instruments) instrument.sampleHeaderSize = 18;
  ASSERT_NE(Load(module), 0);
  EXPECT_EQ(SampleOf(0).relativeNote, -12);
  EXPECT_EQ(SampleData(&SampleOf(2))[2], 32767);
}

TEST_F(Loader, EnvelopeFixUps) {
  struct Case {
    const char* what;
    uint8_t points, type, sustain, loopStart, loopEnd;
    uint8_t countAfter, typeAfter;
  };
  const Case cases[] = {
      {"one point stays on, with its loop", 1, 5, 0, 0, 0, 1, 5},
      {"no points switch off", 0, 7, 0, 0, 0, 0, 0},
      {"count above 12 is 12", 15, 1, 0, 0, 0, 12, 1},
      {"sustain beyond the points is dropped", 3, 3, 3, 0, 0, 3, 1},
      {"loop start beyond the points is dropped", 3, 5, 0, 12, 1, 3, 1},
      {"loop end beyond the points is dropped", 3, 7, 1, 0, 200, 3, 3},
      {"everything in range stays", 12, 7, 11, 0, 11, 12, 7},
  };
  for (const Case& c : cases) {
    xm::Module module = SmallModule();
    xm::Instrument& lead = module.instruments[0];
    lead.volumeEnvelope.assign(12, {0, 32});
    lead.volumePointCount = c.points;
    lead.volumeType = c.type;
    lead.volumeSustain = c.sustain;
    lead.volumeLoopStart = c.loopStart;
    lead.volumeLoopEnd = c.loopEnd;
    lead.panningEnvelope = lead.volumeEnvelope;
    lead.panningPointCount = c.points;
    lead.panningType = c.type;
    lead.panningSustain = c.sustain;
    lead.panningLoopStart = c.loopStart;
    lead.panningLoopEnd = c.loopEnd;
    ASSERT_NE(Load(module), 0);
    const Instrument& loaded = InstrumentAt(0);
    EXPECT_EQ(loaded.volumePointCount, c.countAfter) << c.what;
    EXPECT_EQ(loaded.volumeType, c.typeAfter) << c.what;
    EXPECT_EQ(loaded.panningPointCount, c.countAfter) << c.what;
    EXPECT_EQ(loaded.panningType, c.typeAfter) << c.what;
  }
  xm::Module module = SmallModule();
  module.instruments[0].fadeout = 40000;  // doubled modulo 65536
  ASSERT_NE(Load(module), 0);
  EXPECT_EQ(InstrumentAt(0).fadeoutSpeed, 14464);
}

// Loop bounds, loop modes and the guard after the loop, on 100-value samples
// of values 0, 1, 2, ... (x 256 as 8-bit data).
TEST_F(Loader, LoopNormalisationAndGuards) {
  struct Case {
    const char* what;
    uint8_t type;
    uint32_t loopStart, loopLength;  // as stored, in values
    uint8_t mode;
    uint32_t start, length;
    int guard;  // expected v[100] as a value index, -1 for 0
  };
  const Case cases[] = {
      {"forward", 1, 20, 80, 1, 20, 80, 20},
      {"ping-pong", 2, 20, 80, 2, 20, 80, 99},
      {"type 3 plays as ping-pong", 3, 20, 80, 2, 20, 80, 99},
      {"no loop", 0, 20, 80, 0, 0, 100, -1},
      {"loop length 0", 1, 20, 0, 0, 0, 100, -1},
      {"start beyond the end", 1, 150, 10, 0, 0, 100, -1},
      {"loop past the end is cut", 1, 20, 200, 1, 20, 80, 20},
      {"start + length wraps around", 1, 20, 0xFFFFFFF0u, 1, 20, 80, 20},
      {"16-bit flag halves", 0x11, 20, 80, 1, 10, 40, -2},
  };
  for (const Case& c : cases) {
    xm::Sample sample;
    for (int k = 0; k < 100; ++k) sample.values.push_back(int16_t(k));
    sample.typeField = c.type;
    sample.loopStartField = c.loopStart;
    sample.loopLengthField = c.loopLength;
    xm::Module module = SmallModule();
    module.instruments[0] = xm::SingleSampleInstrument(sample);
    ASSERT_NE(Load(module), 0) << c.what;
    const Sample& loaded = SampleOf(0);
    EXPECT_EQ(loaded.loopMode, c.mode) << c.what;
    EXPECT_EQ(loaded.loopStart, c.start) << c.what;
    EXPECT_EQ(loaded.loopLength, c.length) << c.what;
    if (c.guard == -2) {
      // 100 bytes read as 50 16-bit values; the guard follows the loop at 50.
      EXPECT_EQ(loaded.length, 50u);
      EXPECT_EQ(SampleData(&loaded)[50], SampleData(&loaded)[10]);
      continue;
    }
    EXPECT_EQ(loaded.length, 100u) << c.what;
    EXPECT_EQ(SampleData(&loaded)[99], 99 * 256) << c.what;
    EXPECT_EQ(SampleData(&loaded)[100], c.guard < 0 ? 0 : c.guard * 256) << c.what;
  }
}

TEST_F(Loader, SixteenBitOddByteCountReadsTheNextSampleOneByteEarly) {
  xm::Sample odd;
  odd.is16Bit = true;
  odd.values = {100, 200, 300};
  odd.lengthField = 7;                                       // 3 values and one stray byte
  odd.rawData = std::vector<uint8_t>{100, 0, 100, 0, 100, 0, 0x7F};  // deltas +100
  xm::Sample next;
  next.values = {5, 6};
  xm::Instrument instrument;
  instrument.samples = {odd, next};
  xm::Module module = SmallModule();
  module.instruments[0] = instrument;
  ASSERT_NE(Load(module), 0);
  EXPECT_EQ(SampleOf(0).length, 3u);
  EXPECT_EQ(SampleData(&SampleOf(0))[2], 300);
  // The stray byte 0x7F is the next sample's first delta.
  EXPECT_EQ(SampleOf(0, 1).length, 2u);
  EXPECT_EQ(SampleData(&SampleOf(0, 1))[0], 0x7F * 256);
  EXPECT_EQ(SampleData(&SampleOf(0, 1))[1], int16_t((0x7F + 5) * 256));
}

TEST_F(Loader, CompressedSamplesDecodeNibblesThroughTheDeltaTable) {
  // Table: nibble n adds n - 8. Five values need three packed bytes (low
  // nibble first); the sixth, odd value stays as the guard of a sample
  // without a loop.
  std::vector<uint8_t> data;
  for (int n = 0; n < 16; ++n) data.push_back(uint8_t(n - 8));
  data.insert(data.end(), {0x9A, 0x07, 0xF8});  // +2 +1, -1 -8, +0 +7
  xm::Sample packed;
  packed.lengthField = 5;
  packed.reserved = 0xAD;
  packed.rawData = data;
  xm::Sample next;
  next.values = {-3};
  xm::Instrument instrument;
  instrument.samples = {packed, next};
  xm::Module module = SmallModule();
  module.instruments[0] = instrument;
  ASSERT_NE(Load(module), 0);
  const Sample& loaded = SampleOf(0);
  EXPECT_EQ(loaded.packing, 0xAD);
  const int16_t expected[] = {2 * 256, 3 * 256, 2 * 256, -6 * 256, -6 * 256, 1 * 256, 0, 0};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(SampleData(&loaded)[k], expected[k]) << k;
  EXPECT_EQ(SampleData(&SampleOf(0, 1))[0], -3 * 256);  // 16 + 3 bytes were read

  // A forward loop's guard replaces the sixth value; wrapping is modulo 256.
  data[16] = 0xFF;  // +7 +7
  data[17] = 0xFF;
  data[18] = 0xFF;
  instrument.samples[0].rawData = data;
  instrument.samples[0].loopStartField = 1;
  instrument.samples[0].loopLengthField = 4;
  instrument.samples[0].typeField = 1;
  module.instruments[0] = instrument;
  ASSERT_NE(Load(module), 0);
  EXPECT_EQ(SampleData(&SampleOf(0))[4], 35 * 256);
  EXPECT_EQ(SampleData(&SampleOf(0))[5], 14 * 256);  // guard = v[1]

  // A compressed sample of length 0 still reads its table.
  instrument.samples[0].lengthField = 0;
  instrument.samples[0].rawData = std::vector<uint8_t>(data.begin(), data.begin() + 16);
  module.instruments[0] = instrument;
  ASSERT_NE(Load(module), 0);
  EXPECT_EQ(SampleOf(0).length, 0u);
  EXPECT_EQ(SampleData(&SampleOf(0, 1))[0], -3 * 256);
}

// Every prefix of a module, through the memory source: rejected or loaded
// into records every later stage can walk.
TEST_F(Loader, EveryTruncationLoadsSafelyOrIsRejected) {
  xm::Module module = SmallModule();
  xm::Sample packed;
  packed.lengthField = 9;
  packed.reserved = 0xAD;
  packed.rawData = std::vector<uint8_t>(21, 0x31);
  packed.typeField = 2;
  packed.loopLengthField = 9;
  module.instruments[1] = xm::SingleSampleInstrument(packed);
  std::vector<uint8_t> bytes = xm::Write(module);
  int loaded = 0;
  for (size_t size = 0; size <= bytes.size(); ++size) {
    if (LoadExact(bytes.data(), size)) {
      ++loaded;
      WalkLoadedSong();
    }
    if (HasFatalFailure()) FAIL() << "at size " << size;
  }
  EXPECT_GT(loaded, 0);
}

// Every prefix of a module loads alike through the memory image and the
// file: the same result and reason, and the load ends at the same source
// position (ModuleInfo's bytesRead), reads past the end included.
TEST_F(Loader, EveryTruncationEndsAtTheSamePositionFromMemoryAndFile) {
  const std::vector<uint8_t> bytes = xm::Write(SmallModule());
  char path[] = "/tmp/loader_test_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  for (size_t size = 0; size <= bytes.size(); ++size) {
    ASSERT_EQ(ftruncate(fd, 0), 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), size, 0), ssize_t(size));
    const int32_t fromMemory = LoadExact(bytes.data(), size);
    const uint8_t memoryError = playerState.loadError;
    const int32_t memoryEnd = playerState.load.sourcePos;
    PoolReleaseAll();
    const int32_t fromFile = LoadModuleFrom(path, 0, PLAY_FROM_FILE);
    EXPECT_EQ(fromFile, fromMemory) << "at size " << size;
    EXPECT_EQ(playerState.loadError, memoryError) << "at size " << size;
    EXPECT_EQ(playerState.load.sourcePos, memoryEnd) << "at size " << size;
  }
  close(fd);
  unlink(path);
}

// Header fields set to extreme values one at a time, then bytes flipped at
// random: nothing reads outside the image or the records.
TEST_F(Loader, CorruptFieldsLoadSafelyOrAreRejected) {
  std::vector<uint8_t> bytes = xm::Write(SmallModule());
  const size_t pattern0 = 336;
  const size_t pattern1 = pattern0 + 9 + (bytes[pattern0 + 7] | bytes[pattern0 + 8] << 8);
  struct Field {
    const char* what;
    size_t at;
    int width;  // 2 or 4 bytes
  };
  const Field fields[] = {
      {"header size", 60, 4},        {"song length", 64, 2},         {"restart", 66, 2},
      {"channels", 68, 2},           {"patterns", 70, 2},            {"instruments", 72, 2},
      {"tempo", 76, 2},              {"bpm", 78, 2},                 {"orders 0-1", 80, 2},
      {"pattern 0 rows", pattern0 + 5, 2}, {"pattern 0 size", pattern0 + 7, 2},
      {"pattern 1 rows", pattern1 + 5, 2}, {"pattern 1 size", pattern1 + 7, 2},
  };
  const uint32_t values[] = {0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (const Field& field : fields) {
    for (uint32_t value : values) {
      std::vector<uint8_t> corrupt = bytes;
      if (field.width == 2) PutU16(corrupt, field.at, uint16_t(value));
      else PutU32(corrupt, field.at, value);
      if (LoadExact(corrupt.data(), corrupt.size())) WalkLoadedSong();
      if (HasFatalFailure()) FAIL() << field.what << " = " << value;
    }
  }
  std::mt19937 random(2024);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> corrupt = bytes;
    int flips = 1 + int(random() % 8);
    for (int i = 0; i < flips; ++i) corrupt[random() % corrupt.size()] = uint8_t(random());
    size_t size = random() % 4 == 0 ? random() % corrupt.size() : corrupt.size();
    if (LoadExact(corrupt.data(), size)) WalkLoadedSong();
    if (HasFatalFailure()) FAIL() << "round " << round;
  }
}

// Pages of [begin, begin + bytes) that the process has touched, counting only
// whole pages (the first and last may share a page with a header).
size_t ResidentPages(const void* begin, size_t bytes) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~(page - 1);
  if (end <= first) return 0;
  std::vector<unsigned char> resident((end - first) / page);
  if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0) return SIZE_MAX;
  return size_t(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
}

// A file that declares 16 samples of the longest length after its last byte
// loads them as silence without touching their memory, from memory and from
// a file alike.
TEST_F(Loader, SamplesBeyondTheEndOfTheSourceCostNoMemory) {
  xm::Instrument huge;
  for (int s = 0; s < 16; ++s) {
    xm::Sample sample;
    sample.lengthField = MAX_SAMPLE_LENGTH - 1;
    sample.reserved = s % 2 ? 0xAD : 0;
    sample.typeField = uint8_t(s % 3);
    sample.loopLengthField = 1000;
    sample.rawData.emplace();  // no data at all
    huge.samples.push_back(sample);
  }
  xm::Module module = SmallModule();
  module.instruments.push_back(huge);
  std::vector<uint8_t> song = xm::Write(module);
  char path[] = "/tmp/loader_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, song.data(), song.size()), ssize_t(song.size()));
  close(fd);
  for (bool fromFile : {false, true}) {
    PoolReleaseAll();
    ASSERT_NE(fromFile ? LoadModuleFrom(path, 0, PLAY_FROM_FILE)
                       : LoadModuleFrom(song.data(), int32_t(song.size()), PLAY_FROM_MEMORY),
              0);
    EXPECT_EQ(SampleData(&SampleOf(2))[0], 1000);  // the song's own samples are there
    for (int s = 0; s < 16; ++s) {
      const Sample& sample = SampleOf(3, s);
      ASSERT_EQ(sample.length, MAX_SAMPLE_LENGTH - 1);
      EXPECT_EQ(ResidentPages(SampleData(&sample), (sample.length + 3) * sizeof(int16_t)), 0u)
          << "sample " << s << (fromFile ? " from the file" : " from memory");
    }
    EXPECT_EQ(SampleData(&SampleOf(3, 5))[123456], 0);
  }
  unlink(path);
}

}  // namespace
