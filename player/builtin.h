// The player's steps on the built-in instance (playerState), the one today's
// operations (PlayModule, RenderFrames, ...) act on: for the project's own
// tests, tools and benchmarks, which drive the steps one at a time and read
// the records. The library never includes it: inside the player every step
// takes the records it works on.
#pragma once

#include <algorithm>
#include <cstdint>

#include "player/control.h"
#include "player/io/pool.h"
#include "player/io/source.h"
#include "player/loader/loader.h"
#include "player/records.h"
#include "player/sequencer/channel.h"
#include "player/sequencer/sequencer.h"
#include "player/sound/mixer.h"
#include "player/sound/output.h"
#include "player/sound/render.h"
#include "player/sound/song_time.h"

inline int32_t* MixSums() { return MixSums(playerState); }
// The 16-bit output, which the conversion leaves at the start of the mix buffer.
inline int16_t* MixOutput() { return reinterpret_cast<int16_t*>(playerState.mixBuffer); }

inline void* PoolAlloc(int32_t size) { return PoolAlloc(playerState.poolHead, size); }
inline void PoolReleaseAll() { PoolReleaseAll(playerState.poolHead); }

inline void SourceSeek(int32_t offset, SeekMode mode) { SourceSeek(playerState.load, offset, mode); }

inline int32_t LoadModule() { return LoadModule(playerState); }
inline int32_t LoadModuleFrom(const void* data, int32_t size, uint32_t flags) {
  return LoadModuleFrom(playerState, data, size, flags);
}
inline bool LoadSong(const void* data, int32_t size, uint32_t flags) { return LoadSong(playerState, data, size, flags); }

inline uint32_t SequencerTick() { return SequencerTick(playerState.song, playerState.sequencer); }
inline void SetOutputRate(uint32_t rate) { SetOutputRate(playerState.sequencer, rate); }
inline uint32_t StepOfPeriod(uint32_t period, bool linear) {
  return StepOfPeriod(period, linear, playerState.sequencer.scale);
}
inline int32_t NotePeriod(int32_t realNote, int8_t finetune) { return NotePeriod(playerState.song, realNote, finetune); }
inline int32_t NearestNotePeriod(int32_t period, int8_t finetune, int32_t semitones) {
  return NearestNotePeriod(playerState.song, period, finetune, semitones);
}
inline void SetSongEndDetection(bool enabled) { SetSongEndDetection(playerState.sequencer.songEnd, enabled); }
inline void ResetSongToStart() { ResetSongToStart(playerState); }
inline void UpdateChannel(Channel* channel, const Sample* sample, const Instrument* instrument) {
  UpdateChannel(playerState.song, playerState.sequencer, channel, sample, instrument);
}

inline void MixVoices(uint32_t spanStart, uint32_t frameCount, MixLoops loops = MixLoops::widest) {
  const SequencerState& sequencer = playerState.sequencer;
  MixVoices(sequencer.voices, 2 * sequencer.channelCount, MixSums(), spanStart, frameCount, sequencer.scale.rampFrames,
            loops);
}
inline bool AdvanceVoices(uint32_t frameCount, uint32_t firstSpan) {
  const SequencerState& sequencer = playerState.sequencer;
  return AdvanceVoices(sequencer.voices, sequencer.channels, sequencer.channelCount, frameCount, firstSpan,
                       sequencer.scale.rampFrames, playerState.requests.stopRequest);
}
// As the renderer reads it: a scale above unity counts as unity.
inline uint32_t VolumeScaleInForce() {
  return std::min(playerState.requests.volumeScale.load(std::memory_order_relaxed), UNITY_VOLUME);
}
inline uint32_t ConvertMixBuffer() { return ConvertMixBuffer(playerState.mixBuffer, VolumeScaleInForce()); }
inline uint32_t ConvertMixBufferOneSum() { return ConvertMixBufferOneSum(playerState.mixBuffer, VolumeScaleInForce()); }
inline uint32_t PlayTick() { return PlayTick(playerState); }
inline bool RenderBuffer() { return RenderBuffer(playerState); }
inline int32_t LastRenderedRingIndex() { return LastRenderedRingIndex(playerState.stats); }

inline uint64_t CountSongFrames() { return CountSongFrames(playerState); }
inline void MeasureSongDuration() { MeasureSongDuration(playerState); }

inline void StopPlayback() { StopPlayback(playerState); }
inline void ReleasePlayer(ReleasingThread thread) { ReleasePlayer(playerState, thread); }
