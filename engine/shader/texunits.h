// The fixed-function texture units: how many there are and their default environments.
#pragma once

#include <cstdint>

// counttexunits runs at every GL set-up, after the render path is chosen;
// releaseviewgl clears the scarcity flags before a GL reset. Main thread
// only, with the context current.

// Fixed-function texture units, 1..8 (read-only script variable).
extern int32_t maxtmus;
// Read-only script variables set when units are scarce on the fixed-function
// path: no water effects, no lightmaps, no alpha masks.
extern int32_t nowater, nolights, nomasks;

// Reads the unit count into maxtmus and, on the fixed-function path, resets
// every unit to plain modulate and sets the scarcity flags.
void counttexunits();
