// A module with a name in every instrument and sample, for the tests that
// read the module's information back and check it against the file's bytes
// (the C++ tests, the C host and the Python one alike).
#pragma once

#include "xm_writer.h"

namespace xm {

// Three channels; two patterns (5 and 70 rows) played as orders 1 0 1; three
// instruments of one, two and no samples (8- and 16-bit, forward and
// ping-pong loops, one without) whose names use all 22 bytes, keep blanks
// inside, hold bytes beyond ASCII or are padded. Speed 3 at 125 BPM: 2880
// frames a row. A drum note (instrument 1) in channel 0 on row 0 of pattern
// 1 and rows 0 and 2 of pattern 0, a bass note (instrument 2, its first
// sample) in channel 1 on row 1 of pattern 0, a key-off in channel 2.
Module NamedModule();

}  // namespace xm
