// What the host watches of the channels while a song renders: each buffer's
// channel state, the note starts as the ear meets them, and the mutes.
#pragma once

#include <cstdint>

#include "player/records.h"

#if !defined(MODPLAYER_CHANNEL_WATCH) || MODPLAYER_CHANNEL_WATCH
// Bytes the watch takes for a song of `channels` channels and `instruments`
// instruments, and its arrays laid out from `storage` (zeroed pool memory,
// 4-aligned) for the loaded song.
uint64_t ChannelWatchBytes(uint32_t channels, uint32_t instruments);
void PlaceChannelWatch(ChannelWatch& watch, uint8_t* storage, uint32_t channels, uint32_t instruments);

// The loudness of the sample's blocks (SampleLoudness), once its values are in.
void MeasureLoudness(Sample* sample);

// The song's memory is gone: nothing to watch until the next load (the
// mutes asked for stay).
void ForgetChannelWatch(ChannelWatch& watch);

// The song starts again (a load, a seek behind it): no note start heard or
// pending, and the voices, just cleared, take the mutes anew with the next
// buffer.
void RestartChannelWatch(SequencerState& sequencer, const Song& song);

// At the start of every buffer: the host's mute requests as they stand now.
void TakeMuteRequests(const Song& song, SequencerState& sequencer);

// A note of `sample` started on `channel` at the current song frame.
void NoteStarted(const Song& song, SequencerState& sequencer, const Channel& channel, const Sample* sample);

// The channels' state at the end of the buffer just rendered, in the
// views of StatsRing entry `entry`; levels 0 for a paused buffer.
void StoreChannelViews(SequencerState& sequencer, uint32_t entry, bool paused, uint32_t endFrame);

// The ear has reached song frame `heardEnd` (the end of the buffer the
// queries describe): the note starts before it count from now on.
void PublishNoteStartsBefore(SequencerState& sequencer, uint32_t heardEnd);
// The same for the buffer of StatsRing entry `entry` (live playback).
void PublishNoteStartsOfEntry(SequencerState& sequencer, uint32_t entry);
#else
// Built without the watch (MODPLAYER_CHANNEL_WATCH=OFF): the song keeps no
// room for it and the render path none of its work; the channel calls find
// no channel.
inline uint64_t ChannelWatchBytes(uint32_t, uint32_t) { return 0; }
inline void PlaceChannelWatch(ChannelWatch&, uint8_t*, uint32_t, uint32_t) {}
inline void MeasureLoudness(Sample*) {}
inline void ForgetChannelWatch(ChannelWatch&) {}
inline void RestartChannelWatch(SequencerState&, const Song&) {}
inline void TakeMuteRequests(const Song&, SequencerState&) {}
inline void NoteStarted(const Song&, SequencerState&, const Channel&, const Sample*) {}
inline void StoreChannelViews(SequencerState&, uint32_t, bool, uint32_t) {}
inline void PublishNoteStartsBefore(SequencerState&, uint32_t) {}
inline void PublishNoteStartsOfEntry(SequencerState&, uint32_t) {}
#endif
