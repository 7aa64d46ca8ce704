// The clocks every room reads.
#pragma once

#include <cstdint>

// Clocks, in milliseconds. realmillis is real time since start and never
// decreases; gamemillis is game time, advanced by the frame loop by each
// frame's step, so it stands still while the game is paused. Both are
// advanced on the main thread only: the client's frame loop
// (shell/frame.cpp) advances them; the dedicated server's main loop defines
// and advances its own.
extern int32_t realmillis;
extern int32_t gamemillis;
// Frames the frame loop has begun, counted at the start of each frame.
extern int32_t framecount;
// This frame's game-time step.
extern int32_t framemillis;
