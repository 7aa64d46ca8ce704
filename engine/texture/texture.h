// The texture table: textures loaded by name, and the texture that stands for missing ones.
#pragma once

#include <cstdint>

// A texture of the table, keyed by its normalised file name. Main thread only.
struct texture
{
    const char *name;
};

// Stands for every texture that cannot be loaded.
extern texture *notexture;

// The texture of that file name, loaded when absent; the fallback texture
// when it cannot be loaded. Never null.
texture *findtexture(const char *name, int clamp, bool mipmap, bool complain);
