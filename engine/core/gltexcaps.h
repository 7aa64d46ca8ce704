// What the GL driver offers textures: the capability flags and entry points the texture code uses.
#pragma once

// The flags are glcaps' (hastexcompression, hass3tc, hasfxt1, hasnpot,
// hasanisotropic, hasgeneratemipmap, hascubemap), the compression entry
// points are in glfuncs.h; both are filled by detectglcaps. Main thread only.
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
