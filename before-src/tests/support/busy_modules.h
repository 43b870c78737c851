// Modules that keep the player busy: every channel sounds on every tick, with
// looping 8- and 16-bit samples, envelopes, auto-vibrato and a steady stream of
// pitch and volume effects. Benchmarks, the allocation test and the fuzzers'
// seed corpus share them.
#pragma once

#include <cstdint>

#include "xm_writer.h"

namespace xm {

// `channels` channels (1..64), four patterns of 64 rows; each channel starts a
// new note every eight rows (staggered so that note starts and voice hand-overs
// spread over the rows) and runs vibrato, slides, arpeggio or tremolo between.
Module BusyModule(uint16_t channels);

}  // namespace xm
