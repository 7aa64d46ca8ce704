// Generating the visibility sets: occluders, water planes, view cells, worker threads and merging of equal results.
#include <SDL.h>

#include <cstring>

#include "base/fixedtext.h"

#include "engine/core/input.h"
#include "engine/core/loading.h"
#include "engine/core/worktasks.h"
#include "engine/physics/physics.h"
#include "engine/render/matsurfaces.h"
#include "engine/render/pvs.h"
#include "engine/render/vertexarray.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/world/world.h"

// Builds the map's visibility sets, or a single one at the camera for testing. The octree is first
// condensed into a template of occluder boxes and the water quads are grouped by height; a first
// walk then counts the view cells and a second computes or queues them. In a threaded run the
// workers take requests from a shared queue, each working on its own copy of the template, and
// equal results end up sharing one record. Bounds, water groups and template must be complete
// before the first cell is computed, because workers read them without a lock. The queue lock
// covers the requests, the result slots and the worker count, while the result lock covers the
// record pool, the record list and the hash table.
static void genpvscommand(int32_t *size);
static void testpvs(int32_t *size);
static void pvsstats();

// 0 takes one worker per processor from numcpus. A result of 1 computes every cell on the calling
// thread, and 2 or more start workers.
INTVARP(pvsthreads, 0, 0, 16);
// Handed to prunepvstree as its threshold: nodes of this size or smaller lose their children, so
// larger values give shorter but coarser records.
INTVAR(pvsleafsize, 1, 64, 1024);
INTVAR(maxpvsblocker, 1, 512, 65536);
SCRIPTCOMMANDN(genpvs, genpvscommand, "i");
SCRIPTCOMMAND(testpvs, "i");
SCRIPTCOMMAND(pvsstats, "");

// Node 0 is the root, and a node's children field is the index of the first of eight consecutive
// nodes. Since the root is nobody's child, 0 can stand for "no children".
dynarray<pvsworknode> pvsworktemplate;
// The walk, testpvs and the worker threads all compute through this pointer. Workers read it
// without a lock, so it must not change during a run.
void (*pvscellcomputer)(pvsthreadstate &worker, const int32_t *origin, int size) = computeviewcellpvs;

// Sections: run state, storing results, occluders, water planes, view cells, generatepvs, testpvs and stats.

// ---- run state: lives for one genpvs run, except the two locks -----------------------

enum
{
    // Must stay a power of two, because the bucket is picked by masking the hash with this value
    // minus one.
    PVSRECORDBUCKETS = 1024
};

std::atomic<bool> pvsabort{false};
// written under the result lock, read by the main thread for display
std::atomic<int> pvscellsdone{0}, pvscellstotal{0};

static struct
{
    // the unique-record count, for the progress display of the main thread
    std::atomic<int> unique{0};
    // records too long for the map file, told about on the main thread
    std::atomic<int> oversized{0};
    std::atomic<bool> progressdue{false};
    // created the first time workers start, kept for the program's life;
    // never held together by one thread
    SDL_mutex *pvsqueuelock = nullptr;
    SDL_mutex *pvsresultlock = nullptr;
    // signalled (with the queue lock) when the last worker of a run ends
    SDL_cond *workersended = nullptr;
    int workersrunning = 0; // under the queue lock
    // Filled completely before the first worker starts, so an empty queue tells a worker that the
    // run is over and not that more may come.
    dynarray<pvsrequest> pvsrequestqueue;
    // the record table: view-cell numbers by the hash of their bytes
    dynarray<int32_t> pvsrecordtable[PVSRECORDBUCKETS];
    uint16_t boundsmin[3] = {0, 0, 0}, boundsmax[3] = {0, 0, 0};
    int viewcellsize = 32;
} pvsrun;

bool pvsgenerationaborted()
{
    return pvsabort;
}

// The test and the removal share one lock, otherwise two workers could both see the last request
// and both take it. On an empty queue the request is left untouched and false ends the worker's
// loop.
bool takepvsrequest(pvsrequest &request)
{
    SDL_mutexP(pvsrun.pvsqueuelock);
    bool found = pvsrun.pvsrequestqueue.count > 0;
    if(found)
        request = dynarraypop(pvsrun.pvsrequestqueue);
    SDL_mutexV(pvsrun.pvsqueuelock);
    return found;
}

void setpvsrequestslot(int32_t *slot, int32_t index)
{
    SDL_mutexP(pvsrun.pvsqueuelock);
    *slot = index;
    SDL_mutexV(pvsrun.pvsqueuelock);
}

// Also called for a thread that failed to start, to take back its advance count. The test for a
// count above 0 matters when no thread started: the work then runs on the calling thread with the
// count already at 0, and must not push it to -1.
void endpvsworker()
{
    SDL_mutexP(pvsrun.pvsqueuelock);
    if(pvsrun.workersrunning > 0 && --pvsrun.workersrunning == 0 && pvsrun.workersended)
        SDL_CondSignal(pvsrun.workersended);
    SDL_mutexV(pvsrun.pvsqueuelock);
}

// ---- storing records --------------------------------------------------------------------

int storepvsrecord(pvsthreadstate &state)
{
    // the lock stays in use once made, also by a later one-thread run
    SDL_mutex *lock = pvsrun.pvsresultlock;
    if(lock)
        SDL_mutexP(lock);
    // Counted before the length test, so cells whose record is too long still count as done and
    // the progress can reach its total.
    pvscellsdone++;
    // Stays -1 for a record that is too long; the caller writes that into the tree slot as "no
    // record".
    int32_t index = -1;
    int length = state.waterbytes + state.output.count;
    // lengths are 16 bits in map files: a longer record gets no view cell
    // rather than a truncated one
    if(length > MAXVIEWCELLLENGTH)
        pvsrun.oversized++;
    else
    {
        dynarray<uint8_t> &pool = pvsdata.pool;
        int start = pool.count;
        // The candidate is written into the room behind the pool's current end, and the count
        // moves only if the record proves new. A duplicate is simply overwritten by the next
        // candidate.
        dynarraygrow(pool, start + length);
        // The water mask goes in front of the tree, lowest byte first: a mask of 0x0103 has two
        // water bytes, stored as 03 01.
        for(int i = 0; i < state.waterbytes; i++)
            pool.buf[start + i] = uint8_t(uint32_t(state.watermask) >> (8 * i));
        if(state.output.count)
            memcpy(pool.buf + start + state.waterbytes, state.output.buf, size_t(state.output.count));
        // Taken after the pool has grown, since growing may move the buffer.
        const uint8_t *bytes = pool.buf + start;
        uint32_t h = 5381;
        for(int i = 0; i < length; i++)
            h = (h * 33) ^ bytes[i];
        dynarray<int32_t> &bucket = pvsrun.pvsrecordtable[h & (PVSRECORDBUCKETS - 1)];
        for(int32_t candidate : bucket)
        {
            const viewcell &vc = pvsdata.viewcells[candidate];
            // A shared bucket proves nothing, so length and bytes are both compared. The tree part
            // is a multiple of 9 bytes and the water part at most 4, so equal lengths also mean
            // the same split between the two.
            if(vc.length == length && !memcmp(pool.buf + vc.offset, bytes, size_t(length)))
            {
                index = candidate;
                break;
            }
        }
        if(index < 0)
        {
            pool.count = start + length;
            index = pvsdata.viewcells.count;
            viewcell vc = {start, length};
            dynarrayadd(pvsdata.viewcells, vc);
            dynarrayadd(bucket, index);
            // A copy of the count for the progress display, which can then read it without taking
            // the result lock.
            pvsrun.unique = pvsdata.viewcells.count;
        }
    }
    if(lock)
        SDL_mutexV(lock);
    return index;
}

// ---- occluders -------------------------------------------------------------------------------

static bool noccluder(const pvsworknode &o)
{
    return o.extents[0] == 0xFF && o.extents[1] == 0xFF && o.extents[2] == 0xFF;
}

// Gives the largest box that fits inside the cube's solid part, in eighths of the cube: the low
// four bits hold the start and the high four the end. Cubes with children, empty cubes and those
// with the alpha bit hide nothing and keep the three 0xFF bytes, which no real box can have
// because its end is at most 8.
static pvsworknode cellextents(const cube &c, int size)
{
    pvsworknode o = {{0xFF, 0xFF, 0xFF}, 0, 0};
    if(c.children || isemptycube(&c) || (c.material & MAT_ALPHA))
        return o;
    pvsworknode box = {{0, 0, 0}, 0, 0};
    for(int k = 0; k < 3; k++)
    {
        if(c.faces[k] == FACE_SOLID)
        {
            // 0x80 is start 0 and end 8, the full width along this axis.
            box.extents[k] = 0x80;
            continue;
        }
        // The greatest low end and the smallest high end of the four edges bound what is solid
        // along all of them. Low ends 0, 2, 1, 0 and high ends 8, 8, 7, 8 give 2 to 7, stored as
        // 0x72.
        int lo = 0, hi = 8;
        for(int e = 0; e < 4; e++)
        {
            uint8_t edge = c.edges[4 * k + e];
            if(edgelow(edge) > lo)
                lo = edgelow(edge);
            if(edgehigh(edge) < hi)
                hi = edgehigh(edge);
        }
        // Below size 8 an eighth is less than one unit, so the box is shrunk to whole units: at
        // size 4 the step is 2, and 3 to 7 becomes 4 to 6. Rounding the other way would let the
        // box hide more than the cube does.
        if(size < 8)
        {
            int step = 8 / size;
            lo = (lo + step - 1) / step * step;
            hi = hi / step * step;
        }
        // No thickness left along one axis means no box at all, whatever the other axes hold.
        if(lo >= hi)
            return o;
        box.extents[k] = uint8_t(lo | hi << 4);
    }
    return box;
}

// Joins a lower and an upper occluder along axis k; false when they do not
// make one box.
static bool joinoccluders(const pvsworknode &a, const pvsworknode &b, int k, pvsworknode &out)
{
    bool hasa = !noccluder(a), hasb = !noccluder(b);
    out = a;
    if(!hasa && !hasb)
        return true;
    if(hasa && !hasb)
    {
        // The child covers the parent's lower half, so its eighths are halved: 0x82 (2 to 8)
        // becomes 0x41 (1 to 4).
        out.extents[k] = uint8_t(((a.extents[k] & 0xF) >> 1) | ((a.extents[k] >> 5) << 4));
        return true;
    }
    if(!hasa)
    {
        out = b;
        // In the upper half the halved values also move up by 4: 0x82 becomes 0x85, that is 5 to
        // 8.
        out.extents[k] = uint8_t((((b.extents[k] & 0xF) >> 1) + 4) | (((b.extents[k] >> 5) + 4) << 4));
        return true;
    }
    // Two boxes form one only if their cross-sections are equal on both other axes.
    for(int j = 0; j < 3; j++)
        if(j != k && a.extents[j] != b.extents[j])
            return false;
    // They must also meet at the middle: the lower one has to end at 8 and the upper one to start
    // at 0, or the joined box would cover a gap.
    if((a.extents[k] >> 4) != 8 || (b.extents[k] & 0xF) != 0)
        return false;
    // For example 0x82 below and 0x60 above give 1 to 7, stored as 0x71.
    out.extents[k] = uint8_t(((a.extents[k] & 0xF) >> 1) | ((4 + ((b.extents[k] >> 4) >> 1)) << 4));
    return true;
}

static bool mergeoccluders(const pvsworknode *e, pvsworknode &out)
{
    // Each axis is halved once on the way to the parent, so an odd eighth has no exact value
    // there. 0x11 picks the lowest bit of both start and end.
    for(int i = 0; i < 8; i++)
        if(!noccluder(e[i]))
            for(int k = 0; k < 3; k++)
                if((e[i].extents[k] & 0x11) != 0)
                    return false;
    pvsworknode z[4], y[2];
    // Child numbers carry x in bit 0, y in bit 1 and z in bit 2. Pairs four apart are therefore
    // joined along z first, then pairs two apart along y, and the last two along x.
    for(int i = 0; i < 4; i++)
        if(!joinoccluders(e[i], e[i + 4], 2, z[i]))
            return false;
    if(!joinoccluders(z[0], z[2], 1, y[0]) || !joinoccluders(z[1], z[3], 1, y[1]))
        return false;
    return joinoccluders(y[0], y[1], 0, out);
}

// Works bottom up: the children are settled first, then their parent either takes one merged box
// or points to the group. The parent is passed as an index because the array may move while it
// grows.
static void buildoccluders(const cube *cells, int parent, const int *origin, int size)
{
    int base = pvsworktemplate.count;
    // All eight go in before any recursion, as the group has to be consecutive; deeper groups
    // follow behind it.
    for(int i = 0; i < 8; i++)
        dynarrayadd(pvsworktemplate, cellextents(cells[i], size));
    for(int i = 0; i < 8; i++)
        if(cells[i].children)
        {
            int co[3];
            childorigin(i, origin[0], origin[1], origin[2], size, co);
            buildoccluders(cells[i].children, base + i, co, size / 2);
        }
    // One child that is still divided rules out merging, since a leaf parent could not describe
    // what lies below that child.
    for(int i = 0; i < 8; i++)
        if(pvsworktemplate[base + i].children)
        {
            pvsworktemplate[parent].children = base;
            return;
        }
    pvsworknode merged;
    if(mergeoccluders(&pvsworktemplate[base], merged))
    {
        merged.flags = 0;
        merged.children = 0;
        pvsworktemplate[parent] = merged;
        // No child has children here, so deeper groups have already been cut off and these eight
        // are the last nodes in the array.
        dynarrayshrink(pvsworktemplate, base);
    }
    else
        pvsworktemplate[parent].children = base;
}

// The root starts as a leaf without an occluder and stays so when there is no octree. The
// recursion is given the edge length of the children, hence half the map size.
void buildpvsworktemplate()
{
    pvsworktemplate.count = 0;
    pvsworknode root = {{0xFF, 0xFF, 0xFF}, 0, 0};
    dynarrayadd(pvsworktemplate, root);
    const int origin[3] = {0, 0, 0};
    if(octreeroot)
        buildoccluders(octreeroot, 0, origin, mapsize / 2);
}

// ---- water planes --------------------------------------------------------------------------

void collectwaterplanes()
{
    for(waterplane &w : pvsdata.waterplanes)
    {
        // A height of -1 marks a slot without a water level; testpvswater relies on it to
        // recognise the group of the other quads.
        w.height = -1;
        w.quads.count = 0;
    }
    pvsdata.otherwater.count = 0;
    pvsdata.numwaterplanes = 0;
    for(vertexarray *va : worldvertexarrays)
        for(int j = 0; j < va->materialquadcount;)
        {
            const materialquad &q = va->materialquads[j];
            if((q.material & MATF_VOLUME) != MAT_WATER || q.orient == 4)
            {
                // A rejected quad also passes over the q.skip quads behind it, while an accepted
                // one advances by a single quad.
                j += 1 + q.skip;
                continue;
            }
            j++;
            if(q.orient != 5)
            {
                // The address of the quad is kept, so the vertex arrays must not be rebuilt while
                // these groups are in use.
                dynarrayadd(pvsdata.otherwater, &q);
                continue;
            }
            int slot = -1;
            for(int i = 0; i < pvsdata.numwaterplanes; i++)
                if(pvsdata.waterplanes[i].height == q.origin[2])
                {
                    slot = i;
                    break;
                }
            // Once all slots are taken, quads at a further height are left out and no mask bit
            // speaks for them.
            if(slot < 0 && pvsdata.numwaterplanes < MAXWATERPLANES)
            {
                slot = pvsdata.numwaterplanes++;
                pvsdata.waterplanes[slot].height = q.origin[2];
            }
            if(slot >= 0)
                dynarrayadd(pvsdata.waterplanes[slot].quads, &q);
        }
    // The remaining water gets the slot after the last height, if one is free. With two heights in
    // slots 0 and 1 it becomes slot 2, and its height is still -1.
    if(pvsdata.otherwater.count && pvsdata.numwaterplanes < MAXWATERPLANES)
        pvsdata.numwaterplanes++;
}

// ---- view cells -------------------------------------------------------------------------------

static void computepvsbounds()
{
    for(int k = 0; k < 3; k++)
    {
        // Starting inverted means that, without any geometry, no cube can overlap the bounds and
        // no view cell is found.
        pvsrun.boundsmin[k] = 0xFFFF;
        pvsrun.boundsmax[k] = 0;
    }
    for(const vertexarray *va : worldvertexarrays)
        for(int k = 0; k < 3; k++)
        {
            // A minimum above the maximum is an empty range and must not widen the bounds.
            if(va->geometrymin[k] > va->geometrymax[k])
                continue;
            // Clamped before narrowing to 16 bits, where -1 would otherwise turn into 65535.
            int lo = va->geometrymin[k] < 0 ? 0 : (va->geometrymin[k] > 0xFFFF ? 0xFFFF : va->geometrymin[k]);
            int hi = va->geometrymax[k] < 0 ? 0 : (va->geometrymax[k] > 0xFFFF ? 0xFFFF : va->geometrymax[k]);
            if(lo < pvsrun.boundsmin[k])
                pvsrun.boundsmin[k] = uint16_t(lo);
            if(hi > pvsrun.boundsmax[k])
                pvsrun.boundsmax[k] = uint16_t(hi);
        }
}

// Every leaf fully solid or of the clip class.
static bool pvssolidsubtree(const cube &c)
{
    if(!c.children)
        return issolidcube(&c) || (c.material & MATF_CLIP) == MAT_CLIP;
    // A single open leaf anywhere below is enough for the whole cell to need a record.
    for(int i = 0; i < 8; i++)
        if(!pvssolidsubtree(c.children[i]))
            return false;
    return true;
}

static void showpvsprogress()
{
    int total = pvscellstotal;
    // A map without view cells would otherwise divide by zero.
    int expected = total > 0 ? total : 1;
    int processed = pvscellsdone;
    fixedtext caption;
    formattext(caption, "%d%% - %d of %d view cells (%d unique)", int(processed * 100.0 / expected), processed, total, pvsrun.unique.load());
    drawprogress(float(processed) / float(expected), caption, 0, false);
}

// What the walk does with the view cells it finds.
enum
{
    // In this mode branch and worker are null, so the walk must not touch either.
    PVS_COUNT,
    PVS_COMPUTE,
    PVS_QUEUE
};

struct pvswalk
{
    int mode;
    pvsthreadstate *worker;
    uint32_t lastprogress;
};

// The counting walk and the second walk go through the same tests here, which keeps the total in
// step with the cells really handled. The size is the edge length of the eight cubes, not of their
// parent.
static void findviewcells(pvswalk &walk, viewcellbranch *branch, const cube *cells, const int *origin, int size)
{
    if(pvsabort)
        return;
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, origin[0], origin[1], origin[2], size, co);
        bool overlaps = true;
        // Touching is not overlapping: a cube starting at 64 is skipped when the bounds end at 64.
        for(int k = 0; k < 3; k++)
            if(!(co[k] < pvsrun.boundsmax[k] && co[k] + size > pvsrun.boundsmin[k]))
                overlaps = false;
        if(!overlaps)
            continue;
        const cube &c = cells[i];
        // With a cell size of 32, a divided cube of 64 is split further and one of 32 is a single
        // view cell. An undivided cube of 256 also stays one view cell, as there is nothing to
        // descend into.
        if(c.children && size > pvsrun.viewcellsize)
        {
            viewcellbranch *child = nullptr;
            if(walk.mode != PVS_COUNT)
            {
                child = newviewcellbranch();
                // The cleared bit says that this slot holds a branch and not a record index.
                branch->leafmask &= uint8_t(~(1 << i));
                branch->slots[i].child = child;
            }
            findviewcells(walk, child, c.children, co, size / 2);
            if(pvsabort)
                return;
            continue;
        }
        if(c.children ? pvssolidsubtree(c) : (issolidcube(&c) || (c.material & MATF_CLIP) == MAT_CLIP))
            continue;
        if(walk.mode == PVS_COUNT)
            pvscellstotal++;
        else if(walk.mode == PVS_QUEUE)
        {
            // The request carries the address of the slot, so the tree must stay in place until
            // the workers have been joined.
            pvsrequest task = {&branch->slots[i].index, {co[0], co[1], co[2]}, size};
            dynarrayadd(pvsrun.pvsrequestqueue, task);
        }
        else
        {
            if(pvsabort)
                return;
            pvscellcomputer(*walk.worker, co, size);
            branch->slots[i].index = storepvsrecord(*walk.worker);
            // the timer of the progress display: due every 500 ms
            uint32_t now = SDL_GetTicks();
            // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
            // 100 it gives 356.
            if(now - walk.lastprogress >= 500)
                pvsrun.progressdue = true;
            if(pvsrun.progressdue)
            {
                walk.lastprogress = now;
                showpvsprogress();
                if(pollkeydown(SDLK_ESCAPE))
                    pvsabort = true;
                pvsrun.progressdue = false;
            }
        }
    }
}

static void freepvsworker(pvsthreadstate &w)
{
    dynarrayfree(w.nodes);
    dynarrayfree(w.output);
}

uint32_t pvsprogressinterval = 500;

// The main thread's wait for the workers: the progress and Escape every
// interval, and the end as soon as the last worker has stored its cell.
static void waitforpvsworkers()
{
    showpvsprogress();
    if(pollkeydown(SDLK_ESCAPE))
        pvsabort = true;
    uint32_t lastdraw = SDL_GetTicks();
    while(!pvsabort)
    {
        SDL_mutexP(pvsrun.pvsqueuelock);
        // Tested again after each wake-up, because a condition wait can return without a signal.
        while(pvsrun.workersrunning > 0)
        {
            uint32_t elapsed = SDL_GetTicks() - lastdraw;
            if(elapsed >= pvsprogressinterval)
                break;
            if(!pvsrun.workersended)
            {
                // without a condition: the plain sleep
                SDL_mutexV(pvsrun.pvsqueuelock);
                SDL_Delay(pvsprogressinterval - elapsed);
                SDL_mutexP(pvsrun.pvsqueuelock);
                break;
            }
            // The wait gives up the queue lock while sleeping, so workers can go on taking
            // requests, and lasts only for the rest of the interval.
            SDL_CondWaitTimeout(pvsrun.workersended, pvsrun.pvsqueuelock, pvsprogressinterval - elapsed);
        }
        bool ended = pvsrun.workersrunning <= 0;
        SDL_mutexV(pvsrun.pvsqueuelock);
        showpvsprogress();
        lastdraw = SDL_GetTicks();
        if(pollkeydown(SDLK_ESCAPE))
            pvsabort = true;
        // Left only after the redraw, so the final count is shown as well.
        if(ended)
            break;
    }
}

// ---- generatepvs ---------------------------------------------------------------------------

void generatepvs(int size)
{
    // The size need not be a power of two, since it is just compared: with 100, divided cubes of
    // 128 are split and those of 64 are not.
    int v = size < 1 ? 32 : size;
    showloadingbackground("generating PVS (esc to abort)", nullptr, nullptr, nullptr, 0, false);
    pvsabort = false;
    uint32_t start = SDL_GetTicks();
    drawprogress(0, "finding view cells", 0, false);

    clearpvs();
    computepvsbounds();
    collectwaterplanes();
    buildpvsworktemplate();

    pvsrun.viewcellsize = v;
    pvscellstotal = 0;
    pvscellsdone = 0;
    pvsrun.oversized = 0;
    pvsrun.unique = 0;
    pvsabort = false;
    pvsrun.progressdue = false;
    const int origin[3] = {0, 0, 0};
    pvswalk walk = {PVS_COUNT, nullptr, start};
    if(octreeroot)
        findviewcells(walk, nullptr, octreeroot, origin, mapsize / 2);

    int threads = pvsthreads < 1 ? numcpus : pvsthreads;
    bool threaded = threads >= 2;
    pvsdata.tree = newviewcellbranch();
    pvsthreadstate single;
    walk.mode = threaded ? PVS_QUEUE : PVS_COMPUTE;
    walk.worker = &single;
    if(octreeroot)
        findviewcells(walk, pvsdata.tree, octreeroot, origin, mapsize / 2);
    freepvsworker(single);

    if(threaded)
    {
        drawprogress(0, "creating threads", 0, false);
        if(!pvsrun.pvsqueuelock)
            pvsrun.pvsqueuelock = SDL_CreateMutex();
        if(!pvsrun.pvsresultlock)
            pvsrun.pvsresultlock = SDL_CreateMutex();
        if(!pvsrun.workersended)
            pvsrun.workersended = SDL_CreateCond();
        pvsrun.workersrunning = 0;
        // Each thread works on its own element by address, so the array may go only after all
        // threads have been joined.
        pvsthreadstate *workers = new pvsthreadstate[threads];
        int started = 0;
        for(int i = 0; i < threads; i++)
        {
            // counted before it starts, so that no early end is missed
            SDL_mutexP(pvsrun.pvsqueuelock);
            pvsrun.workersrunning++;
            SDL_mutexV(pvsrun.pvsqueuelock);
            workers[i].thread = SDL_CreateThread(pvsthreadmain, &workers[i]);
            if(workers[i].thread)
                started++;
            else
                endpvsworker();
        }
        // without any thread the work is done here, or the wait would not end
        if(!started)
            pvsthreadmain(&workers[0]);
        waitforpvsworkers();
        // threads finish the cell in hand and find no more
        SDL_mutexP(pvsrun.pvsqueuelock);
        // After an abort requests may be left; dropping them makes each worker's next attempt fail
        // and end its loop.
        pvsrun.pvsrequestqueue.count = 0;
        SDL_mutexV(pvsrun.pvsqueuelock);
        for(int i = 0; i < threads; i++)
        {
            // A worker count of 0 only says that endpvsworker was reached; the thread itself may
            // still be returning.
            if(workers[i].thread)
                SDL_WaitThread(workers[i].thread, nullptr);
            freepvsworker(workers[i]);
        }
        delete[] workers;
    }

    dynarrayfree(pvsrun.pvsrequestqueue);
    dynarrayfree(pvsworktemplate);
    // The table holds indices into this run's records, which would be wrong for the next one.
    for(dynarray<int32_t> &b : pvsrun.pvsrecordtable)
        dynarrayfree(b);

    if(pvsabort)
    {
        // An aborted run leaves slots without results, so the partial tree is dropped as a whole.
        clearpvs();
        consoleprint("genpvs aborted");
        return;
    }
    if(pvsrun.oversized)
        consoleprinttype(CON_WARN, "%d view cells need more than %d B and get no visibility set", pvsrun.oversized.load(), int(MAXVIEWCELLLENGTH));
    int count = pvsdata.viewcells.count;
    consoleprint("generated %d unique view cells totaling %.1f kB and averaging %d B (%.1f seconds)", count, pvsdata.pool.count / 1024.0,
                 pvsdata.pool.count / (count > 0 ? count : 1), (SDL_GetTicks() - start) / 1000.0);
}

static void genpvscommand(int32_t *size)
{
    // Cell corners are kept in 16 bits, and the upper corner of a map of 65536 would wrap to 0.
    if(mapsize > 32768)
    {
        consoleprinttype(CON_ERROR, "map is too large for PVS");
        return;
    }
    generatepvs(*size);
}

// ---- testpvs and stats ---------------------------------------------------------------------

static void testpvs(int32_t *sizearg)
{
    if(!camerabody)
        return;
    unlockviewcell();
    // These heights belong to the stored visibility set and are overwritten below, so they are
    // kept aside and put back at the end.
    int32_t keptcount = pvsdata.numwaterplanes;
    int32_t keptheights[MAXWATERPLANES];
    for(int i = 0; i < MAXWATERPLANES; i++)
        keptheights[i] = pvsdata.waterplanes[i].height;
    collectwaterplanes();
    buildpvsworktemplate();

    int size = 32;
    // Rounds down to a power of two, so 100 becomes 64; anything below 1 keeps 32.
    if(*sizearg >= 1)
    {
        size = 1;
        // the bound first: doubling 2^30 would overflow
        while(size < (1 << 30) && size * 2 <= *sizearg)
            size *= 2;
    }
    int32_t origin[3];
    for(int k = 0; k < 3; k++)
    {
        // The camera is snapped to the grid of this size: with 32, a coordinate of 70 gives 64 and
        // -5 gives -32.
        int c = int(camerabody->origin[k]);
        // towards minus infinity, also for a camera below 0
        origin[k] = c >= 0 ? c / size * size : -((-c + size - 1) / size * size);
    }
    pvsthreadstate worker;
    pvscellcomputer(worker, origin, size);
    int32_t heights[MAXWATERPLANES];
    for(int i = 0; i < MAXWATERPLANES; i++)
        heights[i] = pvsdata.waterplanes[i].height;
    // The output is made of whole nodes, so the division gives their exact number. The heights
    // come from this test's own water groups, which are what the mask bits refer to.
    setlockedviewcell(worker.output.buf, worker.output.count / PVSNODESIZE, worker.watermask, heights);
    lockpvs = 1;
    consoleprint("generated test view cell of size %d at %.1f, %.1f, %.1f (%d B)", size, camerabody->origin[0], camerabody->origin[1], camerabody->origin[2],
                 worker.output.count);

    dynarrayfree(pvsworktemplate);
    pvsdata.numwaterplanes = keptcount;
    for(int i = 0; i < MAXWATERPLANES; i++)
        pvsdata.waterplanes[i].height = keptheights[i];
    freepvsworker(worker);
}

static void pvsstats()
{
    int count = pvsdata.viewcells.count;
    consoleprint("%d unique view cells totaling %.1f kB and averaging %d B", count, pvsdata.pool.count / 1024.0, pvsdata.pool.count / (count > 0 ? count : 1));
}
