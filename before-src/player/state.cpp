#include "player/records.h"

// Constant-initialised: zero at program start, with no constructor to run.
constinit PlayerState playerState{};
