// The HUD: composing everything drawn over the 3D view, its refresh-gated statistics and clock, and the full-screen overlays (motion blur, damage compass and flash).
#pragma once

#include <cstdint>

#include "base/geom.h"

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
// time persist for the program. The overlays' state (blur texture, compass
// sectors, flash end) lives from first use until GL is released or the
// setting is switched off. Main thread only.

// Settings of the HUD and its overlays (registered with the renderer's
// settings).
extern int32_t hidehud, hidestats, showfps, showfpsrange, wallclock, wallclock24, wallclocksecs, showeditstats, statrate;
extern float conscale;
extern int32_t crosshairsize, cursorsize, crosshairfx, crosshaircolors;
extern int32_t motionblur, motionblurmillis;
extern float motionblurscale;
extern int32_t damagecompass, damagecompassfade, damagecompasssize, damagecompassalpha, damagecompassmin, damagecompassmax;
extern int32_t damagescreen, damagescreenfactor, damagescreenalpha, damagescreenfade, damagescreenmin, damagescreenmax;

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

// ---- overlays (hudoverlays.cpp) -------------------------------------------------------------

// The motion blur over the finished scene; called by the frame after the
// particles. Nothing unless `motionblur` is on and rectangle textures exist.
void drawmotionblur();
// Deletes the blur texture and forgets the capture; at a GL release and when
// `motionblur` goes off.
void releasemotionblur();
// The blend factor of the captured frame at this time: 0 before a capture.
float motionbluralpha();
// The game time of the last capture (0 none).
extern int32_t motionblurcapture;

// The local player took damage from the world point `from`: raises the
// compass sector facing it.
void adddamagedir(int damage, const vec3 &from);
// Extends the red flash by the damage.
void adddamageflash(int damage);
// Ends a running flash; the hook of `damagescreen` when it goes off.
void enddamageflash();
// The eight compass sectors (0 straight ahead, then clockwise by 45
// degrees) and the game time at which the flash ends (0 none).
extern float damagedirs[8];
extern int32_t damageflashend;
// The flash's opacity now (0 when none).
float damageflashalpha();

// Drawn by drawhud in its orthographic projection of w x h.
void drawdamagescreen(int w, int h);
void drawdamagecompass(int w, int h);
