// The frame loop's clocks and limiter: the corrected clock, the game-time step and the frame-time history.
#pragma once

#include <cstdint>

#include "engine/core/clock.h"

// The clock is SDL's tick count corrected by `clockfix`/`clockerror`; the
// correction restarts from the present corrected value whenever either
// variable changes, so the clock never jumps. `clockticks` and `clocksleep`
// are SDL_GetTicks and SDL_Delay unless a test puts a fake tick source there.
// Everything here is main-thread state, except that readclock may also be
// called from the audio thread (it reads single aligned words only).

extern uint32_t (*clockticks)();
extern void (*clocksleep)(uint32_t ms);

extern int32_t clockstartticks;  // tick count when the correction was last reset
extern int32_t clockstartmillis; // realmillis then
extern int32_t speedcarry;       // remainder 0..99 of the game-speed division
extern int32_t fpscarry;         // remainder accumulator of the limiter

extern int32_t maxfps, menufps, clockerror, clockfix;

// Restarts the correction at the present corrected clock.
void resetclockcorrection();
// Sets every history entry to 1 and the index to 0.
void resetfpshistory();
// The limiter: sleeps until the frame's period is over; returns millis
// advanced by the time slept.
int32_t limitframe(int32_t millis);
// The clock part of a frame: reads the clock, limits the rate and advances
// realmillis, framemillis and gamemillis. Returns the real time elapsed.
int32_t advanceclocks();
// Enters a frame's elapsed time (clamped to 1..1000) in the history, except
// for the very first frame, and counts the frame.
void recordframetime(int32_t elapsed);
// One whole frame of the loop.
void runframe();
