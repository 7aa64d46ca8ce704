// The potentially visible sets: their store, the view-cell queries, locking, and their block in map files.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/stream.h"
#include "engine/core/loading.h"
#include "engine/physics/physics.h"
#include "engine/render/pvs.h"
#include "engine/render/render.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/world/mapio.h"
#include "engine/world/world.h"

static void lockpvschanged();
static void clearpvscommand();

INTVAR(pvs, 0, 1, 1);
INTVAR(waterpvs, 0, 1, 1);
INTVARF(lockpvs, 0, 0, 1, lockpvschanged);
SCRIPTCOMMANDN(clearpvs, clearpvscommand, "");

pvsstore pvsdata;

// Sections: tree nodes, selection and queries, locking, clearing, the map-file block.

// ---- tree nodes ----------------------------------------------------------------

viewcellbranch *newviewcellbranch()
{
    viewcellbranch *node = new viewcellbranch;
    node->leafmask = 0xFF;
    for(int i = 0; i < 8; i++)
        node->slots[i].index = -1;
    return node;
}

void freeviewcellbranches(viewcellbranch *node)
{
    for(int i = 0; i < 8; i++)
        if(!(node->leafmask & (1 << i)))
        {
            freeviewcellbranches(node->slots[i].child);
            delete node->slots[i].child;
            node->slots[i].index = -1;
        }
    node->leafmask = 0xFF;
}

// ---- selection and queries -------------------------------------------------------

// The view-cell index at the point: -1 outside the world, in a slot
// without view cell, or when the walk runs out of levels.
static int viewcellat(const float *point)
{
    if(!pvsdata.tree)
        return -1;
    uint32_t c[3];
    for(int k = 0; k < 3; k++)
    {
        float f = std::floor(point[k]);
        if(!(f >= 0.0f) || f >= float(mapsize))
            return -1;
        c[k] = uint32_t(f);
    }
    const viewcellbranch *node = pvsdata.tree;
    for(int n = mapscale - 1; n >= 0; n--)
    {
        int i = int((c[0] >> n) & 1) | int(((c[1] >> n) & 1) << 1) | int(((c[2] >> n) & 1) << 2);
        if(node->leafmask & (1 << i))
            return node->slots[i].index;
        node = node->slots[i].child;
    }
    return -1;
}

static int32_t readwatermask(const uint8_t *bytes, int count)
{
    uint32_t mask = 0;
    for(int i = 0; i < count && i < 4; i++)
        mask |= uint32_t(bytes[i]) << (8 * i);
    return int32_t(mask);
}

int selectviewcell(const float *point)
{
    pvsdata.curnodes = nullptr;
    pvsdata.curnodecount = 0;
    pvsdata.curwatermask = 0;
    if(!pvs)
        return 0;
    if(pvsdata.lockednodes)
    {
        pvsdata.curnodes = pvsdata.lockednodes;
        pvsdata.curnodecount = pvsdata.lockednodecount;
        pvsdata.curwatermask = pvsdata.lockedwatermask;
    }
    else
    {
        int index = viewcellat(point);
        if(index >= 0 && index < pvsdata.viewcells.count)
        {
            const viewcell &vc = pvsdata.viewcells[index];
            int waterbytes = vc.length % PVSNODESIZE;
            const uint8_t *data = pvsdata.pool.buf + vc.offset;
            pvsdata.curwatermask = readwatermask(data, waterbytes);
            pvsdata.curnodecount = vc.length / PVSNODESIZE;
            pvsdata.curnodes = pvsdata.curnodecount ? data + waterbytes : nullptr;
        }
    }
    if(!waterpvs)
        pvsdata.curwatermask = 0;
    return pvs;
}

void setviewcell(const float *position)
{
    selectviewcell(position);
}

// The octants of a cell split at c that the box [o, e) touches.
static uint8_t boxoctants(const int32_t *o, const int32_t *e, const int32_t *c)
{
    static const uint8_t upper[3] = {0xAA, 0xCC, 0xF0}, lower[3] = {0x55, 0x33, 0x0F};
    uint8_t m = 0xFF;
    for(int k = 0; k < 3; k++)
    {
        if(o[k] >= c[k])
            m &= upper[k];
        else if(e[k] <= c[k])
            m &= lower[k];
    }
    return m;
}

// Whether every part of the box inside the cell of the node at nodes (its
// children of size 2^level at cell origin co) is hidden.
static bool pvsnodeoccluded(const uint8_t *node, const int32_t *co, int level, const int32_t *o, const int32_t *e)
{
    int32_t half = int32_t(1) << level;
    const int32_t split[3] = {co[0] + half, co[1] + half, co[2] + half};
    uint8_t m = boxoctants(o, e, split);
    for(int i = 0; i < 8; i++)
    {
        if(!(m & (1 << i)))
            continue;
        uint8_t b = node[1 + i];
        int32_t cc[3];
        childorigin(i, co[0], co[1], co[2], half, cc);
        if(node[0] & (1 << i))
        {
            if(b == 0)
                return false;
            if(b == 0xFF)
                continue;
            // a unit child has no finer parts: only 255 hides it
            if(level == 0)
                return false;
            int32_t q = half >> 1;
            const int32_t sub[3] = {cc[0] + q, cc[1] + q, cc[2] + q};
            uint8_t sm = boxoctants(o, e, sub);
            if((sm & b) != sm)
                return false;
        }
        else if(level == 0 || !pvsnodeoccluded(node + PVSNODESIZE * b, cc, level - 1, o, e))
            return false;
    }
    return true;
}

bool pvsboxoccluded(const int32_t *origin, const int32_t *size)
{
    if(!pvsdata.curnodes || pvsdata.curnodecount <= 0)
        return false;
    const int32_t e[3] = {origin[0] + size[0], origin[1] + size[1], origin[2] + size[2]};
    int32_t d = (origin[0] ^ e[0]) | (origin[1] ^ e[1]) | (origin[2] ^ e[2]);
    if(d >> mapscale)
        return false;
    // boxes outside the world are never hidden
    for(int k = 0; k < 3; k++)
        if(origin[k] < 0 || e[k] > mapsize || size[k] <= 0)
            return false;
    const int32_t world[3] = {0, 0, 0};
    return pvsnodeoccluded(pvsdata.curnodes, world, mapscale - 1, origin, e);
}

bool pvswateroccluded(int height)
{
    if(!pvsdata.curwatermask)
        return false;
    if(pvsdata.lockednodes)
    {
        for(int i = 0; i < MAXWATERPLANES; i++)
            if(pvsdata.lockedheights[i] == height)
                return (pvsdata.curwatermask >> i) & 1;
        return false;
    }
    for(int i = 0; i < pvsdata.numwaterplanes; i++)
        if(pvsdata.waterplanes[i].height == height)
            return (pvsdata.curwatermask >> i) & 1;
    return false;
}

// ---- locking ----------------------------------------------------------------------

void unlockviewcell()
{
    if(pvsdata.curnodes && pvsdata.curnodes == pvsdata.lockednodes)
    {
        pvsdata.curnodes = nullptr;
        pvsdata.curnodecount = 0;
    }
    delete[] pvsdata.lockednodes;
    pvsdata.lockednodes = nullptr;
    pvsdata.lockednodecount = 0;
    pvsdata.lockedwatermask = 0;
}

void setlockedviewcell(const uint8_t *nodes, int nodecount, int32_t watermask, const int32_t *heights)
{
    unlockviewcell();
    // never empty, so that a cell without nodes still counts as locked
    pvsdata.lockednodes = new uint8_t[size_t(nodecount) * PVSNODESIZE + 1];
    if(nodecount > 0)
        memcpy(pvsdata.lockednodes, nodes, size_t(nodecount) * PVSNODESIZE);
    pvsdata.lockednodecount = nodecount;
    pvsdata.lockedwatermask = watermask;
    memcpy(pvsdata.lockedheights, heights, sizeof(pvsdata.lockedheights));
}

void lockviewcell()
{
    if(!pvsdata.tree || !camerabody)
        return;
    int index = viewcellat(camerabody->origin);
    if(index < 0 || index >= pvsdata.viewcells.count)
        return;
    const viewcell &vc = pvsdata.viewcells[index];
    int waterbytes = vc.length % PVSNODESIZE;
    const uint8_t *data = pvsdata.pool.buf + vc.offset;
    int32_t heights[MAXWATERPLANES];
    for(int i = 0; i < MAXWATERPLANES; i++)
        heights[i] = pvsdata.waterplanes[i].height;
    setlockedviewcell(data + waterbytes, vc.length / PVSNODESIZE, readwatermask(data, waterbytes), heights);
    consoleprint("locked view cell at %.1f, %.1f, %.1f", camerabody->origin[0], camerabody->origin[1], camerabody->origin[2]);
}

static void lockpvschanged()
{
    unlockviewcell();
    if(lockpvs)
        lockviewcell();
}

// ---- clearing ------------------------------------------------------------------------

void clearpvs()
{
    if(pvsdata.tree)
    {
        freeviewcellbranches(pvsdata.tree);
        delete pvsdata.tree;
        pvsdata.tree = nullptr;
    }
    dynarrayfree(pvsdata.viewcells);
    dynarrayfree(pvsdata.pool);
    pvsdata.curnodes = nullptr;
    pvsdata.curnodecount = 0;
    pvsdata.curwatermask = 0;
    for(waterplane &w : pvsdata.waterplanes)
    {
        w.height = -1;
        dynarrayfree(w.quads);
    }
    dynarrayfree(pvsdata.otherwater);
    pvsdata.numwaterplanes = 0;
    lockpvs = 0;
    unlockviewcell();
}

static void clearpvscommand()
{
    clearpvs();
}

int viewcellcount()
{
    return pvsdata.viewcells.count;
}

// ---- the map-file block ------------------------------------------------------------------

static void putpvsint(bytestream *out, int32_t v)
{
    uint32_t u = uint32_t(v);
    const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    out->writebytes(b, 4);
}

static void writeviewcellbranch(bytestream *out, const viewcellbranch *node)
{
    out->writebyte(node->leafmask);
    for(int i = 0; i < 8; i++)
    {
        if(node->leafmask & (1 << i))
            putpvsint(out, node->slots[i].index);
        else
            writeviewcellbranch(out, node->slots[i].child);
    }
}

void writepvsdata(bytestream *out)
{
    uint32_t poollength = uint32_t(pvsdata.pool.count);
    if(pvsdata.numwaterplanes)
        poollength |= 0x80000000u;
    putpvsint(out, int32_t(poollength));
    if(pvsdata.numwaterplanes)
    {
        putpvsint(out, pvsdata.numwaterplanes);
        for(int i = 0; i < pvsdata.numwaterplanes; i++)
        {
            putpvsint(out, pvsdata.waterplanes[i].height);
            // only the last slot gathers the other water
            if(pvsdata.waterplanes[i].height < 0)
                break;
        }
    }
    for(const viewcell &vc : pvsdata.viewcells)
    {
        const uint8_t b[2] = {uint8_t(vc.length), uint8_t(vc.length >> 8)};
        out->writebytes(b, 2);
    }
    if(pvsdata.pool.count)
        out->writebytes(pvsdata.pool.buf, pvsdata.pool.count);
    if(pvsdata.tree)
        writeviewcellbranch(out, pvsdata.tree);
    else
    {
        viewcellbranch *empty = newviewcellbranch();
        writeviewcellbranch(out, empty);
        delete empty;
    }
}

static bool getpvsint(bytestream *in, int32_t &v)
{
    uint8_t b[4];
    if(in->readbytes(b, 4) != 4)
        return false;
    v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}

enum
{
    // no world has half as many levels: a tree deeper than this is not
    // stepped past (sound trees stop at the world's own depth)
    MAXPVSTREESTEP = 32
};

// Appends the bytes of one stored tree node and its subtree, found by their
// shape alone (a mask byte, then per set bit a 4-byte index, per clear bit
// a child node), so that a block refused for what it holds is still stepped
// past whole. Null when it was, else why not (the stream ends inside it or
// it is far too deep).
static const char *capturetreebytes(bytestream *in, int depth, dynarray<uint8_t> &bytes)
{
    if(depth >= MAXPVSTREESTEP)
        return "view-cell tree deeper than any world";
    int mask = in->readbyte();
    if(mask < 0)
        return "truncated view-cell tree";
    dynarrayadd(bytes, uint8_t(mask));
    for(int i = 0; i < 8; i++)
    {
        if(!(mask & (1 << i)))
        {
            if(const char *reason = capturetreebytes(in, depth + 1, bytes))
                return reason;
            continue;
        }
        uint8_t index[4];
        if(in->readbytes(index, 4) != 4)
            return "truncated view-cell tree";
        dynarrayput(bytes, index, 4);
    }
    return nullptr;
}

// The captured tree bytes as they are parsed.
struct treecursor
{
    const uint8_t *bytes;
    int length, at;
};

// Reads a node and its children from captured bytes; a node deeper than the
// world has levels or an index naming no view cell fails (reason set).
static viewcellbranch *readviewcellbranch(treecursor &in, int depth, int numviewcells, const char *&reason)
{
    if(depth >= mapscale)
    {
        reason = "view-cell tree deeper than the world";
        return nullptr;
    }
    // the capture gave whole nodes: running out is a broken invariant
    if(in.at >= in.length)
    {
        reason = "truncated view-cell tree";
        return nullptr;
    }
    int mask = in.bytes[in.at++];
    viewcellbranch *node = newviewcellbranch();
    for(int i = 0; i < 8; i++)
    {
        if(mask & (1 << i))
        {
            if(in.at + 4 > in.length)
                reason = "truncated view-cell tree";
            else
            {
                const uint8_t *b = in.bytes + in.at;
                in.at += 4;
                int32_t index = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
                if(index < -1 || index >= numviewcells)
                    reason = "view-cell index out of range";
                else
                {
                    node->slots[i].index = index;
                    continue;
                }
            }
        }
        else
        {
            viewcellbranch *child = readviewcellbranch(in, depth + 1, numviewcells, reason);
            if(child)
            {
                node->leafmask &= uint8_t(~(1 << i));
                node->slots[i].child = child;
                continue;
            }
        }
        freeviewcellbranches(node);
        delete node;
        return nullptr;
    }
    return node;
}

// Whether one view cell's data is sound for the queries: at most 4 water
// bytes, every node distance inside the data, each node reached at most
// once and no deeper than the world has levels. Null when sound.
static const char *checkviewcelldata(const uint8_t *data, int length, dynarray<uint8_t> &depth)
{
    int waterbytes = length % PVSNODESIZE;
    if(waterbytes > 4)
        return "view cell with more than 4 water-mask bytes";
    int nodes = length / PVSNODESIZE;
    const uint8_t *stream = data + waterbytes;
    depth.count = 0;
    dynarraygrow(depth, nodes);
    depth.count = nodes;
    memset(depth.buf, 0, size_t(nodes));
    // 0 unreached, else depth + 1; the first node is the world
    if(nodes)
        depth.buf[0] = 1;
    for(int n = 0; n < nodes; n++)
    {
        const uint8_t *node = stream + PVSNODESIZE * n;
        for(int i = 0; i < 8; i++)
        {
            if(node[0] & (1 << i))
                continue;
            int child = n + node[1 + i];
            if(node[1 + i] == 0 || child >= nodes)
                return "node distance outside its view cell";
            if(!depth.buf[n] || depth.buf[child])
                return "node reached twice or from nowhere";
            if(depth.buf[n] >= mapscale)
                return "node stream deeper than the world";
            depth.buf[child] = uint8_t(depth.buf[n] + 1);
        }
    }
    return nullptr;
}

// Reads the block into the store; null when it was taken, else why not.
// instep says whether the stream stands right after the block: a block
// whose bytes are all there but whose content is refused is read past.
static const char *readpvsblock(bytestream *in, int numviewcells, bool &instep)
{
    instep = false;
    int32_t word = 0;
    if(!getpvsint(in, word))
        return "truncated";
    if(word & int32_t(0x80000000u))
    {
        int32_t count = 0;
        if(!getpvsint(in, count))
            return "truncated water planes";
        if(count < 0)
            return "negative water-plane count";
        // surplus heights are read and dropped so the block stays in step
        for(int32_t i = 0; i < count; i++)
        {
            int32_t height = 0;
            if(!getpvsint(in, height))
                return "truncated water planes";
            if(i < MAXWATERPLANES)
                pvsdata.waterplanes[i].height = height;
        }
        pvsdata.numwaterplanes = count < MAXWATERPLANES ? count : MAXWATERPLANES;
    }
    int64_t poollength = word & 0x7FFFFFFF;
    int64_t offset = 0;
    for(int i = 0; i < numviewcells; i++)
    {
        uint8_t b[2];
        if(in->readbytes(b, 2) != 2)
            return "truncated view-cell lengths";
        viewcell vc = {int32_t(offset), int32_t(b[0] | b[1] << 8)};
        dynarrayadd(pvsdata.viewcells, vc);
        offset += vc.length;
    }
    // grown as the bytes arrive, so a false length allocates no more than the file holds
    while(pvsdata.pool.count < poollength)
    {
        int chunk = int(poollength - pvsdata.pool.count < 65536 ? poollength - pvsdata.pool.count : 65536);
        int at = pvsdata.pool.count;
        dynarraygrow(pvsdata.pool, at + chunk);
        if(in->readbytes(pvsdata.pool.buf + at, chunk) != chunk)
            return "truncated pool";
        pvsdata.pool.count = at + chunk;
    }
    dynarray<uint8_t> tree;
    const char *reason = capturetreebytes(in, 0, tree);
    instep = !reason;
    if(!reason && offset > poollength)
        reason = "view-cell lengths beyond the pool";
    if(!reason)
    {
        dynarray<uint8_t> depth;
        for(const viewcell &vc : pvsdata.viewcells)
            if((reason = checkviewcelldata(pvsdata.pool.buf + vc.offset, vc.length, depth)))
                break;
        dynarrayfree(depth);
    }
    if(!reason)
    {
        treecursor cursor = {tree.buf, tree.count, 0};
        pvsdata.tree = readviewcellbranch(cursor, 0, numviewcells, reason);
    }
    dynarrayfree(tree);
    return reason;
}

int readpvsdata(bytestream *in, int numviewcells, const char *mapname)
{
    clearpvs();
    bool instep = false;
    const char *reason = readpvsblock(in, numviewcells, instep);
    if(!reason)
        return PVS_READ;
    clearpvs();
    if(instep)
        consoleprinttype(CON_ERROR, "map %s: damaged PVS block (%s): loading without visibility sets", mapname, reason);
    else
        consoleprinttype(CON_ERROR, "map %s: damaged PVS block (%s): loading without visibility sets or what follows them", mapname,
                         reason);
    return instep ? PVS_REFUSED : PVS_LOST;
}

static void writepvssection(bytestream *out)
{
    if(viewcellcount() > 0)
    {
        drawprogress(0, "saving pvs...", 0, false);
        writepvsdata(out);
    }
}

// a block refused for its content was read past; one that ends early
// leaves the stream out of step
static bool readpvssection(bytestream *in, int numviewcells, const char *mapname)
{
    return readpvsdata(in, numviewcells, mapname) != PVS_LOST;
}

static const bool pvssectionhooked = (pvssection = {viewcellcount, writepvssection, readpvssection}, true);
