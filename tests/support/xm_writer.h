// A small XM writer for test fixtures and the song composer: describe a module
// with plain structs, get the file's bytes. By default the file is laid out as
// FastTracker 2 saves it (its tracker name, names padded with spaces, the full
// 276-byte header, nothing after the last sample), so that other players take
// it for an FT2 file and play it with their FT2 behaviour. Every size and count
// field has an override so that tests can write malformed files on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xm {

struct Cell {
  uint8_t note = 0;        // 1..96, 97 key-off
  uint8_t instrument = 0;  // 1-based
  uint8_t volume = 0;      // volume column byte
  uint8_t effect = 0;      // 0..35
  uint8_t parameter = 0;
};

struct Pattern {
  uint16_t rows = 64;
  std::vector<Cell> cells;  // rows x channels, row-major; missing cells are empty
  bool packed = true;       // packed cells (flag byte) or full 5-byte cells
  bool storeData = true;    // false: Packed pattern data size 0 and no data
  std::optional<uint16_t> packedSizeField;  // override of the stored size field
  // The data as a tracker that caps or pads it writes it: this many bytes of
  // the cells' data left out at the end, then these bytes after the cells,
  // both counted in the stored size.
  size_t dataCut = 0;
  std::vector<uint8_t> extraData;
  // Override of the Pattern header length; above 9 the header is padded with
  // zeros to that length (at most 64 KiB of padding), below it the 9 bytes
  // are written all the same.
  std::optional<uint32_t> headerLengthField;
};

struct Sample {
  // Decoded values: -128..127 for 8-bit samples, -32768..32767 for 16-bit ones.
  std::vector<int16_t> values;
  bool is16Bit = false;
  uint32_t loopStart = 0;   // in samples
  uint32_t loopLength = 0;  // in samples
  uint8_t loopType = 0;     // 0 none, 1 forward, 2 ping-pong (3 written as is)
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t panning = 128;
  int8_t relativeNote = 0;
  uint8_t reserved = 0;  // 0xAD marks 4-bit compressed data (use rawData then)
  std::string name;
  // Overrides: header fields in bytes as stored, and raw data bytes written in
  // place of the encoded values.
  std::optional<uint32_t> lengthField, loopStartField, loopLengthField;
  std::optional<uint8_t> typeField;
  std::optional<std::vector<uint8_t>> rawData;
};

struct EnvelopePoint {
  uint16_t tick = 0;
  uint16_t value = 0;
};

struct Instrument {
  std::string name;
  std::vector<Sample> samples;
  uint8_t keymap[96] = {};  // sample number per note
  std::vector<EnvelopePoint> volumeEnvelope;   // up to 12 points written
  std::vector<EnvelopePoint> panningEnvelope;
  std::optional<uint8_t> volumePointCount, panningPointCount;  // default: vector sizes
  uint8_t volumeSustain = 0, volumeLoopStart = 0, volumeLoopEnd = 0;
  uint8_t panningSustain = 0, panningLoopStart = 0, panningLoopEnd = 0;
  uint8_t volumeType = 0, panningType = 0;
  uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
  uint16_t fadeout = 0;
  // Header sizes: default 263 with samples, 33 without; sample headers 40.
  std::optional<uint32_t> instrumentSize;
  uint32_t sampleHeaderSize = 40;
  std::optional<uint16_t> sampleCountField;
};

struct Module {
  std::string title;
  std::string trackerName = "FastTracker v2.00";
  // The byte that fills the module's, instruments' and samples' names (and the
  // tracker name) to their width: FT2 pads with spaces, other trackers with 0.
  char namePadding = ' ';
  uint16_t version = 0x0104;
  uint32_t headerSize = 276;
  uint16_t restartPosition = 0;
  uint16_t channels = 4;
  uint16_t flags = 1;  // bit 0: linear frequency table
  uint16_t tempo = 6;
  uint16_t bpm = 125;
  std::vector<uint8_t> orders = {0};  // song length = orders.size() unless overridden
  std::vector<Pattern> patterns;
  std::vector<Instrument> instruments;
  std::optional<uint16_t> songLengthField, patternCountField, instrumentCountField,
      channelCountField;
  std::vector<uint8_t> trailer;  // bytes appended after the last sample
};

// The complete file image.
std::vector<uint8_t> Write(const Module& module);

// Writes bytes to a file, replacing it; false when any step fails.
bool SaveFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Cell helper: cell (row, channel) of a pattern, growing the grid as needed.
Cell& At(Pattern& pattern, uint16_t channels, int row, int channel);

// A sample whose keymap entries all point at sample 0: a one-sample instrument.
Instrument SingleSampleInstrument(Sample sample);

}  // namespace xm
