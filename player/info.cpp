// The module information calls: what the loaded song holds, copied out of its
// records, which nothing writes after the load.
#include <cstddef>
#include <cstring>

#include "player/control.h"
#include "player/player.h"
#include "player/records.h"

// Answers questions about a loaded song in two layers: modplayer_ functions take an instance, and
// the Get functions at the end pass the built-in one to them. Each query first goes through
// SongLoaded, directly or in a Find helper that turns an index into a record pointer or null. A
// missing song or index thus gives zero, an empty name or a zeroed struct. The asserts here let
// modplayer_module_info assign the format kind unconverted and copy the signature within its
// field.
static_assert(int(FORMAT_XM) == int(MODULE_FORMAT_XM) && int(FORMAT_MOD) == int(MODULE_FORMAT_MOD));
static_assert(sizeof(SongFormat::signature) <= sizeof(ModuleInfo::signature));

namespace {

// Copies a name of `width` bytes as stored, less the blanks and zeros that
// pad it at its end, and a terminating zero; returns its length.
uint32_t CopyName(const char* stored, uint32_t width, char* out) {
  // Works back from the full width, so blanks inside a name stay and the stored bytes need no
  // terminator. "A B" padded to 22 bytes gives 3.
  uint32_t length = width;
  while (length > 0 && (stored[length - 1] == ' ' || stored[length - 1] == '\0')) --length;
  // A null out asks for the length alone; otherwise out needs room for width + 1 bytes, as a name
  // without padding fills the whole width.
  if (out) {
    std::memcpy(out, stored, length);
    out[length] = '\0';
  }
  return length;
}

// Width 0 makes CopyName read nothing: the result is 0, and out, if given, becomes an empty
// string.
uint32_t NoName(char* out) { return CopyName("", 0, out); }

const Instrument* FindInstrument(const PlayerState& player, uint32_t instrument) {
  // The loaded check comes first, so the count is only consulted for a song in use.
  if (!SongLoaded(player) || instrument >= player.song.header.instrumentCount) return nullptr;
  return &player.song.instruments[instrument];
}

const Sample* FindSample(const PlayerState& player, uint32_t instrument, uint32_t sample) {
  const Instrument* found = FindInstrument(player, instrument);
  // The bound is the size of the slot array, not the number of samples loaded; an unfilled slot
  // within it yields its null pointer, which callers treat as not found.
  if (!found || sample >= INSTRUMENT_SAMPLES) return nullptr;
  return found->samples[sample];
}

const PatternSlot* FindPattern(const PlayerState& player, uint32_t pattern) {
  if (!SongLoaded(player) || pattern >= player.song.header.slotCount) return nullptr;
  return &player.song.patternSlots[pattern];
}

}  // namespace

uint32_t modplayer_tracker_name(const modplayer* instance, char* out) {
  const PlayerState& player = StateOf(instance);
  if (!SongLoaded(player)) return NoName(out);
  return CopyName(TrackerName(player.song), TRACKER_NAME_BYTES, out);
}

uint32_t modplayer_instrument_name(const modplayer* instance, uint32_t instrument, char* out) {
  const Instrument* found = FindInstrument(StateOf(instance), instrument);
  return found ? CopyName(found->name, ITEM_NAME_BYTES, out) : NoName(out);
}

uint32_t modplayer_sample_name(const modplayer* instance, uint32_t instrument, uint32_t sample, char* out) {
  const Sample* found = FindSample(StateOf(instance), instrument, sample);
  return found ? CopyName(found->name, ITEM_NAME_BYTES, out) : NoName(out);
}

int32_t modplayer_module_info(const modplayer* instance, ModuleInfo* out) {
  const PlayerState& player = StateOf(instance);
  // Cleared before the loaded check, so a failed call leaves zeros; the samples sum below also
  // starts from this zero.
  std::memset(out, 0, sizeof *out);
  if (!SongLoaded(player)) return 0;
  const SongHeader& header = player.song.header;
  const SongFormat& format = player.song.format;
  out->format = format.kind;
  out->modFamily = format.family;
  out->protrackerRules = format.playbackMode == PLAYBACK_PROTRACKER;
  // Copies the record's size, which may be smaller than the public field; the bytes after it keep
  // the zeros from the memset.
  std::memcpy(out->signature, format.signature, sizeof format.signature);
  out->channels = player.sequencer.channelCount;
  out->songLength = header.songLength;
  out->restartPosition = header.restartPosition;
  out->patterns = header.slotCount;
  out->instruments = header.instrumentCount;
  for (uint32_t i = 0; i < out->instruments; ++i) out->samples += modplayer_sample_count(instance, i);
  out->linearFrequencies = header.linearPeriods;
  out->tempo = header.defaultSpeed;
  out->bpm = header.defaultBpm;
  // The load cursor's position, not a count of bytes delivered: reads move it by their whole
  // request, so a module cut short can report more than its size. A 40-byte read at 990 of a
  // 1000-byte image ends at 1030.
  out->bytesRead = uint32_t(player.load.sourcePos);
  return 1;
}

uint32_t modplayer_order(const modplayer* instance, uint32_t position) {
  const PlayerState& player = StateOf(instance);
  const SongHeader& header = player.song.header;
  // 0 is also a valid pattern number, so a caller tells the end of the song by songLength, not by
  // this result.
  return SongLoaded(player) && position < header.songLength ? header.orderTable[position] : 0;
}

uint32_t modplayer_pattern_rows(const modplayer* instance, uint32_t pattern) {
  const PatternSlot* found = FindPattern(StateOf(instance), pattern);
  return found ? found->rowCount : 0;
}

// The public cell is the stored one, field by field.
static_assert(sizeof(ModuleCell) == sizeof(NoteCell) && offsetof(ModuleCell, note) == offsetof(NoteCell, note) &&
              offsetof(ModuleCell, instrument) == offsetof(NoteCell, instrument) &&
              offsetof(ModuleCell, volume) == offsetof(NoteCell, volumeColumn) &&
              offsetof(ModuleCell, effect) == offsetof(NoteCell, effect) &&
              offsetof(ModuleCell, parameter) == offsetof(NoteCell, parameter));
int32_t modplayer_pattern_cell(const modplayer* instance, uint32_t pattern, uint32_t row, uint32_t channel,
                               ModuleCell* out) {
  const PlayerState& player = StateOf(instance);
  const uint32_t channels = player.sequencer.channelCount;
  const PatternSlot* found = FindPattern(player, pattern);
  // The channel needs its own check: with 4 channels, row 2 channel 5 would give index 13, which
  // is row 3 channel 1.
  const bool inside = found && row < found->rowCount && channel < channels;
  std::memset(out, 0, sizeof *out);
  // Cells lie row by row, channelCount to a row; the asserted equal layout allows the plain byte
  // copy.
  if (inside) std::memcpy(out, &found->cells[row * channels + channel], sizeof *out);
  return inside;
}

uint32_t modplayer_sample_count(const modplayer* instance, uint32_t instrument) {
  const Instrument* found = FindInstrument(StateOf(instance), instrument);
  uint32_t count = 0;
  while (found && count < INSTRUMENT_SAMPLES && found->samples[count]) ++count;
  // Stops at the first null slot, which works because the loader fills slots from 0 without gaps;
  // the bound is tested before the slot is read, so a full instrument stays inside the array.
  return count;
}

int32_t modplayer_sample_info(const modplayer* instance, uint32_t instrument, uint32_t sample,
                              ModuleSampleInfo* out) {
  const Sample* found = FindSample(StateOf(instance), instrument, sample);
  std::memset(out, 0, sizeof *out);
  if (!found) return 0;
  out->length = found->length;
  // For a sample without a loop the loader stores start 0 and the whole length as its loop; here
  // both stay 0 instead.
  if (found->loopMode != 0) {
    out->loopStart = found->loopStart;
    out->loopLength = found->loopLength;
  }
  out->loopMode = found->loopMode;
  out->volume = found->volume;
  out->panning = found->panning;
  out->finetune = found->finetune;
  out->relativeNote = found->relativeNote;
  // The width in the module file; the decoded data are 16-bit either way, and the lengths count
  // sample values, not bytes.
  out->bits = found->is16Bit ? 16 : 8;
  return 1;
}

// --- The built-in instance ----------------------------------------------------

uint32_t GetTrackerName(char* out) { return modplayer_tracker_name(BuiltIn(), out); }
uint32_t GetInstrumentName(uint32_t instrument, char* out) {
  return modplayer_instrument_name(BuiltIn(), instrument, out);
}
uint32_t GetSampleName(uint32_t instrument, uint32_t sample, char* out) {
  return modplayer_sample_name(BuiltIn(), instrument, sample, out);
}
int32_t GetModuleInfo(ModuleInfo* out) { return modplayer_module_info(BuiltIn(), out); }
uint32_t GetOrder(uint32_t position) { return modplayer_order(BuiltIn(), position); }
uint32_t GetPatternRows(uint32_t pattern) { return modplayer_pattern_rows(BuiltIn(), pattern); }
int32_t GetPatternCell(uint32_t pattern, uint32_t row, uint32_t channel, ModuleCell* out) {
  return modplayer_pattern_cell(BuiltIn(), pattern, row, channel, out);
}
uint32_t GetSampleCount(uint32_t instrument) { return modplayer_sample_count(BuiltIn(), instrument); }
int32_t GetSampleInfo(uint32_t instrument, uint32_t sample, ModuleSampleInfo* out) {
  return modplayer_sample_info(BuiltIn(), instrument, sample, out);
}
