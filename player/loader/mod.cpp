// The MOD loader: identification by signature, or for a 15-sample file by how
// plausible its header and first pattern are.
#include "player/loader/mod.h"

#include <cstring>

#include "player/io/pool.h"
#include "player/io/source.h"
#include "player/loader/instruments.h"
#include "player/loader/loader.h"
#include "player/sequencer/protracker.h"
#include "player/sequencer/watch.h"

namespace {

constexpr int32_t SAMPLE_HEADER_BYTES = 30;
constexpr int32_t OLD_SONG_LENGTH_AT = MODULE_NAME_BYTES + 15 * SAMPLE_HEADER_BYTES;  // 470
constexpr int32_t OLD_ORDERS_AT = OLD_SONG_LENGTH_AT + 2;                             // 472
constexpr int32_t OLD_PATTERNS_AT = OLD_ORDERS_AT + 128;                              // 600
constexpr int32_t PATTERN_CELLS = 64 * 4;
static_assert(OLD_PATTERNS_AT + PATTERN_CELLS * 4 == MOD_IDENTIFY_BYTES);

uint32_t ReadU16BigEndian(const uint8_t* bytes) { return uint32_t(bytes[0]) << 8 | bytes[1]; }
bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

struct Signature {
  char text[4];
  uint8_t channels;
  ModFamily family;
};
constexpr Signature fixedSignatures[] = {
    {{'M', '.', 'K', '.'}, 4, ModFamily::PROTRACKER},   {{'M', '!', 'K', '!'}, 4, ModFamily::PROTRACKER},
    {{'M', '&', 'K', '!'}, 4, ModFamily::NOISETRACKER}, {{'N', '.', 'T', '.'}, 4, ModFamily::NOISETRACKER},
    {{'F', 'L', 'T', '4'}, 4, ModFamily::STARTREKKER},  {{'F', 'L', 'T', '8'}, 8, ModFamily::STARTREKKER},
    {{'C', 'D', '6', '1'}, 6, ModFamily::PC_TRACKER},   {{'C', 'D', '8', '1'}, 8, ModFamily::PC_TRACKER},
    {{'O', 'K', 'T', 'A'}, 8, ModFamily::PC_TRACKER},   {{'O', 'C', 'T', 'A'}, 8, ModFamily::PC_TRACKER},
};

// Channels of the numbered signatures: xCHN (1..9), xxCH and xxCN (10..32),
// TDZx (1..3); 0 for anything else.
uint32_t NumberedChannels(const uint8_t* s) {
  if (IsDigit(s[0]) && std::memcmp(s + 1, "CHN", 3) == 0) return uint32_t(s[0] - '0');
  if (IsDigit(s[0]) && IsDigit(s[1]) && s[2] == 'C' && (s[3] == 'H' || s[3] == 'N')) {
    const uint32_t channels = uint32_t(s[0] - '0') * 10 + uint32_t(s[1] - '0');
    return channels >= 10 && channels <= 32 ? channels : 0;
  }
  if (std::memcmp(s, "TDZ", 3) == 0 && s[3] >= '1' && s[3] <= '3') return uint32_t(s[3] - '0');
  return 0;
}

ModLayout FromSignature(const uint8_t* signature) {
  for (const Signature& known : fixedSignatures) {
    if (std::memcmp(signature, known.text, 4) == 0) {
      return {known.channels, 31, known.family, uint8_t(std::memcmp(known.text, "FLT8", 4) == 0)};
    }
  }
  return {uint8_t(NumberedChannels(signature)), 31, ModFamily::PC_TRACKER, 0};
}

// Bytes of a name that no tracker would have typed (the zeros that end a
// name are fine).
uint32_t BadNameBytes(const uint8_t* name, int32_t length) {
  uint32_t bad = 0;
  for (int32_t i = 0; i < length; ++i) bad += (name[i] != 0 && (name[i] < 0x20 || name[i] > 0x7E)) ? 1 : 0;
  return bad;
}

// The 15-sample header's fields all lie within what the old trackers wrote.
bool PlausibleOldHeader(const uint8_t* head) {
  const uint32_t titleBad = BadNameBytes(head, MODULE_NAME_BYTES);
  uint32_t namesBad = titleBad;
  bool anySound = false;
  for (int32_t s = 0; s < 15; ++s) {
    const uint8_t* header = head + MODULE_NAME_BYTES + s * SAMPLE_HEADER_BYTES;
    namesBad += BadNameBytes(header, ITEM_NAME_BYTES);
    const uint32_t lengthWords = ReadU16BigEndian(header + 22);
    const uint8_t finetune = header[24], volume = header[25];
    if (volume > 64 || finetune != 0 || lengthWords > 32768) return false;
    anySound = anySound || (lengthWords != 0 && volume != 0);
  }
  if (titleBad > 5 || namesBad > 48 || !anySound) return false;
  const uint8_t songLength = head[OLD_SONG_LENGTH_AT];
  if (songLength == 0 || songLength > 128 || head[OLD_SONG_LENGTH_AT + 1] > 220) return false;
  for (int32_t i = 0; i < 128; ++i) {
    if (head[OLD_ORDERS_AT + i] > 63) return false;
  }
  return true;
}

// The first pattern holds few cells that the old trackers could not have
// written: a sample number above 15 or a period outside every note's.
bool PlausibleFirstPattern(const uint8_t* cells) {
  constexpr uint32_t PERIOD_LOWEST = 108, PERIOD_HIGHEST = 907;  // B-3 at finetune +7, C-1 at -8
  constexpr uint32_t TOLERATED = PATTERN_CELLS / 16;
  uint32_t impossible = 0;
  for (int32_t i = 0; i < PATTERN_CELLS; ++i) {
    const uint8_t* cell = cells + 4 * i;
    const uint32_t period = ReadU16BigEndian(cell) & 0x0FFF;
    const bool highSample = (cell[0] & 0xF0) != 0;
    impossible += (highSample || (period != 0 && (period < PERIOD_LOWEST || period > PERIOD_HIGHEST))) ? 1 : 0;
  }
  return impossible <= TOLERATED;
}

}  // namespace

ModLayout IdentifyMod(const uint8_t* head, bool complete) {
  const ModLayout signed31 = FromSignature(head + MOD_SIGNATURE_AT);
  if (signed31.channels != 0) return signed31;
  if (complete && PlausibleOldHeader(head) && PlausibleFirstPattern(head + OLD_PATTERNS_AT)) {
    return {4, 15, ModFamily::SOUNDTRACKER, 0};
  }
  return {0, 0, ModFamily::PC_TRACKER, 0};
}

// --- The import ----------------------------------------------------------

namespace {

constexpr int32_t ROWS = 64;
constexpr int32_t CELL_BYTES = 4;
constexpr int32_t ORDER_SLOTS = 128;
constexpr int32_t SONG_LENGTH_AT = MODULE_NAME_BYTES + 31 * SAMPLE_HEADER_BYTES;  // 950
constexpr int32_t PATTERNS_AT = MOD_SIGNATURE_AT + 4;                       // 1084
constexpr uint32_t PROTRACKER_LOWEST = 113, PROTRACKER_HIGHEST = 856;       // B-3 and C-1 at finetune 0
constexpr uint32_t XM_NOTE_OF_C1 = 37;  // the note the Amiga's C-1 plays as (XM's C-3)
constexpr uint32_t OCTAVES = 8;

// The finetune-0 periods over eight octaves, from three octaves below the
// Amiga's C-1 (6848) to two above its B-3 (28): note n + 1 for entry n.
struct ExtendedPeriods {
  uint16_t periods[OCTAVES * 12];
};
constexpr ExtendedPeriods MakeExtendedPeriods() {
  ExtendedPeriods table{};
  for (uint32_t n = 0; n < OCTAVES * 12; ++n) {
    const int32_t octave = int32_t(n / 12) - 3;  // 0..2 the table's own three
    const uint32_t semitone = n % 12;
    if (octave < 0) table.periods[n] = uint16_t(protrackerPeriods[semitone] << -octave);
    else if (octave <= 2) table.periods[n] = protrackerPeriods[12 * octave + semitone];
    else table.periods[n] = uint16_t(protrackerPeriods[24 + semitone] >> (octave - 2));
  }
  return table;
}
constexpr ExtendedPeriods extendedPeriods = MakeExtendedPeriods();
static_assert(extendedPeriods.periods[0] == 6848 && extendedPeriods.periods[XM_NOTE_OF_C1 - 1] == 856 &&
              extendedPeriods.periods[OCTAVES * 12 - 1] == 28);

// The note of a stored period: the first entry at or below it (a period off
// the table plays the next higher note); one below every entry plays the last
// (fixture: ModImport.CellsBecomeNotesAndCommands).
uint8_t NoteOfPeriod(uint32_t period) {
  uint32_t n = 0;
  while (n < OCTAVES * 12 - 1 && extendedPeriods.periods[n] > period) ++n;
  return uint8_t(n + 1);
}

// The commands as the player's effects have them: ProTracker's slides of 0
// (1, 2, A, E1, E2, EA, EB) have no memory and do nothing, 5 and 6 with 0
// carry on the tone portamento and the vibrato alone, a volume is at most
// 64, and the panning commands do nothing (a MOD's panning is its channel's).
// The trackers of other families read some commands their own way (fixture:
// ModImport.CellsBecomeNotesAndCommands).
void ImportEffect(NoteCell& cell, ModFamily family) {
  const uint8_t effect = cell.effect, parameter = cell.parameter, x = parameter >> 4;
  bool nothing = false;
  if (parameter == 0) {
    if (effect == 0x5 || effect == 0x6) cell.effect = uint8_t(effect - 2);
    nothing = effect == 0x1 || effect == 0x2 || effect == 0xA;
  }
  if (effect == 0x8) nothing = true;
  if (effect == 0xE) nothing = x == 0x8 || ((x == 0x1 || x == 0x2 || x == 0xA || x == 0xB) && (parameter & 15) == 0);
  if (effect == 0xC && parameter > 64) cell.parameter = 64;
  if (family == ModFamily::NOISETRACKER) {
    if (effect == 0xD) cell.parameter = 0;
    if (effect == 0xF && parameter == 0) nothing = true;
  }
  if (family == ModFamily::STARTREKKER) {
    if (effect == 0xE) nothing = true;
    if (effect == 0xF && parameter > 0x1F) cell.parameter = 0x1F;
  }
  if (family == ModFamily::SOUNDTRACKER && effect == 0xF && parameter == 0) nothing = true;
  if (nothing) cell.effect = cell.parameter = 0;
}

struct ImportState {
  ModLayout layout;
  bool notesInRange;   // every note's period lies within 113..856
  bool laterCommands;  // some cell holds C, D, E or F, which the first Soundtrackers did not know
};

// One stored cell: the period's 12 bits, the sample number from both nibbles
// (one beyond the samples plays as none), the command and its parameter.
void ImportCell(LoadCursor& cursor, NoteCell& cell, ImportState& import) {
  const uint8_t b0 = SourceReadByte(cursor), b1 = SourceReadByte(cursor), b2 = SourceReadByte(cursor),
                b3 = SourceReadByte(cursor);
  const uint32_t period = uint32_t(b0 & 0x0F) << 8 | b1;
  const uint8_t sample = uint8_t((b0 & 0xF0) | (b2 >> 4));
  cell.note = period ? NoteOfPeriod(period) : 0;
  cell.instrument = sample <= import.layout.sampleCount ? sample : 0;
  cell.volumeColumn = 0;
  cell.effect = b2 & 0x0F;
  cell.parameter = b3;
  if (period && (period < PROTRACKER_LOWEST || period > PROTRACKER_HIGHEST)) import.notesInRange = false;
  if (cell.effect >= 0xC) import.laterCommands = true;
  ImportEffect(cell, import.layout.family);
}

// Patterns of 64 rows; an FLT8 pattern is stored as its channels 0..3, then 4..7.
bool ImportPatterns(PlayerState& state, ImportState& import) {
  const uint32_t channels = import.layout.channels;
  const uint32_t halves = import.layout.splitPatterns ? 2 : 1;
  const uint32_t stored = channels / halves;
  for (uint32_t p = 0; p < state.song.header.slotCount; ++p) {
    PatternSlot& slot = state.song.patternSlots[p];
    slot.rowCount = ROWS;
    slot.cells = static_cast<NoteCell*>(PoolAlloc(state.poolHead, int32_t(ROWS * channels * sizeof(NoteCell))));
    if (!slot.cells) return RefuseLoad(state, LoadError::OUT_OF_MEMORY);
    for (uint32_t half = 0; half < halves; ++half) {
      for (uint32_t row = 0; row < ROWS; ++row) {
        for (uint32_t c = 0; c < stored; ++c) ImportCell(state.load, slot.cells[row * channels + half * stored + c], import);
      }
    }
  }
  return true;
}

// A sample header: length and loop in words (a Soundtracker's loop start in
// bytes); a loop of one word or none is no loop, and one running past the
// end has its start halved when that makes it fit (early trackers stored it
// in bytes), else is cut to the end (fixtures:
// ModImport.SamplesBecomeOneSampleInstruments, mod-loop-first-pass,
// mod-soundtracker-loop-only).
struct StoredSample {
  uint32_t length, loopStart, loopLength;  // values
  bool loops;
  bool loopOnly;  // a Soundtracker's looped sample: only its loop is kept
};
StoredSample ReadStoredSample(const uint8_t* header, bool soundtracker) {
  const uint32_t length = 2 * ReadU16BigEndian(header + 22);
  uint32_t loopStart = ReadU16BigEndian(header + 26) * (soundtracker ? 1 : 2);
  uint32_t loopLength = 2 * ReadU16BigEndian(header + 28);
  if (!soundtracker && loopStart + loopLength > length && loopStart / 2 + loopLength <= length) loopStart /= 2;
  if (loopStart > length) loopStart = length;
  if (loopLength > length - loopStart) loopLength = length - loopStart;
  const bool loops = loopLength > 2;
  return {length, loopStart, loopLength, loops, soundtracker && loops};
}

// The 15-sample files' Soundtrackers store the loop's start in bytes and play
// only the loop of a looped sample, so the sample kept is that loop (fixture:
// mod-soundtracker-loop-only).
Sample* ImportSampleHeader(PoolBlock*& pool, const uint8_t* header, bool soundtracker) {
  const StoredSample stored = ReadStoredSample(header, soundtracker);
  const uint32_t length = stored.loopOnly ? stored.loopLength : stored.length;
  auto* sample = static_cast<Sample*>(PoolAlloc(pool, int32_t(SampleBytes(length))));
  if (!sample) return nullptr;
  sample->length = length;
  sample->loopStart = stored.loops && !stored.loopOnly ? stored.loopStart : 0;
  sample->loopLength = stored.loops ? stored.loopLength : length;
  sample->loopMode = stored.loops ? 1 : 0;
  sample->volume = header[25];
  sample->finetune = int8_t(uint8_t(header[24] << 4));  // the signed nibble x 16
  sample->panning = 128;
  std::memcpy(sample->name, header, ITEM_NAME_BYTES);
  return sample;
}

// 8-bit values as they are, read into the upper half of the area and widened
// from the front. Under ProTracker's rules a sample without a loop loops its
// first word once it has played (a sample offset the block cannot take plays
// it too): the tracker saves that word as zeros, which a file from elsewhere
// may not hold, so it is silence (fixture:
// ModImport.SamplesBecomeOneSampleInstruments).
// Of a sample that keeps only its loop, the values before and after the loop
// are passed over.
void ImportSampleData(LoadCursor& cursor, Sample* sample, const StoredSample& stored, bool protracker) {
  int16_t* values = SampleData(sample);
  auto* bytes = reinterpret_cast<uint8_t*>(values) + sample->length;
  const uint32_t before = stored.loopOnly ? stored.loopStart : 0;
  SourceSeek(cursor, int32_t(before), SEEK_RELATIVE);
  cursor.source.SourceRead(cursor, bytes, int32_t(sample->length));
  SourceSeek(cursor, int32_t(stored.length - before - sample->length), SEEK_RELATIVE);
  for (uint32_t k = 0; k < sample->length; ++k) values[k] = int16_t(int8_t(bytes[k]) * 256);
  if (protracker && sample->loopMode == 0) {
    for (uint32_t k = 0; k < 2 && k < sample->length; ++k) values[k] = 0;
  }
  WriteLoopGuard(sample);
  MeasureLoudness(sample);
}

// Every slot becomes an instrument of one sample, an empty one too: its
// volume and finetune still count when a cell names it.
bool ImportInstruments(PlayerState& state, const uint8_t* head, uint32_t count) {
  Instrument* const instruments = state.song.instruments;
  const bool soundtracker = count == 15;
  for (uint32_t i = 0; i < count; ++i) {
    Sample* sample = ImportSampleHeader(state.poolHead, head + MODULE_NAME_BYTES + i * SAMPLE_HEADER_BYTES, soundtracker);
    if (!sample) return RefuseLoad(state, LoadError::OUT_OF_MEMORY);
    instruments[i].samples[0] = sample;
    std::memcpy(instruments[i].name, sample->name, ITEM_NAME_BYTES);  // one name for both
  }
  const bool protracker = ProTrackerRules(state.song.format);
  for (uint32_t i = 0; i < count; ++i) {
    const StoredSample stored = ReadStoredSample(head + MODULE_NAME_BYTES + i * SAMPLE_HEADER_BYTES, soundtracker);
    ImportSampleData(state.load, instruments[i].samples[0], stored, protracker);
  }
  return true;
}

// A 15-sample file's tempo byte: 0 or 120 mean 125 BPM, else a timer value t
// giving 709379 / ((240 - t) x 122 + 1) ticks a second, 2.5 BPM a tick a second.
uint16_t OldTempo(uint8_t t) {
  if (t == 0 || t == 120) return 125;
  const uint32_t bpm = (709379u * 5 / 2 + ((240 - t) * 122 + 1) / 2) / ((240 - t) * 122 + 1);
  return uint16_t(bpm > 255 ? 255 : bpm);
}

// True when the source holds the byte at `offset`.
bool SourceHoldsByteAt(LoadCursor& cursor, int32_t offset) {
  SourceSeek(cursor, offset, SEEK_ABSOLUTE);
  return cursor.sourcePos == offset && !SourceEndReached(cursor);
}

void FillHeader(PlayerState& state, const uint8_t* head, const ModLayout& layout, uint32_t slots) {
  const bool old = layout.sampleCount == 15;
  const int32_t lengthAt = old ? OLD_SONG_LENGTH_AT : SONG_LENGTH_AT;
  SongHeader& header = state.song.header;
  header.songLength = head[lengthAt];
  header.restartPosition = 0;  // the Amiga trackers start over from the first order
  header.slotCount = uint16_t(slots);
  header.instrumentCount = layout.sampleCount;
  header.linearPeriods = 0;  // Amiga periods
  header.defaultSpeed = 6;
  header.defaultBpm = old ? OldTempo(head[lengthAt + 1]) : 125;
  for (int32_t i = 0; i < ORDER_SLOTS; ++i) {
    header.orderTable[i] = uint8_t(head[lengthAt + 2 + i] >> layout.splitPatterns);
  }
  SongFormat& format = state.song.format;
  format.kind = FORMAT_MOD;
  format.family = uint8_t(layout.family);
  std::memset(format.signature, 0, sizeof format.signature);
  if (!old) std::memcpy(format.signature, head + MOD_SIGNATURE_AT, 4);
}

// The first Soundtrackers knew two commands: 1xy an arpeggio and 2xy a
// slide, down by x or else up by y.
void ImportFirstSoundtrackerCommands(const PlayerState& state) {
  for (uint32_t p = 0; p < state.song.header.slotCount; ++p) {
    NoteCell* cells = state.song.patternSlots[p].cells;
    for (uint32_t i = 0; i < ROWS * 4; ++i) {
      NoteCell& cell = cells[i];
      const uint8_t x = cell.parameter >> 4, y = cell.parameter & 15;
      if (cell.effect == 0x1) cell.effect = 0x0;
      if (cell.effect == 0x2 && !x) cell = {cell.note, cell.instrument, 0, 0x1, y};
      if (cell.effect == 0x2 && x) cell.parameter = x;
    }
  }
}

// ProTracker's rules for the 4-channel files of the Amiga trackers whose
// notes all lie on the Amiga's three octaves; the others come from PC
// trackers and play by the XM rules (fixture:
// ModImport.PlaybackModeFollowsFamilyChannelsAndNotes).
uint8_t PlaybackModeOf(const ImportState& import) {
  const bool amigaFamily = import.layout.family != ModFamily::PC_TRACKER;
  return amigaFamily && import.layout.channels == 4 && import.notesInRange ? PLAYBACK_PROTRACKER
                                                                             : PLAYBACK_FASTTRACKER;
}

}  // namespace

int32_t LoadMod(PlayerState& state) {
  uint8_t head[MOD_IDENTIFY_BYTES];
  LoadCursor& cursor = state.load;
  SourceSeek(cursor, 0, SEEK_ABSOLUTE);
  ReadZeroed(cursor, head, MOD_IDENTIFY_BYTES);
  ImportState import{IdentifyMod(head, SourceHoldsByteAt(cursor, MOD_IDENTIFY_BYTES - 1)), true, false};
  const ModLayout& layout = import.layout;
  if (layout.channels == 0) return RefuseLoad(state, LoadError::UNKNOWN_FORMAT);
  const bool old = layout.sampleCount == 15;
  const uint8_t songLength = head[old ? OLD_SONG_LENGTH_AT : SONG_LENGTH_AT];
  if (songLength == 0 || songLength > ORDER_SLOTS) return RefuseLoad(state, LoadError::BAD_MOD);
  // Every one of the 128 order slots names a stored pattern.
  const uint8_t* orders = head + (old ? OLD_ORDERS_AT : SONG_LENGTH_AT + 2);
  uint32_t highest = 0;
  for (int32_t i = 0; i < ORDER_SLOTS; ++i) highest = orders[i] > highest ? orders[i] : highest;
  const uint32_t slots = (highest >> layout.splitPatterns) + 1;
  const int32_t patternsAt = old ? OLD_PATTERNS_AT : PATTERNS_AT;
  const int32_t patternsEnd = patternsAt + int32_t(slots * ROWS * layout.channels * CELL_BYTES);
  if (!SourceHoldsByteAt(cursor, patternsEnd - 1)) return RefuseLoad(state, LoadError::TRUNCATED);

  CopyTitle(state.song.titleText, head);
  FillHeader(state, head, layout, slots);
  if (!AllocateSongArrays(state, layout.channels, slots, layout.sampleCount)) {
    return RefuseLoad(state, LoadError::OUT_OF_MEMORY);
  }
  SourceSeek(cursor, patternsAt, SEEK_ABSOLUTE);
  if (!ImportPatterns(state, import)) return 0;
  if (layout.family == ModFamily::SOUNDTRACKER && !import.laterCommands) ImportFirstSoundtrackerCommands(state);
  state.song.format.playbackMode = PlaybackModeOf(import);
  return ImportInstruments(state, head, layout.sampleCount) ? 1 : 0;
}
