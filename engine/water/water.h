// Water services: what the world lifecycle uses when a map is left, and the reflection view flag.
#pragma once

#include <cstdint>

// Deletes the reflection and refraction textures of every water plane and
// marks every plane free. Main thread only.
void releasereflections();

// True only while a water reflection view is drawn; the player's own body
// is drawn then.
extern bool reflecting;
// The colour bytes (red, green, blue) and the fog distance of a water or
// lava material's variant.
void watercolourof(int material, uint8_t *bytes);
int waterfogof(int material);
void lavacolourof(int material, uint8_t *bytes);
int lavafogof(int material);
extern int32_t watercolour, lavacolour, waterfog, lavafog;

// Settings of the water views, tuned by the GL set-up.
extern int32_t waterreflect, waterrefract, waterfallrefract, waterfade;
