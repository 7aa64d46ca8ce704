// The octree section of map files: cell records written and read depth first, their compact face surfaces, and the old records of versions 1..31.
//
// Sections: shared helpers, writing, reading the current form, reading old
// forms, upgrading old surfaces.
#include <cmath>
#include <cstring>

#include "engine/core/loading.h"
#include "engine/world/mapfile_local.h"
#include "engine/world/worldlife.h"

int32_t savemapprogress = 0;

// Kind byte of a cell record: bits 0-2 the kind, then what follows.
enum
{
    CELL_CHILDREN = 0,
    CELL_EMPTY = 1,
    CELL_SOLID = 2,
    CELL_NORMAL = 3,
    CELL_LODCUBE = 4, // children and face data of its own
    CELLF_SURFACES = 0x20,
    CELLF_MATERIAL = 0x40,
    CELLF_MERGED = 0x80
};

// Vertex mask of a stored face surface (its third byte in the file).
enum
{
    VERTF_RECT = 0x01,    // merged: positions form a rectangle; plain: drawn from corner 1
    VERTF_TEXRECT = 0x02, // texel coordinates form a rectangle; plain triangle: the quad's other one
    VERTF_POSITIONS = 0x04,
    VERTF_SHAREDNORMAL = 0x08,
    VERTF_TEXORDER = 0x30, // (texel rectangle order - vertex order) & 3
    VERTF_TEXELS = 0x40,
    VERTF_NORMALS = 0x80
};

// Vertex count byte of a face surface.
enum
{
    SURF_COUNT = 0x0F,
    SURF_TOP = 0x20,
    SURF_BOTTOM = 0x40,
    SURF_OWNBOTTOM = 0x80 // the bottom layer has vertices of its own
};

// ---- shared helpers ---------------------------------------------------------------------

static bool surfaceinuse(const facesurface &s)
{
    return s.lmid[0] || s.lmid[1] || (s.numverts & ~SURF_TOP);
}

static uint16_t &vertexcoord(facevertex &v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

static uint16_t vertexcoord(const facevertex &v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// The plane of a face's corners for solving the coordinate of stored
// positions along the face's axis.
struct faceplane
{
    int64_t n[3];
    int64_t offset; // B in n . p + B = 0
    int dim, c, r;
    int32_t blockorigin[3]; // (origin & 4095) * 8
    int size;

    void setup(const int corners[4][3], const int *origin, int cellsize, int orient, bool fallback)
    {
        dim = orient >> 1;
        c = crossc(dim);
        r = crossr(dim);
        size = cellsize;
        for(int k = 0; k < 3; k++)
            blockorigin[k] = (origin[k] & (MAXLEAFSIZE - 1)) * 8;
        int64_t a[3], b[3], e[3];
        for(int k = 0; k < 3; k++)
        {
            a[k] = corners[1][k] - corners[0][k];
            b[k] = corners[2][k] - corners[0][k];
            e[k] = corners[3][k] - corners[0][k];
        }
        n[0] = a[1] * b[2] - a[2] * b[1];
        n[1] = a[2] * b[0] - a[0] * b[2];
        n[2] = a[0] * b[1] - a[1] * b[0];
        if(fallback && !n[0] && !n[1] && !n[2])
        {
            n[0] = b[1] * e[2] - b[2] * e[1];
            n[1] = b[2] * e[0] - b[0] * e[2];
            n[2] = b[0] * e[1] - b[1] * e[0];
        }
        offset = 0;
        for(int k = 0; k < 3; k++)
            offset -= n[k] * (int64_t(corners[0][k]) * size + blockorigin[k]);
    }
    // A face whose plane has no extent along its axis cannot carry positions.
    bool usable() const { return n[dim] != 0; }
    void place(facevertex &v, int pc, int pr) const
    {
        vertexcoord(v, c) = uint16_t(pc);
        vertexcoord(v, r) = uint16_t(pr);
        vertexcoord(v, dim) = uint16_t(-(offset + n[c] * pc + n[r] * pr) / n[dim]);
    }
    void corner(facevertex &v, const int *pos) const
    {
        v.x = uint16_t(pos[0] * size + blockorigin[0]);
        v.y = uint16_t(pos[1] * size + blockorigin[1]);
        v.z = uint16_t(pos[2] * size + blockorigin[2]);
    }
};

// The positions a reader makes of a face without stored positions: corners
// of the cell's face, starting at corner 1 with VERTF_RECT, and for fewer
// than four vertices the quad's other triangle with VERTF_TEXRECT. False
// when the face has more vertices than that gives.
static bool cornerlayout(const faceplane &plane, const int corners[4][3], int mask, int n, facevertex *out)
{
    int start = (mask & VERTF_RECT) ? 1 : 0;
    int pick[4] = {start, start + 1, start + 2, start + 3}, count = 4;
    if(n < 4)
    {
        if(mask & VERTF_TEXRECT)
        {
            pick[1] = pick[2];
            pick[2] = pick[3];
        }
        count = 3;
    }
    if(n > count)
        return false;
    for(int k = 0; k < n; k++)
        plane.corner(out[k], corners[pick[k] & 3]);
    return true;
}

static bool samevertexposition(const facevertex &a, const facevertex &b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// ---- choosing how a face's positions are stored ------------------------------------------

// How one face's vertex positions go into the file: the position bits of its
// vertex mask and the vertex it starts at. Stored positions come back solved
// from the plane of the cell's face, corner layouts from the cell's shape;
// a face is stored in a form that gives back the positions it has whenever
// one exists, so that a loaded world saves to a file that loads the same.
struct surfacecode
{
    bool keep = false; // false: no form can be read back, the face is left out
    bool faithful = false;
    int mask = 0;  // VERTF_POSITIONS, VERTF_RECT, VERTF_TEXRECT
    int order = 0; // first vertex written
};

// Whether vertices k.. of a quad form a rectangle: the next keeps the first
// one's a and the one after's b, the last the third's a and the first's b.
template<class A, class B>
static bool isrectangle(const facevertex *v, int k, A geta, B getb)
{
    const facevertex &v0 = v[k & 3], &v1 = v[(k + 1) & 3], &v2 = v[(k + 2) & 3], &v3 = v[(k + 3) & 3];
    return geta(v1) == geta(v0) && getb(v1) == getb(v2) && geta(v3) == geta(v2) && getb(v3) == getb(v0);
}

// The positions a reader makes of stored positions: those of the vertices
// from `order` on, their coordinate along the face's axis solved.
static void storedpositions(const faceplane &plane, const facevertex *verts, int n, int order, facevertex *out)
{
    for(int k = 0; k < n; k++)
    {
        const facevertex &v = verts[(k + order) % n];
        plane.place(out[k], vertexcoord(v, plane.c), vertexcoord(v, plane.r));
    }
}

static surfacecode choosesurfacecode(const cube *c, int orient, const int *co, int size, const facevertex *verts, int n)
{
    surfacecode code;
    int corners[4][3];
    facecorners(c, orient, corners);
    faceplane cornerplane, posplane;
    cornerplane.setup(corners, co, size, orient, false);
    posplane.setup(corners, co, size, orient, true);
    int dim = orient >> 1, vc = crossc(dim), vr = crossr(dim);
    auto getc = [vc](const facevertex &v) { return vertexcoord(v, vc); };
    auto getr = [vr](const facevertex &v) { return vertexcoord(v, vr); };
    facevertex made[16];
    auto same = [&](int count) {
        for(int k = 0; k < count; k++)
            if(!samevertexposition(made[k], verts[k]))
                return false;
        return true;
    };
    // stored positions: a rectangle of two corners when the quad is one
    surfacecode positions;
    positions.keep = posplane.usable();
    positions.mask = VERTF_POSITIONS;
    if(n == 4)
        for(int k = 0; k < 4; k++)
            if(isrectangle(verts, k, getc, getr))
            {
                positions.mask |= VERTF_RECT;
                positions.order = k;
                break;
            }
    if(positions.keep)
    {
        storedpositions(posplane, verts, n, 0, made);
        positions.faithful = same(n);
    }
    // corner layouts: the one the face's exposure asks for first
    surfacecode layouts[4];
    int numlayouts = 0;
    bool merged = (c->merged & (1 << orient)) != 0;
    if(!merged)
    {
        int vis = exposedtris(c, orient, co[0], co[1], co[2], size, MAT_ALPHA, MAT_ALPHA);
        int preferred = ((vis & 4) || facetwist(c, orient) < 0) ? VERTF_RECT : 0;
        if(n < 4 && (vis & 2))
            preferred |= VERTF_TEXRECT;
        layouts[numlayouts++].mask = preferred;
    }
    // the triangle flag means something else for quads
    for(int m = 0; m < (n < 4 ? 4 : 2); m++)
        if(!numlayouts || m != layouts[0].mask)
            layouts[numlayouts++].mask = m;
    for(int i = 0; i < numlayouts; i++)
    {
        surfacecode &l = layouts[i];
        l.keep = cornerlayout(cornerplane, corners, l.mask, n, made);
        l.faithful = l.keep && same(n);
    }
    // merged faces store positions, plain ones their exposure's layout, when
    // that gives the face back; else any form that does; else the usual one
    // when it can be read at all
    if(merged && positions.faithful)
        return positions;
    for(int i = 0; i < numlayouts; i++)
        if(layouts[i].faithful)
            return layouts[i];
    if(positions.faithful)
        return positions;
    if(merged && positions.keep)
        return positions;
    if(layouts[0].keep)
        return layouts[0];
    if(positions.keep)
        return positions;
    return code;
}

// ---- writing -------------------------------------------------------------------------------------

static void writesurface(mapoutput &out, const cube *c, int orient, const surfacecode &code)
{
    const cubeextra *ext = c->ext;
    const facesurface &surf = ext->surfaces[orient];
    const facevertex *verts = cubeextravertices(ext) + surf.verts;
    int n = surf.numverts & SURF_COUNT, total = surfacevertexcount(surf);
    bool ownbottom = (surf.numverts & SURF_OWNBOTTOM) != 0;
    int dim = orient >> 1, vc = crossc(dim), vr = crossr(dim);
    auto getc = [vc](const facevertex &v) { return vertexcoord(v, vc); };
    auto getr = [vr](const facevertex &v) { return vertexcoord(v, vr); };
    auto getu = [](const facevertex &v) { return v.u; };
    auto getv = [](const facevertex &v) { return v.v; };
    int mask = 0, order = 0, texorder = 0;
    if(total > 0)
    {
        mask = code.mask;
        order = code.order;
        // a zero normal among others is kept too: one shared normal would
        // replace it
        bool shared = true;
        for(int k = 0; k < total; k++)
        {
            if(verts[k].u || verts[k].v)
                mask |= VERTF_TEXELS;
            if(verts[k].norm)
                mask |= VERTF_NORMALS;
            if(verts[k].norm != verts[0].norm)
                shared = false;
        }
        if(shared)
            mask |= VERTF_SHAREDNORMAL;
        if((mask & VERTF_TEXELS) && n == 4)
        {
            // searched from the vertex order on: a rectangle also starts two
            // vertices later, and this choice makes a loaded map save again
            // to the same bytes
            for(int step = 0; step < 4; step++)
            {
                int k = (order + step) & 3;
                if(!isrectangle(verts, k, getu, getv) || (ownbottom && !isrectangle(verts + 4, k, getu, getv)))
                    continue;
                mask |= VERTF_TEXRECT | (((k + 4 - order) & 3) << 4);
                texorder = k;
                break;
            }
        }
    }
    mapput8(out, surf.lmid[0]);
    mapput8(out, surf.lmid[1]);
    mapput8(out, mask);
    mapput8(out, surf.numverts);
    bool rectpositions = n == 4 && (mask & (VERTF_POSITIONS | VERTF_RECT)) == (VERTF_POSITIONS | VERTF_RECT);
    bool recttexels = n == 4 && (mask & (VERTF_TEXELS | VERTF_TEXRECT)) == (VERTF_TEXELS | VERTF_TEXRECT);
    bool sharednormal = (mask & (VERTF_NORMALS | VERTF_SHAREDNORMAL)) == (VERTF_NORMALS | VERTF_SHAREDNORMAL);
    if(rectpositions)
    {
        const facevertex &v0 = verts[order], &v2 = verts[(order + 2) & 3];
        mapput16(out, getc(v0));
        mapput16(out, getr(v0));
        mapput16(out, getc(v2));
        mapput16(out, getr(v2));
    }
    if(recttexels)
        for(int layer = 0; layer < (ownbottom ? 2 : 1); layer++)
        {
            const facevertex &v0 = verts[4 * layer + texorder], &v2 = verts[4 * layer + ((texorder + 2) & 3)];
            mapput16(out, v0.u);
            mapput16(out, v0.v);
            mapput16(out, v2.u);
            mapput16(out, v2.v);
        }
    if(sharednormal)
        mapput16(out, verts[0].norm);
    bool owepositions = (mask & VERTF_POSITIONS) && !rectpositions;
    bool owetexels = (mask & VERTF_TEXELS) && !recttexels;
    bool owenormals = (mask & VERTF_NORMALS) && !sharednormal;
    if(owepositions || owetexels || owenormals)
        for(int k = 0; k < n; k++)
        {
            const facevertex &v = verts[(k + order) % n];
            if(owepositions)
            {
                mapput16(out, getc(v));
                mapput16(out, getr(v));
            }
            if(owetexels)
            {
                mapput16(out, v.u);
                mapput16(out, v.v);
            }
            if(owenormals)
                mapput16(out, v.norm);
        }
    if(ownbottom && owetexels)
        for(int k = 0; k < n; k++)
        {
            const facevertex &v = verts[n + (k + order) % n];
            mapput16(out, v.u);
            mapput16(out, v.v);
        }
}

void writecells(mapoutput &out, const cube *block, const int *origin, int size, bool nolightmaps)
{
    int progress = savemapprogress++;
    if(progress % 4096 == 0)
        drawprogress(float(progress + 1) / float(allocatedblocks > 0 ? allocatedblocks : 1), "saving octree...", 0, false);
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, origin[0], origin[1], origin[2], size, co);
        const cube *c = &block[i];
        if(c->children)
        {
            mapput8(out, CELL_CHILDREN);
            writecells(out, c->children, co, size / 2, nolightmaps);
            continue;
        }
        int flags = c->material ? CELLF_MATERIAL : 0;
        int surfmask = 0, totalverts = 0;
        surfacecode codes[6];
        if(!nolightmaps)
        {
            if(c->merged)
                flags |= CELLF_MERGED;
            if(c->ext)
                for(int j = 0; j < 6; j++)
                {
                    const facesurface &surf = c->ext->surfaces[j];
                    int count = surfacevertexcount(surf);
                    // a run past the extension's vertices cannot be stored
                    if(!surfaceinuse(surf) || surf.verts + count > c->ext->vertexcapacity)
                        continue;
                    if(count)
                    {
                        codes[j] = choosesurfacecode(c, j, co, size, cubeextravertices(c->ext) + surf.verts, surf.numverts & SURF_COUNT);
                        // a face no reader could take back is left out, not
                        // written into a file that cannot be loaded
                        if(!codes[j].keep)
                            continue;
                    }
                    flags |= CELLF_SURFACES;
                    surfmask |= 1 << j;
                    totalverts += surfacevertexcount(surf);
                }
        }
        int kind = isemptycube(c) ? CELL_EMPTY : (issolidcube(c) ? CELL_SOLID : CELL_NORMAL);
        mapput8(out, kind | flags);
        if(kind == CELL_NORMAL)
            mapputbytes(out, c->edges, 12);
        for(int j = 0; j < 6; j++)
            mapput16(out, c->texture[j]);
        if(flags & CELLF_MATERIAL)
            mapput16(out, c->material);
        if(flags & CELLF_MERGED)
            mapput8(out, c->merged);
        if(flags & CELLF_SURFACES)
        {
            mapput8(out, surfmask);
            mapput8(out, totalverts);
            for(int j = 0; j < 6; j++)
                if(surfmask & (1 << j))
                    writesurface(out, c, j, codes[j]);
        }
    }
}

// ---- settling loaded surfaces ----------------------------------------------------------------------

// Rewrites a face's vertices into what a save of it reads back as: positions
// rebuilt as the chosen form gives them, the run starting at the vertex the
// form starts at, the bottom layer on the top layer's positions and normals.
static void settlesurface(cube *c, int orient, const int *co, int size)
{
    facesurface &surf = c->ext->surfaces[orient];
    int n = surf.numverts & SURF_COUNT, total = surfacevertexcount(surf);
    if(!total || !surfaceinuse(surf) || surf.verts + total > c->ext->vertexcapacity)
        return;
    facevertex *verts = cubeextravertices(c->ext) + surf.verts;
    surfacecode code = choosesurfacecode(c, orient, co, size, verts, n);
    if(!code.keep)
    {
        memset(&surf, 0, sizeof(surf));
        return;
    }
    int corners[4][3];
    facecorners(c, orient, corners);
    faceplane plane;
    bool positions = (code.mask & VERTF_POSITIONS) != 0;
    plane.setup(corners, co, size, orient, positions);
    facevertex made[30];
    memset((void *)made, 0, sizeof(made));
    if(positions)
        storedpositions(plane, verts, n, code.order, made);
    else
        cornerlayout(plane, corners, code.mask, n, made);
    for(int k = 0; k < total; k++)
    {
        int layer = k / n, j = k % n;
        const facevertex &from = verts[layer * n + (j + code.order) % n];
        made[k].u = from.u;
        made[k].v = from.v;
        if(!layer)
            made[k].norm = from.norm;
        else
        {
            made[k].x = made[j].x;
            made[k].y = made[j].y;
            made[k].z = made[j].z;
            made[k].norm = made[j].norm;
        }
    }
    memcpy((void *)verts, made, size_t(total) * sizeof(facevertex));
}

void settlesurfaces(cube *block, const int *origin, int size)
{
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, origin[0], origin[1], origin[2], size, co);
        cube *c = &block[i];
        if(c->children)
            settlesurfaces(c->children, co, size / 2);
        else if(c->ext)
            for(int j = 0; j < 6; j++)
                settlesurface(c, j, co, size);
    }
}

// ---- reading the current form --------------------------------------------------------------------

static bool readcell(mapinput &in, cube *c, const int *co, int size, const char *&error);

// Old files store materials in one byte.
static uint16_t oldmaterial(int m, int version)
{
    if(version <= 26)
    {
        static const uint16_t table[8] = {MAT_AIR, MAT_WATER, MAT_CLIP, MAT_GLASS | MAT_CLIP, MAT_NOCLIP, MAT_LAVA | MAT_DEATH, MAT_GAMECLIP, MAT_DEATH};
        return m >= 0 && m < 8 ? table[m] : uint16_t(MAT_AIR);
    }
    return uint16_t(((m & 7) << 2) | (((m >> 3) & 3) << 5) | (((m >> 5) & 7) << 8));
}

static bool readsurface(mapinput &in, cube *c, int orient, const int *co, int size, facevertex *allverts, int totalverts, int &offset,
                        const char *&error)
{
    facesurface &surf = c->ext->surfaces[orient];
    mapgetbytes(in, &surf, sizeof(surf));
    int mask = surf.verts, n = surf.numverts & SURF_COUNT, total = surfacevertexcount(surf);
    bool ownbottom = (surf.numverts & SURF_OWNBOTTOM) != 0;
    if(!total)
    {
        surf.verts = 0;
        return true;
    }
    if(offset + total > totalverts)
    {
        error = "a face's vertices lie past the cell's vertex count";
        return false;
    }
    surf.verts = uint8_t(offset);
    facevertex *verts = allverts + offset;
    offset += total;
    int corners[4][3];
    facecorners(c, orient, corners);
    faceplane plane;
    bool positions = (mask & VERTF_POSITIONS) != 0;
    plane.setup(corners, co, size, orient, positions);
    if(positions && !plane.usable())
    {
        error = "a face with stored positions lies edge-on";
        return false;
    }
    if(!positions && !cornerlayout(plane, corners, mask, n, verts))
    {
        error = "a face has more vertices than corners";
        return false;
    }
    bool rectpositions = n == 4 && (mask & (VERTF_POSITIONS | VERTF_RECT)) == (VERTF_POSITIONS | VERTF_RECT);
    bool recttexels = n == 4 && (mask & (VERTF_TEXELS | VERTF_TEXRECT)) == (VERTF_TEXELS | VERTF_TEXRECT);
    bool sharednormal = (mask & (VERTF_NORMALS | VERTF_SHAREDNORMAL)) == (VERTF_NORMALS | VERTF_SHAREDNORMAL);
    if(rectpositions)
    {
        int c1 = mapget16(in), r1 = mapget16(in), c2 = mapget16(in), r2 = mapget16(in);
        plane.place(verts[0], c1, r1);
        plane.place(verts[1], c1, r2);
        plane.place(verts[2], c2, r2);
        plane.place(verts[3], c2, r1);
    }
    if(recttexels)
    {
        int t0 = (mask & VERTF_TEXORDER) >> 4, t2 = (t0 + 2) & 3;
        for(int layer = 0; layer < (ownbottom ? 2 : 1); layer++)
        {
            facevertex *v = verts + 4 * layer;
            v[t0].u = mapget16(in);
            v[t0].v = mapget16(in);
            v[t2].u = mapget16(in);
            v[t2].v = mapget16(in);
            v[(t0 + 1) & 3].u = v[t0].u;
            v[(t0 + 1) & 3].v = v[t2].v;
            v[(t0 + 3) & 3].u = v[t2].u;
            v[(t0 + 3) & 3].v = v[t0].v;
        }
    }
    if(sharednormal)
    {
        uint16_t norm = mapget16(in);
        for(int k = 0; k < n; k++)
            verts[k].norm = norm;
    }
    bool owepositions = positions && !rectpositions;
    bool owetexels = (mask & VERTF_TEXELS) && !recttexels;
    bool owenormals = (mask & VERTF_NORMALS) && !sharednormal;
    if(owepositions || owetexels || owenormals)
        for(int k = 0; k < n; k++)
        {
            if(owepositions)
            {
                int pc = mapget16(in), pr = mapget16(in);
                plane.place(verts[k], pc, pr);
            }
            if(owetexels)
            {
                verts[k].u = mapget16(in);
                verts[k].v = mapget16(in);
            }
            if(owenormals)
                verts[k].norm = mapget16(in);
        }
    if(ownbottom)
        for(int k = 0; k < n; k++)
        {
            facevertex &b = verts[n + k];
            b.x = verts[k].x;
            b.y = verts[k].y;
            b.z = verts[k].z;
            b.norm = verts[k].norm;
            if(owetexels)
            {
                b.u = mapget16(in);
                b.v = mapget16(in);
            }
        }
    return true;
}

static bool readsurfaces(mapinput &in, cube *c, const int *co, int size, const char *&error)
{
    int surfmask = mapget8(in), totalverts = mapget8(in);
    cubeextra *ext = growcubeextra(c, totalverts, false);
    memset(ext->surfaces, 0, sizeof(ext->surfaces));
    facevertex *verts = cubeextravertices(ext);
    memset((void *)verts, 0, size_t(ext->vertexcapacity) * sizeof(facevertex));
    int offset = 0;
    for(int i = 0; i < 6; i++)
        if((surfmask & (1 << i)) && !readsurface(in, c, i, co, size, verts, totalverts, offset, error))
            return false;
    return true;
}

// ---- reading old forms ------------------------------------------------------------------------------

// A face surface of versions 7..31.
struct oldsurface
{
    uint8_t texcoords[8]; // u, v of the 4 corners in 255ths of the rectangle
    uint8_t w, h;
    uint16_t x, y;
    uint8_t lmid;
    uint8_t layer; // 1 bottom only; LAYER_BLEND with a second record
};
static_assert(sizeof(oldsurface) == 16, "oldsurface is stored byte for byte");

enum
{
    OLDLAYER_BOTTOM = 1,
    OLDLAYER_BLEND = 4,
    OLDMASK_NORMALS = 0x40,
    OLDMASK_MATERIAL = 0x80
};

struct oldnormals
{
    uint8_t normals[4][3]; // (128, 128, 128): none
};
static_assert(sizeof(oldnormals) == 12, "oldnormals is stored byte for byte");

struct oldmerge
{
    uint16_t u1, u2, v1, v2;
};
static_assert(sizeof(oldmerge) == 8, "oldmerge is stored byte for byte");

// What an old record says about a cell's faces.
struct oldfaces
{
    oldsurface surfaces[12]; // 6 faces, then the second layers of blended faces in face order
    int numsurfaces;
    bool hassurface[6], surfaced[6];
    oldnormals normals[6];
    bool hasnormals[6];
    oldmerge merges[6];
    bool hasmerge[6];
};

static uint8_t renumberoldlmid(uint8_t id, int version)
{
    if(version <= 9)
        id++;
    if(version <= 17)
    {
        if(id >= 1)
            id++;
        if(id >= 3)
            id++;
    }
    if(version <= 18 && id >= 4)
        id += 2;
    return id;
}

static void upgradeoldsurfaces(cube *c, const int *co, int size, const oldfaces &old);

template<class T>
static void swapvalues(T &a, T &b)
{
    T t = a;
    a = b;
    b = t;
}

static void readoldcell(mapinput &in, cube *c, const int *co, int size, int kindbyte)
{
    int version = mapversion;
    for(int j = 0; j < 6; j++)
        c->texture[j] = version <= 13 ? mapget8(in) : mapget16(in);
    if(version <= 6)
    {
        mapskip(in, 3);
        return;
    }
    oldfaces old;
    memset(&old, 0, sizeof(old));
    int oldmask = mapget8(in);
    if(oldmask & OLDMASK_MATERIAL)
        c->material = oldmaterial(mapget8(in), version);
    int n = 6;
    for(int i = 0; i < n && !in.shortread; i++)
    {
        if(i < 6 && !(oldmask & (1 << i)))
            continue;
        oldsurface &s = old.surfaces[i];
        mapgetbytes(in, &s, sizeof(s));
        s.lmid = renumberoldlmid(s.lmid, version);
        old.numsurfaces = i + 1;
        if(i >= 6)
            continue;
        old.hassurface[i] = true;
        old.surfaced[i] = s.layer || s.lmid;
        // each blended face brings one second-layer record after the six
        if(s.layer & OLDLAYER_BLEND)
            n++;
        if(oldmask & OLDMASK_NORMALS)
        {
            mapgetbytes(in, &old.normals[i], sizeof(oldnormals));
            old.hasnormals[i] = true;
        }
    }
    if(version <= 8)
        convertoldshape(c);
    if(version <= 11)
    {
        // the x and z axes were exchanged in these versions
        swapvalues(c->faces[0], c->faces[2]);
        swapvalues(c->texture[0], c->texture[4]);
        swapvalues(c->texture[1], c->texture[5]);
        if(old.surfaced[0] || old.surfaced[1] || old.surfaced[4] || old.surfaced[5])
            for(int j = 0; j < 2; j++)
            {
                swapvalues(old.surfaces[j], old.surfaces[j + 4]);
                swapvalues(old.hassurface[j], old.hassurface[j + 4]);
                swapvalues(old.surfaced[j], old.surfaced[j + 4]);
                swapvalues(old.normals[j], old.normals[j + 4]);
                swapvalues(old.hasnormals[j], old.hasnormals[j + 4]);
            }
    }
    if(version >= 20 && (kindbyte & 0x80))
    {
        int merged = mapget8(in);
        c->merged = uint8_t(merged & 0x3F);
        if(merged & 0x80)
        {
            int mergemask = mapget8(in);
            for(int j = 0; j < 6; j++)
            {
                if(!(mergemask & (1 << j)))
                    continue;
                oldmerge &m = old.merges[j];
                m.u1 = mapget16(in);
                m.u2 = mapget16(in);
                m.v1 = mapget16(in);
                m.v2 = mapget16(in);
                if(version <= 25)
                {
                    // moved from an 8192 grid in half units
                    int uo = m.u1 & 0xE000, vo = m.v1 & 0xE000;
                    m.u1 = uint16_t((m.u1 - uo) * 4);
                    m.u2 = uint16_t((m.u2 - uo) * 4);
                    m.v1 = uint16_t((m.v1 - vo) * 4);
                    m.v2 = uint16_t((m.v2 - vo) * 4);
                }
                old.hasmerge[j] = true;
            }
        }
    }
    if(isemptycube(c))
        emptycube(c);
    bool any = false;
    for(int j = 0; j < 6; j++)
        any = any || old.surfaced[j] || old.hasnormals[j] || old.hasmerge[j];
    if(any && !in.shortread)
        upgradeoldsurfaces(c, co, size, old);
}

// ---- cells -------------------------------------------------------------------------------------------

static bool readcell(mapinput &in, cube *c, const int *co, int size, const char *&error)
{
    int kindbyte = mapget8(in);
    if(in.shortread)
    {
        error = "the file ends in its octree";
        return false;
    }
    int kind = kindbyte & 7;
    if((kind == CELL_CHILDREN || kind == CELL_LODCUBE) && size < 1)
    {
        error = "cells nest deeper than the world allows";
        return false;
    }
    switch(kind)
    {
    case CELL_CHILDREN:
        c->children = readcellchildren(in, co, size / 2, error);
        return !error;
    case CELL_EMPTY:
        emptycube(c);
        break;
    case CELL_SOLID:
        solidcube(c);
        break;
    case CELL_NORMAL:
        mapgetbytes(in, c->edges, 12);
        // a cell is empty by its first word; the writer stores it as such
        if(isemptycube(c))
            emptycube(c);
        break;
    case CELL_LODCUBE:
        break;
    default:
        error = "garbage in map";
        return false;
    }
    if(mapversion < 32)
    {
        readoldcell(in, c, co, size, kindbyte);
    }
    else
    {
        for(int j = 0; j < 6; j++)
            c->texture[j] = mapget16(in);
        if(kindbyte & CELLF_MATERIAL)
            c->material = mapversion == 32 ? oldmaterial(mapget8(in), mapversion) : mapget16(in);
        if(kindbyte & CELLF_MERGED)
            c->merged = mapget8(in);
        if((kindbyte & CELLF_SURFACES) && !readsurfaces(in, c, co, size, error))
            return false;
    }
    if(in.shortread)
    {
        error = "the file ends in its octree";
        return false;
    }
    if(kind == CELL_LODCUBE)
    {
        // a cell with children keeps no face data of its own: a save
        // would not store it
        for(int j = 0; j < 6; j++)
            c->texture[j] = 1;
        c->material = MAT_AIR;
        c->merged = 0;
        if(c->ext)
            memset(c->ext->surfaces, 0, sizeof(c->ext->surfaces));
        c->children = readcellchildren(in, co, size / 2, error);
        return !error;
    }
    return true;
}

cube *readcellchildren(mapinput &in, const int *origin, int size, const char *&error)
{
    cube *block = alloccubes(FACE_EMPTY, MAT_AIR);
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, origin[0], origin[1], origin[2], size, co);
        if(!readcell(in, &block[i], co, size, error))
            break;
    }
    return block;
}

// ---- upgrading old surfaces ------------------------------------------------------------------------------

static uint16_t oldtexel(int rectpos, int extent, int t, bool round)
{
    float value = (float(rectpos) + float(t) / 255.0f * float(extent - 1)) * 128.0f + (round ? 0.5f : 0.0f);
    value = floorf(value);
    return uint16_t(value < 0 ? 0 : (value > 65535 ? 65535 : value));
}

static uint16_t oldnormal(const uint8_t *triple)
{
    if(triple[0] == 128 && triple[1] == 128 && triple[2] == 128)
        return 0;
    float n[3];
    float len = 0;
    for(int k = 0; k < 3; k++)
    {
        n[k] = float(triple[k]) * (2.0f / 255.0f) - 1.0f;
        len += n[k] * n[k];
    }
    len = sqrtf(len);
    for(int k = 0; k < 3; k++)
        n[k] /= len;
    return packnormalangles(n);
}

static bool isnonormal(const oldnormals &n)
{
    return n.normals[0][0] == 128 && n.normals[0][1] == 128 && n.normals[0][2] == 128;
}

static void upgradeoldsurfaces(cube *c, const int *co, int size, const oldfaces &old)
{
    facesurface surfaces[6];
    memset(surfaces, 0, sizeof(surfaces));
    facevertex verts[6 * 8];
    memset((void *)verts, 0, sizeof(verts));
    int count = 0, nextsecond = 6;
    for(int i = 0; i < 6; i++)
    {
        if(!old.hassurface[i] && !old.hasnormals[i] && !old.hasmerge[i])
            continue;
        const oldsurface *top = old.hassurface[i] ? &old.surfaces[i] : nullptr;
        const oldsurface *bottom = nullptr;
        facesurface surf = {{0, 0}, 0, SURF_TOP};
        if(top && (top->layer & OLDLAYER_BLEND))
        {
            surf.lmid[0] = top->lmid;
            surf.numverts = SURF_TOP | SURF_BOTTOM;
            if(nextsecond < old.numsurfaces)
            {
                const oldsurface *second = &old.surfaces[nextsecond++];
                surf.lmid[1] = second->lmid;
                if(second->lmid >= LM_FIRSTPAGEID &&
                   (second->x != top->x || second->y != top->y || second->w != top->w || second->h != top->h ||
                    memcmp(second->texcoords, top->texcoords, sizeof(top->texcoords))))
                {
                    surf.numverts |= SURF_OWNBOTTOM;
                    bottom = second;
                }
            }
        }
        else if(top && top->layer == OLDLAYER_BOTTOM)
        {
            surf.lmid[1] = top->lmid;
            surf.numverts = SURF_BOTTOM;
        }
        else if(top)
            surf.lmid[0] = top->lmid;
        bool haslightmap = surf.lmid[0] >= LM_FIRSTPAGEID || surf.lmid[1] >= LM_FIRSTPAGEID || (surf.numverts & ~SURF_TOP);
        const oldmerge &m = old.merges[i];
        bool mergerect = old.hasmerge[i] && m.u1 < m.u2 && m.v1 < m.v2;
        bool nonormal = !old.hasnormals[i] || isnonormal(old.normals[i]);
        if(!mergerect && !(old.hasnormals[i] && !(nonormal && !haslightmap)) && !haslightmap)
            continue;
        bool usenormals = old.hasnormals[i] && !nonormal;
        int corners[4][3];
        facecorners(c, i, corners);
        faceplane plane;
        plane.setup(corners, co, size, i, false);
        facevertex candidates[4];
        memset((void *)candidates, 0, sizeof(candidates));
        if(mergerect)
        {
            if(!plane.usable())
                continue;
            for(int k = 0; k < 4; k++)
                plane.place(candidates[k], corners[k][plane.c] ? m.u2 : m.u1, corners[k][plane.r] ? m.v2 : m.v1);
        }
        else
        {
            int pick[4] = {0, 1, 2, 3};
            int64_t side = 0;
            for(int k = 0; k < 3; k++)
                side += plane.n[k] * (corners[3][k] - corners[0][k]);
            if(side < 0)
            {
                pick[0] = 1;
                pick[1] = 2;
                pick[2] = 3;
                pick[3] = 0;
            }
            else if(side == 0)
            {
                int cls = 0;
                quadconvexityclass(corners[0], corners[1], corners[2], corners[3], cls);
                // keep the one triangle that has area
                if(cls == 1)
                    pick[3] = pick[0];
                else if(cls == 2)
                    pick[1] = pick[0];
            }
            for(int k = 0; k < 4; k++)
                plane.corner(candidates[k], corners[pick[k]]);
        }
        int emitted[4], n = 0;
        emitted[n++] = 0;
        if(!samevertexposition(candidates[1], candidates[0]))
            emitted[n++] = 1;
        if(!samevertexposition(candidates[2], candidates[0]) && !samevertexposition(candidates[2], candidates[1]))
            emitted[n++] = 2;
        if(!samevertexposition(candidates[3], candidates[0]) && !samevertexposition(candidates[3], candidates[2]))
            emitted[n++] = 3;
        surf.verts = uint8_t(count);
        surf.numverts = uint8_t((surf.numverts & ~SURF_COUNT) | n);
        for(int layer = 0; layer < (bottom ? 2 : 1); layer++)
        {
            const oldsurface *texels = layer ? bottom : top;
            for(int j = 0; j < n; j++)
            {
                int k = emitted[j];
                facevertex v = candidates[k];
                if(haslightmap && texels)
                {
                    v.u = oldtexel(texels->x, texels->w, texels->texcoords[2 * k], !layer);
                    v.v = oldtexel(texels->y, texels->h, texels->texcoords[2 * k + 1], !layer);
                }
                v.norm = usenormals ? oldnormal(old.normals[i].normals[k]) : 0;
                verts[count++] = v;
            }
        }
        surfaces[i] = surf;
    }
    putsurfaces(c, surfaces, verts, count);
}
