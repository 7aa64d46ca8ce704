// The blend map: a quadtree of texture-blend values over the world, its lookups for the lighting workers and its block in map files.
#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "base/stream.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/world/blendmap.h"
#include "engine/world/world.h"

// Stores one byte for each 2 by 2 world units in a tree under blendroot, whose nodes are a solid
// value, an image of texels or a branch of four quarters. Edits descend from the root and split a
// solid node where they change part of it; filling merges branches that become uniform, while
// inverting and painting leave that to optimizeblendnode. A reader points a lookup at a small node
// around its area with setblendregion, then calls sampleblend. The lookup borrows tree nodes, so
// it must be set again after an edit. Levels and sizes come from mapscale and mapsize, which must
// match the tree.
static void optimizeblendmap();
SCRIPTCOMMAND(optimizeblendmap, "");

// ---- the tree, for the whole program; emptied with the world --------------------------

const uint8_t blendvalues[256] = {
#define B4(n) n, n + 1, n + 2, n + 3
#define B16(n) B4(n), B4(n + 4), B4(n + 8), B4(n + 12)
#define B64(n) B16(n), B16(n + 16), B16(n + 32), B16(n + 48)
    B64(0), B64(64), B64(128), B64(192)
#undef B64
#undef B16
#undef B4
};

// Points into blendvalues, where the byte at index n is n, so a solid node carries its value
// without an allocation. Such a pointer must not be written through or freed. Only the low 8 bits
// of v count: 256 gives 0.
static void *solidptr(int v)
{
    return (void *)&blendvalues[v & 0xFF];
}

static int solidvalue(const void *p)
{
    return *(const uint8_t *)p;
}

blendnode blendroot = {BLEND_SOLID, solidptr(255)};

static bool isdefault(uint8_t kind, const void *ptr)
{
    return kind == BLEND_SOLID && solidvalue(ptr) == 255;
}

// Number of halvings from the whole map down to one texel: mapscale 10 gives level 9, which is 1
// << 9 = 512 texels a side.
static int rootlevel()
{
    return mapscale - 1;
}

static int rootsize()
{
    return mapsize / 2;
}

// The children of a branch as nodes; the branch keeps kinds and pointers
// apart, so each step copies one out and back.
static blendnode getchild(const blendbranch *b, int i)
{
    // The copy shares its subtree with the branch. After changing it, store it back with setchild,
    // or the branch keeps a pointer that may have been freed.
    blendnode n = {b->kinds[i], b->children[i]};
    return n;
}

static void setchild(blendbranch *b, int i, const blendnode &n)
{
    b->kinds[i] = n.kind;
    b->children[i] = n.ptr;
}

static blendbranch *newblendbranch(int value)
{
    blendbranch *b = (blendbranch *)memalloc(sizeof(blendbranch));
    for(int i = 0; i < 4; i++)
    {
        b->kinds[i] = BLEND_SOLID;
        b->children[i] = solidptr(value);
    }
    return b;
}

// Leaves the default solid behind, so the node can be used or freed again. The child copies need
// no storing back, since the branch that held them is freed next.
void freeblendnode(blendnode &node)
{
    if(node.kind == BLEND_BRANCH)
    {
        blendbranch *b = (blendbranch *)node.ptr;
        for(int i = 0; i < 4; i++)
        {
            blendnode c = getchild(b, i);
            freeblendnode(c);
        }
        memfree(b);
    }
    else if(node.kind == BLEND_IMAGE)
        memfree(node.ptr);
    node.kind = BLEND_SOLID;
    node.ptr = solidptr(255);
}

// The value is passed as a copy, so a caller may hand in a byte of the node itself, such as
// img[0], although its memory is freed here.
static void makesolid(blendnode &node, int value)
{
    freeblendnode(node);
    node.kind = BLEND_SOLID;
    node.ptr = solidptr(value);
}

// A solid node split for a change of part of it: four solid children above
// one image's size, an image at it.
static void splitsolid(blendnode &node, int size)
{
    // Read before node.ptr is replaced. The old pointer leads into blendvalues and owns nothing,
    // so it is not freed.
    const int w = solidvalue(node.ptr);
    if(size > BLEND_IMAGESIZE)
    {
        node.kind = BLEND_BRANCH;
        node.ptr = newblendbranch(w);
    }
    else
    {
        uint8_t *img = (uint8_t *)memalloc(BLEND_IMAGESIZE * BLEND_IMAGESIZE);
        memset(img, w, BLEND_IMAGESIZE * BLEND_IMAGESIZE);
        node.kind = BLEND_IMAGE;
        node.ptr = img;
    }
}

// ---- rectangle operations -------------------------------------------------------------

// Calls fn on each child overlapping [x1, x2) x [y1, y2) with the rectangle
// taken into the child.
template<class F> static void forchildren(blendbranch *b, int size, int x1, int y1, int x2, int y2, F fn)
{
    // Bit 0 of a child's index picks the x half and bit 1 the y half. With size 512, the span 200
    // to 300 becomes 200 to 256 in the low child and 0 to 44 in the high one. Ends are exclusive,
    // so a span ending at 256 skips the high child.
    const int h = size / 2;
    const int lo[2][2] = {{x1, x1 > h ? x1 - h : 0}, {y1, y1 > h ? y1 - h : 0}};
    const int hi[2][2] = {{x2 < h ? x2 : h, x2 - h}, {y2 < h ? y2 : h, y2 - h}};
    const bool inx[2] = {x1 < h, x2 > h}, iny[2] = {y1 < h, y2 > h};
    for(int i = 0; i < 4; i++)
    {
        const int cx = i & 1, cy = i >> 1;
        if(!inx[cx] || !iny[cy])
            continue;
        blendnode c = getchild(b, i);
        fn(c, h, lo[0][cx], lo[1][cy], hi[0][cx], hi[1][cy]);
        setchild(b, i, c);
    }
}

// The rectangle is relative to the node and must already be clipped to it, because the image rows
// below are written without a bounds check. A node covered whole drops its subtree at once; a
// solid that already has the value is left unsplit.
void fillblendrect(blendnode &node, int size, int value, int x1, int y1, int x2, int y2)
{
    if(x1 <= 0 && y1 <= 0 && x2 >= size && y2 >= size)
    {
        makesolid(node, value);
        return;
    }
    if(node.kind == BLEND_SOLID)
    {
        if(solidvalue(node.ptr) == value)
            return;
        splitsolid(node, size);
    }
    if(node.kind == BLEND_BRANCH)
    {
        blendbranch *b = (blendbranch *)node.ptr;
        forchildren(b, size, x1, y1, x2, y2, [value](blendnode &c, int h, int a, int bb, int cc, int d) { fillblendrect(c, h, value, a, bb, cc, d); });
        // Merges the branch again once all four children are solid with the new value. Checking on
        // the way out of the recursion lets a merge carry on up to the parents.
        for(int i = 0; i < 4; i++)
            if(b->kinds[i] != BLEND_SOLID || solidvalue(b->children[i]) != value)
                return;
        makesolid(node, value);
        return;
    }
    uint8_t *img = (uint8_t *)node.ptr;
    for(int y = y1; y < y2; y++)
        memset(&img[y * BLEND_IMAGESIZE + x1], value, size_t(x2 - x1));
}

void invertblendrect(blendnode &node, int size, int x1, int y1, int x2, int y2)
{
    if(node.kind == BLEND_BRANCH)
    {
        forchildren((blendbranch *)node.ptr, size, x1, y1, x2, y2, [](blendnode &c, int h, int a, int b, int cc, int d) { invertblendrect(c, h, a, b, cc, d); });
        return;
    }
    if(node.kind == BLEND_SOLID)
    {
        // A solid node hands the work to fillblendrect, which splits it if only part is covered:
        // 200 becomes 55 inside the rectangle.
        fillblendrect(node, size, 255 - solidvalue(node.ptr), x1, y1, x2, y2);
        return;
    }
    uint8_t *img = (uint8_t *)node.ptr;
    for(int y = y1; y < y2; y++)
        for(int x = x1; x < x2; x++)
            img[y * BLEND_IMAGESIZE + x] = uint8_t(255 - img[y * BLEND_IMAGESIZE + x]);
}

static int clampint(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Here (nx, ny) is the node's corner and (ix, iy) the image's, both in map texels. The image must
// overlap the node: the branch step tests only against the middle lines and relies on the caller
// for the outer edges.
void paintblendimage(blendnode &node, int nx, int ny, int size, const uint8_t *image, int ix, int iy, int iw, int ih, int mode)
{
    if(node.kind == BLEND_SOLID)
        splitsolid(node, size);
    if(node.kind == BLEND_BRANCH)
    {
        blendbranch *b = (blendbranch *)node.ptr;
        const int h = size / 2;
        const bool inx[2] = {ix < nx + h, ix + iw > nx + h}, iny[2] = {iy < ny + h, iy + ih > ny + h};
        for(int i = 0; i < 4; i++)
        {
            const int cx = i & 1, cy = i >> 1;
            if(!inx[cx] || !iny[cy])
                continue;
            blendnode c = getchild(b, i);
            paintblendimage(c, nx + cx * h, ny + cy * h, h, image, ix, iy, iw, ih, mode);
            setchild(b, i, c);
        }
        return;
    }
    uint8_t *img = (uint8_t *)node.ptr;
    // The span is clamped to the node, and sx, sy skip the image columns and rows before it. At nx
    // 0, an image 30 wide at ix -10 writes columns 0 to 19 and reads from column 10.
    const int x1 = clampint(ix - nx, 0, size), x2 = clampint(ix + iw - nx, 0, size);
    const int y1 = clampint(iy - ny, 0, size), y2 = clampint(iy + ih - ny, 0, size);
    const int sx = nx > ix ? nx - ix : 0, sy = ny > iy ? ny - iy : 0;
    for(int y = y1; y < y2; y++)
    {
        uint8_t *d = &img[y * BLEND_IMAGESIZE + x1];
        const uint8_t *s = &image[size_t(sy + y - y1) * size_t(iw) + size_t(sx)];
        for(int x = x1; x < x2; x++, d++, s++)
        {
            // Mode 1 copies, 2 keeps the smaller and 3 the larger value; 4 and 5 do the same as 2
            // and 3 with the image inverted. With 100 in the map and 200 in the image, mode 4
            // gives 55 and mode 5 keeps 100.
            switch(mode)
            {
            case 1: *d = *s; break;
            case 2: *d = *d < *s ? *d : *s; break;
            case 3: *d = *d > *s ? *d : *s; break;
            case 4: *d = *d < 255 - *s ? *d : uint8_t(255 - *s); break;
            case 5: *d = *d > 255 - *s ? *d : uint8_t(255 - *s); break;
            default: break;
            }
        }
    }
}

// Works from the bottom up: uniform images turn solid first, so that a branch of four equal solids
// can then merge, and its parent after it.
void optimizeblendnode(blendnode &node)
{
    if(node.kind == BLEND_IMAGE)
    {
        const uint8_t *img = (const uint8_t *)node.ptr;
        for(int i = 1; i < BLEND_IMAGESIZE * BLEND_IMAGESIZE; i++)
            if(img[i] != img[0])
                return;
        makesolid(node, img[0]);
        return;
    }
    if(node.kind != BLEND_BRANCH)
        return;
    blendbranch *b = (blendbranch *)node.ptr;
    for(int i = 0; i < 4; i++)
    {
        blendnode c = getchild(b, i);
        optimizeblendnode(c);
        setchild(b, i, c);
    }
    for(int i = 0; i < 4; i++)
        if(b->kinds[i] != BLEND_SOLID || solidvalue(b->children[i]) != solidvalue(b->children[0]))
            return;
    makesolid(node, solidvalue(b->children[0]));
}

static void optimizeblendmap()
{
    optimizeblendnode(blendroot);
}

// ---- the whole map --------------------------------------------------------------------

bool blendmapused()
{
    // Looks only at the root, so a branch whose texels are all 255 still counts as used until it
    // is merged.
    return !isdefault(blendroot.kind, blendroot.ptr);
}

void emptyblendmap()
{
    freeblendnode(blendroot);
}

// Clips [x, x + w) x [y, y + h) to the map; false when nothing is left.
static bool clipregion(int &x1, int &y1, int &x2, int &y2)
{
    const int m = rootsize();
    x1 = clampint(x1, 0, m);
    y1 = clampint(y1, 0, m);
    x2 = clampint(x2, 0, m);
    y2 = clampint(y2, 0, m);
    return x1 < x2 && y1 < y2;
}

void fillblendregion(int x, int y, int w, int h, int value)
{
    int x1 = x, y1 = y, x2 = x + w, y2 = y + h;
    if(w > 0 && h > 0 && clipregion(x1, y1, x2, y2))
        fillblendrect(blendroot, rootsize(), value, x1, y1, x2, y2);
}

void invertblendregion(int x, int y, int w, int h)
{
    int x1 = x, y1 = y, x2 = x + w, y2 = y + h;
    if(w > 0 && h > 0 && clipregion(x1, y1, x2, y2))
        invertblendrect(blendroot, rootsize(), x1, y1, x2, y2);
}

void paintblendregion(const uint8_t *image, int x, int y, int w, int h, int mode)
{
    const int m = rootsize();
    // Only rejects an image wholly off the map. One that sticks out is passed on unclipped,
    // because paintblendimage needs its true corner and width to find the source rows.
    if(w <= 0 || h <= 0 || x >= m || y >= m || x + w <= 0 || y + h <= 0)
        return;
    paintblendimage(blendroot, 0, 0, m, image, x, y, w, h, mode);
}

// The old root becomes the child at the low x and y corner, and the other three get 255. The tree
// is then one level deeper, to go with a mapscale one higher. A solid root fits any size, so its
// value also covers the new area.
void growblendmap()
{
    if(blendroot.kind == BLEND_SOLID)
        return;
    blendbranch *b = newblendbranch(255);
    setchild(b, 0, blendroot);
    blendroot.kind = BLEND_BRANCH;
    blendroot.ptr = b;
}

// Takes child i out of a branch, leaving a solid 0 in its place.
static blendnode detachblendchild(blendbranch *b, int i)
{
    blendnode c = getchild(b, i);
    b->kinds[i] = BLEND_SOLID;
    b->children[i] = solidptr(0);
    return c;
}

void cropblendmap(int quadrant)
{
    if(blendroot.kind != BLEND_BRANCH)
        return;
    blendnode old = blendroot;
    // The kept quadrant is detached first, so that freeing the old root does not free it too.
    blendroot = detachblendchild((blendbranch *)old.ptr, quadrant & 3);
    freeblendnode(old);
}

// Puts a node of the old tree, whose corner was at (x, y), into the map
// moved by (dx, dy).
static void reinsertblendnode(const blendnode &node, int x, int y, int size, int dx, int dy)
{
    // Only reads the old tree and writes through the region calls, which drop whatever lands off
    // the map. A shift that is not a multiple of BLEND_IMAGESIZE can spread one old image over
    // four new ones.
    if(node.kind == BLEND_BRANCH)
    {
        const blendbranch *b = (const blendbranch *)node.ptr;
        const int h = size / 2;
        for(int i = 0; i < 4; i++)
            reinsertblendnode(getchild(b, i), x + (i & 1) * h, y + (i >> 1) * h, h, dx, dy);
    }
    else if(node.kind == BLEND_SOLID)
        fillblendregion(x + dx, y + dy, size, size, solidvalue(node.ptr));
    else
        paintblendregion((const uint8_t *)node.ptr, x + dx, y + dy, BLEND_IMAGESIZE, BLEND_IMAGESIZE, 1);
}

void shiftblendmap(int dx, int dy)
{
    // The old tree moves to this copy and the root restarts as 255, without a free, since the copy
    // now owns the nodes. Texels that nothing is moved onto keep 255.
    blendnode old = blendroot;
    blendroot.kind = BLEND_SOLID;
    blendroot.ptr = solidptr(255);
    reinsertblendnode(old, 0, 0, rootsize(), dx, dy);
    freeblendnode(old);
}

// ---- reading the tree -----------------------------------------------------------------

// The value of texel (x, y) of a node of level `level`, coordinates relative to it.
static int nodetexel(uint8_t kind, const void *ptr, int level, int x, int y)
{
    // Each step down tests the next lower bit of x and y. From level 9, texel (300, 10) has bit 8
    // set in x only, so it goes to child 1.
    while(kind == BLEND_BRANCH)
    {
        level--;
        const blendbranch *b = (const blendbranch *)ptr;
        const int i = ((x >> level) & 1) + 2 * ((y >> level) & 1);
        kind = b->kinds[i];
        ptr = b->children[i];
    }
    if(kind == BLEND_SOLID)
        return solidvalue(ptr);
    return ((const uint8_t *)ptr)[(x & (BLEND_IMAGESIZE - 1)) + BLEND_IMAGESIZE * (y & (BLEND_IMAGESIZE - 1))];
}

int blendtexel(int x, int y)
{
    const int m = rootsize();
    if(x < 0 || y < 0 || x >= m || y >= m)
        return 255;
    return nodetexel(blendroot.kind, blendroot.ptr, rootlevel(), x, y);
}

blendlookup *newblendlookup()
{
    blendlookup *l = (blendlookup *)memalloc(sizeof(blendlookup));
    l->node = solidptr(255);
    l->kind = BLEND_SOLID;
    l->level = 0;
    l->x = l->y = 0;
    return l;
}

void freeblendlookup(blendlookup *&lookup)
{
    // Frees the lookup alone; the node it points at belongs to the tree.
    memfree(lookup);
    lookup = nullptr;
}

bool blendlookupused(const blendlookup &lookup)
{
    return !isdefault(lookup.kind, lookup.node);
}

static bool takenode(blendlookup &l, uint8_t kind, void *ptr, int level, int x, int y)
{
    l.kind = kind;
    l.node = ptr;
    l.level = level;
    l.x = x;
    l.y = y;
    return !isdefault(kind, ptr);
}

// Finds a small node that holds the area and a margin for blending, and returns false when that
// node is the default solid, so the caller can skip sampling.
bool setblendregion(blendlookup &lookup, const int32_t *pos, int32_t size)
{
    const int top = rootlevel();
    if(blendroot.kind != BLEND_BRANCH)
        return takenode(lookup, blendroot.kind, blendroot.ptr, top, 0, 0);
    const int m = 1 << top;
    // World units become texels, with one more on each side for the neighbours sampleblend reads.
    // Position 100 with size 32 gives 49 to 67.
    int x0 = (pos[0] >> 1) - 1, y0 = (pos[1] >> 1) - 1;
    if(x0 < 0)
        x0 = 0;
    if(y0 < 0)
        y0 = 0;
    int x1 = ((pos[0] + size + 1) >> 1) + 1, y1 = ((pos[1] + size + 1) >> 1) + 1;
    if(x1 > m)
        x1 = m;
    if(y1 > m)
        y1 = m;
    // The highest bit in which the two corners differ tells where they part into different
    // children. An end equal to m has a bit that no start inside the map has, so the root is
    // taken.
    const int diff = (x0 ^ x1) | (y0 ^ y1);
    if(diff >= m)
        return takenode(lookup, BLEND_BRANCH, blendroot.ptr, top, 0, 0);
    blendbranch *b = (blendbranch *)blendroot.ptr;
    for(int c = top - 1; c >= 0; c--)
    {
        // The corners part here, so this branch is the smallest node holding both. For 49 and 67
        // in x, the highest differing bit is 64, which gives at most the 128-texel node at 0.
        if(diff & (1 << c))
            return takenode(lookup, BLEND_BRANCH, b, c + 1, x0 & ~((2 << c) - 1), y0 & ~((2 << c) - 1));
        const int i = ((x0 >> c) & 1) + 2 * ((y0 >> c) & 1);
        if(b->kinds[i] != BLEND_BRANCH)
            return takenode(lookup, b->kinds[i], b->children[i], c, x0 & ~((1 << c) - 1), y0 & ~((1 << c) - 1));
        b = (blendbranch *)b->children[i];
    }
    // branches end above the image level, so the walk never gets here
    return takenode(lookup, BLEND_BRANCH, b, 0, x0, y0);
}

int sampleblend(const blendlookup &lookup, float x, float y)
{
    if(lookup.kind == BLEND_SOLID)
        return solidvalue(lookup.node);
    // Texel centres lie at odd world coordinates: x 101 hits texel 50 exactly, and x 102 lies
    // halfway between 50 and 51.
    const float bx = x / 2 - 0.5f, by = y / 2 - 0.5f;
    const float fx0 = floorf(bx), fy0 = floorf(by);
    const int ix = int(fx0), iy = int(fy0);
    const float fx = bx - fx0, fy = by - fy0;
    const int hi = (1 << lookup.level) - 1;
    // Neighbours outside the node repeat its edge texel. At x 0 on the map's edge both columns
    // become texel 0.
    const int tx0 = clampint(ix - lookup.x, 0, hi), tx1 = clampint(ix + 1 - lookup.x, 0, hi);
    const int ty0 = clampint(iy - lookup.y, 0, hi), ty1 = clampint(iy + 1 - lookup.y, 0, hi);
    const float a = float(nodetexel(lookup.kind, lookup.node, lookup.level, tx0, ty0));
    const float b = float(nodetexel(lookup.kind, lookup.node, lookup.level, tx1, ty0));
    const float c = float(nodetexel(lookup.kind, lookup.node, lookup.level, tx0, ty1));
    const float d = float(nodetexel(lookup.kind, lookup.node, lookup.level, tx1, ty1));
    return int((1 - fy) * ((1 - fx) * a + fx * b) + fy * ((1 - fx) * c + fx * d));
}

// ---- the map-file block ---------------------------------------------------------------

static void writeblendnode(bytestream *s, const blendnode &node)
{
    // A node is its kind byte and then its content: four children in index order, one value, or
    // the raw texels. No size is stored, so the reader needs the same mapscale. An unpainted map
    // takes two bytes.
    s->writebyte(node.kind);
    if(node.kind == BLEND_BRANCH)
    {
        const blendbranch *b = (const blendbranch *)node.ptr;
        for(int i = 0; i < 4; i++)
            writeblendnode(s, getchild(b, i));
    }
    else if(node.kind == BLEND_SOLID)
        s->writebyte(solidvalue(node.ptr));
    else
        s->writebytes(node.ptr, BLEND_IMAGESIZE * BLEND_IMAGESIZE);
}

void writeblendmap(bytestream *stream)
{
    writeblendnode(stream, blendroot);
}

// Reads one node of level `level` into a default solid; false at the end of
// the stream or on a node that breaks the tree's shape (which then stays
// the default solid), so a damaged block still leaves a valid tree.
static bool readblendnode(bytestream *s, blendnode &node, int level)
{
    const int kind = s->readbyte();
    if(kind == BLEND_SOLID)
    {
        const int v = s->readbyte();
        // The node's kind is not set here, as it arrives as a solid.
        if(v < 0)
            return false;
        node.ptr = solidptr(v);
        return true;
    }
    if(kind == BLEND_IMAGE && level == BLEND_IMAGELEVEL)
    {
        uint8_t *img = (uint8_t *)memalloc(BLEND_IMAGESIZE * BLEND_IMAGESIZE);
        // Cleared and attached to the node before reading, so a short read leaves zeros in the
        // rest and the tree still owns the memory.
        memset(img, 0, BLEND_IMAGESIZE * BLEND_IMAGESIZE);
        node.kind = BLEND_IMAGE;
        node.ptr = img;
        return s->readbytes(img, BLEND_IMAGESIZE * BLEND_IMAGESIZE) == BLEND_IMAGESIZE * BLEND_IMAGESIZE;
    }
    // Branches are accepted only above the image level, which also limits how deep damaged data
    // can make this recurse.
    if(kind == BLEND_BRANCH && level > BLEND_IMAGELEVEL)
    {
        blendbranch *b = newblendbranch(255);
        node.kind = BLEND_BRANCH;
        node.ptr = b;
        for(int i = 0; i < 4; i++)
        {
            blendnode c = getchild(b, i);
            const bool ok = readblendnode(s, c, level - 1);
            // Stored back before the result is checked, so that a child read in part stays in the
            // tree and is freed with it.
            setchild(b, i, c);
            if(!ok)
                return false;
        }
        return true;
    }
    return false;
}

bool readblendmap(bytestream *stream)
{
    // Besides freeing the old tree, this gives readblendnode the default solid it expects to start
    // from.
    emptyblendmap();
    if(readblendnode(stream, blendroot, rootlevel()))
        return true;
    // the map still loads; the unread part keeps the default
    consoleprinttype(CON_WARN, "the map's blend map is damaged; its unread part is left unpainted");
    return false;
}
