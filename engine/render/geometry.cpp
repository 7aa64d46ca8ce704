// Rebuilding the world's render geometry: the steps around a rebuild, the region walk over the octree and the gathering of one region.
#include "engine/render/render.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cstring>

#include "engine/core/loading.h"
#include "engine/core/worktasks.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/render/facemerges.h"
#include "engine/render/geometrycollection.h"
#include "engine/render/matsurfaces.h"
#include "engine/render/shadowmap.h"
#include "engine/render/tjoints.h"
#include "engine/render/vertexarray.h"
#include "engine/render/vertexbuffer.h"
#include "engine/script/ident.h"
#include "engine/texture/envmaps.h"
#include "engine/texture/slots.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"
#include "engine/world/world.h"

static void geometrysettingchanged()
{
    rebuildgeometry(false);
}

INTVARFP(filltjoints, 0, 1, 1, geometrysettingchanged);
INTVARF(vafacemax, 64, 384, 65536, geometrysettingchanged);
INTVARF(vafacemin, 0, 96, 65536, geometrysettingchanged);
INTVARF(vacubesize, 32, 128, 4096, geometrysettingchanged);

static void recalc()
{
    rebuildgeometry(true);
}
SCRIPTCOMMAND(recalc, "");

// ---- build state (main thread; the walk's counters are reset by every build) ----

int32_t skyfacetotal = 0;
double skyareatotal = 0;
void (*rebuildsteptrace)(const char *step) = nullptr;
void (*vertexarraysbuilt)(int start, int end) = nullptr;
void (*geometryrebuilt)() = nullptr;
void (*mapgeometrybuilt)() = nullptr;
int32_t vertexarraythreads = 1;

static int32_t walkedblocks = 0;

// A subtree that a worker of a threaded build walks as the serial walk
// would at that point (see buildvertexarrays), and what it leaves: the
// arrays it made in the walk's order, those of them still without parent,
// the merge records it passes up, its face count and merge level and flags.
// The arrays and the lists are in the staging storage of the thread that
// ran it (vertexarray.h).
struct regiontask
{
    bool ended; // under the split's lock while the workers run beside the walk
    cube *cell;
    int origin[3];
    int size, level;
    int depth;      // of the block holding the cell
    cube *path[32]; // the blocks from the root down to that block
    int count;
    bool region;
    int32_t mergelevel, mergeflags;
    int blocks;
    bool unloadedslot;
    dynarray<vertexarray *> made;
    dynarray<cube *> madeat;    // the cell of each made array
    dynarray<uint8_t> newextra; // 1 when that cell had no extra before
    dynarray<vertexarray *> toplevel;
    dynarray<mergedfacerecord> merges[MERGELEVELS];
};

// The tasks of a threaded build in the walk's order, and the next one the
// main thread's walk meets. While the workers run beside the walk, the
// main thread waits for each task as it meets it; from abandoned on it
// walks the tasks' subtrees itself.
struct regionsplit
{
    dynarray<regiontask> tasks;
    int splitdepth = 0;
    int next = 0;
    std::atomic<int> blocks{0};
    bool beside = false;
    SDL_mutex *lock = nullptr;
    SDL_cond *taskended = nullptr;
    int abandoned = INT_MAX;
    uint32_t build = 0; // the staging storage's build number
};

// The split of the threaded build the main thread walks, null for a serial one.
static regionsplit *walksplit = nullptr;
// The task this thread walks, null for the main thread's walk, and the
// lists the task fills, which the thread keeps for its next task.
static __thread regiontask *walktask = nullptr;
static __thread dynarray<vertexarray *> taskmade = {}, tasktoplevel = {};
static __thread dynarray<cube *> taskmadeat = {};
static __thread dynarray<uint8_t> tasknewextra = {};

static void tracestep(const char *step)
{
    if(rebuildsteptrace)
        rebuildsteptrace(step);
}

// ---- freeing ------------------------------------------------------------------------------

void freeallvertexarrays(cube *block)
{
    if(!block)
        return;
    for(int i = 0; i < 8; i++)
    {
        cube *c = &block[i];
        if(c->ext)
        {
            // parents go before their children, which then count as top level
            if(c->ext->vertexarray)
                freevertexarray(c->ext->vertexarray, false);
            c->ext->vertexarray = nullptr;
            c->ext->tjointindex = -1;
        }
        if(c->children)
            freeallvertexarrays(c->children);
    }
    resetsharedbuffers();
}

// The cell whose region is the array's, null when no cell has its origin and size.
static cube *arraycell(const vertexarray *va)
{
    int32_t origin[3] = {0, 0, 0}, size = 0;
    cube *c = findcube(va->origin[0], va->origin[1], va->origin[2], -va->size, origin, &size);
    const bool same = size == va->size && origin[0] == va->origin[0] && origin[1] == va->origin[1] && origin[2] == va->origin[2];
    return same ? c : nullptr;
}

// freeallvertexarrays for a build that puts the last t-joint collection's
// runs back: a collection starts from cells without runs and leaves them
// on its records' cells alone, which the restore writes again, so no run
// needs clearing and only the arrays' own cells are touched, found from
// the arrays' origins. Walking every cell costs far more: their extras
// were last written on the lighting's cores. An array not found on its
// cell leaves the freeing to the walk.
static void freereusedvertexarrays()
{
    dynarray<cube *> cells;
    for(vertexarray *va : worldvertexarrays)
    {
        cube *c = arraycell(va);
        if(!c || !c->ext || c->ext->vertexarray != va)
        {
            dynarrayfree(cells);
            freeallvertexarrays(octreeroot);
            return;
        }
        dynarrayadd(cells, c);
    }
    // a region lies inside its parent's: the larger first, so that parents
    // go before their children as in the walk
    std::stable_sort(cells.begin(), cells.end(),
                     [](const cube *a, const cube *b) { return a->ext->vertexarray->size > b->ext->vertexarray->size; });
    for(cube *c : cells)
    {
        freevertexarray(c->ext->vertexarray, false);
        c->ext->vertexarray = nullptr;
    }
    dynarrayfree(cells);
    resetsharedbuffers();
}

// ---- gathering one region -------------------------------------------------------------------

static bool holdsmapmodels(const cube *cell)
{
    return cell->ext && cell->ext->entities && cell->ext->entities->mapmodels.count;
}

static void pushwalkblock(cube *block)
{
    if(walkdepth + 1 < 32)
        walkstack[++walkdepth] = block;
}

static void popwalkblock()
{
    if(walkdepth >= 0)
        walkdepth--;
}

void collectcell(cube *cell, int x, int y, int z, int size, int level, int &maxlevel)
{
    const int origin[3] = {x, y, z};
    if(cell->ext && cell->ext->vertexarray)
    {
        maxlevel = std::max(maxlevel, cell->ext->vertexarray->mergelevel);
        return;
    }
    if(cell->children)
    {
        pushwalkblock(cell->children);
        cell->vismask = 0;
        int half = size / 2;
        for(int i = 0; i < 8; i++)
        {
            int co[3];
            childorigin(i, x, y, z, half, co);
            int childmax = -1;
            collectcell(&cell->children[i], co[0], co[1], co[2], half, level - 1, childmax);
            if(childmax >= level)
                cell->vismask |= uint8_t(1 << i);
            maxlevel = std::max(maxlevel, childmax);
        }
        popwalkblock();
        if(level >= 0 && level < MERGELEVELS && mergelists[level].count)
            emitlevelmerges(level, origin);
        if(holdsmapmodels(cell))
            dynarrayadd(regioncollection.mapmodels, cell->ext->entities);
        return;
    }
    collectborderskyrects(cell, origin, size);
    if(!isemptycube(cell))
    {
        emitcellfaces(cell, x, y, z, size);
        if(cell->merged)
            maxlevel = std::max(maxlevel, collectcellmerges(cell, origin, size, -1));
    }
    if(cell->material)
        addcubematsurfaces(cell, x, y, z, size, regioncollection.materialquads);
    if(holdsmapmodels(cell))
        dynarrayadd(regioncollection.mapmodels, cell->ext->entities);
    if(level >= 0 && level < MERGELEVELS && mergelists[level].count)
        emitlevelmerges(level, origin);
}

static int forcedregionsize()
{
    return std::min(mapsize / 2, 4096);
}

static bool besideworkers();
static void endregionworkers(regionsplit &split);

// The walk's merge state before the main thread gathers a region while the
// workers run: a gathering that met a slot not loaded yet starts again
// from it once they have ended.
struct mergesnapshot
{
    dynarray<mergedfacerecord> lists[MERGELEVELS];
    int32_t level, flags;
};
static mergesnapshot regionsnapshot;

static void savemergestate(mergesnapshot &m)
{
    for(int i = 0; i < MERGELEVELS; i++)
    {
        m.lists[i].count = 0;
        if(mergelists[i].count)
            dynarrayput(m.lists[i], mergelists[i].buf, mergelists[i].count);
    }
    m.level = walkmergelevel;
    m.flags = walkmergeflags;
}

static void restoremergestate(const mergesnapshot &m)
{
    for(int i = 0; i < MERGELEVELS; i++)
    {
        mergelists[i].count = 0;
        if(m.lists[i].count)
            dynarrayput(mergelists[i], m.lists[i].buf, m.lists[i].count);
    }
    walkmergelevel = m.level;
    walkmergeflags = m.flags;
}

// False, with nothing made, when the main thread met a slot it may not
// load yet because the workers still run.
static bool gatherregion(cube *cell, int x, int y, int z, int size, int level)
{
    int32_t lengths[MERGELEVELS];
    for(int i = 0; i < MERGELEVELS; i++)
        lengths[i] = mergelists[i].count;
    startshadowcasterbox(x, y, z, size);
    int maxlevel = -1;
    collectcell(cell, x, y, z, size, level, maxlevel);
    int32_t gmin[3], gmax[3];
    collectedgeometrybox(x, y, z, size, gmin, gmax);
    const int regionorigin[3] = {x, y, z};
    emitborderskyrects(regionorigin, size);
    if(!walktask && regioncollection.unloadedslot)
    {
        resetgeometrycollection();
        return false;
    }
    const geometrycollection &c = regioncollection;
    if(size == forcedregionsize() || c.vertices.count || c.materialquads.count || c.borderskyindices.count || c.skyfaceindices.count ||
       c.grass.count || c.mapmodels.count)
    {
        vertexarray *va = nullptr;
        if(walktask)
        {
            // placed by the main thread in the walk's order
            va = makevertexarray(x, y, z, size);
            dynarrayadd(taskmade, va);
            dynarrayadd(taskmadeat, cell);
            dynarrayadd(tasknewextra, uint8_t(cell->ext ? 0 : 1));
        }
        else
            va = newvertexarray(x, y, z, size);
        growcubeextra(cell, 0, true)->vertexarray = va;
        for(int k = 0; k < 3; k++)
        {
            va->geometrymin[k] = gmin[k];
            va->geometrymax[k] = gmax[k];
            va->castermin[k] = int32_t(c.castermin[k] * 8) >> 3;
            va->castermax[k] = (int32_t(c.castermax[k] * 8) + 7) >> 3;
        }
        materialsurfacebox(x, y, z, size, va->materialmin, va->materialmax);
        va->mergeflags = uint8_t(walkmergeflags);
        va->mergelevel = walkmergelevel;
    }
    else
        for(int i = 0; i < MERGELEVELS; i++)
            mergelists[i].count = std::min(lengths[i], mergelists[i].capacity);
    resetgeometrycollection();
    return true;
}

void buildregionarray(cube *cell, int x, int y, int z, int size, int level)
{
    if(walktask || !besideworkers())
    {
        gatherregion(cell, x, y, z, size, level);
        return;
    }
    savemergestate(regionsnapshot);
    if(gatherregion(cell, x, y, z, size, level))
        return;
    endregionworkers(*walksplit);
    restoremergestate(regionsnapshot);
    gatherregion(cell, x, y, z, size, level);
}

// ---- the region walk -----------------------------------------------------------------------------

// Counts the drawn faces of a non-empty leaf and writes its visibility byte.
static int classifyleaf(cube *c, int x, int y, int z, int size)
{
    int collide = 0, visible = 0, count = 0;
    bool needscheck = false;
    for(int o = 0; o < 6; o++)
    {
        int e = faceexposure(c, o, x, y, z, size);
        if(e & 1)
        {
            visible |= 1 << o;
            bool hasrun = c->ext && (c->ext->surfaces[o].numverts & 0x0F);
            if(c->merged & (1 << o))
            {
                if(hasrun)
                    count++;
            }
            else
            {
                count++;
                if(c->texture[o] && !hasrun)
                    needscheck = true;
            }
        }
        if((e & 2) && facehasarea(c, o))
            collide |= 1 << o;
    }
    int cls = !visible ? 0 : (visible == collide ? 0x40 : (needscheck ? 0xC0 : 0x80));
    c->vismask = uint8_t(collide | cls);
    return count;
}

static int borderfaces(cube *c, const int *co, int size)
{
    if(isemptycube(c) || (c->material & MAT_ALPHA))
    {
        int n = 0;
        for(int k = 0; k < 3; k++)
        {
            if(co[k] == 0)
                n++;
            if(co[k] + size == mapsize)
                n++;
        }
        return n;
    }
    return issolidcube(c) ? 0 : openborderfaces(c, co, size);
}

static int walkblock(cube *block, int x, int y, int z, int size, int level, int depth);

// Whether the main thread's walk of a threaded build goes down into the
// child of a block at depth rather than leaving it to a task.
static bool walkedonmain(const regionsplit *split, const cube *child, int depth)
{
    return child->children && !(child->ext && child->ext->vertexarray) && depth + 1 < split->splitdepth && depth + 1 < 31;
}

// The task of the child the main thread's walk meets next, null when the
// walk goes on into it. The cell's own fields may still be a worker's.
static regiontask *nextregiontask(regionsplit *split, const cube *child)
{
    if(walktask || !split || split->next >= split->tasks.count || split->tasks[split->next].cell != child)
        return nullptr;
    return &split->tasks[split->next++];
}

// One child of a block at depth: the arrays of its subtree and the region
// at it when it holds enough faces. Returns its faces, 0 with region set
// when it became a region; its merge level and flags are left in
// walkmergelevel and walkmergeflags.
static int walkchild(cube *child, const int *co, int size, int level, int depth, bool &region)
{
    dynarray<vertexarray *> &toplevel = walktask ? tasktoplevel : toplevelvas;
    int count = 0;
    int start = toplevel.count;
    region = false;
    if(child->ext && child->ext->vertexarray)
    {
        vertexarray *va = child->ext->vertexarray;
        dynarrayadd(toplevel, va);
        if(va->mergeflags & VA_MERGED)
            collecttreemerges(child, co, size, level, level);
        return 0;
    }
    if(child->children)
        count = walkblock(child->children, co[0], co[1], co[2], size / 2, level - 1, depth + 1);
    else
    {
        if(!isemptycube(child))
            count = classifyleaf(child, co[0], co[1], co[2], size);
        count += borderfaces(child, co, size);
    }
    int total = count + (level >= 0 && level < MERGELEVELS ? mergelists[level].count : 0);
    if(total > vafacemax || (total >= vafacemin && size >= vacubesize) || size == forcedregionsize())
    {
        if(!walktask)
        {
            float progress = float(walkedblocks) / float(allocatedblocks > 0 ? allocatedblocks : 1);
            loadingprogress = progress < 0 ? 0 : (progress > 1 ? 1 : progress);
        }
        buildregionarray(child, co[0], co[1], co[2], size, level);
        vertexarray *va = child->ext ? child->ext->vertexarray : nullptr;
        if(!va)
            return 0;
        for(int j = start; j < toplevel.count; j++)
            toplevel[j]->parent = va;
        if(va->instaging)
        {
            dynarray<vertexarray *> adopted = {toplevel.buf + start, toplevel.count - start, toplevel.count - start};
            va->children = stagedcopy(adopted);
        }
        else
            dynarrayput(va->children, toplevel.buf + start, toplevel.count - start);
        toplevel.count = start;
        dynarrayadd(toplevel, va);
        region = true;
    }
    return count;
}

static bool waitregiontask(regionsplit &split, regiontask &t);

// A task's child as walkchild would have left it, from what the task left.
static int replaytask(regiontask &t, bool &region)
{
    for(int j = 0; j < t.made.count; j++)
        t.madeat[j]->ext->vertexarray = placevertexarray(t.made[j]);
    for(vertexarray *va : t.toplevel)
        dynarrayadd(toplevelvas, va->instaging ? va->placedcopy : va);
    for(int k = 0; k < MERGELEVELS; k++)
        // the main thread's lists hold nothing at the task's level or below
        if(t.merges[k].count)
            dynarrayput(mergelists[k], t.merges[k].buf, t.merges[k].count);
    walkmergelevel = t.mergelevel;
    walkmergeflags = t.mergeflags;
    walkedblocks += t.blocks;
    region = t.region;
    return t.count;
}

static int walkblock(cube *block, int x, int y, int z, int size, int level, int depth)
{
    if(walktask)
        walktask->blocks++;
    else if(walkedblocks++ % 4096 == 0)
        drawprogress(float(walkedblocks) / float(allocatedblocks > 0 ? allocatedblocks : 1), "recalculating geometry...", 0, false);
    int32_t blocklevel = walkmergelevel, blockflags = walkmergeflags;
    pushwalkblock(block);
    int sum = 0;
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, x, y, z, size, co);
        cube *child = &block[i];
        walkmergelevel = 0;
        walkmergeflags = 0;
        bool region = false;
        int count = 0;
        regiontask *t = nextregiontask(walksplit, child);
        if(t && waitregiontask(*walksplit, *t))
            count = replaytask(*t, region);
        else
            count = walkchild(child, co, size, level, depth, region);
        if(region)
        {
            if(walkmergelevel > size)
            {
                blocklevel = std::max(blocklevel, walkmergelevel);
                blockflags |= walkmergeflags & ~VA_MERGESEMITTED;
            }
            continue;
        }
        if(level >= 0 && level < MERGELEVELS - 1 && mergelists[level].count)
        {
            dynarray<mergedfacerecord> &from = mergelists[level], &to = mergelists[level + 1];
            if(!to.count)
                std::swap(from, to);
            else
                dynarrayput(to, from.buf, from.count);
            from.count = 0;
        }
        blocklevel = std::max(blocklevel, walkmergelevel);
        blockflags |= walkmergeflags;
        sum += count;
    }
    popwalkblock();
    walkmergelevel = blocklevel;
    walkmergeflags = blockflags;
    return sum;
}

int assignvertexarrays(cube *block, int x, int y, int z, int size, int level)
{
    return walkblock(block, x, y, z, size, level, 0);
}

// ---- the threaded build ----------------------------------------------------------------------------
//
// The octree is cut into subtrees a few levels down; the workers walk them
// in any order, each with its own collection and merge lists, making their
// arrays without placing them. The main thread walks the levels above the
// cut as the serial walk does and, at each subtree, waits for its task and
// places its arrays and takes on its top-level arrays and merge records in
// the walk's order, while the workers go on with the later subtrees. A
// subtree's walk depends on nothing outside it: the merge lists of its
// level and below are empty when the serial walk enters it, and those above
// it only grow. The arrays, their order and their buffers are thus those of
// the serial build.
//
// Only the main thread may load a slot, and not while workers read the
// slots: a task that met one not loaded yet is walked again by the main
// thread once the workers have ended, and so is every later one; a region
// the main thread gathers while they run starts again then.

enum
{
    // at most 8^4 subtrees
    REGIONSPLITDEPTH = 4
};

static void splitregiontasks(regionsplit &split, cube *block, const int *origin, int size, int level, int depth, cube **path)
{
    path[depth] = block;
    for(int i = 0; i < 8; i++)
    {
        cube *c = &block[i];
        int co[3];
        childorigin(i, origin[0], origin[1], origin[2], size, co);
        if(walkedonmain(&split, c, depth))
        {
            splitregiontasks(split, c->children, co, size / 2, level - 1, depth + 1, path);
            continue;
        }
        regiontask *t = dynarrayaddzero(split.tasks);
        t->cell = c;
        memcpy(t->origin, co, sizeof(t->origin));
        t->size = size;
        t->level = level;
        t->depth = depth;
        memcpy(t->path, path, sizeof(cube *) * size_t(depth + 1));
    }
}

static void regiontaskrun(int index, int, void *data)
{
    regionsplit &split = *(regionsplit *)data;
    regiontask &t = split.tasks[index];
    // this thread's own walk stack, holding the blocks above the cell
    for(int k = 0; k <= t.depth; k++)
        walkstack[k] = t.path[k];
    walkdepth = t.depth;
    preparegeometrycollection(true);
    beginstaging(split.build);
    walktask = &t;
    walkmergelevel = 0;
    walkmergeflags = 0;
    taskmade.count = taskmadeat.count = tasknewextra.count = tasktoplevel.count = 0;
    t.count = walkchild(t.cell, t.origin, t.size, t.level, t.depth, t.region);
    t.mergelevel = walkmergelevel;
    t.mergeflags = walkmergeflags;
    t.unloadedslot = regioncollection.unloadedslot;
    t.made = stagedcopy(taskmade);
    t.madeat = stagedcopy(taskmadeat);
    t.newextra = stagedcopy(tasknewextra);
    t.toplevel = stagedcopy(tasktoplevel);
    for(int k = 0; k < MERGELEVELS; k++)
    {
        t.merges[k] = stagedcopy(mergelists[k]);
        mergelists[k].count = 0;
    }
    walktask = nullptr;
    endstaging();
    split.blocks += t.blocks;
    // the thread keeps its collection and lists for its next task: the
    // workers stay between batches
    preparegeometrycollection(false);
    walkdepth = -1;
    if(split.lock)
    {
        SDL_mutexP(split.lock);
        t.ended = true;
        SDL_CondSignal(split.taskended);
        SDL_mutexV(split.lock);
    }
}

static bool regionprogress(void *data)
{
    const regionsplit &split = *(const regionsplit *)data;
    drawprogress(float(split.blocks) / float(allocatedblocks > 0 ? allocatedblocks : 1), "recalculating geometry...", 0, false);
    return true;
}

// Undoes what the task made: the cells' links to its arrays, and the
// parents it gave arrays from before the build.
static void discardregiontask(regiontask &t)
{
    for(int j = t.made.count - 1; j >= 0; j--)
    {
        cube *cell = t.madeat[j];
        for(vertexarray *child : t.made[j]->children)
            if(!child->instaging)
                child->parent = nullptr;
        discardvertexarray(t.made[j]);
        cell->ext->vertexarray = nullptr;
        if(t.newextra[j])
            setcubeextra(cell, nullptr);
    }
    t.made.count = 0;
}

static bool besideworkers()
{
    return walksplit && walksplit->beside;
}

// Waits until every worker has ended; the main thread may load slots again.
static void endregionworkers(regionsplit &split)
{
    if(!split.beside)
        return;
    endworktasks();
    split.beside = false;
    preparegeometrycollection(false);
}

// Waits for the task the main thread's walk has met; false when the main
// thread walks its subtree itself (it, or an earlier one, met a slot not
// loaded yet).
static bool waitregiontask(regionsplit &split, regiontask &t)
{
    const int index = int(&t - split.tasks.buf);
    if(index >= split.abandoned)
        return false;
    if(split.beside)
    {
        SDL_mutexP(split.lock);
        while(!t.ended)
            if(SDL_CondWaitTimeout(split.taskended, split.lock, 250) == SDL_MUTEX_TIMEDOUT)
            {
                SDL_mutexV(split.lock);
                regionprogress(&split);
                SDL_mutexP(split.lock);
            }
        SDL_mutexV(split.lock);
    }
    if(index == split.tasks.count - 1)
        endregionworkers(split);
    if(!t.unloadedslot)
        return true;
    endregionworkers(split);
    split.abandoned = index;
    for(int j = index; j < split.tasks.count; j++)
        discardregiontask(split.tasks[j]);
    return false;
}

// Cuts the octree into the tasks and starts them on that many workers,
// beside the main thread's walk when it can.
static void startregiontasks(regionsplit &split, int threads, int level)
{
    // subtrees of the region cell size: the regions with many faces lie
    // inside them, and a larger region holds fewer than vafacemin faces of
    // each child that is not a region itself, which the main thread gathers
    split.splitdepth = 1;
    for(int size = mapsize / 2; size > vacubesize && split.splitdepth < REGIONSPLITDEPTH && split.splitdepth < mapscale; size /= 2)
        split.splitdepth++;
    cube *path[32] = {};
    const int origin[3] = {0, 0, 0};
    splitregiontasks(split, octreeroot, origin, mapsize / 2, level - 1, 0, path);
    // the main thread's gathering beside the workers loads no slot; arrays
    // kept from before would take on merge records it cannot gather again
    if(!worldvertexarrays.count)
    {
        split.lock = SDL_CreateMutex();
        split.taskended = SDL_CreateCond();
        if(split.lock && split.taskended)
        {
            preparegeometrycollection(true);
            split.beside = beginworktasks(threads, split.tasks.count, regiontaskrun, &split);
            if(split.beside)
                return;
            preparegeometrycollection(false);
        }
        if(split.lock)
            SDL_DestroyMutex(split.lock);
        if(split.taskended)
            SDL_DestroyCond(split.taskended);
        split.lock = nullptr;
        split.taskended = nullptr;
    }
    runworktasks(threads, split.tasks.count, regiontaskrun, regionprogress, &split, 250);
}

void buildvertexarrays()
{
    if(!octreeroot)
        return;
    int level = 0;
    while((1 << level) < mapsize)
        level++;
    walkedblocks = 0;
    toplevelvas.count = 0;
    walkmergelevel = -1;
    walkmergeflags = 0;
    emptymergelists();
    static uint32_t builds = 0;
    regionsplit split;
    // never 0, the number of no build
    split.build = ++builds ? builds : ++builds;
    if(vertexarraythreads > 1)
    {
        // set before the workers start: their walks read it too
        walksplit = &split;
        startregiontasks(split, vertexarraythreads, level);
    }
    assignvertexarrays(octreeroot, 0, 0, 0, mapsize / 2, level - 1);
    assert(split.next == split.tasks.count);
    endregionworkers(split);
    walksplit = nullptr;
    if(split.lock)
        SDL_DestroyMutex(split.lock);
    if(split.taskended)
        SDL_DestroyCond(split.taskended);
    dynarrayfree(split.tasks);
    for(dynarray<mergedfacerecord> &list : regionsnapshot.lists)
        dynarrayfree(list);
    // faces filed above the root's level were never emitted; their records
    // point into cells that the next load frees
    emptymergelists();
    loadingprogress = 0;
    flushsharedbuffer(-1);
    skyfacetotal = 0;
    skyareatotal = 0;
    for(const vertexarray *va : worldvertexarrays)
    {
        skyfacetotal += va->skyindexcount;
        skyareatotal += va->skyarea;
    }
}

// ---- texture preloading (t-joints: tjoints.cpp) ----------------------------------------------

void preloadvertexarraytextures()
{
    dynarray<uint16_t> textures;
    for(const vertexarray *va : worldvertexarrays)
        for(int i = 0; i < va->opaquebatches + va->blendbatches; i++)
        {
            uint16_t t = va->texturebatches[i].texture;
            if(dynarrayfind(textures, t) < 0)
                dynarrayadd(textures, t);
        }
    for(int k = 0; k < textures.count; k++)
    {
        loadingprogress = float(k + 1) / float(textures.count);
        getvslot(textures[k], true);
    }
    loadingprogress = 0;
    dynarrayfree(textures);
}

// ---- the rebuild -------------------------------------------------------------------------------------

// derivevslot's compaction renumbered the vslots the faces name.
static void vslotscompacted()
{
    rebuildgeometry(false);
}

static const bool vslotswatched = (vslotscompactedhook = vslotscompacted, true);

void rebuildgeometry(bool full)
{
    tracestep("drawprogress");
    drawprogress(0, "clearing vertex arrays...", 0, false);
    tracestep("freeallvertexarrays");
    if(filltjoints && reusetjoints)
        freereusedvertexarrays();
    else
        freeallvertexarrays(octreeroot);
    tracestep("clearqueryowners");
    clearqueryowners();
    // cells may have changed or moved in memory: no cached plane may survive
    tracestep("resetclipcache");
    resetclipcache();
    if(full)
    {
        tracestep("collectenvmaps");
        collectenvmaps();
    }
    tracestep("guessshadowdir");
    guessshadowdir();
    tracestep("linkallents");
    linkallents();
    tracestep("collecttjoints");
    if(filltjoints && reusetjoints)
        restoretjoints();
    else
    {
        tjoints.count = 0;
        if(filltjoints)
            collecttjoints();
    }
    tracestep("buildvertexarrays");
    buildvertexarrays();
    if(full)
    {
        tracestep("preloadvertexarraytextures");
        preloadvertexarraytextures();
    }
    tracestep("preparematerialsurfaces");
    if(vertexarraysbuilt)
        vertexarraysbuilt(0, 0);
    tracestep("skiprendertargetsonce");
    skiprendertargetsonce();
    tracestep("recomputevaboxes");
    recomputeallvaboxes(true);
    // the lighting's two steps: blob shadows, then the entities' light
    tracestep("staleblobs");
    tracestep("shadeentities");
    if(geometryrebuilt)
        geometryrebuilt();
    if(full)
    {
        tracestep("seedallemitters");
        if(mapgeometrybuilt)
            mapgeometrybuilt();
        tracestep("regenerateviewmaps");
        regenerateviewmaps();
    }
}

static const bool geometryhooked = (geometrychanged = rebuildgeometry, true);
