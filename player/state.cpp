#include "player/records.h"

PlayerState playerState;
