// Environment maps as the model drawing looks them up: the one nearest to a point, and its GL texture.
#pragma once

#include <cstdint>

#include "base/geom.h"

// Index 2 stands for the sky; indexes from 3 name environment-map
// entities. Until the map's environment maps are built every point gets
// the sky's, and the sky has no cube map yet (GL name 0). Main thread only.

// The env-map index of the nearest environment map whose radius holds the point; 2 (the sky) when none.
int nearestenvmap(const vec3 &o);
// The GL texture of an env-map index; indexes 1 and 2 and those without an entity give the sky's.
uint32_t envmapbyindex(int index);
