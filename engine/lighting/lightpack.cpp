// Packing computed lightmaps into pages: the free-space trees, the choice of pages, the reuse of identical small lightmaps and the merge of one lightmap into its face.
#include <cstring>

#include "engine/lighting/lighting.h"
#include "engine/lighting/lighting_local.h"
#include "engine/script/console.h"

// Emptied with the pages; lives across patch runs so patched lightmaps can
// reuse earlier ones.
chainedtable<lightmapplacement> lightmapreuse;
bool lightmapsfull = false;
int32_t lightprogresspage = -1;

enum
{
    // Must stay a power of two, because reusebucket picks a bucket by masking with this value
    // minus one.
    REUSEBUCKETS = 1024
};

// ---- packing trees ----------------------------------------------------------------------

// The nodes of every page's tree come from shared chunks: a run packs
// thousands of lightmaps into a page, and its trees then go all at once
// without a free per node. A node freed singly (a full subtree) waits on
// the free list for the next split. Used by one thread at a time, like the
// pages (the merges are serialised).
enum
{
    PACKINGCHUNKNODES = 256
};

// Chunks are linked newest first and only the newest has untaken nodes. Memory returns to the
// allocator in freepackingtrees alone; a node given up earlier just goes onto the free list.
struct packingchunk
{
    packingchunk *next;
    packingnode nodes[PACKINGCHUNKNODES];
};

static packingchunk *packingchunks = nullptr;
// Starting at the full count makes the first takepackingnode allocate a chunk, so the null list
// head is not dereferenced.
static int packingchunkused = PACKINGCHUNKNODES; // nodes taken from the newest chunk
static packingnode *freepackingnodes = nullptr;  // linked through child[0]

// The node comes back with stale or uninitialised fields; newpackingnode sets them all.
static packingnode *takepackingnode()
{
    if(freepackingnodes)
    {
        packingnode *n = freepackingnodes;
        freepackingnodes = n->child[0];
        return n;
    }
    if(packingchunkused == PACKINGCHUNKNODES)
    {
        packingchunk *c = (packingchunk *)memalloc(sizeof(packingchunk));
        c->next = packingchunks;
        packingchunks = c;
        packingchunkused = 0;
    }
    return &packingchunks->nodes[packingchunkused++];
}

void freepackingtree(packingnode *node)
{
    for(int i = 0; i < 2; i++)
        if(node->child[i])
        {
            packingnode *child = node->child[i];
            // The child's own subtree has to go first, since the next line overwrites its child[0]
            // with the free-list link and would lose whatever hung there.
            freepackingtree(child);
            child->child[0] = freepackingnodes;
            freepackingnodes = child;
            node->child[i] = nullptr;
        }
}

void freepackingtrees()
{
    for(lightmappage &page : lightmappages)
        page.packing.child[0] = page.packing.child[1] = nullptr;
    while(packingchunks)
    {
        packingchunk *next = packingchunks->next;
        memfree(packingchunks);
        packingchunks = next;
    }
    packingchunkused = PACKINGCHUNKNODES;
    // The free list links nodes inside the chunks just released, so it must be dropped together
    // with them.
    freepackingnodes = nullptr;
}

static packingnode *newpackingnode(int x, int y, int w, int h)
{
    packingnode *n = takepackingnode();
    n->child[0] = n->child[1] = nullptr;
    n->x = uint16_t(x);
    n->y = uint16_t(y);
    n->w = uint16_t(w);
    n->h = uint16_t(h);
    // For a leaf this is its shorter side, for a split node the larger value of its two children.
    // It lets packrect turn down a whole subtree without walking it.
    n->available = w < h ? w : h;
    return n;
}

static int largerfree(const packingnode *node)
{
    int a = node->child[0]->available, b = node->child[1]->available;
    return a > b ? a : b;
}

bool packrect(packingnode *node, int w, int h, int &x, int &y)
{
    // A rectangle is refused early only if both its sides exceed `available`: a 10 x 128 leaf
    // holds 10, so 12 x 12 stops here while 10 x 20 goes on to the side tests. A full node holds 0
    // and refuses every rectangle with sides of at least 1.
    if((node->available < w && node->available < h) || node->w < w || node->h < h)
        return false;
    if(node->child[0])
    {
        bool fit = packrect(node->child[0], w, h, x, y);
        if(!fit)
            fit = packrect(node->child[1], w, h, x, y);
        // Recomputed even after a failed try; the value then simply stays the same.
        node->available = largerfree(node);
        // a full subtree is dropped; the node stays as a full leaf
        if(!node->available)
            freepackingtree(node);
        return fit;
    }
    if(node->w == w && node->h == h)
    {
        node->available = 0;
        x = node->x;
        y = node->y;
        return true;
    }
    // The cut goes across the side with more left over, keeping the remainder in one large piece.
    // Placing 30 x 20 in a 100 x 60 leaf leaves 70 and 40, so the first cut gives 30 x 60 and 70 x
    // 60; the recursion then cuts the first into 30 x 20, an exact fit, and 30 x 40.
    if(node->h - h < node->w - w)
    {
        node->child[0] = newpackingnode(node->x, node->y, w, node->h);
        node->child[1] = newpackingnode(node->x + w, node->y, node->w - w, node->h);
    }
    else
    {
        node->child[0] = newpackingnode(node->x, node->y, node->w, h);
        node->child[1] = newpackingnode(node->x, node->y + h, node->w, node->h - h);
    }
    // The first child was cut to hold the rectangle, so this succeeds after at most one further
    // split.
    bool fit = packrect(node->child[0], w, h, x, y);
    node->available = largerfree(node);
    return fit;
}

// ---- page operations ----------------------------------------------------------------------

void copylightmaprect(lightmappage &page, int x, int y, const uint8_t *src, int w, int h)
{
    // The source rows are tightly packed while page rows span the full page width, hence the two
    // different steps.
    size_t row = size_t(w) * size_t(page.bpp), stride = size_t(LM_PAGESIZE) * size_t(page.bpp);
    uint8_t *dst = page.pixels + (size_t(y) * LM_PAGESIZE + size_t(x)) * size_t(page.bpp);
    for(int j = 0; j < h; j++)
    {
        memcpy(dst, src, row);
        dst += stride;
        src += row;
    }
    page.lightmaps++;
    page.usedtexels += w * h;
}

bool addlightmaprect(lightmappage &page, lightmapplacement &placement, const uint8_t *src, int w, int h)
{
    // A direction page has no packing of its own: its rectangle must sit at the same texel as in
    // the colour page, so the caller passes a placement already filled in.
    if((page.kind & LM_KINDMASK) != LM_BUMPDIRECTION)
    {
        int x = 0, y = 0;
        if(!packrect(&page.packing, w, h, x, y))
            return false;
        placement.x = uint16_t(x);
        placement.y = uint16_t(y);
    }
    copylightmaprect(page, placement.x, placement.y, src, w, h);
    return true;
}

static lightmappage *newpage(int kind, int bpp)
{
    lightmappage *page = appendlightmappage();
    page->kind = kind;
    page->bpp = bpp;
    page->pixels = (uint8_t *)memalloc(size_t(LM_PAGESIZE) * LM_PAGESIZE * size_t(bpp));
    memset(page->pixels, 0, size_t(LM_PAGESIZE) * LM_PAGESIZE * size_t(bpp));
    return page;
}

static void warnlightmapsfull()
{
    if(lightmapsfull)
        return;
    lightmapsfull = true;
    consoleprinttype(CON_WARN, "warning: no room for more lightmap pages; further faces stay at the ambient light");
}

bool placelightmap(const pendinglightmap &pending, lightmapplacement &placement)
{
    int kind = pending.kind, w = pending.w, h = pending.h;
    bool bump = (kind & LM_KINDMASK) == LM_BUMP;
    for(int i = 0; i < lightmappages.count; i++)
    {
        lightmappage &page = lightmappages[i];
        // The first page of exactly this kind with room wins, alpha bits included. Pages read from
        // a map file have `available` 0, so they refuse here and keep their stored texels.
        if(page.kind != kind || !addlightmaprect(page, placement, pending.colour, w, h))
            continue;
        placement.lmid = uint16_t(i + LM_FIRSTPAGEID);
        if(bump && i + 1 < lightmappages.count && (lightmappages[i + 1].kind & LM_KINDMASK) == LM_BUMPDIRECTION)
            copylightmaprect(lightmappages[i + 1], placement.x, placement.y, pending.direction, w, h);
        return true;
    }
    // the ids of the new page (and of its direction page) must fit a byte
    int needed = bump ? 2 : 1;
    // Tested before any page is made, so a bump pair is not left half built: with one page left, a
    // bump lightmap is refused but a plain one still fits.
    if(lightmappages.count + needed > LM_MAXPAGES)
    {
        placement.lmid = 0;
        warnlightmapsfull();
        return false;
    }
    int index = lightmappages.count;
    lightmappage *page = newpage(kind, pending.bpp);
    // the progress preview shows the page being filled
    lightprogresspage = index;
    placement.lmid = uint16_t(index + LM_FIRSTPAGEID);
    if(!addlightmaprect(*page, placement, pending.colour, w, h))
    {
        // a lightmap larger than a page: nothing can hold it
        placement.lmid = 0;
        return false;
    }
    if(bump)
    {
        // Has to be appended directly after its colour page, because the search above and
        // samelightmap look for the partner at index + 1.
        lightmappage *directions = newpage((kind & ~LM_KINDMASK) | LM_BUMPDIRECTION, 3);
        copylightmaprect(*directions, placement.x, placement.y, pending.direction, w, h);
    }
    return true;
}

// ---- reuse of identical small lightmaps -----------------------------------------------------

static int reusebucket(const pendinglightmap &pending)
{
    // Mixes size and colour only; directions and a fourth byte are left to samelightmap. Equal
    // lightmaps therefore share a bucket, though different ones may too. A 2 x 1 lightmap with
    // texels (1,0,0) and (0,1,0) gives 258, then 259, then 275, in either texel order.
    uint32_t hash = uint32_t(pending.w + 256 * pending.h);
    const uint8_t *t = pending.colour;
    for(int i = 0; i < pending.w * pending.h; i++, t += pending.bpp)
        hash ^= uint32_t(t[0] + 16 * t[1] + 256 * t[2]);
    return int(hash & (REUSEBUCKETS - 1));
}

static bool samerows(const lightmappage &page, int x, int y, const uint8_t *src, int w, int h, int bpp)
{
    size_t row = size_t(w) * size_t(bpp);
    for(int j = 0; j < h; j++)
        if(memcmp(page.pixels + ((size_t(y) + size_t(j)) * LM_PAGESIZE + size_t(x)) * size_t(bpp), src + size_t(j) * row, row))
            return false;
    return true;
}

static bool samelightmap(const lightmapplacement &p, const pendinglightmap &pending)
{
    int index = p.lmid - LM_FIRSTPAGEID;
    if(p.w != pending.w || p.h != pending.h || index < 0 || index >= lightmappages.count)
        return false;
    const lightmappage &page = lightmappages[index];
    if(page.kind != pending.kind || page.bpp != pending.bpp || !samerows(page, p.x, p.y, pending.colour, p.w, p.h, page.bpp))
        return false;
    if((pending.kind & LM_KINDMASK) != LM_BUMP)
        return true;
    // Bump lightmaps with equal colours can still differ in light direction, so the partner page
    // must match as well.
    return index + 1 < lightmappages.count && samerows(lightmappages[index + 1], p.x, p.y, pending.direction, p.w, p.h, 3);
}

void clearlightmapreuse()
{
    // Entries name pages by index, so they must not outlive the page list.
    chainedtabledestroy(lightmapreuse);
    lightmapsfull = false;
}

static bool placereused(const pendinglightmap &pending, lightmapplacement &placement, bool *reused = nullptr)
{
    // The buckets are made on first use, and again after clearlightmapreuse has destroyed them.
    if(!lightmapreuse.buckets)
        chainedtableinit(lightmapreuse, REUSEBUCKETS);
    int bucket = reusebucket(pending);
    for(chainedtable<lightmapplacement>::node *n = lightmapreuse.buckets[bucket]; n; n = n->next)
        if(samelightmap(n->element, pending))
        {
            placement = n->element;
            if(reused)
                *reused = true;
            return true;
        }
    if(!placelightmap(pending, placement))
        return false;
    // nothing was placed since the search, so no equal entry can have come
    chainedtablelink(lightmapreuse, bucket)->element = placement;
    return true;
}

// ---- the merge of one lightmap into its face -------------------------------------------------

bool storelightmap(const pendinglightmap &pending, cubeextra *ext, lightmapplacement &placement)
{
    // Set before placing, because the placement is stored in the reuse table with its size and
    // samelightmap compares that size first.
    placement.w = uint8_t(pending.w);
    placement.h = uint8_t(pending.h);
    bool placed = pending.w <= lightcompress && pending.h <= lightcompress ? placereused(pending, placement)
                                                                           : placelightmap(pending, placement);
    if(!placed)
        placement.lmid = 0;
    if(pending.face < 0 || pending.face >= 6)
        return placed;
    facesurface &surf = ext->surfaces[pending.face];
    int count = surf.numverts & SURFACE_COUNT, first = surf.verts;
    // The bottom layer has its own vertices here, stored right after the top layer's. A lightmap
    // without alpha belongs to the bottom: with 4 vertices starting at record 10, records 14 to 17
    // are moved. One with alpha belongs to the top and moves 10 to 13.
    if(pending.layers & SURFACE_OWNBOTTOM)
    {
        if(!(pending.kind & LM_ALPHA))
        {
            surf.lmid[1] = uint8_t(placement.lmid);
            first += count;
        }
        else
            surf.lmid[0] = uint8_t(placement.lmid);
    }
    else
    {
        // Both flags may be set; the two layers then share one placement and one vertex run, which
        // is moved once.
        if(pending.layers & SURFACE_TOP)
            surf.lmid[0] = uint8_t(placement.lmid);
        if(pending.layers & SURFACE_BOTTOM)
            surf.lmid[1] = uint8_t(placement.lmid);
    }
    if(!placed)
        return false;
    // a run reaching past the extension's records is not moved
    if(first + count > ext->vertexcapacity)
        return true;
    facevertex *v = cubeextravertices(ext) + first;
    for(int k = 0; k < count; k++)
    {
        // Coordinates count 128 steps per texel, so a placement at x = 3 adds 384. The offset is
        // added to what is there, so each run may be moved only once per placement.
        v[k].u = uint16_t(v[k].u + placement.x * 128);
        v[k].v = uint16_t(v[k].v + placement.y * 128);
    }
    return true;
}

// Makes the same choice as storelightmap but touches no face; surface ids and vertex coordinates
// are left to the caller.
bool placeorreuselightmap(const pendinglightmap &pending, lightmapplacement &placement, bool &reused)
{
    reused = false;
    placement.w = uint8_t(pending.w);
    placement.h = uint8_t(pending.h);
    bool placed = pending.w <= lightcompress && pending.h <= lightcompress ? placereused(pending, placement, &reused)
                                                                           : placelightmap(pending, placement);
    if(!placed)
        placement.lmid = 0;
    return placed;
}
