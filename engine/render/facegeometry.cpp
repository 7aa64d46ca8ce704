// Face geometry of the cells of a region: choosing the faces, their polygons and vertices, their triangles with t-joints, and grass.
#include "engine/render/geometrycollection.h"

#include <cmath>
#include <cstring>

#include "engine/render/lightmaps.h"
#include "engine/render/render.h"
#include "engine/shader/shader.h"
#include "engine/render/shadowmap.h"
#include "engine/texture/envmaps.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/world/world.h"

// ---- contents ----
// choosing and building the faces of a cell
// one layer of a face
// triangles and t-joints
// grass

// The S and T texture axes of each face axis.
static const int texturesaxis[3] = {1, 0, 0};
static const int texturetaxis[3] = {2, 2, 1};

enum
{
    // The low four bits of numverts hold a corner count, so 15 is the most a stored run can have.
    // The fixed corner arrays and the per-triangle shadow mask (13 bits for 15 corners) rely on
    // this limit.
    MAXFACECORNERS = 15
};

// ---- choosing and building the faces of a cell ------------------------------------------

// The environment map of a layer drawn with its vslot's slot.
uint16_t layerenvmap(const vslot *vs, int orient, int x, int y, int z, int size)
{
    const slot *s = vs ? vs->slot : nullptr;
    // Returns 0 when the shader takes no environment map, 1 when the slot brings its own texture,
    // and otherwise whatever faceenvmap gives for this face.
    if(!s || !s->shader || !(s->shader->type & SHADER_ENVMAP))
        return 0;
    if(s->texmask & (1 << TEX_ENVMAP))
        return 1;
    return uint16_t(faceenvmap(orient, x, y, z, size));
}

// Whether a face's vertex run lies inside the records its cell holds; a run
// that reaches past them (from a damaged map) is not used.
static bool runinside(const cubeextra *ext, const facesurface &s)
{
    // Bit 0x80 says a second run of the same length follows for the lower layer. For example 0x84
    // means 4 corners but 8 records, and both runs must fit before either is used.
    int n = s.numverts & 0x0F;
    int total = (s.numverts & 0x80) ? 2 * n : n;
    return s.verts + total <= ext->vertexcapacity;
}

// Works out one polygon per exposed face, then passes it to emitfacelayer once or twice, depending
// on the face's layer flags. Both layers share the same positions and t-joint records; they differ
// in texture, lightmap and vertex run.
void emitcellfaces(cube *cell, int x, int y, int z, int size)
{
    int vis = cell->vismask;
    if(!(vis & 0xC0))
        return;
    // Faces marked as merged are left out here. Without bit 0x80 the low six bits of vismask
    // narrow the choice further; with it every unmerged face goes on to the exposure test.
    int candidates = ~cell->merged & 0x3F;
    if(!(vis & 0x80))
        candidates &= vis;
    if(!candidates)
        return;
    cubeextra *ext = cell->ext;
    int cursor = filltjoints && ext ? ext->tjointindex : -1;
    bool alpha = (cell->material & MAT_ALPHA) != 0;
    for(int orient = 0; orient < 6; orient++)
    {
        if(!(candidates & (1 << orient)))
            continue;
        // Bit 1 is the first triangle of the quad, bit 2 the second, and bit 4 makes the split
        // start at corner 1 instead of corner 0.
        int tris = exposedtris(cell, orient, x, y, z, size, MAT_ALPHA, MAT_ALPHA);
        if(!tris)
            continue;
        float positions[MAXFACECORNERS][3];
        int count = 0, convexity = 0;
        const facevertex *run = nullptr;
        const facesurface *surface = ext ? &ext->surfaces[orient] : nullptr;
        if(surface && (surface->numverts & 0x0F) && runinside(ext, *surface))
        {
            run = &cubeextravertices(ext)[surface->verts];
            count = surface->numverts & 0x0F;
            // Stored vertices count eighths of a unit from the 4096-unit block the cell lies in. A
            // cell at x 5000 has block 4096, so a stored x of 7232 gives 4096 + 904 = 5000.
            const int block[3] = {x & ~0xFFF, y & ~0xFFF, z & ~0xFFF};
            for(int i = 0; i < count; i++)
            {
                positions[i][0] = block[0] + run[i].x / 8.0f;
                positions[i][1] = block[1] + run[i].y / 8.0f;
                positions[i][2] = block[2] + run[i].z / 8.0f;
            }
            convexity = faceisflat(cell, orient) ? 0 : vertquadconvexity(run, count, size);
        }
        else
        {
            int corners[4][3];
            facecorners(cell, orient, corners);
            int start = 0;
            if(faceisflat(cell, orient))
                start = (tris & 4) ? 1 : 0;
            else
            {
                convexity = quadconvexity(corners[0], corners[1], corners[2], corners[3]);
                // A negative convexity moves the diagonal to run from corner 1 to corner 3. Flat
                // faces follow the exposure bits alone.
                start = (tris & 4) || convexity < 0 ? 1 : 0;
            }
            // The corners at start and start + 2 span the diagonal and are in both triangles, so
            // they always go in. With start 1, tris 3 gives 1, 2, 3, 0; with start 0, a lone
            // second triangle gives 0, 2, 3.
            int order[4], n = 0;
            order[n++] = start;
            if(tris & 1)
                order[n++] = (start + 1) & 3;
            order[n++] = (start + 2) & 3;
            if(tris & 2)
                order[n++] = (start + 3) & 3;
            const int origin[3] = {x, y, z};
            // Cell corners are in eighths of the cell's size: a corner value of 4 in a cell of
            // size 16 lies 8 units from the origin.
            for(int i = 0; i < n; i++)
                for(int k = 0; k < 3; k++)
                    positions[i][k] = origin[k] + corners[order[i]][k] * size / 8.0f;
            count = n;
        }

        vslot *vs = facevslot(cell->texture[orient]);
        // Alpha material takes no lower vslot; a null here makes the lower layer fall back to the
        // upper one's vslot for its texture mapping.
        vslot *layervs = vs->layer && !alpha ? facevslot(vs->layer) : nullptr;
        uint16_t envmap = layerenvmap(vs, orient, x, y, z, size);

        // the cell's records are sorted by edge: one walk serves all six faces
        while(cursor >= 0 && cursor < tjoints.count && tjoints[cursor].edge < orient * 16)
            cursor = tjoints[cursor].next;
        // Each face owns 16 edge ids, so face 2 has 32 to 47. The cursor stays on the first record
        // not yet passed, and a face skipped earlier is caught up by the same walk. The loop must
        // therefore visit faces in rising order.
        int firsttjoint = cursor >= 0 && cursor < tjoints.count && tjoints[cursor].edge < (orient + 1) * 16 ? cursor : -1;

        // faces of a grassy slot that do not face down hand their triangles to the grass (2: as quads)
        int grassmode = 0;
        // Quads need a flat face with both triangles exposed, since one plane then holds all the
        // corners. Other faces hand over single triangles.
        if(vs->slot && vs->slot->autograss && orient != 4)
            grassmode = convexity == 0 && tris == 3 ? 2 : 1;

        if(!ext)
        {
            emitfacelayer(vs, orient, positions, convexity, cell->texture[orient], 0, nullptr, count, firsttjoint, envmap, grassmode, alpha, 0x20);
            continue;
        }
        int flags = surface->numverts;
        // The upper layer is drawn when the face has no stored corners or has bit 0x20. Bit 0x40
        // asks for a lower layer too, and the upper one is then tagged 0x60 so that the two kinds
        // land in different batches.
        if(!(flags & 0x0F) || (flags & 0x20))
            emitfacelayer(vs, orient, positions, convexity, cell->texture[orient], surface->lmid[0], run, count, firsttjoint, envmap, grassmode,
                          alpha, (flags & 0x40) ? 0x60 : 0x20);
        if(flags & 0x40)
        {
            // Without bit 0x80 both layers use the same records. Stepping on by count stays in
            // range because runinside has already checked the doubled length.
            const facevertex *bottomrun = run && (flags & 0x80) ? run + count : run;
            uint16_t layertexture = uint16_t(vs->layer);
            emitfacelayer(layervs ? layervs : vs, orient, positions, convexity, layertexture, surface->lmid[1], bottomrun, count, firsttjoint,
                          layerenvmap(layervs, orient, x, y, z, size), 0, false, 0x20);
        }
    }
}

// ---- one layer of a face ------------------------------------------------------------------

// The source size of the texture a vslot draws with: its slot's first
// layer, or the fallback texture for a slot without layers (or one whose
// layer is not loaded). A stub or missing size counts as one texel so that
// no coordinate divides by 0.
static void vslottexturesize(const vslot *vs, int &w, int &h)
{
    const slot *s = vs ? vs->slot : nullptr;
    const textureentry *t = s && s->layers.count && s->layers[0].tex ? s->layers[0].tex : fallbacktexture;
    w = t ? t->xs : 0;
    h = t ? t->ys : 0;
    if(w <= 0)
        w = 1;
    if(h <= 0)
        h = 1;
}

// The lightmap texture of a lightmap id of 6 or more, or null when the id
// names no usable page.
static const lightmaptexture *layerlightmap(int lightmapid, const lightmappage *&page)
{
    page = nullptr;
    int p = lightmapid - LM_FIRSTPAGEID;
    if(p < 0 || p >= lightmappages.count)
        return nullptr;
    int kind = lightmappages[p].kind & LM_KINDMASK;
    // A page of kind 1 counts only when the next page is its kind 2 partner. A kind 2 page named
    // by itself is refused, and the caller then treats the face as having no lightmap texture.
    bool paired = kind == 1 && p + 1 < lightmappages.count && (lightmappages[p + 1].kind & LM_KINDMASK) == 2;
    if(kind != 0 && !paired)
        return nullptr;
    int tex = lightmappages[p].gltex;
    if(tex < 0 || tex >= lightmaptextures.count || lightmaptextures[tex].w <= 0 || lightmaptextures[tex].h <= 0)
        return nullptr;
    page = &lightmappages[p];
    return &lightmaptextures[tex];
}

static bool distinctcorners(const int *indices, int a, int b, int c)
{
    // Equal store indices mean two corners are one vertex, so the triangle would have no area.
    return indices[a] != indices[b] && indices[b] != indices[c] && indices[a] != indices[c];
}

// A lightmap coordinate as the normalised short the vertex keeps, rounded
// up: stored coordinates reach 65535 (512 texels and more), so a texel past
// the texture's edge is held at the edge.
static int16_t lightmapcoord(float t)
{
    t = ceilf(t);
    // Written as a negated comparison so that a NaN also ends here. The limits must be tested
    // before the cast, as converting a float outside the range of int16_t is undefined.
    if(!(t > -32768.0f))
        return -32768;
    return t < 32767.0f ? int16_t(t) : 32767;
}

// Builds the batch key, makes and stores the corner vertices, then emits triangles and, if asked,
// grass. The order matters: triangles and grass both need the indices the store hands back.
// positions and run must run in the same corner order. The vslot must not be null, while run may
// be.
void emitfacelayer(const vslot *vs, int orient, const float (*positions)[3], int convexity, uint16_t texture, uint8_t lightmapid,
                   const facevertex *run, int count, int tjoint, uint16_t envmap, int grassmode, bool alpha, int layerflags)
{
    if(count > MAXFACECORNERS)
        count = MAXFACECORNERS;
    if(count < 0)
        count = 0;
    const lightmappage *page = nullptr;
    const lightmaptexture *lmtex = lightmapid >= LM_FIRSTPAGEID ? layerlightmap(lightmapid, page) : nullptr;
    batchkey key;
    key.texture = texture;
    // Ids below the first page id go into the key unchanged. An id whose page cannot be used
    // becomes 0, and its vertices keep zero lightmap coordinates.
    key.lightmapid = lmtex ? uint16_t(page->gltex) : (lightmapid < LM_FIRSTPAGEID ? lightmapid : 0);
    key.envmap = envmap;
    // Axis matters to the batch only when the texture scrolls. Still textures share the value 3,
    // so faces of different directions can go into one batch.
    key.axis = uint8_t(vs->scrolls == 0 && vs->scrollt == 0 ? 3 : orient >> 1);
    key.layer = uint8_t((layerflags & 0x60) == 0x60 ? 0x60 : 0x20);
    key.alpha = uint8_t(!alpha ? 0 : (vs->alphaback != 0 ? 1 : (vs->alphafront != 0 ? 2 : 0)));

    if(!texture)
    {
        for(int i = 0; i < count; i++)
        {
            // The shift rounds down, also below zero: a z of -2.5 becomes -20 eighths and then -3.
            int32_t z = int32_t(positions[i][2] * 8) >> 3;
            if(z < regioncollection.lowestskyz)
                regioncollection.lowestskyz = z;
        }
        // Sets the bits of the other five directions. If all sky faces of a region share one
        // direction its bit stays clear; a second direction completes the mask to 0x3F.
        regioncollection.skyfacemask |= 0x3F & ~(1 << orient);
    }
    // taken before the corners are made: the caster box grows even when
    // the layer is dropped below
    uint32_t shadowmask = !alpha && texture ? shadowfacingmask(positions, count) : 0;

    int w = 0, h = 0;
    vslottexturesize(vs, w, h);
    // At scale 1 a world unit covers 8 texels, so a texture 256 wide repeats every 32 units. A
    // scale of 0 or less is taken as 1.
    float k = 8.0f / (vs->scale > 0 ? vs->scale : 1.0f);
    int rotation = vs->rotation >= 0 && vs->rotation <= 5 ? vs->rotation : 0;
    // A negative size mirrors that texture axis, which together with the swap of S and T below
    // yields the rotations and flips.
    float ws = rotation == 2 || rotation == 3 || rotation == 4 ? -float(w) : float(w);
    float hs = rotation == 1 || rotation == 2 || rotation == 5 ? -float(h) : float(h);
    int axis = orient >> 1;
    int sa = texturesaxis[axis], ta = texturetaxis[axis];
    // On side faces T follows z, and the minus sign makes T fall as z rises. Faces across z use y
    // unflipped.
    float m = axis == 2 ? 1.0f : -1.0f;

    worldvertex corners[MAXFACECORNERS];
    int indices[MAXFACECORNERS];
    for(int i = 0; i < count; i++)
    {
        worldvertex &v = corners[i];
        memset((void *)&v, 0, sizeof(v));
        for(int c = 0; c < 3; c++)
            v.pos[c] = positions[i][c];
        // Rotations 1 and 3 swap the two world axes, and the offsets change places with them.
        if(rotation == 1 || rotation == 3)
        {
            v.tc[0] = m * (k / ws) * positions[i][ta] - vs->yoffset / ws;
            v.tc[1] = (k / hs) * positions[i][sa] - vs->xoffset / hs;
        }
        else
        {
            v.tc[0] = (k / ws) * positions[i][sa] - vs->xoffset / ws;
            v.tc[1] = m * (k / hs) * positions[i][ta] - vs->yoffset / hs;
        }
        if(lmtex && run)
        {
            // Stored u and v are in 128ths of a texel, moved to the page's place in the shared
            // texture and then to the texel's centre. With page offset 0, u 1280 and width 512,
            // this is 10.5 * 32767 / 512, rounded up to 672.
            v.lm[0] = lightmapcoord((page->offsetx + run[i].u / 128.0f + 0.5f) * 32767.0f / lmtex->w);
            v.lm[1] = lightmapcoord((page->offsety + run[i].v / 128.0f + 0.5f) * 32767.0f / lmtex->h);
        }
        bool shaded = run && run[i].norm;
        // On render path 0 the stored normal is used only for faces with an environment map; the
        // others get the default directions.
        if(renderpath == 0)
        {
            if(shaded && envmap)
                setvertexdirections(v, run[i].norm, rotation, axis, false);
            else
                setdefaultdirections(v);
        }
        else if(shaded)
            setvertexdirections(v, run[i].norm, rotation, axis, true);
        else
            setdefaultdirections(v);
        indices[i] = insertworldvertex(v);
        // a full store drops the rest of the layer
        if(indices[i] < 0)
            return;
    }

    emitfacetriangles(key, orient, corners, indices, count, shadowmask, tjoint);

    // Walks the fan two triangles at a time. Five corners in mode 2 give the quad 0, 1, 2, 3 and
    // then the triangle 0, 3, 4. If one half of a pair has collapsed, the other is still handed
    // over alone.
    if(grassmode && count >= 3 && orient != 4)
        for(int i = 2; i < count; i += 2)
        {
            bool a = distinctcorners(indices, 0, i - 1, i);
            bool b = i + 1 < count && distinctcorners(indices, 0, i, i + 1);
            if(a && b && grassmode == 2)
                collectgrasstriangle(i - 2, corners, 4, texture, key.lightmapid);
            else
            {
                if(a)
                    collectgrasstriangle(i - 2, corners, 3, texture, key.lightmapid);
                if(b)
                    collectgrasstriangle(i - 1, corners, 3, texture, key.lightmapid);
            }
        }
    (void)convexity;
}

// ---- triangles and t-joints -----------------------------------------------------------------

static void sub3(const float *a, const float *b, float *out)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

static void cross3(const float *a, const float *b, float *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

static void widencaster(const float *p)
{
    // plain comparisons, not fminf and fmaxf, which are calls: the box ends
    // in whole units, where the sign of a zero is lost
    for(int k = 0; k < 3; k++)
    {
        if(p[k] < regioncollection.castermin[k])
            regioncollection.castermin[k] = p[k];
        if(p[k] > regioncollection.castermax[k])
            regioncollection.castermax[k] = p[k];
    }
}

// Bit i stands for the fan triangle of corners 0, i + 1 and i + 2, the numbering emitfacetriangles
// uses too. A triangle without area has a zero normal and gets no bit. Only triangles with a bit
// widen the caster box.
uint32_t shadowfacingmask(const float (*positions)[3], int count)
{
    if(count < 3)
        return 0;
    uint32_t mask = 0;
    for(int i = 0; i + 2 < count; i++)
    {
        float e1[3], e2[3], n[3];
        sub3(positions[i + 1], positions[0], e1);
        sub3(positions[i + 2], positions[0], e2);
        cross3(e1, e2, n);
        if(n[0] * shadowlightdir.x + n[1] * shadowlightdir.y + n[2] * shadowlightdir.z > 0)
            mask |= 1u << i;
    }
    if(mask)
    {
        widencaster(positions[0]);
        for(int i = 0; i + 2 < count; i++)
            if(mask & (1u << i))
            {
                widencaster(positions[i + 1]);
                widencaster(positions[i + 2]);
            }
    }
    return mask;
}

// The vertex of a t-joint at offset on the edge from s to e; -1 when the
// store is full or the edge has no length.
static int tjointvertex(const worldvertex &s, const worldvertex &e, int offset)
{
    int32_t d[3];
    for(int k = 0; k < 3; k++)
        d[k] = int32_t((e.pos[k] - s.pos[k]) * 8);
    int32_t ad[3] = {d[0] < 0 ? -d[0] : d[0], d[1] < 0 ? -d[1] : d[1], d[2] < 0 ? -d[2] : d[2]};
    // Picks the longest axis, with ties going to the later one: an edge equally long in x and y
    // but shorter in z is measured along y.
    int a = 2;
    if(ad[0] > ad[1] && ad[0] > ad[2])
        a = 0;
    else if(ad[1] >= ad[0] && ad[1] > ad[2])
        a = 1;
    // Makes the direction independent of which end came first, so two faces running along the same
    // edge in opposite ways read the offset alike.
    if(d[a] < 0)
        for(int k = 0; k < 3; k++)
            d[k] = -d[k];
    canonicalintnormal(d);
    if(!d[a])
        return -1;
    // Offsets count steps of d from the start of the 4096-unit block (0x8000 eighths). With d of 1
    // along x and an edge from 16 to 24, p0 is 128 and p1 is 192; offset 160 then gives f 0.5 and
    // x 20.
    int32_t base = int32_t(fminf(s.pos[a], e.pos[a]) * 8) & ~0x7FFF;
    int32_t p0 = (int32_t(s.pos[a] * 8) - base) / d[a];
    int32_t p1 = (int32_t(e.pos[a] * 8) - base) / d[a];
    float f = p1 != p0 ? float(offset - p0) / float(p1 - p0) : 0.0f;
    worldvertex v;
    memset((void *)&v, 0, sizeof(v));
    for(int k = 0; k < 3; k++)
    {
        // The position comes from the integer direction and offset, not from f, so rounding in f
        // affects only the interpolated attributes.
        float o = s.pos[k] - d[k] * (p0 / 8.0f);
        v.pos[k] = o + d[k] * (offset / 8.0f);
    }
    for(int k = 0; k < 2; k++)
    {
        v.tc[k] = s.tc[k] + (e.tc[k] - s.tc[k]) * f;
        v.lm[k] = int16_t(s.lm[k] + (e.lm[k] - s.lm[k]) * f);
    }
    for(int k = 0; k < 3; k++)
    {
        v.norm[k] = uint8_t(s.norm[k] + (e.norm[k] - s.norm[k]) * f);
        v.tangent[k] = uint8_t(s.tangent[k] + (e.tangent[k] - s.tangent[k]) * f);
    }
    v.bitangent = s.bitangent;
    return insertworldvertex(v);
}

// The first t-joint record of edge id from the layer's first record on,
// following the cell's links; -1 when the edge has none.
static int firstedgetjoint(int tjoint, int id)
{
    // The guard limits the walk to the number of records, so links that form a loop cannot hang
    // it.
    int guard = tjoints.count;
    while(tjoint >= 0 && tjoint < tjoints.count && tjoints[tjoint].edge < id && guard-- > 0)
        tjoint = tjoints[tjoint].next;
    return tjoint >= 0 && tjoint < tjoints.count && tjoints[tjoint].edge == id ? tjoint : -1;
}

static int nextedgetjoint(int tjoint, int id)
{
    // Looks at the direct successor only, which relies on the records of one edge standing next to
    // each other in the chain.
    int next = tjoints[tjoint].next;
    return next >= 0 && next < tjoints.count && tjoints[next].edge == id ? next : -1;
}

// Receives the triangles of one layer and keeps the region's index count within its limit. entry
// may stay null for sky, whose indices go to a list of their own.
struct trianglesink
{
    const batchkey *key;
    int32_t *counter;
    batchentry *entry;
    bool stopped;

    bool emit(int a, int b, int c, bool shadowfacing)
    {
        // Tested before counting, so a triangle is taken whole or not at all.
        if(*counter > MAXPENDINGINDICES - 3)
        {
            stopped = true;
            return false;
        }
        *counter += 3;
        dynarray<uint16_t> &list = key->texture ? entry->lists[shadowfacing ? 1 : 0] : regioncollection.skyfaceindices;
        const uint16_t tri[3] = {uint16_t(a), uint16_t(b), uint16_t(c)};
        dynarrayput(list, tri, 3);
        return true;
    }
};

// Splits the polygon into a fan around corner 0 and cuts each triangle further at the t-joints on
// its outer edges. Edge i runs from corner i to the next, and the last edge returns to corner 0.
// The fan's inner diagonals carry no t-joints. When the store or index limit is reached, the rest
// of the layer is dropped.
void emitfacetriangles(const batchkey &key, int orient, const worldvertex *corners, const int *indices, int count, uint32_t shadowmask, int tjoint)
{
    trianglesink sink = {&key, key.texture ? &regioncollection.pendingworldindices : &regioncollection.pendingskyindices, nullptr, false};
    for(int i = 0; i + 2 < count; i++)
    {
        int a = indices[0], b = indices[i + 1], c = indices[i + 2];
        if(a == b || b == c || a == c)
            continue;
        // Looked up at the first triangle with area, so a layer that collapses entirely creates no
        // batch.
        if(key.texture && !sink.entry)
            sink.entry = findbatchentry(key, true);
        bool facing = (shadowmask >> i) & 1;
        int pivot = a, first = a, last = -1;
        if(tjoint >= 0)
        {
            int id0 = orient * 16;
            if(i == 0)
            {
                int t = firstedgetjoint(tjoint, id0), lastt = -1;
                for(; t >= 0; t = nextedgetjoint(t, id0))
                    lastt = t;
                // With t-joints on edge 0 the last one becomes the pivot. For one t-joint v this
                // gives v, b, c here and c, a, v at the end, so v is a corner on both sides of the
                // cut.
                if(lastt >= 0)
                {
                    int v = tjointvertex(corners[0], corners[1], tjoints[lastt].offset);
                    if(v < 0)
                        return;
                    pivot = first = v;
                }
            }
            last = b;
            int mid = id0 + i + 1;
            for(int t = firstedgetjoint(tjoint, mid); t >= 0; t = nextedgetjoint(t, mid))
            {
                int v = tjointvertex(corners[i + 1], corners[i + 2], tjoints[t].offset);
                if(v < 0 || !sink.emit(pivot, last, v, facing))
                    return;
                last = v;
            }
            // Moves the pivot to the last point before c, so that c and the points after it are
            // not fanned from a point on their own edge. For one t-joint m between b and c the
            // result is a, b, m and then m, c, a.
            if(pivot == a || last != b)
            {
                pivot = last;
                last = c;
            }
            else
            {
                if(!sink.emit(pivot, b, c, facing))
                    return;
                last = c;
            }
            // The edge back to corner 0 belongs to the last fan triangle alone; earlier triangles
            // end on an inner diagonal.
            if(i == count - 3)
            {
                int closing = id0 + count - 1;
                for(int t = firstedgetjoint(tjoint, closing); t >= 0; t = nextedgetjoint(t, closing))
                {
                    int v = tjointvertex(corners[count - 1], corners[0], tjoints[t].offset);
                    if(v < 0 || !sink.emit(pivot, last, v, facing))
                        return;
                    last = v;
                }
            }
            // If the pivot still lies on edge 0, a triangle with a would be flat, so the pivot
            // moves to the last point and nothing is emitted.
            if(pivot == first)
            {
                pivot = last;
                last = a;
            }
            else
            {
                if(!sink.emit(pivot, last, a, facing))
                    return;
                last = a;
            }
            // Fills in edge 0 from a onwards in chain order, ending at the t-joint chosen as first
            // when the loop began.
            if(i == 0)
                for(int t = firstedgetjoint(tjoint, id0); t >= 0; t = nextedgetjoint(t, id0))
                {
                    int v = tjointvertex(corners[0], corners[1], tjoints[t].offset);
                    if(v < 0 || !sink.emit(pivot, last, v, facing))
                        return;
                    last = v;
                }
        }
        else if(!sink.emit(b, c, a, facing))
            return;
    }
}

// ---- grass ---------------------------------------------------------------------------------------

void collectgrasstriangle(int first, const worldvertex *corners, int count, uint16_t texture, uint16_t lightmapid)
{
    const worldvertex *c[4];
    if(count == 4)
    {
        c[0] = &corners[0];
        c[1] = &corners[first + 1];
        c[2] = &corners[first + 2];
        c[3] = &corners[first + 3];
    }
    else if(!(first & 1))
    {
        c[0] = &corners[0];
        c[1] = &corners[first + 1];
        c[2] = &corners[first + 2];
        c[3] = c[2];
    }
    else
    {
        c[0] = &corners[first + 1];
        c[1] = &corners[first + 2];
        c[2] = &corners[0];
        c[3] = c[2];
    }
    float e1[3], e2[3], n[3];
    sub3(c[1]->pos, c[0]->pos, e1);
    sub3(c[2]->pos, c[0]->pos, e2);
    cross3(e1, e2, n);
    float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Drops triangles without area, which also avoids dividing by 0, and those whose normal does
    // not point upwards.
    if(len <= 0 || n[2] / len <= 0)
        return;
    grasstriangle g;
    memset((void *)&g, 0, sizeof(g));
    for(int i = 0; i < 4; i++)
        memcpy(g.corners[i], c[i]->pos, sizeof(g.corners[i]));
    g.cornercount = float(count);
    for(int k = 0; k < 3; k++)
        g.normal[k] = n[k] / len;
    g.planeoffset = -(g.normal[0] * c[0]->pos[0] + g.normal[1] * c[0]->pos[1] + g.normal[2] * c[0]->pos[2]);
    g.lowz = g.highz = c[0]->pos[2];
    for(int i = 1; i < 4; i++)
    {
        g.lowz = fminf(g.lowz, c[i]->pos[2]);
        g.highz = fmaxf(g.highz, c[i]->pos[2]);
    }
    // Averages over the real corners, not the four places, so the repeated corner of a triangle
    // does not pull the centre. The sum starts from the zeros of the memset.
    for(int i = 0; i < count; i++)
        for(int k = 0; k < 3; k++)
            g.centre[k] += c[i]->pos[k] / count;
    for(int i = 0; i < count; i++)
    {
        float d[3];
        sub3(c[i]->pos, g.centre, d);
        g.radius = fmaxf(g.radius, sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    }
    // the lightmap planes: exact through corners 0..2 in the two axes other
    // than the normal's dominant one
    float an[3] = {fabsf(n[0]), fabsf(n[1]), fabsf(n[2])};
    // Leaving out the dominant axis projects the triangle where its area is largest, which keeps
    // the determinant well away from 0.
    int dom = an[0] >= an[1] && an[0] >= an[2] ? 0 : (an[1] >= an[2] ? 1 : 2);
    int u = dom == 0 ? 1 : 0, v = dom == 2 ? 1 : 2;
    float du1 = c[1]->pos[u] - c[0]->pos[u], dv1 = c[1]->pos[v] - c[0]->pos[v];
    float du2 = c[2]->pos[u] - c[0]->pos[u], dv2 = c[2]->pos[v] - c[0]->pos[v];
    float det = du1 * dv2 - du2 * dv1;
    // A zero determinant leaves both planes at zero.
    if(det != 0)
        for(int p = 0; p < 2; p++)
        {
            float *plane = p ? g.lmtplane : g.lmsplane;
            float s0 = c[0]->lm[p] / 32767.0f, s1 = c[1]->lm[p] / 32767.0f, s2 = c[2]->lm[p] / 32767.0f;
            float ds1 = s1 - s0, ds2 = s2 - s0;
            // Solves for the change of the coordinate along u and v. With corners (0,0), (32,0),
            // (0,32) and values 0.25, 0.5, 0.25, cu is 0.25 / 32, cv is 0 and the constant is
            // 0.25, so u 16 reads 0.375. A quad's fourth corner is not consulted.
            float cu = (ds1 * dv2 - ds2 * dv1) / det, cv = (du1 * ds2 - du2 * ds1) / det;
            plane[u] = cu;
            plane[v] = cv;
            plane[dom] = 0;
            plane[3] = s0 - cu * c[0]->pos[u] - cv * c[0]->pos[v];
        }
    g.texture = texture;
    g.lightmapid = lightmapid;
    dynarrayadd(regioncollection.grass, g);
}
