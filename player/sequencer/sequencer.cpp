#include "player/sequencer/sequencer.h"

// Placeholder until the sequencer lands: a tick is all it does.
uint32_t SequencerTick() { return playerState.sequencer.framesPerTick ? playerState.sequencer.framesPerTick : 960; }
void ProcessRow() {}
void ProcessTick() {}
void SetTempo(uint32_t bpm) { playerState.sequencer.framesPerTick = bpm ? 120000 / bpm : 120000; }
int32_t LinearPeriod(int32_t realNote, int8_t finetune) { return 7680 - 64 * realNote - finetune / 2; }
int32_t AmigaPeriod(int32_t, const Sample*) { return 0; }
