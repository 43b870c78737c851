#include "player/records.h"

// Constant-initialised: idle at program start, with no constructor to run.
constinit PlayerState playerState{};
