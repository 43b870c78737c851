// The read() calls that ask for bytes, counted for the whole program: the
// executables that link the readcount object library have the linker send
// their objects' read() calls (the player's file source among them) through
// the counter first (-Wl,--wrap=read).
#pragma once

#include <cstdint>

uint32_t ReadCalls();
