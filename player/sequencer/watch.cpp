// The channel watch: views, note starts and mutes, kept by the rendering
// thread in the song's pool memory and read by the host whole word by word.
#include "player/sequencer/watch.h"

#include <algorithm>
#include <cstdlib>

#include "player/sequencer/channel.h"

namespace {

// Rendering runs ahead of what is heard, so a note start is first queued with its song frame and
// enters the counters only when playback passes that frame. Each buffer takes the mute requests
// first, queues starts while it renders, then stores channel views and its end frame under a ring
// entry; that end frame later decides which queued starts to count. Placing the arrays must come
// before a restart, which clears the queue and counters. A null pointer or zero capacity in the
// watch turns the matching work off.
constexpr uint32_t LOUDEST_LEVEL = 32767;
constexpr uint8_t NONE = 0xFF;

uint32_t PendingCapacity(uint32_t channels) { return (STATS_RING_SIZE + 1) * NOTE_STARTS_PER_CHANNEL_BUFFER * channels; }
// Layout: one record per channel, then for each instrument a group holding its own record followed
// by those of its sample slots.
uint32_t StartRecords(uint32_t channels, uint32_t instruments) { return channels + RECORDS_PER_INSTRUMENT * instruments; }

// The record a note start counts in: its channel's, its instrument's, its sample's.
void CountStart(NoteStartRecord& record, uint32_t frame) {
  StoreWord(record.frame, frame);
  StoreWord(record.count, record.count + 1);
}

// A start without a known instrument counts for its channel alone; one whose sample is in no slot
// counts for channel and instrument.
void Publish(ChannelWatch& watch, uint32_t channels, const PendingNoteStart& start) {
  CountStart(watch.starts[start.channel], start.frame);
  if (start.instrument == NONE) return;
  NoteStartRecord* instrument = watch.starts + channels + RECORDS_PER_INSTRUMENT * start.instrument;
  CountStart(instrument[0], start.frame);
  if (start.sample != NONE) CountStart(instrument[1 + start.sample], start.frame);
}

void PublishOldest(ChannelWatch& watch, uint32_t channels) {
  Publish(watch, channels, watch.pending[watch.pendingFirst]);
  watch.pendingFirst = (watch.pendingFirst + 1) % watch.pendingCapacity;
  --watch.pendingCount;
}

uint8_t SlotOf(const Instrument& instrument, const Sample* sample) {
  for (uint8_t s = 0; s < 16; ++s) {
    if (instrument.samples[s] == sample) return s;
  }
  return NONE;
}

// A voice's share of the output level, of the kind GetLevels gives (the mean
// of both sides): its volumes times the loudness of the block it plays. A
// buffer's own mean would take a sum per frame in the mixer.
uint32_t VoiceLevel(const Voice& voice) {
  // Example: loudness 1000 with both sides at 16320 gives 1000 * 32640 / 32640 = 1000.
  const Sample* sample = voice.sample;
  if (sample == nullptr || sample->length == 0) return 0;
  const uint64_t volumes = uint64_t(std::abs(int64_t(voice.currentLeft)) + std::abs(int64_t(voice.currentRight)));
  // The position is held within the sample so that the block index stays inside the loudness
  // table.
  const uint32_t at = uint32_t(std::clamp<int64_t>(voice.positionInt, 0, int64_t(sample->length) - 1));
  const uint64_t loudness = SampleLoudness(sample)[at >> LOUDNESS_BLOCK_BITS];
  // Sums count 8160 units to an output step: a value times a volume of
  // 1/64 target units, over 2 sides, 64 and 255 (8160 / 32).
  return uint32_t(std::min<uint64_t>(loudness * volumes / (2 * 64 * 255), LOUDEST_LEVEL));
}

uint32_t NoteWord(const Channel& channel) {
  const Voice& voice = *channel.currentVoice;
  if (voice.sample == nullptr) return 0;
  const uint32_t volume = uint32_t(std::clamp(voice.scaledVolume >> 5, 0, 255));  // 8160 is full: 255
  // Note and instrument are stored plus one, so instrument 255 wraps to 0. Note 48, instrument 2,
  // scaled volume 4080 and panning 128 give 49, 3, 127 and 128 from the low byte up: 0x807F0331.
  return uint32_t(channel.note + 1) | uint32_t(uint8_t(channel.instrumentIndex + 1)) << 8 | volume << 16 |
         uint32_t(voice.voicePanning & 0xFF) << 24;
}

// Hz from the step: frames a second times samples a frame.
uint32_t FrequencyOf(const Voice& voice, uint32_t rate) {
  if (voice.sample == nullptr) return 0;
  const uint64_t step = uint64_t(voice.stepInt) << 32 | voice.stepFrac;
  // The step is 32.32 fixed point and the added half rounds to the nearest Hz: a step of 0.5 at
  // rate 48000 gives 24000.
  return uint32_t((step * rate + (uint64_t(1) << 31)) >> 32);
}

void SetChannelMuted(const Song& song, SequencerState& sequencer, uint32_t channel, bool muted) {
  Voice* const pair = sequencer.voices + 2 * channel;
  for (Voice* voice = pair; voice != pair + 2; ++voice) {
    voice->muted = muted;
    SetVoiceTargets(song, sequencer.voices, *voice);
  }
}

}  // namespace

uint64_t ChannelWatchBytes(uint32_t channels, uint32_t instruments) {
  // The terms follow the order in which PlaceChannelWatch lays the arrays out; change both
  // together.
  return uint64_t(STATS_RING_SIZE) * channels * sizeof(ChannelView) +
         uint64_t(StartRecords(channels, instruments)) * sizeof(NoteStartRecord) +
         uint64_t(PendingCapacity(channels)) * sizeof(PendingNoteStart);
}

// The arrays follow one another without padding, so none may need more than the storage's 4-byte
// alignment.
static_assert(alignof(ChannelView) <= 4 && alignof(NoteStartRecord) <= 4 && alignof(PendingNoteStart) <= 4);
void PlaceChannelWatch(ChannelWatch& watch, uint8_t* storage, uint32_t channels, uint32_t instruments) {
  watch.views = reinterpret_cast<ChannelView*>(storage);
  watch.starts = reinterpret_cast<NoteStartRecord*>(watch.views + STATS_RING_SIZE * channels);
  watch.pending = reinterpret_cast<PendingNoteStart*>(watch.starts + StartRecords(channels, instruments));
  watch.pendingCapacity = PendingCapacity(channels);
}

void RestartChannelWatch(SequencerState& sequencer, const Song& song) {
  ChannelWatch& watch = sequencer.watch;
  if (watch.starts == nullptr) return;  // no song placed yet
  watch.pendingFirst = 0;
  watch.pendingCount = 0;
  // With no mute in force, the next TakeMuteRequests sees every requested mute as a change and
  // applies it to the cleared voices.
  for (uint32_t& word : watch.mutesInForce) word = 0;
  const uint32_t records = StartRecords(sequencer.channelCount, song.header.instrumentCount);
  for (uint32_t r = 0; r < records; ++r) {
    StoreWord(watch.starts[r].count, 0);
    StoreWord(watch.starts[r].frame, 0);
  }
  watch.heardFrame.store(0, std::memory_order_relaxed);
}

void TakeMuteRequests(const Song& song, SequencerState& sequencer) {
  ChannelWatch& watch = sequencer.watch;
  const uint32_t channels = sequencer.channelCount;
  for (uint32_t word = 0; word < MUTE_WORDS; ++word) {
    const uint32_t wanted = watch.muteRequest[word].load(std::memory_order_relaxed);
    // Only differing bits are visited, lowest first. Wanted 101 against 110 in force leaves 011:
    // channel 0 is muted, channel 1 unmuted, channel 2 untouched.
    for (uint32_t changed = wanted ^ watch.mutesInForce[word]; changed != 0; changed &= changed - 1) {
      const uint32_t bit = uint32_t(__builtin_ctz(changed));
      if (32 * word + bit < channels) SetChannelMuted(song, sequencer, 32 * word + bit, (wanted >> bit) & 1);
    }
    watch.mutesInForce[word] = wanted;
  }
}

void NoteStarted(const Song& song, SequencerState& sequencer, const Channel& channel, const Sample* sample) {
  ChannelWatch& watch = sequencer.watch;
  // Zero capacity must return here, as the ring index below divides by it.
  if (sample == nullptr || sample->length == 0 || watch.pendingCapacity == 0) return;
  // Heard a little early rather than lost.
  if (watch.pendingCount == watch.pendingCapacity) PublishOldest(watch, sequencer.channelCount);
  // The channel must be an element of sequencer.channels, since its index comes from the pointer
  // difference.
  PendingNoteStart start = {uint32_t(sequencer.songFrames), uint8_t(&channel - sequencer.channels), NONE, NONE};
  if (channel.instrumentIndex < song.header.instrumentCount) {
    start.instrument = channel.instrumentIndex;
    start.sample = SlotOf(song.instruments[channel.instrumentIndex], sample);
  }
  // The new start goes behind the last one, wrapping round: first 6, count 3 and capacity 8 give
  // slot 1.
  watch.pending[(watch.pendingFirst + watch.pendingCount) % watch.pendingCapacity] = start;
  ++watch.pendingCount;
}

void StoreChannelViews(SequencerState& sequencer, uint32_t entry, bool paused, uint32_t endFrame) {
  ChannelWatch& watch = sequencer.watch;
  // Stored even without views, because PublishNoteStartsOfEntry reads it regardless.
  watch.entryEndFrame[entry] = endFrame;
  if (watch.views == nullptr) return;
  ChannelView* const views = watch.views + entry * sequencer.channelCount;
  for (uint32_t c = 0; c < sequencer.channelCount; ++c) {
    const Channel& channel = sequencer.channels[c];
    const Voice* const pair = sequencer.voices + 2 * c;
    // Both voices of the pair add to the level, while note and frequency describe the current
    // voice alone.
    const uint32_t level = paused ? 0 : std::min(VoiceLevel(pair[0]) + VoiceLevel(pair[1]), LOUDEST_LEVEL);
    StoreWord(views[c].noteWord, NoteWord(channel));
    StoreWord(views[c].frequency, FrequencyOf(*channel.currentVoice, sequencer.scale.rate));
    StoreWord(views[c].level, level);
  }
}

void PublishNoteStartsBefore(SequencerState& sequencer, uint32_t heardEnd) {
  ChannelWatch& watch = sequencer.watch;
  // The signed difference keeps the order right when the 32-bit frame wraps: 0xFFFFFFF0 against
  // 0x10 gives -32, so it counts. A start exactly at heardEnd waits.
  while (watch.pendingCount != 0 && int32_t(watch.pending[watch.pendingFirst].frame - heardEnd) < 0) {
    PublishOldest(watch, sequencer.channelCount);
  }
  watch.heardFrame.store(heardEnd, std::memory_order_relaxed);
}

void PublishNoteStartsOfEntry(SequencerState& sequencer, uint32_t entry) {
  PublishNoteStartsBefore(sequencer, sequencer.watch.entryEndFrame[entry]);
}

void ForgetChannelWatch(ChannelWatch& watch) {
  watch.views = nullptr;
  watch.starts = nullptr;
  watch.pending = nullptr;
  // Makes NoteStarted return early, so nothing is written through the null pending pointer.
  watch.pendingCapacity = 0;
  watch.pendingCount = 0;
  watch.heardFrame.store(0, std::memory_order_relaxed);
}

void MeasureLoudness(Sample* sample) {
  const int16_t* values = SampleData(sample);
  uint16_t* loudness = SampleLoudness(sample);
  // Each block stores its mean absolute value, -300 and 100 giving 200. A short last block is
  // divided by its own length, and an empty sample writes nothing.
  for (uint32_t first = 0; first < sample->length; first += 1u << LOUDNESS_BLOCK_BITS) {
    const uint32_t end = std::min(sample->length, first + (1u << LOUDNESS_BLOCK_BITS));
    uint32_t sum = 0;
    // Widening first lets -32768 become 32768, which still fits the 16-bit mean.
    for (uint32_t k = first; k < end; ++k) sum += uint32_t(std::abs(int32_t(values[k])));
    *loudness++ = uint16_t(sum / (end - first));
  }
}
