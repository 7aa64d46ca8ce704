// Rendering the environment maps (envmaps.h): the world seen from an entry, into a cube texture.
#pragma once

#include <cstdint>

// Renders the cube texture of every entry, showing progress.
void makeenvmaps();
// A new GL cube texture of the world seen from o; 0 without a context.
uint32_t renderenvmap(const float *o, int exponent, int blur);
