// The sequencer: orders, rows and ticks.
#pragma once

#include <cstdint>

#include "player/records.h"

// Runs one tick of the loaded song and returns the frames until the next one
// (at least 1), or 0 when a song started without looping has ended (nothing of
// it is left to mix).
// The end of such a song is decided at its last row tick and taken at the next
// row tick, so the last row plays in full; a position written in between (the
// host's jump) cancels it.
uint32_t SequencerTick();
// SequencerTick over the records it steps, playerState's sequencer and song
// end (SequencerTick passes them): reached through a reference, their fields
// sit at short offsets from a register instead of at the state's fixed
// address, which takes shorter instructions.
uint32_t RunSequencerTick(SequencerState& sequencer, SongEndState& songEnd);

void ProcessRow();
void ProcessTick();
void SetTempo(uint32_t bpm);
int32_t LinearPeriod(int32_t realNote, int8_t finetune);
int32_t AmigaPeriod(int32_t realNote, int8_t finetune);
// The period of a note in the module's frequency table, with the finetune the
// channel plays it with.
int32_t NotePeriod(int32_t realNote, int8_t finetune);

// Song-end detection for tools that play a song once. While enabled, the song
// also ends (SequencerTick returns 0, as at the end of the order table without
// looping) the first time playback would return to an order position and row
// it has already played; rows that a pattern loop repeats do not count, and a
// position the host writes starts a fresh record. Call it before the song is
// started (it clears the record of rows played); it allocates nothing, and what
// plays before the end is exactly what the plain player plays.
void SetSongEndDetection(bool enabled);

// Right after a row tick: the frames of the row's remaining ticks, which are
// then taken as run without running them (the next call of SequencerTick is
// the next row tick). Their handlers change channels only, never the speed,
// the tempo or the position, so what follows in the song's order and time is
// as if they had run; for counting the song's length. 0 at a row tick.
uint64_t SkipRestOfRow();

// Puts the loaded song back at its start, as a load leaves it: the sequencer
// at the first row tick of order 0 at the header's speed and tempo, every
// channel and voice cleared (each channel's current voice the first of its
// pair), the song-end record cleared (detectRepeats kept), the song time
// (songFrames) 0. The host's pending jump and seek are not touched, nor is
// elapsedMs, which the queries read: a seek publishes the time it lands on.
// Rendering thread. The state is always playerState: reached through a
// reference, its fields sit at short offsets from a register instead of at
// the state's fixed address, which takes shorter instructions.
void ResetSongToStart(PlayerState& state = playerState);
