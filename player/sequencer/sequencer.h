// The sequencer: orders, rows and ticks.
#pragma once

#include <algorithm>
#include <cstdint>

#include "player/records.h"
#include "player/sequencer/protracker.h"

// Runs one tick of the loaded song and returns the frames until the next one
// (at least 1), or 0 when a song started without looping has ended (nothing of
// it is left to mix).
// The end of such a song is decided at its last row tick and taken at the next
// row tick, so the last row plays in full; a position written in between (the
// host's jump) cancels it. The song is only read.
uint32_t SequencerTick(Song& song, SequencerState& sequencer);

void ProcessRow(Song& song, SequencerState& sequencer);
void ProcessTick(Song& song, SequencerState& sequencer);
// The tempos a song plays at: effect F sets 32..255 BPM (and speeds below
// 32), and the header's tempo is clamped into the same range.
constexpr uint32_t FIRST_BPM = 32;
constexpr uint32_t LAST_BPM = 255;
// Frames per tick at `bpm`, FIRST_BPM..LAST_BPM: 2.5 s / bpm at the output
// rate, rounded down (by ProTracker's timer for a song of its rules).
void SetTempo(SequencerState& sequencer, const Song& song, uint32_t bpm);
// The instrument the channel plays (an empty one where the module has none)
// and the sample its keymap gives the channel's note (the song's empty
// sample where there is none).
const Instrument* InstrumentOf(const Song& song, const Channel& channel);
Sample* SampleOf(Song& song, const Instrument* instrument, const Channel& channel);
// The output rate, 8000..192000 Hz, and what follows from it (RateScale),
// before a song is loaded: the tempo, the voices' steps and the ramps
// follow it. 48000 Hz gives the player's own figures exactly.
void SetOutputRate(SequencerState& sequencer, uint32_t rate);
// Entry 0..1935 of the module's frequency table, the linear or the Amiga
// one: 16 x the real note (0-based) + the finetune in steps of 8 + 16.
int32_t PeriodAt(const Song& song, int32_t index);
// The period of a real note 0..118 with the finetune the channel plays it with.
int32_t NotePeriod(const Song& song, int32_t realNote, int8_t finetune);
// The period `semitones` above the note that the table's search rounds
// `period` to, as the arpeggio and the glissando play it.
int32_t NearestNotePeriod(const Song& song, int32_t period, int8_t finetune, int32_t semitones);
// ProTracker's period of a note (real note 36 is its C-1) at a finetune of
// its table (the nibble x 16), in the player's units. (Inline, as RowTick:
// a build without MODs keeps none of it.)
inline int32_t ProTrackerNotePeriod(int32_t realNote, int8_t finetune) {
  const int32_t index = std::clamp(realNote - PROTRACKER_FIRST_NOTE, 0, PROTRACKER_NOTES - 1);
  return PROTRACKER_PERIOD_SCALE * protrackerPeriods[ProTrackerRow(finetune) + index];
}
// The tick of the row the tick effects count, t = tick mod speed: each
// repetition of a delayed row starts at tick 0 again (fixtures:
// pattern-delay-note-cut, pattern-delay-note-delay, pattern-delay-retrigger,
// pattern-delay-key-off).
inline int32_t RowTick(const SequencerState& sequencer) {
  if (sequencer.speed <= 0) return sequencer.tick;
  return sequencer.tick % sequencer.speed;
}

// Song-end detection for tools that play a song once. While enabled, the song
// also ends (SequencerTick returns 0, as at the end of the order table without
// looping) the first time playback would return to an order position and row
// it has already played; rows that a pattern loop repeats do not count, and a
// position the host writes starts a fresh record. Call it before the song is
// started (it clears the record of rows played); it allocates nothing, and what
// plays before the end is exactly what the plain player plays.
void SetSongEndDetection(SongEndState& songEnd, bool enabled);

// Right after a row tick: the frames of the row's remaining ticks, which are
// then taken as run without running them (the next call of SequencerTick is
// the next row tick). Their handlers change channels only, never the speed,
// the tempo or the position, so what follows in the song's order and time is
// as if they had run; for counting the song's length. 0 at a row tick.
uint64_t SkipRestOfRow(SequencerState& sequencer);

// Puts the loaded song at its start, as a start leaves it: the sequencer
// at the first row tick of order 0 at the header's speed and tempo, every
// channel and voice cleared (each channel's current voice the first of its
// pair), the song-end record cleared (detectRepeats kept), the song time
// (songFrames) 0. The host's pending jump and seek are not touched, nor is
// elapsedMs, which the queries read: a seek publishes the time it lands on.
// Rendering thread.
void ResetSongToStart(PlayerState& state);
