// What the renderer reads of the world's light: the lightmap pages and their GL textures, the ambient, sky and sun, the neutral light, and the light settings the GL set-up tunes.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/geom.h"
#include "engine/world/world.h"

// Lightmap pages are 512 x 512 texel images that many faces' lightmaps are
// packed into; a face surface names them by lightmap id, one byte each (ids
// 0..5 are reserved one-texel lightmaps, id n >= 6 is page n - 6, so pages
// 0..249 can be named). A bump colour page (kind 1) is always followed by its
// direction page (kind 2), both filled at the same places.
//
// The GL textures (`lightmapgltextures`) show the pages, several to a
// texture; the first six belong to the reserved ids.
//
// The lighting (engine/lighting/lighting.h) makes, fills, packs and frees
// all of this and keeps the values below up to date; the renderer only
// reads them. Main thread only.

// ---- lightmap pages -----------------------------------------------------------

enum
{
    LM_PAGESIZE = 512,
    LM_MAXPAGES = LM_LASTID - LM_FIRSTPAGEID + 1,
    LM_KINDMASK = 0x0F,   // the page kind in the kind word
    LM_ALPHA = 0x10,      // the page has an alpha channel
    LM_PLAIN = 0,
    LM_BUMP = 1,          // colour of a bump lightmap; its directions follow
    LM_BUMPDIRECTION = 2
};

// A node of a page's packing tree; the root is part of the page, all other
// nodes come from a pool shared by the pages' trees (packrect takes them).
struct packingnode
{
    packingnode *child[2]; // both null for a leaf, both set when split
    uint16_t x, y, w, h;
    int32_t available;     // side of the largest free square below, 0 when full
};

struct lightmappage
{
    int32_t kind;       // low 4 bits the page kind, LM_ALPHA with alpha
    int32_t bpp;        // bytes per texel: 3, or 4 with alpha (not for bump directions)
    int32_t unlitx;     // a texel holding exactly the ambient colour, -1 when none
    int32_t unlity;
    uint8_t *pixels;    // LM_PAGESIZE^2 * bpp bytes, row 0 first, owned, or null
    int32_t gltex;      // index into lightmapgltextures, -1 without a texture
    int32_t offsetx;    // place inside that texture, -1 none
    int32_t offsety;
    packingnode packing;
    int32_t lightmaps;  // face lightmaps packed into the page
    int32_t usedtexels; // texels they cover
};

extern dynarray<lightmappage> lightmappages;

// ---- lightmap textures ----------------------------------------------------------

// A GL texture showing pages (or one reserved texel for indices 0..5).
struct lightmapgltexture
{
    int32_t w, h;
    int32_t type;   // kind word of the first page in it: low four bits the kind
    uint32_t id;    // GL texture, 0 none
    int32_t unlitx; // unlit texel in texture coordinates, -1 when none
    int32_t unlity;
};

extern dynarray<lightmapgltexture> lightmapgltextures;
// Earlier names of the texture list, which the geometry build reads.
typedef lightmapgltexture lightmaptexture;
extern dynarray<lightmapgltexture> &lightmaptextures;

// ---- the light the passes show ----------------------------------------------------

// The ambient and sky light colours as bytes, red first (from `ambient`
// and `skylight`).
extern uint8_t ambientrgb[3];
extern uint8_t skylightrgb[3];
// Set when the world is shown without computed lighting (no pages, or
// `fullbright` in edit mode); the renderer and grass read it.
extern bool fullbrightlighting;
// The settings `ambient` (as the programs take it), `fullbright` and
// `sunlight`, stored here: the lighting registers them among its own
// settings, with its hooks (and so keeps their place in the order map files
// list settings in).
extern int32_t ambient, fullbright, sunlight;
// Unit vector toward the sun.
extern vec3 sunlightdir;

// ---- settings the GL set-up tunes to the hardware ----------------------------------

extern int32_t shadowmap, ffdynlights, maxdynlights, glare;
