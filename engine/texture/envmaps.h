// Environment maps: cube maps rendered at the map's envmap entities and the sky's, and the choice of one for a surface.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// Every envmap entity of the map gets an entry with its sphere of
// influence; makeenvmaps (engine/frame/envmaprender.h) renders the world from its position into a cube
// texture. A surface takes the entry whose sphere holds it and whose centre
// is nearest, else the sky envmap made from the skybox. Surfaces store the
// choice as an index: 0 none, 1 the slot's own envmap (slotenvmap), 2 the
// sky's, 3 and up entry (index - 3).
//
// The list is rebuilt by every full geometry rebuild (collectenvmaps) and
// cleared by a GL reset (clearenvmaps inside freetextures). Main thread
// only; rendering needs the GL context.

struct slot;
struct textureentry;

struct envmapentry
{
    int32_t radius; // sphere of influence in world units
    int32_t size;   // size exponent, 0 for envmapsize
    int32_t blur;   // 0, 1 or 2
    float o[3];
    uint32_t tex; // GL cube texture, 0 until generated
};

// ---- globals and settings -----------------------------------------------------------------------

extern dynarray<envmapentry> envmaplist;
extern textureentry *skyenvmap;
// Largest envmap side as a power of two; also caps cube maps from files.
extern int32_t envmapsize;
extern int32_t envmapradius;
extern int32_t aaenvmap;
// The sky texture name, a map setting the sky registers (sky.cpp); "" for
// none, null before start-up.
extern char *skybox;
// Called when envmapsize changed, for the surfaces that chose their envmap
// by it; the water's material surfaces set it (matprepare.cpp).
extern void (*envmapsizechangedhook)();

// ---- building -------------------------------------------------------------------------------------

// Rebuilds the sky envmap and the entries from the map's entities; nothing
// without cube-map support.
void collectenvmaps();
// The render size and texture size of an envmap face for a size exponent
// and a screen of w x h.
void envmapfacesizes(int exponent, int screenw, int screenh, int &rendersize, int &texsize);
// Drops the sky envmap and every entry's texture and empties the list.
void clearenvmaps();

// ---- lookups --------------------------------------------------------------------------------------

// The envmap index for a point: 3 + the nearest entry holding it, else 2.
int nearestenvmap(const float *point);
// The same for a cell face: orientation 0..5, cell origin and size.
int faceenvmap(int orient, int x, int y, int z, int size);
// The texture of the slot's first envmap layer that has one, else the
// sky's, else 0.
uint32_t slotenvmap(const slot &s);
// The GL cube texture for a stored index (0 none).
uint32_t envmapbyindex(int index);
