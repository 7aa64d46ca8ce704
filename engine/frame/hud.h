// The HUD: composing everything drawn over the 3D view, its refresh-gated statistics and clock.
#pragma once

#include <cstdint>

#include "engine/render/hudoverlays.h"

// drawhud is the last step of every game frame and main-menu frame. It draws
// the edit cursor in the 3D view, then switches to a 2D projection of the
// text resolution (y downwards) and lays out, from the bottom up, the damage
// overlays, the game's HUD, the frame rate and the clock, the editing
// statistics and the script HUD texts ("edithud", "gamehud"), the command
// line and the console, and finally the crosshair.
//
// The numbers it shows change at most once every `statrate` ms: each group
// keeps its shown values, the values saved at the last refresh tick and the
// tick time (realmillis rounded down to a multiple of statrate). The drawing
// counters are reset by the frame; the gated values and the clock's base
// time persist for the program. Main thread only.

// ---- composition ----------------------------------------------------------------------------

// Draws the HUD over a frame of w x h pixels, with the 3D view's matrices
// still current. Leaves blending and 2D texturing off and the 2D projection
// loaded.
void drawhud(int w, int h);

// Zeroes the per-frame drawing counters (drawcallcount, batchdrawcount,
// immediatevertcount, extravertcount); at the start of every frame.
void resetdrawcounters();

// One group of refresh-gated numbers (at most 8).
struct statgate
{
    int32_t shown[8] = {};
    int32_t saved[8] = {};
    int32_t tick = 0;
};
// The gate over n current values at time now: a shown value follows its
// current value only while it still equals the value saved at the last
// tick, so it changes at most once per tick.
void gatestats(statgate &gate, const int32_t *current, int n, int now);

// The clock line for the seconds since the epoch, as drawhud formats it
// ("9:05am", "09:05", ...) into a 260-byte buffer; false (buffer empty) when
// the time cannot be converted.
bool formatwallclock(int64_t seconds, char *buffer);
// The height a HUD text block of that measured height takes: whole lines
// of fh, at least one.
int hudtextheight(float height, int fh);
// The lines of the two statistics rows as drawhud formats them this frame,
// each into a 260-byte buffer (after the gate).
void formateditstats(char *first, char *second);
