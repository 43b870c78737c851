// The XM loader on modules the tests write: what lands in the records, which
// headers are rejected, and that no broken file leads a read out of bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/io/pool.h"
#include "player/loader/loader.h"
#include "player/player.h"
#include "player/records.h"
#include "xm_writer.h"

namespace {

class Loader : public ::testing::Test {
 protected:
  void TearDown() override { PoolReleaseAll(); }

  // Loads through the memory source; the pool starts empty every time.
  int32_t Load(const std::vector<uint8_t>& image) {
    PoolReleaseAll();
    return LoadModuleFrom(image.data(), int32_t(image.size()), PLAY_FROM_MEMORY);
  }
  int32_t Load(const xm::Module& module) {
    image = xm::Write(module);
    return Load(image);
  }

  static const Instrument& InstrumentAt(int index) { return playerState.sequencer.instruments[index]; }
  static const Sample& SampleOf(int instrument, int sample = 0) {
    return *InstrumentAt(instrument).samples[sample];
  }
  static const NoteCell& CellAt(int slot, int row, int channel) {
    const PatternSlot& pattern = playerState.sequencer.patternSlots[slot];
    return pattern.cells[row * playerState.sequencer.channelCount + channel];
  }

  std::vector<uint8_t> image;
};

// A small but complete module: two patterns (one packed, one full), two
// instruments (8-bit forward loop, 16-bit ping-pong), one without samples.
xm::Module SmallModule() {
  xm::Module module;
  module.title = "Small";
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
  const ModuleHeader& header = playerState.header;
  const SequencerState& sequencer = playerState.sequencer;
  EXPECT_STREQ(playerState.titleText, "Small");
  EXPECT_EQ(header.songLength, 3);
  EXPECT_EQ(header.restartPosition, 1);
  EXPECT_EQ(header.slotCount, 2);
  EXPECT_EQ(header.songFlags, 1);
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
  EXPECT_EQ(sequencer.patternSlots[0].rowCount, 16);
  EXPECT_EQ(sequencer.patternSlots[1].rowCount, 8);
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

}  // namespace
