// The XM loader, instrument part: instrument headers with their envelopes,
// sample headers with their loops normalised, sample data decoded to 16-bit
// PCM in place (8-bit and 16-bit deltas, the 4-bit compressed form) and the
// guard value the mixer's interpolation reads at the end of a loop.
#include "player/loader/instruments.h"

#include <cstddef>
#include <cstring>

#include "player/io/pool.h"
#include "player/io/source.h"
#include "player/loader/loader.h"
#include "player/sequencer/watch.h"

namespace {

// Instrument header layout (offsets from the start of the header).
constexpr int32_t INSTRUMENT_HEAD_BYTES = 33;  // size, name, type, sample count, sample header size
constexpr int32_t INSTRUMENT_NAME_AT = 4;
constexpr int32_t SAMPLE_COUNT_AT = 27;        // u16, low byte used
constexpr int32_t SAMPLE_HEADER_SIZE_AT = 29;  // u32
constexpr uint32_t INSTRUMENT_WITH_SAMPLES_BYTES = INSTRUMENT_HEAD_BYTES + INSTRUMENT_FILE_PART;  // 241

// Sample header layout.
constexpr uint32_t SAMPLE_HEADER_BYTES = 40;
constexpr int32_t SAMPLE_TYPE_AT = 14;  // loop bits and the 16-bit flag
constexpr int32_t SAMPLE_NAME_AT = 18;
constexpr uint8_t TYPE_LOOP_BITS = 0x03;  // 0 none, 1 forward, 2 ping-pong, 3 taken as ping-pong
constexpr uint8_t TYPE_16_BIT = 0x10;
constexpr uint8_t PACKING_4_BIT = 0xAD;   // reserved byte of 4-bit delta-compressed data
constexpr int32_t DELTA_TABLE_BYTES = 16;

// Relative seek by a header's declared size minus what was read, in wrapping
// 32-bit arithmetic: a size below what was read moves back.
void SkipRestOfHeader(LoadCursor& cursor, uint32_t declaredSize, uint32_t bytesRead) {
  SourceSeek(cursor, int32_t(declaredSize - bytesRead), SEEK_RELATIVE);
}

// Keeps every later envelope read inside the 12 stored points: the count is
// at most 12, sustain and loop stay on only with points that exist (a point
// beyond the count is never reached, so for the sustain and the loop end this
// changes nothing). An envelope goes off only when it has no points: a single
// point holds its value, which lets a sound ring on after its key-off
// (fixtures: Loader.EnvelopeFixUps, envelope-loop-start-beyond-points).
// `marks` is the envelope's sustain point, loop start and loop end, which lie
// side by side: their one address takes the place of three values.
// size: 60 bytes against the three values.
static_assert(offsetof(Instrument, volumeLoopStart) == offsetof(Instrument, volumeSustainPoint) + 1 &&
              offsetof(Instrument, volumeLoopEnd) == offsetof(Instrument, volumeSustainPoint) + 2 &&
              offsetof(Instrument, panningLoopStart) == offsetof(Instrument, panningSustainPoint) + 1 &&
              offsetof(Instrument, panningLoopEnd) == offsetof(Instrument, panningSustainPoint) + 2);
void NormaliseEnvelope(uint8_t& count, uint8_t& type, const uint8_t* marks) {
  const uint8_t points = count < ENVELOPE_POINTS ? count : ENVELOPE_POINTS;
  uint8_t kept = points == 0 ? 0 : type;
  if (marks[0] >= points) kept &= uint8_t(~ENVELOPE_SUSTAIN);                      // the sustain point
  if (marks[1] >= points || marks[2] >= points) kept &= uint8_t(~ENVELOPE_LOOP);  // the loop's ends
  count = points;
  type = kept;
}

// The fade-out speed in the file counts half steps of 65536 (fixture:
// Loader.EnvelopeFixUps).
void FixUpInstrument(Instrument& instrument) {
  instrument.fadeoutSpeed = uint16_t(instrument.fadeoutSpeed * 2);
  NormaliseEnvelope(instrument.volumePointCount, instrument.volumeType, &instrument.volumeSustainPoint);
  NormaliseEnvelope(instrument.panningPointCount, instrument.panningType, &instrument.panningSustainPoint);
}

// The header fields in samples, loops cut to the sample; null when the sample
// is too long to play or memory runs out. Sizes are checked before they size
// the allocation, so the length limit rejects the module here rather than
// when the sample's data are due. The loop is worked out once the record
// exists, straight into it: only the length lives across the allocation.
Sample* LoadSampleHeader(PlayerState& player, uint32_t headerSize) {
  uint8_t bytes[SAMPLE_HEADER_BYTES];
  std::memset(bytes, 0, sizeof bytes);  // a short header leaves the rest zero
  player.load.source.SourceRead(player.load, bytes, int32_t(headerSize));
  const bool is16Bit = bytes[SAMPLE_TYPE_AT] & TYPE_16_BIT;  // two bytes a value: an odd byte count loses its last byte
  const uint32_t length = ReadU32(bytes) >> is16Bit;
  if (length >= MAX_SAMPLE_LENGTH) {
    RefuseLoad(player, LoadError::SAMPLE_TOO_LARGE);
    return nullptr;
  }
  auto* sample = static_cast<Sample*>(PoolAlloc(player.poolHead, int32_t(SampleBytes(length))));
  if (!sample) {
    RefuseLoad(player, LoadError::OUT_OF_MEMORY);
    return nullptr;
  }
  uint32_t loopStart = ReadU32(bytes + 4) >> is16Bit;
  uint32_t loopLength = ReadU32(bytes + 8) >> is16Bit;
  if (loopStart > length) loopStart = length;
  if (loopLength > length - loopStart) loopLength = length - loopStart;
  uint32_t loopMode = bytes[SAMPLE_TYPE_AT] & TYPE_LOOP_BITS;
  // Loop type 3 plays as ping-pong, as songs carrying it expect (fixture:
  // Loader.LoopNormalisationAndGuards).
  if (loopMode == 3) loopMode = 2;
  if (loopMode == 0 || loopLength == 0) {
    loopStart = 0;
    loopLength = length;
    loopMode = 0;
  }
  sample->length = length;
  sample->loopStart = loopStart;
  sample->loopLength = loopLength;
  // Volume, finetune, type, panning, relative note and the reserved byte
  // (packing) lie in the record as in the file; the type becomes is16Bit.
  static_assert(offsetof(Sample, finetune) == offsetof(Sample, volume) + 1 &&
                offsetof(Sample, is16Bit) == offsetof(Sample, volume) + 2 &&
                offsetof(Sample, panning) == offsetof(Sample, volume) + 3 &&
                offsetof(Sample, relativeNote) == offsetof(Sample, volume) + 4 &&
                offsetof(Sample, packing) == offsetof(Sample, volume) + 5);
  std::memcpy(&sample->volume, bytes + 12, 6);
  sample->is16Bit = is16Bit;
  sample->loopMode = uint8_t(loopMode);
  std::memcpy(sample->name, bytes + SAMPLE_NAME_AT, ITEM_NAME_BYTES);
  return sample;
}

bool IsCompressed(const Sample& sample) { return sample.packing == PACKING_4_BIT; }

// Where a sample's bytes from the file go in its decoded area, and how many
// there are. 16-bit deltas are read in place, 8-bit ones into the upper half
// of the area; the 4-bit compressed form (one nibble per value, low nibble
// first) into its last quarter.
struct StoredBytes {
  uint8_t* at;
  uint32_t count;
};
StoredBytes StoredBytesOf(Sample* sample) {
  uint8_t* const area = reinterpret_cast<uint8_t*>(SampleData(sample));
  const uint32_t length = sample->length;
  if (IsCompressed(*sample)) {
    const uint32_t packedBytes = (length + 1) / 2;
    return {area + 3 * packedBytes, packedBytes};
  }
  if (sample->is16Bit) return {area, 2 * length};
  return {area + length, length};
}

// 4-bit compressed form: each nibble indexes the table of 16 signed deltas
// read before the bytes. The decoding runs from the front; the writing (4
// bytes per packed byte) never overtakes the bytes still to be read.
void DecodeCompressed(Sample* sample, const int8_t* deltas, const uint8_t* packed, uint32_t packedBytes) {
  int16_t* value = SampleData(sample);
  uint8_t running = 0;
  for (uint32_t i = 0; i < packedBytes; ++i) {
    uint8_t byte = packed[i];
    running = uint8_t(running + deltas[byte & 0x0F]);
    *value++ = int16_t(int8_t(running) * 256);
    running = uint8_t(running + deltas[byte >> 4]);
    *value++ = int16_t(int8_t(running) * 256);
  }
}

// The deltas of both widths summed up in 16-bit wrapping arithmetic. 8-bit
// ones are widened from the front: value k covers bytes 2k and 2k + 1, below
// the byte length + k that holds its delta for every k < length, so no delta
// is overwritten before it is read.
void DecodeDeltas(Sample* sample, const uint8_t* bytes) {
  int16_t* values = SampleData(sample);
  const uint32_t length = sample->length;
  const bool is16Bit = sample->is16Bit;
  uint16_t sum = 0;
  for (uint32_t k = 0; k < length; ++k) {
    sum = uint16_t(sum + (is16Bit ? uint16_t(values[k]) : uint16_t(int8_t(bytes[k]) * 256)));
    values[k] = int16_t(sum);
  }
}

// Data lying wholly beyond the end of the source decode to zeros, which the
// fresh pool memory already holds: such a sample is left untouched (reads
// still move the position as usual), so a truncated file that declares huge
// samples costs address space but no memory. For the compressed form that
// holds while the table's first delta, which zero nibbles add, is 0; the
// other forms have no table, and their zero deltas stand in for one.
// size: 34 bytes out of line: taken into the loop over the samples, the
// values that loop carries no longer fit the registers.
[[gnu::noinline]] void LoadSampleData(LoadCursor& cursor, Sample* sample) {
  int8_t deltas[DELTA_TABLE_BYTES];
  std::memset(deltas, 0, sizeof deltas);
  if (IsCompressed(*sample)) cursor.source.SourceRead(cursor, deltas, DELTA_TABLE_BYTES);
  const StoredBytes stored = StoredBytesOf(sample);
  const bool nothingToRead = SourceExhausted(cursor);
  cursor.source.SourceRead(cursor, stored.at, int32_t(stored.count));
  if (nothingToRead && deltas[0] == 0) return;
  if (IsCompressed(*sample)) DecodeCompressed(sample, deltas, stored.at, stored.count);
  else DecodeDeltas(sample, stored.at);
  WriteLoopGuard(sample);  // an empty sample has no loop, and so no guard
  MeasureLoudness(sample);
}

// Sample headers first (each headerSize bytes), then the data of each sample
// in the same order.
bool LoadSamples(PlayerState& player, Instrument& instrument, uint32_t count, uint32_t headerSize) {
  for (uint32_t s = 0; s < count; ++s) {
    instrument.samples[s] = LoadSampleHeader(player, headerSize);
    if (!instrument.samples[s]) return false;
  }
  for (uint32_t s = 0; s < count; ++s) LoadSampleData(player.load, instrument.samples[s]);
  return true;
}

bool LoadInstrument(PlayerState& player, Instrument& instrument) {
  uint8_t head[INSTRUMENT_HEAD_BYTES];
  ReadZeroed(player.load, head, INSTRUMENT_HEAD_BYTES);
  const uint32_t instrumentSize = ReadU32(head);
  const uint32_t sampleHeaderSize = ReadU32(head + SAMPLE_HEADER_SIZE_AT);
  std::memcpy(instrument.name, head + INSTRUMENT_NAME_AT, ITEM_NAME_BYTES);
  uint32_t sampleCount = head[SAMPLE_COUNT_AT];
  // Without samples nothing more is read: the record stays zero but for its
  // name, without samples or envelopes (the fix-up leaves a zero record as it is).
  uint32_t bytesRead = INSTRUMENT_HEAD_BYTES;
  if (sampleCount != 0) {
    if (sampleCount > INSTRUMENT_SAMPLES || sampleHeaderSize > SAMPLE_HEADER_BYTES) {
      return RefuseLoadUnlessCut(player, LoadError::BAD_INSTRUMENT);
    }
    // The record from the keymap to the fadeout lies as the file's bytes 33..240.
    static_assert(offsetof(EnvelopePoint, value) == 2 && sizeof(EnvelopePoint) == 4);
    static_assert(offsetof(Instrument, volumeEnvelope) - offsetof(Instrument, keymap) == 96 &&
                  offsetof(Instrument, panningEnvelope) - offsetof(Instrument, keymap) == 144 &&
                  offsetof(Instrument, volumePointCount) - offsetof(Instrument, keymap) == 192 &&
                  offsetof(Instrument, panningPointCount) - offsetof(Instrument, keymap) == 193 &&
                  offsetof(Instrument, volumeSustainPoint) - offsetof(Instrument, keymap) == 194 &&
                  offsetof(Instrument, panningSustainPoint) - offsetof(Instrument, keymap) == 197 &&
                  offsetof(Instrument, volumeType) - offsetof(Instrument, keymap) == 200 &&
                  offsetof(Instrument, panningType) - offsetof(Instrument, keymap) == 201 &&
                  offsetof(Instrument, autoVibratoType) - offsetof(Instrument, keymap) == 202 &&
                  offsetof(Instrument, autoVibratoSweep) - offsetof(Instrument, keymap) == 203 &&
                  offsetof(Instrument, autoVibratoDepth) - offsetof(Instrument, keymap) == 204 &&
                  offsetof(Instrument, autoVibratoRate) - offsetof(Instrument, keymap) == 205 &&
                  offsetof(Instrument, fadeoutSpeed) - offsetof(Instrument, keymap) == 206 &&
                  offsetof(Instrument, name) - offsetof(Instrument, keymap) == INSTRUMENT_FILE_PART);
    player.load.source.SourceRead(player.load, instrument.keymap, int32_t(INSTRUMENT_FILE_PART));
    bytesRead = INSTRUMENT_WITH_SAMPLES_BYTES;
  }
  SkipRestOfHeader(player.load, instrumentSize, bytesRead);
  FixUpInstrument(instrument);
  return LoadSamples(player, instrument, sampleCount, sampleHeaderSize);
}

}  // namespace

// The value after the loop end is what the mixer interpolates towards there:
// the loop start for a forward loop, the last loop value for ping-pong.
void WriteLoopGuard(Sample* sample) {
  int16_t* values = SampleData(sample);
  uint32_t end = sample->loopStart + sample->loopLength;
  if (sample->loopMode == 1) values[end] = values[sample->loopStart];
  else if (sample->loopMode == 2) values[end] = values[end - 1];
}

bool LoadInstruments(PlayerState& player, Instrument* instruments, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!LoadInstrument(player, instruments[i])) return false;
  }
  return true;
}
