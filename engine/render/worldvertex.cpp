// World vertices: normal and tangent bytes and the shared vertex store.
#include "engine/render/worldvertex.h"

#include <cmath>
#include <cstring>

#include "base/geom.h"
#include "engine/render/geometrycollection.h"

// ---- vertex directions -----------------------------------------------------------------

static const int8_t tangentaxes[6][3][3] = {
    {{0, 1, 0}, {1, 0, 0}, {1, 0, 0}},
    {{0, 0, -1}, {0, 0, -1}, {0, 1, 0}},
    {{0, -1, 0}, {-1, 0, 0}, {-1, 0, 0}},
    {{0, 0, 1}, {0, 0, 1}, {0, -1, 0}},
    {{0, -1, 0}, {-1, 0, 0}, {-1, 0, 0}},
    {{0, 1, 0}, {1, 0, 0}, {1, 0, 0}},
};
// Both axis tables are indexed [rotation][axis][component] and must be changed together. Row 1 is
// a quarter turn of row 0: its s is row 0's t, and its t is row 0's s negated. Row 2 negates both
// axes, row 3 is the opposite quarter turn, row 4 negates s alone and row 5 t alone.
static const int8_t bitangentaxes[6][3][3] = {
    {{0, 0, -1}, {0, 0, -1}, {0, 1, 0}},
    {{0, -1, 0}, {-1, 0, 0}, {-1, 0, 0}},
    {{0, 0, 1}, {0, 0, 1}, {0, -1, 0}},
    {{0, 1, 0}, {1, 0, 0}, {1, 0, 0}},
    {{0, 0, -1}, {0, 0, -1}, {0, 1, 0}},
    {{0, 0, 1}, {0, 0, 1}, {0, -1, 0}},
};

static uint8_t directionbyte(float c)
{
    // Maps -1..1 onto 0..255, and the cast truncates: 1 gives 255, -1 gives 0, and 0 gives 127,
    // one below the 128 in the default bytes. The clamp on the next line covers components that
    // rounding pushed just outside the range.
    float b = (c + 1) * 127.5f;
    return uint8_t(b < 0 ? 0 : (b > 255 ? 255 : b));
}

void setdefaultdirections(worldvertex &v)
{
    v.norm[0] = 128;
    v.norm[1] = 128;
    v.norm[2] = 255;
    v.pad = 0;
    v.tangent[0] = 255;
    v.tangent[1] = 128;
    v.tangent[2] = 128;
    v.bitangent = 255;
}

void textureaxes(int rotation, int axis, float *s, float *t)
{
    if(rotation < 0 || rotation > 5)
        rotation = 0;
    if(axis < 0 || axis > 2)
        axis = 0;
    for(int k = 0; k < 3; k++)
    {
        s[k] = tangentaxes[rotation][axis][k];
        t[k] = bitangentaxes[rotation][axis][k];
    }
}

void texturetangents(const float *n, int rotation, int axis, float *s, float *t)
{
    float s0[3], t0[3];
    textureaxes(rotation, axis, s0, t0);
    const float ds = n[0] * s0[0] + n[1] * s0[1] + n[2] * s0[2];
    const float dt = n[0] * t0[0] + n[1] * t0[1] + n[2] * t0[2];
    for(int k = 0; k < 3; k++)
        s[k] = s0[k] - n[k] * ds;
    // Reads the projected s, so the loop filling s has to finish first.
    const float ts = t0[0] * s[0] + t0[1] * s[1] + t0[2] * s[2];
    for(int k = 0; k < 3; k++)
        t[k] = (t0[k] - n[k] * dt) - s[k] * ts;
}

void setvertexdirections(worldvertex &v, uint16_t packed, int rotation, int axis, bool tangents)
{
    float n[3];
    unpacknormalangles(packed, n);
    for(int k = 0; k < 3; k++)
        v.norm[k] = directionbyte(n[k]);
    v.pad = 0;
    if(!tangents)
    {
        v.tangent[0] = 255;
        v.tangent[1] = 128;
        v.tangent[2] = 128;
        v.bitangent = 255;
        return;
    }
    float t[3], b[3], s0[3], b0[3];
    texturetangents(n, rotation, axis, t, b);
    textureaxes(rotation, axis, s0, b0);
    float len = sqrtf(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    // A normal parallel to the s axis leaves a zero vector here. Dividing it would give NaN, so it
    // stays zero and its bytes become 127.
    if(len > 0)
        for(int k = 0; k < 3; k++)
            t[k] /= len;
    for(int k = 0; k < 3; k++)
        v.tangent[k] = directionbyte(t[k]);
    // the sign against the texture's own t axis, not the projected one
    float c[3] = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
    // With rotation 0 and axis 2 the axes are (1, 0, 0) and (0, 1, 0). The normal (0, 0, 1) gives
    // c = (0, 1, 0), a product of 1 and so 255; the normal (0, 0, -1) gives -1 and so 0.
    v.bitangent = c[0] * b0[0] + c[1] * b0[1] + c[2] * b0[2] < 0 ? 0 : 255;
}

// ---- the vertex store --------------------------------------------------------------------

static uint32_t lightmapword(const worldvertex &v)
{
    uint32_t w;
    memcpy(&w, v.lm, sizeof(w));
    return w;
}

// The lightmap test is one-sided: a new vertex with word 0 may reuse a stored one that has
// coordinates, but a stored word of 0 does not accept a new vertex with other coordinates.
static bool samevertex(const worldvertex &stored, const worldvertex &v)
{
    return stored.pos[0] == v.pos[0] && stored.pos[1] == v.pos[1] && stored.pos[2] == v.pos[2] && stored.tc[0] == v.tc[0] &&
           stored.tc[1] == v.tc[1] && !memcmp(stored.norm, v.norm, 3) && !memcmp(stored.tangent, v.tangent, 3) &&
           stored.bitangent == v.bitangent && (!lightmapword(v) || lightmapword(v) == lightmapword(stored));
}

int insertworldvertex(const worldvertex &v)
{
    uint32_t bucket = vertexhashhead(v.pos);
    for(int32_t i = regioncollection.heads[bucket]; i >= 0; i = regioncollection.chains[i])
        if(samevertex(regioncollection.vertices[i], v))
            return i;
    // The last index handed out is 65534, which fits the 16-bit triangle lists.
    if(regioncollection.vertices.count >= MAXWORLDVERTICES)
        return -1;
    int index = regioncollection.vertices.count;
    dynarrayadd(regioncollection.vertices, v);
    // The chains array runs parallel to vertices: entry index holds the bucket's former head. Both
    // arrays must grow together, and the head may be replaced only after it was copied here.
    dynarrayadd(regioncollection.chains, regioncollection.heads[bucket]);
    regioncollection.heads[bucket] = index;
    return index;
}

void collectedgeometrybox(int x, int y, int z, int size, int32_t *boxmin, int32_t *boxmax)
{
    // The box starts inside out, so the first vertex within the region moves both ends. With an
    // empty store the minimum stays at the far corner and the maximum at the near one.
    float lo[3] = {float(x + size), float(y + size), float(z + size)}, hi[3] = {float(x), float(y), float(z)};
    // plain comparisons, not fminf and fmaxf, which are calls: the box ends
    // in whole units, where the sign of a zero is lost
    for(const worldvertex &v : regioncollection.vertices)
        for(int k = 0; k < 3; k++)
        {
            if(v.pos[k] < lo[k])
                lo[k] = v.pos[k];
            if(v.pos[k] > hi[k])
                hi[k] = v.pos[k];
        }
    for(int k = 0; k < 3; k++)
    {
        // Works in eighths of a unit: 5.5 becomes 44, giving 44 >> 3 = 5 as minimum and 51 >> 3 =
        // 6 as maximum, while 5.0 gives 5 for both.
        boxmin[k] = int32_t(lo[k] * 8) >> 3;
        boxmax[k] = (int32_t(hi[k] * 8) + 7) >> 3;
    }
}
