// World vertices: the collected vertex record and its normal and tangent bytes (packed normals and canonical integer directions are the world's: engine/world/world.h).
#pragma once

#include <cstdint>

#include "engine/world/world.h"

// A region's geometry is collected as worldvertex records in the vertex
// store of the geometry collection (geometrycollection.h), which its
// triangle lists index with 16-bit numbers. Equal vertices are shared
// through a position hash. The record is 32 bytes and is copied into the
// shared vertex buffers as it stands (the fixed-function path converts it).
// Main thread only.

struct worldvertex
{
    float pos[3];
    uint8_t norm[3]; // each component c as trunc((c + 1) * 127.5)
    uint8_t pad;     // always 0
    float tc[2];     // texture repeats
    int16_t lm[2];   // 0..32767 across the lightmap texture
    uint8_t tangent[3];
    uint8_t bitangent; // 255 or 0: the sign of the bitangent
};
static_assert(sizeof(worldvertex) == 32, "worldvertex is uploaded byte for byte");

enum
{
    MAXWORLDVERTICES = 65535 // a region's store holds at most this many
};

// ---- vertex directions -----------------------------------------------------------

// The default bytes of a vertex without a normal: normal (128, 128, 255),
// tangent (255, 128, 128), sign 255.
void setdefaultdirections(worldvertex &v);
// The texture's s and t axes in world space for the vslot rotation (0..5,
// others as 0) and face axis (0..2, others as 0).
void textureaxes(int rotation, int axis, float *s, float *t);
// Those axes moved into the plane of the unit normal n: s = S - n (n . S)
// and t = T - n (n . T) - s (T . s), not normalised. The vertex tangents and
// the light directions of bump lightmaps both use this frame.
void texturetangents(const float *n, int rotation, int axis, float *s, float *t);
// Normal bytes of the packed normal and, with tangents, tangent and sign
// bytes for the vslot rotation (0..5) and face axis (0..2).
void setvertexdirections(worldvertex &v, uint16_t packed, int rotation, int axis, bool tangents);

// ---- the vertex store of the region being collected ---------------------------------

// The index of an equal stored vertex (a lightmap word of 0 matches any),
// else of the vertex appended; -1 when the store is full.
int insertworldvertex(const worldvertex &v);
// The integer box in whole world units holding every stored vertex,
// starting from the empty box of the region at (x, y, z) with size.
void collectedgeometrybox(int x, int y, int z, int size, int32_t *boxmin, int32_t *boxmax);
