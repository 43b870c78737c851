// The sequencer: orders, rows and ticks.
#pragma once

#include <cstdint>

#include "player/records.h"

// Runs one tick and returns the frames until the next one (at least 1), or 0
// when a song started without looping has ended (nothing of it is left to mix).
uint32_t SequencerTick();

void ProcessRow();
void ProcessTick();
void SetTempo(uint32_t bpm);
int32_t LinearPeriod(int32_t realNote, int8_t finetune);
int32_t AmigaPeriod(int32_t realNote, const Sample* sample);
