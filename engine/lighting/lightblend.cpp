// Relighting the blend layers after the blend map changed: the blend weights of layered faces in a box, written into alpha lightmaps.
#include <cmath>
#include <cstring>

#include "engine/lighting/lighting.h"
#include "engine/lighting/lighting_local.h"
#include "engine/render/vertexarray.h"
#include "engine/render/worldvertex.h"
#include "engine/shader/shader.h"
#include "engine/texture/glupload.h"
#include "engine/texture/layermasks.h"
#include "engine/texture/slots.h"
#include "engine/texture/vslots.h"
#include "engine/world/blendmap.h"

// Only the blend weights are computed here, never light; the faces keep
// their light where the blend is mixed and switch to one layer where it is
// all one way. Main thread, with the first lightmap worker and no threads.

enum
{
    BLENDCELLVERTS = 256
};

static vec3 unitvec(const vec3 &v)
{
    float len = sqrtf(vecdot(v, v));
    return len > 0 ? vecscale(v, 1 / len) : v;
}

static vec3 crossvec(const vec3 &a, const vec3 &b)
{
    return makevec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

static bool bumpshader(const vslot *vs)
{
    return vs && vs->slot && vs->slot->shader && (vs->slot->shader->type & SHADER_LMDIR);
}

static void resetlightring(lightworker &worker, cube *cell)
{
    worker.ringstart = worker.ringused = 0;
    worker.oldest = worker.newest = worker.first = nullptr;
    worker.cell = cell;
}

// A mixed face's alpha lightmap: over its old place when it is the same
// face's lightmap at a page origin, else found in the reuse table or packed.
// Writes the surface's ids and moves the run's coordinates into the page;
// false when no page could take it.
static bool placemixed(lightworker &worker, const pendinglightmap &pending, const facesurface &old, const facevertex *oldverts,
                       int oldcapacity, facesurface &surf, facevertex *verts, int count)
{
    const int kind = worker.kind, w = pending.w, h = pending.h;
    const int oldcount = old.numverts & SURFACE_COUNT, index = old.lmid[0] - LM_FIRSTPAGEID;
    // a small lightmap may be shared through the reuse table by other faces,
    // which overwriting it would repaint too
    const bool shareable = w <= lightcompress && h <= lightcompress;
    if(!shareable && (old.numverts & (SURFACE_TOP | SURFACE_BOTTOM)) == (SURFACE_TOP | SURFACE_BOTTOM) && old.lmid[0] == old.lmid[1] &&
       index >= 0 && index < lightmappages.count && lightmappages[index].kind == kind && lightmappages[index].pixels &&
       lightmappages[index].bpp == pending.bpp && oldcount == count && old.verts + count <= oldcapacity &&
       !memcmp(oldverts + old.verts, verts, size_t(count) * sizeof(facevertex)))
    {
        copylightmaprect(lightmappages[index], 0, 0, pending.colour, w, h);
        // a loaded bump page keeps its kind without a direction page after it
        if((kind & LM_KINDMASK) == LM_BUMP && pending.direction && index + 1 < lightmappages.count && lightmappages[index + 1].pixels &&
           (lightmappages[index + 1].kind & LM_KINDMASK) == LM_BUMPDIRECTION)
            copylightmaprect(lightmappages[index + 1], 0, 0, pending.direction, w, h);
        if(hwtexsize >= LM_PAGESIZE)
        {
            lightmapplacement rect = {0, 0, uint16_t(old.lmid[0]), uint8_t(w), uint8_t(h)};
            uploadlightmaprect(rect);
        }
        surf = old;
        return true;
    }
    lightmapplacement placement;
    bool reused = false;
    if(!placeorreuselightmap(pending, placement, reused))
        return false;
    surf.lmid[0] = surf.lmid[1] = uint8_t(placement.lmid);
    surf.numverts = uint8_t(count | SURFACE_TOP | SURFACE_BOTTOM);
    for(int k = 0; k < count; k++)
    {
        verts[k].u = uint16_t(verts[k].u + placement.x * 128);
        verts[k].v = uint16_t(verts[k].v + placement.y * 128);
    }
    if(!reused && hwtexsize >= LM_PAGESIZE)
        uploadlightmaprect(placement);
    return true;
}

static bool relightblendcell(lightworker &worker, cube *c, const int *origin, int size)
{
    if(c->faces[0] == FACE_EMPTY || (c->material & MAT_ALPHA))
        return false;
    int mask = 0;
    for(int f = 0; f < 6; f++)
    {
        if(!c->texture[f])
            continue;
        const vslot *vs = getvslot(c->texture[f], false);
        if(vs && vs->layer)
            mask |= exposedtris(c, f, origin[0], origin[1], origin[2], size, MAT_ALPHA, MAT_ALPHA) << (4 * f);
    }
    if(!mask)
        return false;
    if(!setblendregion(*worker.blend, origin, size))
    {
        // no painted blend: the layered faces show their top layer alone
        if(!c->ext)
            return false;
        bool changed = false;
        for(facesurface &surf : c->ext->surfaces)
            if(surf.numverts & SURFACE_BOTTOM)
            {
                surf.lmid[0] = 2;
                surf.lmid[1] = 0;
                surf.numverts = uint8_t((surf.numverts & SURFACE_COUNT) | SURFACE_TOP);
                changed = true;
            }
        return changed;
    }
    resetlightring(worker, c);
    const cubeextra *ext = c->ext;
    facesurface surfaces[6];
    for(int f = 0; f < 6; f++)
        surfaces[f] = ext ? ext->surfaces[f] : DEFAULTSURFACE;
    facevertex verts[BLENDCELLVERTS];
    int n = 0;
    for(int f = 0; f < 6; f++)
    {
        const int m = (mask >> (4 * f)) & 15;
        if(!m)
        {
            int k = ext ? surfacevertexcount(surfaces[f]) : 0;
            if(ext && (surfaces[f].verts + k > ext->vertexcapacity || n + k > BLENDCELLVERTS))
                k = 0;
            if(k)
                memcpy(&verts[n], cubeextravertices(ext) + surfaces[f].verts, size_t(k) * sizeof(facevertex));
            surfaces[f].verts = uint8_t(n);
            n += k;
            continue;
        }
        // a face whose blend comes out as nothing expected shows its top
        // layer alone, naming no run
        const facesurface topsurface = {{2, 0}, 0, SURFACE_TOP};
        const facesurface old = surfaces[f];
        surfaces[f] = topsurface;
        int corners[4][3];
        facecorners(c, f, corners);
        const bool flatface = faceisflat(c, f);
        const int convexity = quadconvexity(corners[0], corners[1], corners[2], corners[3]);
        const bool second = (m & 4) || (!flatface && convexity < 0);
        const int l = second ? 1 : 0, w = second ? 2 : 1, cc = second ? 3 : 2;
        int order[4], k = 0;
        order[k++] = l;
        if(m & 1)
            order[k++] = w;
        order[k++] = cc;
        if(m & 2)
            order[k++] = (l + 3) & 3;
        if(k < 3 || n + k > BLENDCELLVERTS)
            continue;
        facevertex *fv = &verts[n];
        memset(fv, 0, size_t(k) * sizeof(facevertex));
        vec3 pos[4];
        for(int i = 0; i < k; i++)
        {
            const int *q = corners[order[i]];
            fv[i].x = uint16_t((origin[0] & 0xFFF) * 8 + q[0] * size);
            fv[i].y = uint16_t((origin[1] & 0xFFF) * 8 + q[1] * size);
            fv[i].z = uint16_t((origin[2] & 0xFFF) * 8 + q[2] * size);
            pos[i] = makevec3(float(origin[0] & ~0xFFF) + fv[i].x / 8.0f, float(origin[1] & ~0xFFF) + fv[i].y / 8.0f,
                              float(origin[2] & ~0xFFF) + fv[i].z / 8.0f);
        }
        vec3 planes[2], normals[4];
        planes[0] = unitvec(crossvec(vecsub(pos[1], pos[0]), vecsub(pos[2], pos[0])));
        int planecount = 1;
        if(k == 3 || flatface || convexity == 0)
            for(int i = 0; i < k; i++)
                normals[i] = planes[0];
        else
        {
            planes[1] = unitvec(crossvec(vecsub(pos[2], pos[0]), vecsub(pos[3], pos[0])));
            planecount = 2;
            normals[0] = normals[2] = unitvec(vecadd(planes[0], planes[1]));
            normals[1] = planes[0];
            normals[3] = planes[1];
        }
        const vslot *vs = getvslot(c->texture[f], false);
        const vslot *layer = getvslot(vs->layer, false);
        worker.kind = LM_ALPHA | (bumpshader(vs) || bumpshader(layer) ? LM_BUMP : LM_PLAIN);
        worker.bpp = 4;
        worker.face = f;
        worker.vs = vs;
        worker.sl = vs->slot;
        worker.rotation = vs->rotation;
        const int r = lightsurface(worker, planes, planecount, pos, normals, k, fv, true);
        if(r == 1)
        {
            const facesurface bottomsurface = {{0, 2}, 0, SURFACE_BOTTOM};
            surfaces[f] = bottomsurface;
        }
        else if(r == 5 && worker.newest)
        {
            facesurface surf = topsurface;
            surf.verts = uint8_t(n);
            if(placemixed(worker, *worker.newest, old, ext ? cubeextravertices(ext) : nullptr, ext ? ext->vertexcapacity : 0, surf, fv, k))
            {
                surfaces[f] = surf;
                surfaces[f].verts = uint8_t(n);
                n += k;
            }
        }
    }
    cubeextra *target = growcubeextra(c, n, false);
    memcpy(target->surfaces, surfaces, sizeof(surfaces));
    if(n)
        memcpy(cubeextravertices(target), verts, size_t(n) * sizeof(facevertex));
    return true;
}

static bool relightblendcells(lightworker &worker, cube *cells, const int *o, int s, const int *bo, const int *bz)
{
    // the halves the box covers with positive extent, per axis: bit 0 the
    // lower, bit 1 the upper
    int halves[3];
    for(int a = 0; a < 3; a++)
    {
        const int mid = o[a] + s;
        if(bo[a] >= mid)
            halves[a] = 2;
        else if(mid < bo[a] + bz[a])
            halves[a] = 3;
        else
            halves[a] = 1;
    }
    bool changed = false;
    for(int i = 0; i < 8; i++)
    {
        const int hx = i & 1, hy = (i >> 1) & 1, hz = (i >> 2) & 1;
        if(!(halves[0] & (1 << hx)) || !(halves[1] & (1 << hy)) || !(halves[2] & (1 << hz)))
            continue;
        cube *c = &cells[i];
        const int co[3] = {o[0] + hx * s, o[1] + hy * s, o[2] + hz * s};
        // merged faces would hide the relit ones: they go with their array
        if(c->ext && c->ext->vertexarray && c->ext->vertexarray->mergeflags)
        {
            freevertexarray(c->ext->vertexarray, true);
            c->ext->vertexarray = nullptr;
            dropmerges(c, co, s, false);
            changed = true;
        }
        const bool sub = c->children ? relightblendcells(worker, c->children, co, s / 2, bo, bz) : relightblendcell(worker, c, co, s);
        if(sub)
        {
            if(c->ext && c->ext->vertexarray)
            {
                freevertexarray(c->ext->vertexarray, true);
                c->ext->vertexarray = nullptr;
            }
            changed = true;
        }
    }
    return changed;
}

bool updateblendsurfaces(const int *origin, const int *size)
{
    if(!origin || !size || activelightworkers > 1)
        return false;
    readlayermasks();
    lightworker &worker = mainlightworker();
    const int zero[3] = {0, 0, 0};
    return relightblendcells(worker, octreeroot, zero, mapsize / 2, origin, size);
}
