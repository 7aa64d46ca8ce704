// Quads of material faces: the scrolling sides of waterfalls and lava, and glass faces with cube-map lookup coordinates.
#include "engine/water/water.h"

#include <GL/gl.h>
#include <cstring>

#include "engine/physics/physics.h"
#include "engine/render/vertarray.h"

// Builds the vertices of material quads into the shared vertarraydata. liquidsidequad and
// glassenvquad both open the batch through beginmaterialquads, get their corners from
// facecornersof and append them with putfacevertex. Only a call that finds the array empty sets
// the vertex layout, so every quad up to the next emptying must use the same texture component
// count and agree on having a normal.
const float orientnormals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
// In order: the shift of a top edge at the surface, the height offset added before scaling, and
// the texture scales along and down the face.
float liquidsideparams[4] = {-1.1f, 0, 1, 1};

// The attribute order here must match the order in which putfacevertex appends its bytes.
static void beginmaterialquads(const float *normal, int texcomponents)
{
    if(vertarraydata.count)
        return;
    vertarraysattrib(VERTARRAY_POSITION, 3, GL_FLOAT);
    if(normal)
        vertarraysattrib(VERTARRAY_NORMAL, 3, GL_FLOAT);
    vertarraysattrib(VERTARRAY_TEXCOORD0, texcomponents, GL_FLOAT);
    vertarraysbegin(GL_QUADS);
}

static void putfacevertex(const float *pos, const float *normal, const float *tc, int texcomponents)
{
    // Counts are in bytes: with a normal and two texture components a vertex takes 12 + 12 + 8 =
    // 32.
    dynarrayput(vertarraydata, (const uint8_t *)pos, int(sizeof(float)) * 3);
    if(normal)
        dynarrayput(vertarraydata, (const uint8_t *)normal, int(sizeof(float)) * 3);
    dynarrayput(vertarraydata, (const uint8_t *)tc, int(sizeof(float)) * texcomponents);
}

// The four corners of a face of orientation o in the shared corner order:
// (x, y, z) origin, r and c the extents, lo and hi the two heights of the
// vertical faces (z and z + extent for glass).
static void facecornersof(int o, float x, float y, float z, float r, float c, float lo, float hi, float corners[4][3])
{
    // Moves the face 0.1 against its normal: at x = 64, orientation 1 lands on 63.9 and
    // orientation 0 on 64.1.
    const float p = o & 1 ? -0.1f : 0.1f;
    switch(o)
    {
    case 0:
    case 1:
    {
        const float px = x + p;
        const float order0[4][3] = {{px, y + c, hi}, {px, y + c, lo}, {px, y, lo}, {px, y, hi}};
        // The same corners walked the other way round, because opposite faces need opposite
        // winding.
        const float order1[4][3] = {{px, y + c, hi}, {px, y, hi}, {px, y, lo}, {px, y + c, lo}};
        memcpy(corners, o == 0 ? order0 : order1, sizeof(order0));
        break;
    }
    case 2:
    {
        const float py = y + p;
        const float order[4][3] = {{x + r, py, hi}, {x, py, hi}, {x, py, lo}, {x + r, py, lo}};
        memcpy(corners, order, sizeof(order));
        break;
    }
    case 3:
    {
        const float py = y + p;
        const float order[4][3] = {{x, py, lo}, {x, py, hi}, {x + r, py, hi}, {x + r, py, lo}};
        memcpy(corners, order, sizeof(order));
        break;
    }
    case 4:
    {
        const float pz = z + p;
        const float order[4][3] = {{x, y, pz}, {x, y + r, pz}, {x + c, y + r, pz}, {x + c, y, pz}};
        memcpy(corners, order, sizeof(order));
        break;
    }
    default:
    {
        const float pz = z + p;
        const float order[4][3] = {{x, y, pz}, {x + c, y, pz}, {x + c, y + r, pz}, {x, y + r, pz}};
        memcpy(corners, order, sizeof(order));
        break;
    }
    }
}

void liquidsidequad(const materialquad &q, const float *normal)
{
    beginmaterialquads(normal, 2);
    const int o = q.orient;
    if(o >= 4)
        return;
    const float x = float(q.origin[0]), y = float(q.origin[1]), z = float(q.origin[2]);
    const float r = float(q.rsize), c = float(q.csize);
    // Reaches 1.5 down into the liquid below, past the 1.1 by which addwatertop lowers a water
    // surface, so no gap shows.
    const float bottom = q.ends & MATENDS_BELOW ? z - 1.5f : z;
    float top = z + (o < 2 ? r : c);
    if(q.ends & MATENDS_TOP)
        top += liquidsideparams[0];
    float corners[4][3];
    facecornersof(o, x, y, z, r, c, bottom, top, corners);
    for(const float *v : corners)
    {
        // World coordinates feed the texture, so neighbouring quads continue the pattern without a
        // seam.
        const float tc[2] = {liquidsideparams[2] * (o < 2 ? v[1] : v[0]), liquidsideparams[3] * (v[2] + liquidsideparams[1])};
        putfacevertex(v, normal, tc, 2);
    }
}

void glassenvquad(const materialquad &q, const float *normal)
{
    beginmaterialquads(normal, 3);
    const int o = q.orient < 6 ? q.orient : 5;
    const float x = float(q.origin[0]), y = float(q.origin[1]), z = float(q.origin[2]);
    const float r = float(q.rsize), c = float(q.csize);
    float corners[4][3];
    facecornersof(o, x, y, z, r, c, z, z + (o < 2 ? r : c), corners);
    float cam[3] = {0, 0, 0};
    if(camerabody)
        for(int k = 0; k < 3; k++)
            cam[k] = camerabody->origin[k];
    const int d = o / 2;
    for(const float *v : corners)
    {
        // the view direction mirrored in the face's plane
        float tc[3] = {v[0] - cam[0], v[1] - cam[1], v[2] - cam[2]};
        // Only the axis of the normal changes sign: camera (0, 0, 100) and corner (10, 0, 63.9)
        // give (10, 0, -36.1), then (10, 0, 36.1).
        tc[d] = -tc[d];
        putfacevertex(v, normal, tc, 3);
    }
}
