// Lighting services the world model relies on: face surfaces of cells, lightmap pages, old-map fix-ups and entity light.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "engine/world/world.h"

// Lightmap pages are 512 x 512 texel images that many faces' lightmaps are
// packed into; a face surface names them by lightmap id (ids 0..5 are
// reserved one-texel lightmaps, id n >= 6 is page n - 6). The page list owns
// the pages and their pixels; `droplightmaps` frees them all, before every
// map is loaded or made. Main thread only (the lightmap workers read the
// octree only while the main thread waits for them).

struct liveentity;

// ---- face surfaces ----------------------------------------------------------

// The surface of a face with no lightmap of its own yet: lightmap id 2, no
// vertices, top layer.
const facesurface DEFAULTSURFACE = {{2, 0}, 0, 0x20};

// Gives the cell an extension when it has none and sets its six surfaces to
// DEFAULTSURFACE.
void defaultsurfaces(cube *cell);
// The vertex records a face's surface owns: the low 4 bits of its count
// byte, doubled when the bottom layer has vertices of its own (0x80).
int surfacevertexcount(const facesurface &surface);
// Installs one face's surface and its count vertex records, repacking the
// other faces' vertex runs and growing the extension as needed; sets the
// surface's first-vertex byte itself. Main thread only.
void putsurface(cube *cell, int orient, const facesurface &surface, const facevertex *verts, int count);
// Makes the cell's extension hold at least count vertices (growing it
// without copying), then stores the six surfaces and the count vertices.
void putsurfaces(cube *cell, const facesurface *surfaces, const facevertex *verts, int count);

// ---- lightmap pages -----------------------------------------------------------

enum
{
    LM_PAGESIZE = 512,
    LM_FIRSTPAGEID = 6, // lightmap id of page 0
    LM_KINDMASK = 0x0F, // the page kind in the kind word
    LM_ALPHA = 0x10,    // the page has an alpha channel
    LM_BUMPDIRECTION = 2
};

// A node of a page's packing tree; the root is part of the page.
struct packingnode
{
    packingnode *child[2];
    uint16_t x, y, w, h;
    int32_t available; // largest free square below, 0 when full
};

struct lightmappage
{
    int32_t kind;     // low 4 bits the page kind, LM_ALPHA with alpha
    int32_t bpp;      // bytes per texel: 3, or 4 with alpha (not for bump directions)
    int32_t unlitx;   // a texel left unlit, -1 when none
    int32_t unlity;
    uint8_t *pixels;  // LM_PAGESIZE^2 * bpp bytes, owned, or null
    int32_t gltex;    // -1 without a GL texture
    int32_t offsetx;  // place inside that texture, -1 none
    int32_t offsety;
    packingnode packing;
};

extern dynarray<lightmappage> lightmappages;

// A new page at the end of the list: kind 0, 3 bytes per texel, no texture,
// no unlit texel, an empty packing tree and no pixels.
lightmappage *appendlightmappage();
// Frees the two subtrees below a packing node (not the node itself).
void freepackingtree(packingnode *node);
// Frees every page, its pixels and packing tree, and the light cache; with
// workers also stops the lightmap workers.
void droplightmaps(bool workers);

// ---- lightmap workers ------------------------------------------------------------

// Lightmap workers set up for the computation under way; 0 when none is set
// up. While it is above 1 the workers cast shadow rays and nothing that
// loads or builds (models, ray trees, alpha masks) may run from a ray test.
extern int32_t activelightworkers;
// Settings the GL set-up tunes to the hardware (lightvars.cpp).
extern int32_t shadowmap, smoothshadowmappeel, batchlightmaps, ffdynlights, maxdynlights, glare;
// Set while the shadow map's casters are drawn, and while the glare scene is.
extern bool shadowmapping, glaring;

// ---- fix-ups of old maps and set-up after a map change ---------------------------

// The pass run for maps older than version 26.
void touchlmfaces();
// Corrects the lightmap coordinates of faces whose stored vertex order
// differs, for maps older than version 32.
void fixoldlmcoords();
// Prepares lighting after a map was loaded or made.
void setuplighting();

// ---- entities -------------------------------------------------------------------

// Clears the light cache where the light entity at that index reaches; -1
// clears it all.
void droplightcache(int lightindex);
// Recomputes an entity's light colour and direction at its position raised
// by height.
void shadeentity(liveentity *e, float height);

// ---- what the renderer's geometry reads -------------------------------------------------

// A lightmap texture that pages are placed in; indices 0..5 are reserved
// (0 ambient), pages use the indices from 6.
struct lightmaptexture
{
    int32_t w, h;
    int32_t type;   // low four bits the kind: 0 plain, 1 with light directions
    uint32_t id;    // GL texture, 0 none
    int32_t unlitx; // a texel left unlit, -1 when none
    int32_t unlity;
};

extern dynarray<lightmaptexture> lightmaptextures;
// The shadow-map light direction (a unit vector) that geometry builds sort
// triangles by; guessshadowdir sets it before every build.
extern float shadowmapdirection[3];
void guessshadowdir();
// Marks every cached static blob shadow stale.
void staleblobs();
// Relights every entity when forced or when relighting is pending.
void shadeentities(bool force);
