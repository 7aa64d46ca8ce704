// The HUD's settings and the full-screen overlays over the finished scene (motion blur, damage compass and flash).
#pragma once

#include <cstdint>

#include "base/geom.h"

// The HUD itself (engine/frame/hud.h) reads these settings and draws the
// overlays. The overlays' state (blur texture, compass sectors, flash end)
// lives from first use until GL is released or the setting is switched off.
// Main thread only.

// Settings of the HUD and its overlays (registered with the renderer's
// settings).
extern int32_t hidehud, hidestats, showfps, showfpsrange, wallclock, wallclock24, wallclocksecs, showeditstats, statrate;
extern float conscale;
extern int32_t crosshairsize, cursorsize, crosshairfx, crosshaircolors;
extern int32_t motionblur, motionblurmillis;
extern float motionblurscale;
extern int32_t damagecompass, damagecompassfade, damagecompasssize, damagecompassalpha, damagecompassmin, damagecompassmax;
extern int32_t damagescreen, damagescreenfactor, damagescreenalpha, damagescreenfade, damagescreenmin, damagescreenmax;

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
