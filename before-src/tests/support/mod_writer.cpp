/*
 * Serialises a module description into the bytes of a MOD file, appending every field in file
 * order to one growing buffer. Sample headers come first, then song length, order table,
 * signature, patterns, sample data and trailer. Nothing is checked against the format: override
 * fields go out as given, so a test can build a deliberately inconsistent file. The cell and
 * period helpers at the end are for callers filling in patterns.
 */
#include "mod_writer.h"

#include <algorithm>

namespace mod {
namespace {

constexpr size_t ROWS = 64;

struct Bytes {
  std::vector<uint8_t> data;
  // Keeps only the low 8 bits, which lets U16BigEndian pass its value unmasked for the second
  // byte.
  void U8(uint32_t v) { data.push_back(static_cast<uint8_t>(v)); }
  void U16BigEndian(uint32_t v) { U8(v >> 8); U8(v); }
  // Cuts longer text at the width and fills shorter text with zeros; text that fills the width
  // gets no terminator.
  void Text(const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) U8(static_cast<uint8_t>(i < text.size() ? text[i] : 0));
  }
};

// What trackers write for a slot without a sample.
Sample EmptySlot() {
  Sample slot;
  slot.volume = 0;
  slot.loopLengthWords = 0;
  return slot;
}

// Rounds up to whole words: 5 values give (5 + 1) / 2 = 3, matching the padding byte that Write
// adds after an odd count.
uint16_t LengthWords(const Sample& sample) {
  return sample.lengthWordsField.value_or(static_cast<uint16_t>((sample.values.size() + 1) / 2));
}

void WriteSampleHeader(Bytes& out, const Sample& sample) {
  out.Text(sample.name, 22);
  out.U16BigEndian(LengthWords(sample));
  out.U8(sample.finetuneField.value_or(sample.finetune & 15));
  out.U8(sample.volume);
  out.U16BigEndian(sample.loopStartWords);
  out.U16BigEndian(sample.loopLengthWords);
}

// The sample number is split over bytes 0 and 2. Sample 31 (0x1F) at period 856 (0x358) with
// effect 0xC gives 0x13, 0x58, 0xFC, then the parameter.
void WriteCell(Bytes& out, const Cell& cell) {
  out.U8((cell.sample & 0xF0) | ((cell.period >> 8) & 0x0F));
  out.U8(cell.period & 0xFF);
  out.U8(((cell.sample & 0x0F) << 4) | (cell.effect & 0x0F));
  out.U8(cell.parameter);
}

// Missing patterns and cells read as empty, so an order may name a pattern the module never
// defined.
Cell CellAt(const std::vector<Pattern>& patterns, size_t pattern, size_t index) {
  if (pattern >= patterns.size() || index >= patterns[pattern].cells.size()) return {};
  return patterns[pattern].cells[index];
}

// Channels first..first + count - 1 of every row.
void WriteRows(Bytes& out, const Module& module, size_t pattern, uint16_t first, uint16_t count) {
  for (size_t row = 0; row < ROWS; ++row) {
    for (uint16_t c = first; c < first + count; ++c) {
      WriteCell(out, CellAt(module.patterns, pattern, row * module.channels + c));
    }
  }
}

}  // namespace

std::vector<uint8_t> Write(const Module& module) {
  const size_t sampleCount = module.fifteenSamples ? 15 : 31;
  const bool halves = !module.fifteenSamples && module.signature == "FLT8";
  Bytes out;
  out.Text(module.title, 20);
  for (size_t s = 0; s < sampleCount; ++s) {
    WriteSampleHeader(out, s < module.samples.size() ? module.samples[s] : EmptySlot());
  }
  out.U8(module.songLengthField.value_or(static_cast<uint8_t>(module.orders.size())));
  out.U8(module.fifteenSamples ? module.tempoByte : module.restartByte);
  std::vector<uint8_t> slots(128, 0);
  std::copy(module.orders.begin(), module.orders.begin() + std::min<size_t>(module.orders.size(), 128), slots.begin());
  std::copy(module.orderTail.begin(), module.orderTail.end(),
            slots.begin() + std::min<size_t>(module.orders.size(), 128));
  // Taken over all 128 slots and before doubling, so an order in the tail also adds patterns: a 5
  // there makes the file hold six.
  const uint8_t highest = *std::max_element(slots.begin(), slots.end());
  for (uint8_t slot : slots) out.U8(halves ? 2 * slot : slot);
  if (!module.fifteenSamples) out.Text(module.signature, 4);
  for (size_t p = 0; p <= highest; ++p) {
    if (halves) {
      WriteRows(out, module, p, 0, 4);
      WriteRows(out, module, p, 4, 4);
    } else {
      WriteRows(out, module, p, 0, module.channels);
    }
  }
  if (!module.cutSampleData) {
    // Stops at the header count, since data of a sample without a header would shift whatever
    // follows.
    for (size_t s = 0; s < std::min(sampleCount, module.samples.size()); ++s) {
      const Sample& sample = module.samples[s];
      for (int8_t value : sample.values) out.U8(static_cast<uint8_t>(value));
      if (sample.values.size() % 2) out.U8(0);
    }
  }
  out.data.insert(out.data.end(), module.trailer.begin(), module.trailer.end());
  return out.data;
}

// Growing the grid can move the cells, so a reference from an earlier call may dangle after a
// later one on the same pattern.
Cell& At(Pattern& pattern, uint16_t channels, int row, int channel) {
  const size_t index = size_t(row) * channels + size_t(channel);
  if (pattern.cells.size() <= index) pattern.cells.resize(index + 1);
  return pattern.cells[index];
}

// The note must be 0 to 35, as the index is not checked. Twelve notes halve the period: 0 gives
// 856, 12 gives 428.
uint16_t NotePeriod(int note) {
  static constexpr uint16_t periods[36] = {
      856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
      302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
  };
  return periods[note];
}

}  // namespace mod
