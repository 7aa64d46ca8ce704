// What the application shell offers the rest of the client: clocks and the fatal-error exit.
#pragma once

#include <cstdint>

#include "base/fixedtext.h"

// Clocks, in milliseconds. realmillis is real time since start and never
// decreases; gamemillis is game time, advanced by the frame loop by each
// frame's step, so it stands still while the game is paused. Both are
// advanced on the main thread only.
extern int32_t realmillis;
extern int32_t gamemillis;

// Logs the message (formatted into 260 characters), restores the display
// state on its first call and ends the program with status 1. Never returns.
[[noreturn]] void fatalerror(const char *format, ...) PRINTF_FORMAT(1, 2);

// Called once by fatalerror before it exits: restores cursor, input grab and
// gamma and shuts the display down. Null until the video layer sets it.
extern void (*restoredisplayhook)();
