// Alpha masks of textures: one bit per texel saying where a texture is solid for ray tests.
#pragma once

#include <cstdint>

// A texture as the ray tests see it: its size in texels, its alpha mask
// once built, and the image's alpha channel that the mask is built from.
// The mask has one bit per texel, rows padded to whole bytes, lowest bit
// first; a bit is set where the texel's alpha is not 0. Textures are kept
// in a table indexed by slot; the table owns them, their masks and their
// alpha bytes until clearalphatextures. Registering and building belong to
// the main thread; reading a built mask is safe from any thread.
struct alphatexture
{
    int32_t width;
    int32_t height;
    uint8_t *alphamask; // null until makealphamask built it
    uint8_t *alpha;     // width * height bytes, null when the image has no alpha
};

// ---- the table ----------------------------------------------------------------

// Registers a texture of that size with a copy of its alpha channel (null
// for an image without one) at the next slot; sets slot to its index.
// Never null (out of memory aborts).
alphatexture *addalphatexture(int width, int height, const uint8_t *alpha, int &slot);
// The texture at a slot, or null for a slot outside the table.
alphatexture *slotalphatexture(int slot);
// Frees every texture of the table, its mask and its alpha bytes.
void clearalphatextures();

// ---- masks ----------------------------------------------------------------------

// Builds the texture's mask once from its alpha channel. Does nothing when
// it already has one, when the image has no alpha channel or when its size
// is not positive: the mask then stays null. Main thread only.
void makealphamask(alphatexture *t);
// Whether the mask bit of texel (x, y) is set; coordinates outside the
// texture are held to its edge. The texture must have a mask.
bool alphamaskbit(const alphatexture *t, int x, int y);
