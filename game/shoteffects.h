// Shot effects and weapon sounds: what a shot shows and plays, the fist's looping sounds and the muzzle track hooks.
#pragma once

#include <cstdint>

struct gameplayer;

// The looping sounds live in the player record (attackloopsound,
// idleloopsound and their channels, -1 none); the sound of a shot with
// another sound stops them, and the per-frame upkeep restarts a loop whose
// channel was lost. Main thread only.

// Registered with the player drawing: the fist is a chainsaw.
extern int32_t chainsawhudgun;
// Muzzle-flash particles and muzzle dynamic lights on or off.
extern int32_t muzzleflash, muzzlelight;

// One shot of the shooter, previousaction its lastshottime before it.
// declared with the game effects: firingeffects(gun, from, to, shooter,
// local, id, previousaction); guns outside the weapon table are ignored.

// Per-frame upkeep of the fist's attack loop (66) and idle loop (67);
// viewed plays them without position.
void updateattackloop(gameplayer *d, bool viewed);
void updateidleloop(gameplayer *d, bool viewed);
// Track hooks: keep a muzzle flash and a muzzle light at the owner's muzzle
// while it holds the weapon it last fired.
void muzzletrack(gameplayer *owner, float *start, float *end);
void muzzlelighttrack(const gameplayer *owner, float *position, float *hudposition);
