// Octree cells: blocks, extensions, look-ups, corners, shape tests and the validation of loaded trees.
//
// Sections: globals and registration, blocks and extensions, look-ups,
// corners and shape, validation, printcube.
#include <cstring>

#include "base/memory.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/world/entlinks.h"
#include "engine/world/world_local.h"

// ---- globals and registration ---------------------------------------------

static void printcube();
SCRIPTCOMMAND(printcube, "");
// The remip and face-merging settings follow printcube in this order.
INTVAR(mipvis, 0, 0, 1);
SCRIPTCOMMANDN(remip, remipcommand, "");
INTVAR(maxmerge, 0, 6, 12);
INTVAR(minface, 0, 4, 12);

// Set by the world lifecycle; the program starts with the smallest world.
INTVARX(mapscale, IDF_READONLY, 10, 10, 10, nullptr);
// The look-ups need mapsize to equal 1 << mapscale, as 1024 is 1 << 10: they clamp with one and
// choose levels with the other.
INTVARX(mapsize, IDF_READONLY, 1024, 1024, 1024, nullptr);

// allocatedblocks is constant-initialised, so the root block below counts.
int32_t allocatedblocks = 0;
cube *octreeroot = alloccubes(FACE_SOLID, MAT_AIR);
// Entry i is the block whose cells have size 1 << (mapscale - 1 - i), on the path to the cell a
// thread is visiting. A negative walkdepth means no path is recorded, so adjacentcube starts from
// the root.
__thread cube *walkstack[32] = {};
__thread int32_t walkdepth = -1;
int32_t lookuporigin[3] = {0, 0, 0};
int32_t lookupsize = 0;

void (*vertexarraydropped)(vertexarray *va) = nullptr;
bool (*vertexarrayhasmerges)(const vertexarray *va) = nullptr;
void (*geometrychanged)(bool full) = nullptr;

const int facecornertable[6][4][3] = {
    {{0, 8, 8}, {0, 8, 0}, {0, 0, 0}, {0, 0, 8}},
    {{8, 8, 8}, {8, 0, 8}, {8, 0, 0}, {8, 8, 0}},
    {{8, 0, 8}, {0, 0, 8}, {0, 0, 0}, {8, 0, 0}},
    {{0, 8, 0}, {0, 8, 8}, {8, 8, 8}, {8, 8, 0}},
    {{0, 0, 0}, {0, 8, 0}, {8, 8, 0}, {8, 0, 0}},
    {{0, 0, 8}, {8, 0, 8}, {8, 8, 8}, {0, 8, 8}}};

// Indices into cube::edges. Each row holds two pairs, and both edges of a pair run along the same
// axis, index >> 2; apparentface depends on that pairing.
const uint8_t faceedgetable[6][4] = {
    {4, 5, 8, 10},
    {6, 7, 9, 11},
    {8, 9, 0, 2},
    {10, 11, 1, 3},
    {0, 1, 4, 6},
    {2, 3, 5, 7}};

// ---- blocks and extensions ---------------------------------------------------

cube *alloccubes(uint32_t faceword, uint16_t material)
{
    cube *block = (cube *)memalloc(8 * sizeof(cube));
    memset((void *)block, 0, 8 * sizeof(cube));
    for(int i = 0; i < 8; i++)
    {
        cube &c = block[i];
        setcubefaces(&c, faceword);
        for(int o = 0; o < 6; o++)
            c.texture[o] = 1;
        c.material = material;
    }
    allocatedblocks++;
    return block;
}

void freecubes(cube *block)
{
    if(!block)
        return;
    for(int i = 0; i < 8; i++)
        dropchildren(&block[i], false, 0);
    memfree(block);
    allocatedblocks--;
}

// Turns a cell into a leaf, extension and all, working from the deepest cells up. With derive set,
// textures are taken from the children before their block is freed. The cell's own face words
// survive at depth 0, so the caller decides its final shape.
void dropchildren(cube *cell, bool derive, int depth)
{
    cell->material = MAT_AIR;
    cell->merged = 0;
    cell->vismask = 0;
    if(cell->ext)
    {
        // Runs while the extension still exists, and is called even when its vertexarray is null.
        if(vertexarraydropped)
            vertexarraydropped(cell->ext->vertexarray);
        cell->ext->vertexarray = nullptr;
        cell->ext->tjointindex = -1;
        unlinkcubeents(cell);
        memfree(cell->ext);
        cell->ext = nullptr;
    }
    if(!cell->children)
        return;
    bool anychild = false;
    for(int i = 0; i < 8; i++)
    {
        cube *child = &cell->children[i];
        dropchildren(child, derive, depth + 1);
        if(!isemptycube(child))
            anychild = true;
    }
    if(derive)
    {
        for(int o = 0; o < 6; o++)
            cell->texture[o] = mipfacetexture(cell, o);
        // only a marker for the parent's texture choice: the cell given at
        // depth 0 keeps its face words
        if(anychild && depth > 0)
            cell->faces[0] = FACE_SOLID;
    }
    memfree(cell->children);
    cell->children = nullptr;
    allocatedblocks--;
}

// Picks one texture for a face from the four columns of children behind it. The first non-zero
// texture seen twice wins: 5, 7, 7 gives 7. Without a repeat the last non-zero one is used, so 5,
// 7, 9, 0 gives 9. Four empty columns give 1, the default of alloccubes.
uint16_t mipfacetexture(const cube *cell, int orient)
{
    int d = orient >> 1, r = crossr(d), c = crossc(d);
    uint16_t collected[4] = {0, 0, 0, 0};
    int count = 0;
    for(int ur = 0; ur < 2; ur++)
        for(int uc = 0; uc < 2; uc++)
        {
            int index = ((orient & 1) << d) + (uc << c) + (ur << r);
            const cube *child = &cell->children[index];
            if(isemptycube(child))
            {
                // The child touching the face is empty, so the one behind it on the same axis
                // shows through. For orient 5 the first choice is among children 4 to 7 and the
                // fallback among 0 to 3.
                child = &cell->children[index ^ (1 << d)];
                if(isemptycube(child))
                    continue;
            }
            uint16_t tex = child->texture[orient];
            if(tex)
                for(int i = 0; i < count; i++)
                    if(collected[i] == tex)
                        return tex;
            collected[count++] = tex;
        }
    if(!count)
        return 1;
    for(int i = count - 1; i >= 1; i--)
        if(collected[i])
            return collected[i];
    return collected[0];
}

// The vertices share one allocation with the header, and 255 is the most that the 8-bit
// vertexcapacity can record. Surfaces and vertices start zeroed. The entities pointer is carried
// over rather than duplicated, so only one of the two extensions may go on owning it.
cubeextra *newcubeextra(const cubeextra *old, int n)
{
    if(n < 0)
        n = 0;
    else if(n > 255)
        n = 255;
    size_t bytes = sizeof(cubeextra) + size_t(n) * sizeof(facevertex);
    cubeextra *ext = (cubeextra *)memalloc(bytes);
    memset((void *)ext, 0, bytes);
    ext->vertexarray = old ? old->vertexarray : nullptr;
    ext->entities = old ? old->entities : nullptr;
    ext->tjointindex = old ? old->tjointindex : -1;
    ext->vertexcapacity = uint8_t(n);
    return ext;
}

void setcubeextra(cube *cell, cubeextra *ext)
{
    // Storing the same pointer again must not free the extension that is being kept.
    if(cell->ext == ext)
        return;
    memfree(cell->ext);
    cell->ext = ext;
}

// Keeps the current extension when it has room, contents included, whatever copy says. Otherwise
// the old one is freed, so pointers into it must be fetched again from the result.
cubeextra *growcubeextra(cube *cell, int n, bool copy)
{
    cubeextra *old = cell->ext;
    if(old && old->vertexcapacity >= n)
        return old;
    cubeextra *ext = newcubeextra(old, n);
    if(copy && old)
    {
        memcpy(ext->surfaces, old->surfaces, sizeof(ext->surfaces));
        memcpy(cubeextravertices(ext), cubeextravertices(old), size_t(old->vertexcapacity) * sizeof(facevertex));
    }
    setcubeextra(cell, ext);
    return ext;
}

int countcubes(const cube *cell)
{
    int n = 1;
    if(cell->children)
        for(int i = 0; i < 8; i++)
            n += countcubes(&cell->children[i]);
    return n;
}

// ---- look-ups -------------------------------------------------------------------

static int clampcoord(int v)
{
    return v < 0 ? 0 : (v >= mapsize ? mapsize - 1 : v);
}

// The sign of size selects the behaviour. A positive size splits leaves until a cell no larger
// than it is reached, which changes the tree; a negative one stops at that size or at a larger
// leaf; zero goes down to the existing leaf. Coordinates outside the world are clamped to its
// border cells.
cube *findcube(int x, int y, int z, int size, int32_t *outorigin, int32_t *outsize)
{
    x = clampcoord(x);
    y = clampcoord(y);
    z = clampcoord(z);
    // Widened before negating, since the lowest int has no positive counterpart in 32 bits.
    int64_t wanted = size < 0 ? -int64_t(size) : int64_t(size);
    int level = mapscale - 1;
    cube *c = &octreeroot[childat(x, y, z, level)];
    while(level > 0 && (int64_t(1) << level) > wanted)
    {
        if(!c->children)
        {
            if(size <= 0)
                break;
            splitcube(c, true, true);
        }
        level--;
        c = &c->children[childat(x, y, z, level)];
    }
    // Clearing the bits below the level gives the cell's low corner: at level 4, x = 37 becomes
    // 32.
    int mask = ~((1 << level) - 1);
    outorigin[0] = x & mask;
    outorigin[1] = y & mask;
    outorigin[2] = z & mask;
    *outsize = 1 << level;
    return c;
}

// Finds the neighbour across a face without splitting anything. The result may be a larger leaf,
// or the given cell itself at the edge of the world. When walkdepth is not negative, walkstack
// must describe the path to this cell.
const cube *adjacentcube(const cube *cell, int orient, int x, int y, int z, int size, int32_t *outorigin, int32_t *outsize)
{
    int d = orient >> 1;
    int32_t pos[3] = {x, y, z};
    int32_t old = pos[d];
    pos[d] += (orient & 1) ? size : -size;
    uint32_t moved = uint32_t(old) ^ uint32_t(pos[d]);
    // Two coordinates inside the world differ only in bits below mapsize. Stepping from 1008 to
    // 1024 gives 2032, and stepping below zero sets the top bits, so one unsigned test catches
    // both borders.
    if(moved >= uint32_t(mapsize))
    {
        outorigin[0] = pos[0];
        outorigin[1] = pos[1];
        outorigin[2] = pos[2];
        *outsize = size;
        return cell;
    }
    const cube *block = octreeroot;
    int level = mapscale - 1;
    if(walkdepth >= 0)
    {
        int deepest = mapscale - walkdepth - 1;
        int highbit = moved ? 31 - __builtin_clz(moved) : 0;
        // The highest differing bit tells how far up the two positions share a block. With
        // mapscale 10 and walkdepth 5, moving from 48 to 64 differs up to bit 6, so the descent
        // starts at walkstack[3], level 6. Moving from 32 to 48 stays within walkstack[5]. The
        // zero check above is needed because __builtin_clz(0) is undefined.
        int start = (highbit > deepest ? highbit : deepest) + 1;
        block = walkstack[mapscale - start];
        level = start - 1;
    }
    const cube *c = nullptr;
    for(;;)
    {
        c = &block[childat(pos[0], pos[1], pos[2], level)];
        if((1 << level) <= size || !c->children || level <= 0)
            break;
        block = c->children;
        level--;
    }
    int mask = ~((1 << level) - 1);
    outorigin[0] = pos[0] & mask;
    outorigin[1] = pos[1] & mask;
    outorigin[2] = pos[2] & mask;
    *outsize = 1 << level;
    return c;
}

uint16_t materialat(const float *point)
{
    int p[3];
    for(int k = 0; k < 3; k++)
    {
        // truncation toward zero keeps (-1, 0) inside; NaN and far values
        // never reach the integer conversion
        if(!(point[k] > -1.0f && point[k] < float(mapsize)))
            return MAT_AIR;
        p[k] = int(point[k]);
    }
    int level = mapscale - 1;
    const cube *c = &octreeroot[childat(p[0], p[1], p[2], level)];
    while(c->children && level > 0)
    {
        level--;
        c = &c->children[childat(p[0], p[1], p[2], level)];
    }
    return c->material;
}

// ---- corners and shape -----------------------------------------------------------

void cornerposition(const cube *cell, int cx, int cy, int cz, int *pos)
{
    const int bits[3] = {cx, cy, cz};
    for(int d = 0; d < 3; d++)
    {
        // Each axis has four edges, selected by the corner's bits on the other two axes. The
        // corner's own bit then selects which end of the edge to read.
        uint8_t edge = cell->edges[4 * d + bits[crossr(d)] + 2 * bits[crossc(d)]];
        pos[d] = bits[d] ? edgehigh(edge) : edgelow(edge);
    }
}

void setcornerposition(cube *cell, int cx, int cy, int cz, const int *pos)
{
    const int bits[3] = {cx, cy, cz};
    for(int d = 0; d < 3; d++)
    {
        uint8_t &edge = cell->edges[4 * d + bits[crossr(d)] + 2 * bits[crossc(d)]];
        int value = pos[d] & 0xF;
        // Only this corner's nibble changes; the other belongs to the corner at the far end.
        // Writing 3 to the low end of 0x80 gives 0x83.
        edge = bits[d] ? uint8_t((edge & 0x0F) | (value << 4)) : uint8_t((edge & 0xF0) | value);
    }
}

static void cornerbits(int d, int r, int c, int k, int *bits)
{
    bits[crossr(d)] = r;
    bits[crossc(d)] = c;
    bits[d] = k;
}

void cornerpoint(const cube *cell, int d, int r, int c, int k, int *pos)
{
    int bits[3];
    cornerbits(d, r, c, k, bits);
    cornerposition(cell, bits[0], bits[1], bits[2], pos);
}

void setcornerpoint(cube *cell, int d, int r, int c, int k, const int *pos)
{
    int bits[3];
    cornerbits(d, r, c, k, bits);
    setcornerposition(cell, bits[0], bits[1], bits[2], pos);
}

// The cell is emptied only if all four edges in the word have equal ends, as in 0x33333333. One
// edge with some length keeps it.
void emptyifthin(uint32_t word, cube *cell)
{
    if(((word ^ (word >> 4)) & 0x0F0F0F0Fu) == 0)
        emptycube(cell);
}

bool collapsededge(uint8_t edge, bool lowside)
{
    return edge == (lowside ? 0x00 : 0x88);
}

// A face lying flat on the cell's side can shrink to a line when a pair of its edges collapses to
// one end. The sloping face that meets that line is then reported instead: for orient 0 with edges
// 4 and 5 both 0x88, the result is 2.
int apparentface(const cube *cell, int orient)
{
    uint32_t word = cell->faces[orient >> 1];
    bool flush = (orient & 1) ? (word & 0xF0F0F0F0u) == 0x80808080u : (word & 0x0F0F0F0Fu) == 0;
    if(!flush)
        return orient;
    const uint8_t *p = faceedgetable[orient];
    for(int pair = 0; pair < 4; pair += 2)
    {
        uint8_t a = cell->edges[p[pair]], b = cell->edges[p[pair + 1]];
        if(a == 0x88 && b == 0x88)
            return 2 * (p[pair] >> 2);
        if(a == 0x00 && b == 0x00)
            return 2 * (p[pair] >> 2) + 1;
    }
    return orient;
}

bool edgesvalid(const cube *cell)
{
    for(int d = 0; d < 3; d++)
    {
        uint32_t word = cell->faces[d];
        uint32_t lo = word & 0x0F0F0F0Fu, hi = (word >> 4) & 0x0F0F0F0Fu;
        // Checks four edges at once for low <= high <= 8. A low end above its high end borrows
        // into the upper nibble, and a high end of 9 or more carries there when 7 is added. Equal
        // words mean no thickness along this axis, which is also rejected.
        if(lo == hi || (((hi - lo) | (hi + 0x07070707u)) & 0xF0F0F0F0u))
            return false;
    }
    return true;
}

// ---- validation ---------------------------------------------------------------------

void validatecells(cube *block, int size)
{
    // Here size is the edge length of each cell in the block, and it halves with every recursion.
    // Edges are checked on leaves only.
    for(int i = 0; i < 8; i++)
    {
        cube *c = &block[i];
        if(c->children)
        {
            if(size < 2)
            {
                // dropchildren leaves the top cell's faces alone, so the solid shape set here
                // remains while its textures come from the removed children.
                solidcube(c);
                dropchildren(c, true, 0);
            }
            else
                validatecells(c->children, size / 2);
        }
        else if(size > MAXLEAFSIZE)
        {
            // An oversized leaf is split, and the recursion repeats this until the pieces are no
            // larger than MAXLEAFSIZE.
            splitcube(c, true, false);
            validatecells(c->children, size / 2);
        }
        else if(!edgesvalid(c))
            emptycube(c);
    }
}

// ---- printcube ------------------------------------------------------------------------

static void printcube()
{
    // Size 0 keeps this from splitting the tree. The coordinates are passed by value, so
    // lookuporigin can also receive the result; it ends up as the low corner of the leaf found.
    const cube *c = findcube(lookuporigin[0], lookuporigin[1], lookuporigin[2], 0, lookuporigin, &lookupsize);
    consoleprinttype(CON_DEBUG, "= %p = (%d, %d, %d) @ %d", (const void *)c, lookuporigin[0], lookuporigin[1], lookuporigin[2], lookupsize);
    consoleprinttype(CON_DEBUG, " x  %.8x", c->faces[0]);
    consoleprinttype(CON_DEBUG, " y  %.8x", c->faces[1]);
    consoleprinttype(CON_DEBUG, " z  %.8x", c->faces[2]);
}
