// A dead body's ragdoll as the game sees it: stepping it each frame and freeing it.
#pragma once

struct dynent;

// The skeletal draw makes a body's ragdoll; the game steps it once per frame
// while the body lies dead and frees it when the body respawns, leaves or is
// reset. Main thread only.

// Advances the body's ragdoll by the frame's time; nothing without one.
void stepragdoll(dynent *d);
// Frees the body's ragdoll and clears its pointer; nothing without one.
void freeragdoll(dynent *d);
