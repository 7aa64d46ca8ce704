// Particles, their emitters and decals.
#include "engine/particles/particles.h"

// Particles and decals are made by the effects code, which keeps none yet:
// there is nothing to drop.

void invalidateemitters()
{
}

void resetparticles()
{
}

void resetdecals()
{
}
