/*
 * Turns a module description into the bytes of an XM file, little-endian and in file order:
 * header, order table, patterns, instruments with their samples, then the trailer. Write drives
 * it; the helpers below it append to a growing byte buffer, building a block apart first where its
 * size must be known or forced. Counts and lengths come from the data unless an optional field
 * overrides them, and an override changes the number stored, not the data laid out, so a file can
 * contradict itself on purpose.
 */
#include "xm_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace xm {
namespace {

struct Bytes {
  std::vector<uint8_t> data;
  // Keeps only the low byte, which lets U16 and U32 pass shifted values unmasked: U16(0x1234)
  // stores 34 12.
  void U8(uint32_t v) { data.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) { U8(v); U8(v >> 8); }
  void U32(uint32_t v) { U16(v); U16(v >> 16); }
  // Fixed-width field without a terminator: longer text is cut at `width`, shorter text is filled
  // with `padding`.
  void Text(const std::string& text, size_t width, char padding) {
    for (size_t i = 0; i < width; ++i) U8(static_cast<uint8_t>(i < text.size() ? text[i] : padding));
  }
  void Append(const std::vector<uint8_t>& more) { data.insert(data.end(), more.begin(), more.end()); }
};

// Cells past the end of the vector read as default ones, so a pattern that was never filled, or
// only partly, still yields rows x channels cells.
Cell CellAt(const Pattern& pattern, size_t index) {
  return index < pattern.cells.size() ? pattern.cells[index] : Cell{};
}

void WriteCell(Bytes& out, const Cell& cell, bool packed) {
  if (!packed) {
    out.U8(cell.note); out.U8(cell.instrument); out.U8(cell.volume);
    out.U8(cell.effect); out.U8(cell.parameter);
    return;
  }
  // The top bit marks a packed cell and the low five say which fields follow. Note 49 with
  // instrument 1 becomes 83 31 01 in hex; an all-zero cell shrinks to the single byte 80, and a
  // cell with all five fields set takes six bytes.
  uint8_t flags = 0x80;
  if (cell.note) flags |= 1;
  if (cell.instrument) flags |= 2;
  if (cell.volume) flags |= 4;
  if (cell.effect) flags |= 8;
  if (cell.parameter) flags |= 16;
  out.U8(flags);
  if (cell.note) out.U8(cell.note);
  if (cell.instrument) out.U8(cell.instrument);
  if (cell.volume) out.U8(cell.volume);
  if (cell.effect) out.U8(cell.effect);
  if (cell.parameter) out.U8(cell.parameter);
}

void WritePattern(Bytes& out, const Pattern& pattern, uint16_t channels) {
  // Built apart because its size goes into the header ahead of it. It stays empty when storeData
  // is off, giving a packed size of 0 unless that field is overridden.
  Bytes body;
  if (pattern.storeData) {
    size_t count = size_t(pattern.rows) * channels;
    for (size_t i = 0; i < count; ++i) WriteCell(body, CellAt(pattern, i), pattern.packed);
  }
  const uint32_t headerLength = pattern.headerLengthField.value_or(9);
  out.U32(headerLength);
  out.U8(0);
  out.U16(pattern.rows);
  out.U16(pattern.packedSizeField.value_or(static_cast<uint16_t>(body.data.size())));
  // Padding beyond 64 KiB is left out: such a length stands for a header that
  // points beyond the file.
  const uint32_t padded = std::min<uint32_t>(headerLength, 9 + 65536);
  // Nine bytes are already written, so a declared length below 9 adds nothing and cuts nothing.
  for (uint32_t extra = 9; extra < padded; ++extra) out.U8(0);
  out.Append(body.data);
}

// Samples are stored as differences that wrap at the sample width. In 8 bits, 100 followed by -100
// gives a delta of -200, stored as 56; a reader adding modulo 256 gets 156, which is -100 again.
// Raw data bypasses the encoding.
std::vector<uint8_t> EncodeSample(const Sample& sample) {
  if (sample.rawData) return *sample.rawData;
  Bytes out;
  int32_t previous = 0;
  for (int16_t value : sample.values) {
    int32_t delta = value - previous;
    previous = value;
    if (sample.is16Bit) out.U16(static_cast<uint16_t>(delta));
    else out.U8(static_cast<uint8_t>(delta));
  }
  return out.data;
}

void WriteSampleHeader(Bytes& out, const Sample& sample, uint32_t headerSize, char padding) {
  // Length and loop fields count bytes in the file but values in the description: a 16-bit loop of
  // 123 values is stored as 246. Overrides are taken as bytes, unscaled.
  uint32_t unit = sample.is16Bit ? 2 : 1;
  Bytes header;
  header.U32(sample.lengthField.value_or(uint32_t(sample.values.size()) * unit));
  header.U32(sample.loopStartField.value_or(sample.loopStart * unit));
  header.U32(sample.loopLengthField.value_or(sample.loopLength * unit));
  header.U8(sample.volume);
  header.U8(static_cast<uint8_t>(sample.finetune));
  // Loop kind in the low two bits, 16-bit flag in bit 4: a 16-bit ping-pong sample gets 18.
  header.U8(sample.typeField.value_or(uint8_t((sample.loopType & 3) | (sample.is16Bit ? 16 : 0))));
  header.U8(sample.panning);
  header.U8(static_cast<uint8_t>(sample.relativeNote));
  header.U8(sample.reserved);
  header.Text(sample.name, 22, padding);
  // The fields above take 40 bytes; a smaller header size cuts the name from its end, a larger one
  // appends zeros.
  header.data.resize(headerSize, 0);
  out.Append(header.data);
}

// Fills twelve slots whatever the number of points, since the fields after the envelopes sit at
// fixed offsets.
void WriteEnvelope(Bytes& out, const std::vector<EnvelopePoint>& points) {
  for (size_t i = 0; i < 12; ++i) {
    EnvelopePoint point = i < points.size() ? points[i] : EnvelopePoint{};
    out.U16(point.tick);
    out.U16(point.value);
  }
}

void WriteInstrument(Bytes& out, const Instrument& instrument, char padding) {
  bool hasSamples = !instrument.samples.empty();
  // FT2 stores an instrument without samples as its first 33 bytes, up to and
  // including the sample header size.
  uint32_t size = instrument.instrumentSize.value_or(hasSamples ? 263 : 33);
  Bytes header;
  header.U32(size);
  header.Text(instrument.name, 22, padding);
  header.U8(0);  // instrument type: FT2 always writes 0
  header.U16(instrument.sampleCountField.value_or(uint16_t(instrument.samples.size())));
  header.U32(instrument.sampleHeaderSize);
  for (uint8_t entry : instrument.keymap) header.U8(entry);
  WriteEnvelope(header, instrument.volumeEnvelope);
  WriteEnvelope(header, instrument.panningEnvelope);
  header.U8(instrument.volumePointCount.value_or(uint8_t(instrument.volumeEnvelope.size())));
  header.U8(instrument.panningPointCount.value_or(uint8_t(instrument.panningEnvelope.size())));
  header.U8(instrument.volumeSustain); header.U8(instrument.volumeLoopStart);
  header.U8(instrument.volumeLoopEnd);
  header.U8(instrument.panningSustain); header.U8(instrument.panningLoopStart);
  header.U8(instrument.panningLoopEnd);
  header.U8(instrument.volumeType); header.U8(instrument.panningType);
  header.U8(instrument.vibratoType); header.U8(instrument.vibratoSweep);
  header.U8(instrument.vibratoDepth); header.U8(instrument.vibratoRate);
  header.U16(instrument.fadeout);
  // Without samples only `size` bytes are stored; with samples the header is
  // padded (or cut) to its declared size.
  header.data.resize(size, 0);
  out.Append(header.data);
  // The format puts the headers of all samples before the first sample's data, so these two loops
  // can't be merged.
  for (const Sample& sample : instrument.samples) WriteSampleHeader(out, sample, instrument.sampleHeaderSize, padding);
  for (const Sample& sample : instrument.samples) out.Append(EncodeSample(sample));
}

}  // namespace

std::vector<uint8_t> Write(const Module& module) {
  Bytes out;
  out.Text("Extended Module: ", 17, 0);
  out.Text(module.title, 20, module.namePadding);
  out.U8(0x1A);
  out.Text(module.trackerName, 20, module.namePadding);
  out.U16(module.version);
  out.U32(module.headerSize);
  out.U16(module.songLengthField.value_or(uint16_t(module.orders.size())));
  out.U16(module.restartPosition);
  // An override here leaves the pattern layout alone: cells are still written for module.channels.
  out.U16(module.channelCountField.value_or(module.channels));
  out.U16(module.patternCountField.value_or(uint16_t(module.patterns.size())));
  out.U16(module.instrumentCountField.value_or(uint16_t(module.instruments.size())));
  out.U16(module.flags);
  out.U16(module.tempo);
  out.U16(module.bpm);
  for (size_t i = 0; i < 256; ++i) out.U8(i < module.orders.size() ? module.orders[i] : 0);
  // The patterns start at 60 + header size: past 336 that leaves a gap, below
  // it they overwrite the end of the order table. A header size far beyond
  // any real file is taken as pointing outside it: patterns follow at 336.
  size_t patternStart = 60 + size_t(module.headerSize);
  // With the usual header size of 276 this is 336 and changes nothing. The lower bound of 80
  // protects the fixed fields before the order table.
  if (patternStart >= 80 && patternStart <= 336 + 65536) out.data.resize(patternStart, 0);
  for (const Pattern& pattern : module.patterns) WritePattern(out, pattern, module.channels);
  for (const Instrument& instrument : module.instruments) WriteInstrument(out, instrument, module.namePadding);
  out.Append(module.trailer);
  return out.data;
}

// Allocates the whole grid on first use, keeping cells already set. Row and channel must lie
// inside the pattern, as the index isn't checked after the resize.
Cell& At(Pattern& pattern, uint16_t channels, int row, int channel) {
  size_t index = size_t(row) * channels + size_t(channel);
  if (pattern.cells.size() <= index) pattern.cells.resize(size_t(pattern.rows) * channels);
  return pattern.cells[index];
}

Instrument SingleSampleInstrument(Sample sample) {
  Instrument instrument;
  instrument.samples.push_back(std::move(sample));
  return instrument;
}

bool SaveFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first so that the file is closed even after a short write, and a failure to flush
  // counts as failure too.
  return std::fclose(file) == 0 && written;
}

}  // namespace xm
