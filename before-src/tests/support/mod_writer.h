// A small MOD writer for test fixtures: describe a module with plain structs,
// get the file's bytes. A 31-sample file carries its signature at byte 1080
// (4 channels unless the signature says otherwise); a 15-sample file has none
// and its patterns start at byte 600. Periods are written as given, so that
// tests can store notes off the period table or outside the note range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mod {

struct Cell {
  uint16_t period = 0;  // 0 none; 12 bits as stored
  uint8_t sample = 0;   // 0 none, 1..31
  uint8_t effect = 0;   // 0..15
  uint8_t parameter = 0;
};

// 64 rows x the module's channels, row-major; missing cells are empty.
struct Pattern {
  std::vector<Cell> cells;
};

struct Sample {
  std::string name;
  std::vector<int8_t> values;  // an odd count is padded with a 0
  uint8_t finetune = 0;        // the stored nibble, 0..15 (8..15 are -8..-1)
  uint8_t volume = 64;
  uint16_t loopStartWords = 0;
  uint16_t loopLengthWords = 1;  // 1: no loop
  std::optional<uint16_t> lengthWordsField;  // override of the stored length
  std::optional<uint8_t> finetuneField;      // override of the whole finetune byte
};

struct Module {
  std::string title;
  std::string signature = "M.K.";  // written at 1080 in 31-sample files
  bool fifteenSamples = false;     // the old layout without a signature
  uint16_t channels = 4;           // cells a row, as the signature implies
  std::vector<Sample> samples;     // up to 31 (15); the rest are written empty
  std::vector<uint8_t> orders = {0};
  uint8_t restartByte = 127;       // byte 951 (31 samples); byte 471 holds tempo in 15-sample files
  uint8_t tempoByte = 0;           // byte 471 of a 15-sample file
  std::optional<uint8_t> songLengthField;
  std::vector<uint8_t> orderTail;  // order slots past the song length (default 0)
  std::vector<Pattern> patterns;   // the file holds highest order + 1 of them
  std::vector<uint8_t> trailer;    // bytes after the sample data
  bool cutSampleData = false;      // leave out every sample's data
};

// The complete file image. FLT8 files store each pattern as two 4-channel
// halves (channels 0..3, then 4..7) and their orders doubled, as the format has it.
std::vector<uint8_t> Write(const Module& module);

// Cell helper: cell (row, channel) of a pattern, growing the grid as needed.
Cell& At(Pattern& pattern, uint16_t channels, int row, int channel);

// The finetune-0 period of note n, 0..35 (C-1 856 .. B-3 113).
uint16_t NotePeriod(int note);

}  // namespace mod
