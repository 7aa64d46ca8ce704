// Merged faces, world-border sky and region boxes as the region walk collects them.
#include "engine/render/facemerges.h"

#include <algorithm>

#include "engine/render/geometrycollection.h"
#include "engine/render/matsurfaces.h"
#include "engine/render/worldvertex.h"
#include "engine/texture/slots.h"
#include "engine/render/vertexarray.h"
#include "engine/world/world.h"
#include <cstring>

// Gathers large merged polygons and the open sides of the world's boundary leaf by leaf, then
// turns them into geometry of the region being built. Merged faces are filed by grid level in
// per-thread lists, and emitting a level drains its list once that level's subtree has been
// walked. Border sky takes a parallel path: rectangles pile up per orientation and are merged and
// emitted once per region, before another region's leaves are collected. Both kinds of record hold
// eighths of a unit within a 4096-unit block, so the origin passed when emitting must lie in the
// block they were collected in.
__thread dynarray<mergedfacerecord> mergelists[MERGELEVELS] = {};
// walkblock zeroes both before each child and folds them into the block's values afterwards, and
// gatherregion stores them in the region's array. Code here therefore just raises the level and
// adds flags.
__thread int32_t walkmergelevel = -1, walkmergeflags = 0;

// The low four bits count the corners, and 0x80 means a second run for the bottom layer follows
// the first. With numverts 0x84 and verts 8, the face needs 8 + 2 * 4 = 16 vertices of capacity.
static bool mergedruninside(const cubeextra *ext, const facesurface &s)
{
    int n = s.numverts & 0x0F;
    int total = (s.numverts & 0x80) ? 2 * n : n;
    return s.verts + total <= ext->vertexcapacity;
}

// Files each merged face under the level vertsgridlevel finds for its polygon, as one record per
// layer. The records point into the cell's own vertices, so the cell's extra must stay in place
// until they are emitted.
int collectcellmerges(cube *cell, const int *origin, int size, int minimum)
{
    cubeextra *ext = cell->ext;
    if(!ext || isemptycube(cell))
        return -1;
    int highest = -1;
    int cursor = filltjoints ? ext->tjointindex : -1;
    for(int i = 0; i < 6; i++)
    {
        if(!(cell->merged & (1 << i)))
            continue;
        const facesurface &s = ext->surfaces[i];
        int count = s.numverts & 0x0F;
        if(!count)
        {
            // another cell's merged polygon covers this face
            if(minimum < 0)
                walkmergeflags |= VA_ABSORBED;
            continue;
        }
        if(!mergedruninside(ext, s))
            continue;
        const facevertex *run = &cubeextravertices(ext)[s.verts];
        int level = vertsgridlevel(origin, size, run, count);
        // walkchild passes a finished region's own level as minimum, so that just the faces too
        // large for that region are taken on. The upper test keeps the index inside mergelists.
        if(level <= minimum || level >= MERGELEVELS)
            continue;
        int tjoint = -1;
        // A record's edge is 16 times the orientation plus an edge within the face, so face 2 owns
        // 32 to 47. The cursor may rest on a later face's record, which the second test leaves for
        // that face.
        if(filltjoints)
        {
            // the cell's records are sorted by edge: one cursor serves all faces
            while(cursor >= 0 && cursor < tjoints.count && tjoints[cursor].edge < i * 16)
                cursor = tjoints[cursor].next;
            if(cursor >= 0 && cursor < tjoints.count && tjoints[cursor].edge < (i + 1) * 16)
                tjoint = cursor;
        }
        const vslot *vs = facevslot(cell->texture[i]);
        const uint16_t envmap = layerenvmap(vs, i, origin[0], origin[1], origin[2], size);
        const uint16_t bottomenvmap = vs && vs->layer ? layerenvmap(facevslot(vs->layer), i, origin[0], origin[1], origin[2], size) : 0;
        if(s.numverts & 0x20)
        {
            mergedfacerecord r = {uint8_t(i), s.lmid[0], s.numverts, cell->material, cell->texture[i], envmap, run, tjoint};
            dynarrayadd(mergelists[level], r);
        }
        if(s.numverts & 0x40)
        {
            // Clearing 0x20 marks this record as the bottom layer, since emitlevelmerges tells the
            // layers apart by that bit. For numverts 0xE4 the top record keeps 0xE4, while the
            // bottom one gets 0xC4 and starts four vertices further on.
            mergedfacerecord r = {uint8_t(i), s.lmid[1], uint8_t(s.numverts & ~0x20), cell->material, uint16_t(vs ? vs->layer : 0), bottomenvmap,
                                  (s.numverts & 0x80) ? run + count : run, tjoint};
            dynarrayadd(mergelists[level], r);
        }
        highest = std::max(highest, level);
    }
    if(highest >= 0)
    {
        walkmergeflags |= VA_MERGED;
        walkmergelevel = std::max(walkmergelevel, highest);
    }
    return highest;
}

int collecttreemerges(cube *cell, const int *origin, int size, int level, int minimum)
{
    // An array without VA_MERGED has no merged faces to pass up, so its subtree is not searched
    // and its stored level answers at once.
    if(cell->ext && cell->ext->vertexarray && !(cell->ext->vertexarray->mergeflags & VA_MERGED))
        return cell->ext->vertexarray->mergelevel;
    if(!cell->children)
        return cell->merged ? collectcellmerges(cell, origin, size, minimum) : -1;
    int highest = -1;
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, origin[0], origin[1], origin[2], size / 2, co);
        highest = std::max(highest, collecttreemerges(&cell->children[i], co, size / 2, level - 1, minimum));
    }
    return highest;
}

void emitlevelmerges(int level, const int *origin)
{
    if(level < 0 || level >= MERGELEVELS)
        return;
    dynarray<mergedfacerecord> &list = mergelists[level];
    // Run coordinates are relative to the 4096-unit block. For an origin of 5000 the block starts
    // at 4096, and a stored 7232 becomes 4096 + 904 = 5000.
    const int block[3] = {origin[0] & ~0xFFF, origin[1] & ~0xFFF, origin[2] & ~0xFFF};
    for(const mergedfacerecord &r : list)
    {
        int count = r.flags & 0x0F;
        if(!r.run || !count)
            continue;
        float positions[15][3];
        for(int j = 0; j < count; j++)
        {
            positions[j][0] = block[0] + r.run[j].x / 8.0f;
            positions[j][1] = block[1] + r.run[j].y / 8.0f;
            positions[j][2] = block[2] + r.run[j].z / 8.0f;
        }
        const vslot *vs = facevslot(r.texture);
        // Grass grows from the top layer alone, and not on orientation 4, the side facing low z.
        const int grassmode = vs->slot && vs->slot->autograss && (r.flags & 0x20) && r.orient != 4 ? 2 : 0;
        emitfacelayer(vs, r.orient, positions, 0, r.texture, r.lightmapid, r.run, count, r.tjoint, r.envmap, grassmode, (r.material & MAT_ALPHA) != 0,
                      r.flags & 0x60);
        walkmergeflags |= 4;
    }
    // Dropping the count leaves the records in the buffer. gatherregion relies on this when a
    // region ends up without an array: it sets the old counts again to bring the records back.
    list.count = 0;
}

// Clears the calling thread's lists and keeps their storage for the next walk.
void emptymergelists()
{
    for(dynarray<mergedfacerecord> &list : mergelists)
        list.count = 0;
}

// ---- world-border sky ---------------------------------------------------------------------------

// The open boundary rectangles of the region being built, per orientation;
// u runs along axis (2, 0, 1)[a], v along (1, 2, 0)[a] of the face axis a.
static __thread dynarray<mergerect> borderskyrects[6] = {};
static const int skyuaxis[3] = {2, 0, 1}, skyvaxis[3] = {1, 2, 0};

// Orientations of the world's boundary that the cell lies on.
static int boundaryfaces(const int *origin, int size)
{
    // Bit 2a is the side at 0 on axis a, bit 2a + 1 the side at mapsize. In a map of 128, a cell
    // of 64 at (0, 64, 0) gives bits 0, 3 and 4, or 0x19.
    int faces = 0;
    for(int a = 0; a < 3; a++)
    {
        if(origin[a] == 0)
            faces |= 1 << (2 * a);
        if(origin[a] + size == mapsize)
            faces |= 1 << (2 * a + 1);
    }
    return faces;
}

// A boundary side is dropped only if the cell's face both lies on it and has full edges; a face
// that is pushed in or cut back still shows sky.
static int openfacemask(cube *cell, const int *origin, int size)
{
    int faces = boundaryfaces(origin, size);
    for(int o = 0; o < 6; o++)
        if((faces & (1 << o)) && faceonboundary(cell, o) && packfaceedges(cell, o) == FACE_SOLID)
            faces &= ~(1 << o);
    return faces;
}

int openborderfaces(cube *cell, const int *origin, int size)
{
    int mask = openfacemask(cell, origin, size), n = 0;
    for(int o = 0; o < 6; o++)
        n += (mask >> o) & 1;
    return n;
}

void collectborderskyrects(cube *cell, const int *origin, int size)
{
    // Empty and alpha cells leave each boundary side open, a solid cell leaves none, and a
    // deformed one is tested side by side.
    int faces = 0;
    if(isemptycube(cell) || (cell->material & MAT_ALPHA))
        faces = boundaryfaces(origin, size);
    else if(!issolidcube(cell))
        faces = openfacemask(cell, origin, size);
    for(int o = 0; o < 6; o++)
    {
        if(!(faces & (1 << o)))
            continue;
        int a = o >> 1;
        // Eighths of a unit within the 4096-unit block; for an aligned cell of up to 4096 units
        // the far end is at most 32768, which fits the rectangle's 16 bits.
        const int32_t u1 = 8 * (origin[skyuaxis[a]] & 0xFFF), w1 = 8 * (origin[skyvaxis[a]] & 0xFFF);
        const mergebounds face = {u1, u1 + 8 * size, w1, w1 + 8 * size};
        // starts inverted and grows over what the cell's own shape leaves
        // open of the face; alpha cells cover nothing
        mergebounds open = {face.uhi, face.ulo, face.vhi, face.vlo};
        uncoveredfacebounds(cell, o, origin, size, face, open, MAT_ALPHA, MAT_ALPHA);
        mergerect r;
        const int32_t ulo = std::max(face.ulo, open.ulo), uhi = std::min(face.uhi, open.uhi);
        const int32_t vlo = std::max(face.vlo, open.vlo), vhi = std::min(face.vhi, open.vhi);
        // When nothing is open the bounds are still inverted: a face from 0 to 512 leaves ulo at
        // 512 and uhi at 0, and no rectangle is added.
        if(ulo >= uhi || vlo >= vhi)
            continue;
        r.u1 = uint16_t(ulo);
        r.u2 = uint16_t(uhi);
        r.w1 = uint16_t(vlo);
        r.w2 = uint16_t(vhi);
        // Sixty-four square eighths make one square unit, rounded up. A full side of 64 units
        // gives 512 * 512 / 64 = 4096, a sliver of 4 by 4 eighths gives 1.
        regioncollection.skyarea += ((int(r.u2) - int(r.u1)) * (int(r.w2) - int(r.w1)) + 63) >> 6;
        dynarrayadd(borderskyrects[o], r);
    }
}

void emitborderskyrects(const int *origin, int size)
{
    const int block[3] = {origin[0] & ~0xFFF, origin[1] & ~0xFFF, origin[2] & ~0xFFF};
    for(int o = 0; o < 6; o++)
    {
        dynarray<mergerect> &list = borderskyrects[o];
        if(!list.count)
            continue;
        // Sets each orientation bit but the opposite side's: side 0 gives 0x3D. Borders on two
        // different sides together give 0x3F.
        regioncollection.skyfacemask |= 0x3F & ~(1 << (o ^ 1));
        list.count = mergefacerects(list.buf, list.count);
        int a = o >> 1, ua = skyuaxis[a], va = skyvaxis[a];
        // the quad faces into the world: the opposite side's corner order
        const int(*corner)[3] = facecornertable[o ^ 1];
        for(const mergerect &r : list)
        {
            int index[4];
            bool full = false;
            for(int k = 0; k < 4 && !full; k++)
            {
                worldvertex v;
                memset((void *)&v, 0, sizeof(v));
                v.pos[a] = float(origin[a] + (corner[k][a] == 8 ? size : 0));
                v.pos[ua] = block[ua] + (corner[k][ua] == 8 ? r.u2 : r.u1) / 8.0f;
                v.pos[va] = block[va] + (corner[k][va] == 8 ? r.w2 : r.w1) / 8.0f;
                for(int j = 0; j < 3; j++)
                    v.norm[j] = v.tangent[j] = 128;
                v.bitangent = 128;
                index[k] = insertworldvertex(v);
                full = index[k] < 0;
                // Rounds the height down to a whole unit, so 10.375 becomes 83 eighths and then
                // 10.
                int32_t z = int32_t(v.pos[2] * 8) >> 3;
                if(!full && z < regioncollection.lowestskyz)
                    regioncollection.lowestskyz = z;
            }
            // A negative index means the vertex could not be added; the quad is skipped, as its
            // triangles would lack a corner.
            if(full)
                continue;
            // Tested before adding six, so the pending count never passes 65535 here.
            if(regioncollection.pendingskyindices > 65529)
                break;
            regioncollection.pendingskyindices += 6;
            const uint16_t tri[6] = {uint16_t(index[0]), uint16_t(index[1]), uint16_t(index[2]), uint16_t(index[0]), uint16_t(index[2]), uint16_t(index[3])};
            dynarrayput(regioncollection.borderskyindices, tri, 6);
        }
        list.count = 0;
    }
}

void materialsurfacebox(int x, int y, int z, int size, int32_t *boxmin, int32_t *boxmax)
{
    // inverted over the region until a surface widens it
    const int origin[3] = {x, y, z};
    for(int k = 0; k < 3; k++)
    {
        boxmin[k] = origin[k] + size;
        boxmax[k] = origin[k];
    }
    for(const materialquad &q : regioncollection.materialquads)
    {
        int volume = q.material & MATF_VOLUME;
        if(volume != MAT_WATER && volume != MAT_LAVA && volume != MAT_GLASS)
            continue;
        // the face's plane on its axis; the two extents on the others
        int a = q.orient >> 1;
        // A quad is flat on its own axis. With orientation 5 at (32, 64, 16), csize 16 and rsize
        // 32, the far corner is (48, 96, 16).
        int32_t hi[3] = {q.origin[0], q.origin[1], q.origin[2]};
        hi[(a + 1) % 3] += q.csize;
        hi[(a + 2) % 3] += q.rsize;
        for(int k = 0; k < 3; k++)
        {
            boxmin[k] = std::min(boxmin[k], q.origin[k]);
            boxmax[k] = std::max(boxmax[k], hi[k]);
        }
    }
}
