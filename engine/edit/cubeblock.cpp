// Cell blocks (detached copies of boxes of cells) and change propagation: throwing away and rebuilding what an edit touched.
#include <cstring>

#include "base/memory.h"
#include "engine/core/loading.h"
#include "engine/edit/edit.h"
#include "engine/lighting/lighting.h"
#include "engine/physics/raycast.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/water/water.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"
#include "engine/world/world.h"

// Makes detached copies of boxes of octree cells and repairs the world's derived data after an
// edit. A block is a header followed directly by its cells, copied in the order that
// selectionwalkpos walks a selection, so headers and selections are converted into each other
// here. After changing cells, an edit calls markeditchanged or markselchanged, which discards
// vertex arrays, entity links and surfaces around the box and sets editspending. flushpendingedits
// then rebuilds everything once, so several edits can be marked before one flush.
void (*editchangetrace)(const char *step, const int *lo, const int *hi) = nullptr;

// Set by markeditchanged, cleared by the flush.
static bool editspending = false;

// ---- blocks -------------------------------------------------------------------------------

int64_t blockcellcount(const cubeblock &b)
{
    // A zero or negative side makes the block empty, so callers can loop up to this count without
    // checking the sides themselves. The cast makes the whole product 64-bit.
    if(b.size[0] <= 0 || b.size[1] <= 0 || b.size[2] <= 0)
        return 0;
    return int64_t(b.size[0]) * b.size[1] * b.size[2];
}

int64_t blockbytes(int64_t cells)
{
    // the charge keeps the sizes the records were first given, whatever the
    // compiler makes of a cell
    return 36 * cells + 32;
}

static cubeblock headerof(const selection &s)
{
    cubeblock b;
    for(int k = 0; k < 3; k++)
    {
        b.origin[k] = s.origin[k];
        b.size[k] = s.size[k];
    }
    b.grid = s.grid;
    b.orient = s.orient;
    return b;
}

static selection selectionof(const cubeblock &b)
{
    // Starting from newselection leaves the fields a block does not store, such as cx and cxs, at
    // zero.
    selection s = newselection();
    for(int k = 0; k < 3; k++)
    {
        s.origin[k] = b.origin[k];
        s.size[k] = b.size[k];
    }
    s.grid = b.grid;
    s.orient = b.orient;
    return s;
}

cube *blockcellcube(int x, int y, int z, const cubeblock &header, int size, int32_t *outsize)
{
    int pos[3];
    // The inside result is ignored: a position beyond the world still goes to findcube.
    selectionwalkpos(selectionof(header), x, y, z, pos);
    int32_t origin[3], cellsize = 0;
    cube *c = findcube(pos[0], pos[1], pos[2], size, origin, &cellsize);
    if(outsize)
        *outsize = cellsize;
    return c;
}

void copycubetree(const cube &source, cube &dest)
{
    // The old contents of dest are overwritten without being freed, so dest must be a fresh cell.
    // The source's ext, merges and vismask are not taken over: they belong to the cell's place in
    // the world, and the copy must not share ext with it.
    dest.children = nullptr;
    dest.ext = nullptr;
    for(int d = 0; d < 3; d++)
        dest.faces[d] = source.faces[d];
    memcpy(dest.texture, source.texture, sizeof(dest.texture));
    dest.material = source.material;
    dest.merged = 0;
    dest.vismask = 0;
    if(source.children)
    {
        dest.children = alloccubes(FACE_EMPTY, MAT_AIR);
        for(int i = 0; i < 8; i++)
            copycubetree(source.children[i], dest.children[i]);
    }
}

void copycubeblock(const cubeblock &header, int size, cubeblock *out)
{
    *out = header;
    cube *cells = blockcells(out);
    // orient >> 1 is the axis of the selected face: 4 and 5 both give axis 2. Cells are stored
    // with x running fastest, then y, then the layers z along that axis, so n grows in step with
    // the loops.
    const int d = header.orient >> 1;
    int n = 0;
    for(int z = 0; z < header.size[d]; z++)
        for(int y = 0; y < header.size[crossc(d)]; y++)
            for(int x = 0; x < header.size[crossr(d)]; x++)
                copycubetree(*blockcellcube(x, y, z, header, size, nullptr), cells[n++]);
}

cubeblock *newcubeblock(const selection &s, int size)
{
    const cubeblock header = headerof(s);
    const int64_t cells = blockcellcount(header);
    // The limit of 100 MB counts 36 bytes a cell, which allows 2,912,710 cells: a cube of 142 a
    // side (2,863,288) passes, one of 143 (2,924,207) gives null. Callers must expect null for an
    // empty selection too.
    if(cells <= 0 || blockbytes(cells) > (int64_t(100) << 20))
        return nullptr;
    cubeblock *b = (cubeblock *)memalloc(sizeof(cubeblock) + size_t(cells) * sizeof(cube));
    memset((void *)b, 0, sizeof(cubeblock) + size_t(cells) * sizeof(cube));
    copycubeblock(header, size, b);
    return b;
}

void freecubeblock(cubeblock *b, bool freeblock)
{
    // Null is accepted, so callers can pass an entry that has no block. With freeblock false only
    // the cells' subtrees go and the block's memory stays with the caller.
    if(!b)
        return;
    const int64_t cells = blockcellcount(*b);
    cube *c = blockcells(b);
    for(int64_t i = 0; i < cells; i++)
        dropchildren(&c[i], false, 0);
    if(freeblock)
        memfree(b);
}

bool celloverlapsbox(const int *o, int size, const int *lo, const int *hi)
{
    // Both ranges exclude their upper end, so touching is not overlapping: a cell at 8 of size 8
    // ends at 16 and misses a box that starts at 16, but meets one that starts at 15.
    for(int k = 0; k < 3; k++)
        if(o[k] >= hi[k] || o[k] + size <= lo[k])
            return false;
    return true;
}

// ---- change propagation ---------------------------------------------------------------------

static void invalidatecubes(cube *block, int x, int y, int z, int size, const int *lo, const int *hi)
{
    for(int i = 0; i < 8; i++)
    {
        int o[3];
        childorigin(i, x, y, z, size, o);
        if(!celloverlapsbox(o, size, lo, hi))
            continue;
        cube *c = &block[i];
        if(c->ext)
        {
            if(c->ext->vertexarray)
            {
                // Read before the vertex array is freed, because the flag lives in it. The merges
                // are dropped afterwards, once the cell no longer points to the array.
                const bool merged = (c->ext->vertexarray->mergeflags & VA_MERGED) != 0;
                freevertexarray(c->ext->vertexarray, true);
                c->ext->vertexarray = nullptr;
                if(merged)
                    dropmerges(c, o, size, true);
            }
            unlinkcubeents(c);
            c->ext->tjointindex = -1;
        }
        if(!c->children)
            defaultsurfaces(c);
        else if(size == 1)
        {
            solidcube(c);
            dropchildren(c, true, 0);
            defaultsurfaces(c);
        }
        else
            invalidatecubes(c->children, o[0], o[1], o[2], size / 2, lo, hi);
    }
}

static void trace(const char *step, const int *lo = nullptr, const int *hi = nullptr)
{
    // A hook that is null by default; when set, it sees each step just before it runs, with the
    // box for the invalidate steps.
    if(editchangetrace)
        editchangetrace(step, lo, hi);
}

static void noprogress(float, const char *, uint32_t, bool)
{
}

void flushpendingedits(bool force)
{
    // Without force this costs nothing when no edit is pending, so it can be called freely; force
    // rebuilds even then.
    if(!force && !editspending)
        return;
    editspending = false;
    trace("resetclipcache");
    resetclipcache();
    trace("linkallents");
    linkallents();
    trace("buildvertexarrays");
    // Arrays from this index on are the ones the rebuild added, and only they get their material
    // surfaces prepared.
    const int before = worldvertexarrays.count;
    // an edit's rebuild shows no loading screen
    void (*drawer)(float, const char *, uint32_t, bool) = progressdrawer;
    // The drawer is swapped only around the build and must be put back, or later loads would show
    // no progress.
    progressdrawer = noprogress;
    buildvertexarrays();
    progressdrawer = drawer;
    trace("preparematerialsurfaces");
    if(worldvertexarrays.count > before)
        preparematerialsurfaces(before, worldvertexarrays.count);
    trace("skiprendertargetsonce");
    skiprendertargetsonce();
    trace("recomputeallvaboxes");
    recomputeallvaboxes(false);
    trace("staleblobs");
    staleblobs();
}

void markeditchanged(const cubeblock &box, bool flushnow)
{
    // only the world's cells can lose anything: the box is cut to just
    // beyond it, so growing it cannot overflow
    int lo[3], hi[3];
    // Cutting to -1 and mapsize + 1 keeps the result exact. In a world of 1024, a box wholly past
    // the end becomes 1025 to 1025, grows to 1024 to 1026 and meets no cell, while one starting at
    // 1024 grows to 1023 and still reaches the last cells.
    const int64_t outside = int64_t(mapsize) + 1;
    for(int k = 0; k < 3; k++)
    {
        const int64_t bottom = box.origin[k], top = bottom + int64_t(box.size[k]) * box.grid;
        lo[k] = int(bottom < -1 ? -1 : (bottom > outside ? outside : bottom));
        hi[k] = int(top < -1 ? -1 : (top > outside ? outside : top));
    }
    // the box grown by one unit across each pair of faces in turn: the cells
    // across its faces lose their data too, those across edges and corners
    // keep it
    for(int axis = 0; axis < 3; axis++)
    {
        // A box from 64 to 80 on each axis is tried as 63 to 81 on one axis with 64 to 80 on the
        // other two, three times over. Cells inside the box are visited in each pass, so
        // invalidating must stand being repeated.
        int glo[3] = {lo[0], lo[1], lo[2]}, ghi[3] = {hi[0], hi[1], hi[2]};
        glo[axis]--;
        ghi[axis]++;
        trace("invalidate", glo, ghi);
        if(octreeroot)
            invalidatecubes(octreeroot, 0, 0, 0, mapsize / 2, glo, ghi);
    }
    editspending = true;
    if(flushnow)
        flushpendingedits(false);
}

void markselchanged(const selection &s, bool flushnow)
{
    // Only a selection with all three sides zero is skipped. One that is flat along a single axis
    // still counts, and growing it there reaches the cells on both sides of the plane.
    if(s.size[0] == 0 && s.size[1] == 0 && s.size[2] == 0)
        return;
    markeditchanged(headerof(s), flushnow);
}
