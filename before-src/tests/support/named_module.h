// A module with a name in every instrument and sample, for the tests that
// read the module's information back and check it against the file's bytes
// (the C++ tests, the C host and the Python one alike).
#pragma once

#include "xm_writer.h"

namespace xm {

// Three channels; two patterns (5 and 70 rows) played as orders 1 0 1; three
// instruments of one, two and no samples (8- and 16-bit, forward and
// ping-pong loops, one without) whose names use all 22 bytes, keep blanks
// inside, hold bytes beyond ASCII or are padded. A drum note in channel 0 on
// rows 0 and 2 of pattern 0 and row 0 of pattern 1, a bass note in channel 1
// on row 1 of pattern 0, channel 2 left empty.
Module NamedModule();

}  // namespace xm
