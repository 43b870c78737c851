// The channel calls: each channel's state as heard, its note starts and
// those of the instruments and samples, and the mutes.
#include <atomic>
#include <cstring>

#include "player/control.h"
#include "player/player.h"
#include "player/records.h"

namespace {

// SongLoaded comes first because a playback thread that ended by itself leaves the song's memory
// mapped, yet the queries must answer as while idle. The views are indexed only after all three
// tests hold.
bool IsChannel(const PlayerState& player, uint32_t channel) {
  return SongLoaded(player) && channel < player.sequencer.channelCount && player.sequencer.watch.views != nullptr;
}

// The count read again after the frame: a start published in between is
// read anew, so that count and frame belong together.
int32_t CopyStarts(const NoteStartRecord* record, NoteStarts* out) {
  // Cleared before the null test, so a refused number gives zeros and a return of 0, never the
  // caller's old values.
  std::memset(out, 0, sizeof *out);
  if (record == nullptr) return 0;
  for (uint32_t count = LoadWord(record->count);;) {
    out->frame = LoadWord(record->frame);
    const uint32_t again = LoadWord(record->count);
    if (again == count) break;
    count = again;
  }
  out->count = LoadWord(record->count);
  return 1;
}

// Gives the first record of the instrument's block, or null when there is nothing to read, which
// CopyStarts turns into a return of 0.
const NoteStartRecord* InstrumentRecords(const PlayerState& player, uint32_t instrument) {
  if (!SongLoaded(player) || instrument >= player.song.header.instrumentCount) return nullptr;
  if (player.sequencer.watch.starts == nullptr) return nullptr;  // built without the watch
  const SequencerState& sequencer = player.sequencer;
  // The channels' records come first, then one block per instrument: with 8 channels, instrument 2
  // starts at 8 + 2 * RECORDS_PER_INSTRUMENT.
  return sequencer.watch.starts + sequencer.channelCount + RECORDS_PER_INSTRUMENT * instrument;
}

}  // namespace

int32_t modplayer_channel_state(const modplayer* instance, uint32_t channel, ChannelState* out) {
  const PlayerState& player = StateOf(instance);
  std::memset(out, 0, sizeof *out);
  if (!IsChannel(player, channel)) return 0;
  const SequencerState& sequencer = player.sequencer;
  // One row of channels per ring entry: with 4 channels, entry 3 and channel 2 give view 14. The
  // level and position queries pick their entry by HeardRingEntry too, so all describe the same
  // buffer.
  const ChannelView& view = sequencer.watch.views[HeardRingEntry(player.stats) * sequencer.channelCount + channel];
  // Loaded once and then split, so the four bytes belong together: 0x80400231 is note 0x31,
  // instrument 2, volume 0x40, panning 0x80.
  const uint32_t word = LoadWord(view.noteWord);
  out->note = uint8_t(word);
  out->instrument = uint8_t(word >> 8);
  out->volume = uint8_t(word >> 16);
  out->panning = uint8_t(word >> 24);
  out->frequency = LoadWord(view.frequency);
  out->level = LoadWord(view.level);
  return 1;
}

// Needs no loaded song: the bound is MAX_CHANNELS, not the song's channel count.
void modplayer_mute_channel(modplayer* instance, uint32_t channel, int32_t muted) {
  if (channel >= MAX_CHANNELS) return;
  // Channel 37 is bit 5 of word 1.
  const uint32_t bit = 1u << (channel % 32);
  std::atomic<uint32_t>& word = StateOf(instance).sequencer.watch.muteRequest[channel / 32];
  if (muted) {
    // An atomic read-modify-write, since 32 channels share the word: a plain load and store could
    // lose another thread's change to a neighbour.
    word.fetch_or(bit, std::memory_order_relaxed);
  } else {
    word.fetch_and(~bit, std::memory_order_relaxed);
  }
}

// Reads back the request itself, so the answer doesn't wait for the mixer to act on it.
int32_t modplayer_channel_muted(const modplayer* instance, uint32_t channel) {
  if (channel >= MAX_CHANNELS) return 0;
  const ChannelWatch& watch = StateOf(instance).sequencer.watch;
  return (watch.muteRequest[channel / 32].load(std::memory_order_relaxed) >> (channel % 32)) & 1;
}

uint32_t modplayer_heard_frame(const modplayer* instance) {
  const PlayerState& player = StateOf(instance);
  return SongLoaded(player) ? player.sequencer.watch.heardFrame.load(std::memory_order_relaxed) : 0;
}

int32_t modplayer_channel_note_starts(const modplayer* instance, uint32_t channel, NoteStarts* out) {
  const PlayerState& player = StateOf(instance);
  return CopyStarts(IsChannel(player, channel) ? player.sequencer.watch.starts + channel : nullptr, out);
}

int32_t modplayer_instrument_note_starts(const modplayer* instance, uint32_t instrument, NoteStarts* out) {
  return CopyStarts(InstrumentRecords(StateOf(instance), instrument), out);
}

int32_t modplayer_sample_note_starts(const modplayer* instance, uint32_t instrument, uint32_t sample,
                                     NoteStarts* out) {
  const NoteStartRecord* records = InstrumentRecords(StateOf(instance), instrument);
  // Record 0 of the block is the instrument's own and sample s sits at 1 + s; a larger sample
  // number would reach into the next instrument's block.
  return CopyStarts(records && sample < RECORDS_PER_INSTRUMENT - 1 ? records + 1 + sample : nullptr, out);
}

// --- The built-in instance ----------------------------------------------------

int32_t GetChannelState(uint32_t channel, ChannelState* out) { return modplayer_channel_state(BuiltIn(), channel, out); }
// Mutes the built-in instance only; those made by modplayer_init keep their own request words.
void MuteChannel(uint32_t channel, int32_t muted) { modplayer_mute_channel(BuiltIn(), channel, muted); }
int32_t IsChannelMuted(uint32_t channel) { return modplayer_channel_muted(BuiltIn(), channel); }
uint32_t GetHeardFrame() { return modplayer_heard_frame(BuiltIn()); }
int32_t GetChannelNoteStarts(uint32_t channel, NoteStarts* out) {
  return modplayer_channel_note_starts(BuiltIn(), channel, out);
}
// Instruments count from 0 here: sync_to_music asks for 0 and shows it as 1.
int32_t GetInstrumentNoteStarts(uint32_t instrument, NoteStarts* out) {
  return modplayer_instrument_note_starts(BuiltIn(), instrument, out);
}
int32_t GetSampleNoteStarts(uint32_t instrument, uint32_t sample, NoteStarts* out) {
  return modplayer_sample_note_starts(BuiltIn(), instrument, sample, out);
}
