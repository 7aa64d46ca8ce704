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

// The corrected clock now, never below realmillis. Safe from the audio
// thread: it reads single aligned words only. realmillis itself when no
// frame loop is linked.
int32_t readclock();
// Reads the frame loop's corrected clock; set by the shell's frame loop
// (shell/frame.cpp).
extern int32_t (*readclockhook)();

// ---- the frame-time history ----------------------------------------------------------
// Written by the frame loop (shell/frame.cpp) after each frame; read by the
// frame-rate displays.

enum
{
    FPSHISTORY = 60 // frames the history keeps
};

extern int32_t fpshistory[FPSHISTORY]; // frame times, 1..1000 ms each
extern int32_t fpshistoryindex;        // next entry to write

// Frame-rate statistics over the last 60 frames.
void fpsfromhistory(int &fps, int &bestdiff, int &worstdiff);
