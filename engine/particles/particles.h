// Particle and decal services the entity code and the world lifecycle use.
#pragma once

// Empties the list of emitters built from the map's particle entities; it is
// rebuilt on the next particle update. Main thread only.
void invalidateemitters();
// Removes every particle and marks the emitters for rebuilding.
void resetparticles();
// Removes every decal.
void resetdecals();
