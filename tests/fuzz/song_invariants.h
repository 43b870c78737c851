// What a loaded song and a rendered buffer must always satisfy, whatever the
// module said. A broken promise aborts the run so the fuzzer keeps the input.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstdlib>

#include "player/builtin.h"
#include "player/records.h"
#include "player/sequencer/sequencer.h"
#include "player/sound/render.h"
#include "player/sound/song_time.h"

inline void Require(bool holds) {
  if (!holds) std::abort();
}

inline void CheckSample(const Sample* sample) {
  Require(sample->length < MAX_SAMPLE_LENGTH);
  Require(uint64_t(sample->loopStart) + sample->loopLength <= sample->length);
  Require(sample->is16Bit <= 1);
}

// The shape of the song the sequencer walks and the mixer reads.
inline void CheckLoadedSong() {
  const SequencerState& sequencer = playerState.sequencer;
  const SongHeader& header = playerState.song.header;
  Require(sequencer.channelCount >= 1 && sequencer.channelCount <= MAX_CHANNELS);
  Require(header.songLength >= 1 && header.songLength <= 256);
  Require(sequencer.framesPerTick >= 1);
  for (int order = 0; order < header.songLength; ++order) Require(header.orderTable[order] < header.slotCount);
  for (int slot = 0; slot < header.slotCount; ++slot) {
    const PatternSlot& pattern = playerState.song.patternSlots[slot];
    Require(pattern.cells == nullptr || (pattern.rowCount >= 1 && pattern.rowCount <= 256));
  }
  for (int i = 0; i < (header.instrumentCount); ++i) {
    for (const Sample* sample : playerState.song.instruments[i].samples) {
      if (sample) CheckSample(sample);
    }
  }
}

// Output never reaches -32768.
inline void CheckOutput(const int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) Require(samples[i] != -32768);
}

// The song position is inside the order table and every sounding voice
// plays inside its sample.
inline void CheckSongState() {
  const SequencerState& sequencer = playerState.sequencer;
  Require(sequencer.orderIndex >= 0 && sequencer.orderIndex < playerState.song.header.songLength);
  for (uint32_t v = 0; v < 2 * sequencer.channelCount; ++v) {
    const Voice& voice = sequencer.voices[v];
    if (!voice.sample) continue;
    Require(voice.positionInt >= 0 && uint32_t(voice.positionInt) <= voice.sample->length);
    // A ProTracker note's first block ends inside its sample.
    Require(voice.blockEnd <= voice.sample->length);
  }
}

// After a buffer: its output, the position and the voices.
inline void CheckRenderedBuffer(const int16_t* samples, void*) {
  CheckOutput(samples, BUFFER_FRAMES * 2);
  CheckSongState();
}

// Ticks x channels of the tick-by-tick run at most (a few thousand ticks).
constexpr uint64_t CHANNEL_TICKS_RUN = uint64_t(1) << 16;

// The song once through from its start, ending where it would repeat: the
// count of its frames (CountSongFrames, as the duration takes it) against
// every tick run. A run cut short at CHANNEL_TICKS_RUN must find the song
// longer than it got. The song is put back at its start.
inline void CheckLengthTickByTick() {
  SongEndState& songEnd = playerState.sequencer.songEnd;
  const uint8_t noLoop = playerState.sequencer.songEnd.noLoop;
  playerState.sequencer.songEnd.noLoop = 1;
  SetSongEndDetection(true);
  songEnd.countingOnly = 1;
  const uint64_t counted = CountSongFrames();
  songEnd.countingOnly = 0;
  ResetSongToStart();
  uint64_t frames = 0;
  bool ended = false;
  const uint64_t ticks = CHANNEL_TICKS_RUN / playerState.sequencer.channelCount;
  for (uint64_t tick = 0; tick < ticks && !ended; ++tick) {
    const uint32_t tickFrames = PlayTick();
    frames += tickFrames;
    ended = tickFrames == 0;
  }
  Require(ended ? frames == counted : frames <= counted);
  SetSongEndDetection(false);
  playerState.sequencer.songEnd.noLoop = noLoop;
  ResetSongToStart();
}
