// Remip: groups of eight children that one cell holds exactly are replaced by that cell, bottom-up over the whole world.
#include <cstring>

#include "engine/core/loading.h"
#include "engine/core/worktasks.h"
#include "engine/gameseam.h"
#include "engine/world/world_local.h"

// Progress of one pass: cells with children visited so far, and the total,
// the blocks alive when the pass started.
static int32_t remipvisited = 1;
static int32_t remiptotal = 1;

static bool isnoclipmaterial(uint16_t material)
{
    return (material & MATF_CLIP) == MAT_NOCLIP;
}

// The material a merged cell takes, or false when the children's materials
// forbid the merge. Noclip and alpha groups must agree exactly; otherwise
// the materials of solid children do not count.
static bool mergedmaterial(const cube *children, uint16_t &merged)
{
    uint16_t first = children[0].material;
    if(isnoclipmaterial(first) || (first & MAT_ALPHA))
    {
        for(int i = 1; i < 8; i++)
            if(children[i].material != first)
                return false;
        merged = first;
        return true;
    }
    bool found = false;
    for(int i = 0; i < 8; i++)
    {
        const cube &c = children[i];
        if(isnoclipmaterial(c.material) || (c.material & MAT_ALPHA))
            return false;
        if(issolidcube(&c))
            continue;
        if(found && c.material != merged)
            return false;
        merged = c.material;
        found = true;
    }
    if(!found)
        merged = children[7].material;
    return true;
}

// Whether a group of eight children could become one cell by material and
// shape: the shape one cell can hold, split again, must give back the very
// same children. Reads the children only, so workers may ask it.
static bool groupfits(const cube *cell, uint16_t &material, cube &test)
{
    if(!mergedmaterial(cell->children, material))
        return false;
    test = *cell;
    test.ext = nullptr;
    // the textures are the cell's own, just taken from these children
    shapefromchildren(&test, false);
    return splitgivesback(&test, cell->children);
}

static bool childrenareleaves(const cube *cell)
{
    for(int i = 0; i < 8; i++)
        if(cell->children[i].children)
            return false;
    return true;
}

// With mergethreads above 1, groups of eight leaves no larger than
// pretestsize are asked groupfits before the walk, on the workers: the
// walk leaves such a group as it is until it comes to it, so the answer
// holds then. The answers of the subtrees the walk enters lie in walk
// order; pretestnext is the next one, -1 outside a walk that has them.
static dynarray<uint8_t> pretested;
static int pretestnext = -1;
static int pretestsize = 0;

// A subtree of size pretestsize in which no group fits and no leaf is to be
// split: the walk would only give its cells their mip shapes and textures,
// which the workers did already, so it passes the subtree by. In walk order;
// passednext is the next one.
struct passedsubtree
{
    const cube *cell;
    int32_t cells; // those with children, for the progress
};
static dynarray<passedsubtree> passed;
static int passednext = 0;

static bool pretestedgroup(const cube *cell, int size)
{
    return pretestnext >= 0 && size <= pretestsize && size <= MAXLEAFSIZE && childrenareleaves(cell);
}

// The children on each face side of a cell, by orientation.
static const uint8_t sidechildren[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};

// The progress at one visit of a cell with children, shown every 4,096th.
static void remipprogress(int32_t visit)
{
    if((visit & 0xFFF) == 1)
        drawprogress(float(visit + 1) / float(remiptotal), "remipping...", 0, false);
}

// The walk at a subtree it passes by: counts its cells as visited, showing
// the progress where the walk through it would have.
static void passsubtree()
{
    const int32_t first = remipvisited, last = remipvisited + passed[passednext++].cells - 1;
    remipvisited = last + 1;
    for(int32_t visit = first + ((1 - first) & 0xFFF); visit <= last; visit += 0x1000)
        remipprogress(visit);
}

bool remipcube(cube *cell, int x, int y, int z, int size)
{
    if(pretestnext >= 0 && passednext < passed.count && passed[passednext].cell == cell)
    {
        passsubtree();
        return false;
    }
    if(!cell->children)
    {
        if(size <= MAXLEAFSIZE)
            return true;
        splitcube(cell, true, true);
    }
    else
    {
        remipprogress(remipvisited++);
    }
    bool fits = !pretestedgroup(cell, size) || pretested[pretestnext++];
    int half = size / 2;
    bool mergeable = true;
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, x, y, z, half, co);
        if(!remipcube(&cell->children[i], co[0], co[1], co[2], half))
            mergeable = false;
    }
    // every cell that has children gets its mip shape, merged or not
    solidcube(cell);
    for(int o = 0; o < 6; o++)
        cell->texture[o] = mipfacetexture(cell, o);
    if(!mergeable || size > MAXLEAFSIZE || !fits)
        return false;

    // the shapes first: they are cheap to compare, while each exposure test
    // looks up the neighbour from the root, and most groups differ in shape
    uint16_t material = 0;
    cube test;
    if(!groupfits(cell, material, test))
        return false;
    bool same = true;
    uint16_t nmat = (material & MAT_ALPHA) ? 0 : MAT_ALPHA;
    uint8_t exposed[6] = {0, 0, 0, 0, 0, 0};
    for(int i = 0; i < 8 && same; i++)
    {
        const cube &child = cell->children[i];
        if(isemptycube(&child))
            continue;
        int co[3];
        childorigin(i, x, y, z, half, co);
        for(int o = 0; o < 6; o++)
        {
            if(!faceexposed(&child, o, co[0], co[1], co[2], half, 0, nmat, MAT_ALPHA))
                continue;
            if(test.texture[o] != child.texture[o])
            {
                same = false;
                break;
            }
            exposed[o] |= uint8_t(1 << i);
        }
    }
    if(same && mipvis)
        for(int o = 0; o < 6; o++)
        {
            uint8_t side = exposed[o] & sidechildren[o];
            if(side && side != sidechildren[o])
                same = false;
        }
    if(!same)
        return false;

    dropchildren(cell, false, 0);
    memcpy(cell->faces, test.faces, sizeof(cell->faces));
    cell->material = material;
    uint8_t vis = 0;
    for(int o = 0; o < 6; o++)
        if(exposed[o])
            vis |= uint8_t(1 << o);
    cell->vismask = vis ? uint8_t(vis | 0x40) : 0;
    defaultsurfaces(cell);
    return true;
}

// What the workers found in one subtree.
struct pretestroot
{
    dynarray<uint8_t> answers;
    bool changes; // the walk would change more than the mip shapes
    int32_t cells;
};

struct pretestrun
{
    dynarray<cube *> roots;  // the cells of size pretestsize with children, in walk order
    pretestroot *results;    // one per root
};

// The groups of the subtree the walk would pretest, in its order. Its cells
// get their mip shapes and textures bottom-up as the walk gives them: where
// the walk changes the subtree it gives them again, and before that its
// exposure tests read only leaves.
static void pretestsubtree(cube *cell, int size, pretestroot &root)
{
    root.cells++;
    for(int i = 0; i < 8; i++)
    {
        cube *child = &cell->children[i];
        if(child->children)
            pretestsubtree(child, size / 2, root);
        else if(size / 2 > MAXLEAFSIZE)
            root.changes = true;
    }
    solidcube(cell);
    for(int o = 0; o < 6; o++)
        cell->texture[o] = mipfacetexture(cell, o);
    if(size <= MAXLEAFSIZE && childrenareleaves(cell))
    {
        uint16_t material;
        cube test;
        const bool fits = groupfits(cell, material, test);
        dynarrayadd(root.answers, uint8_t(fits));
        root.changes = root.changes || fits;
    }
}

static void pretesttask(int index, int, void *data)
{
    pretestrun &run = *(pretestrun *)data;
    pretestsubtree(run.roots[index], pretestsize, run.results[index]);
}

// Picks the level of the subtrees (enough of them for the workers) and
// tests their groups. Groups above that level are left to the walk.
static void pretestgroups()
{
    pretestrun run = {};
    int size = mapsize / 2;
    for(int i = 0; i < 8; i++)
        if(octreeroot[i].children)
            dynarrayadd(run.roots, &octreeroot[i]);
    while(run.roots.count && run.roots.count < 4 * mergethreads && size > 1)
    {
        dynarray<cube *> next = {};
        for(int k = 0; k < run.roots.count; k++)
            for(int i = 0; i < 8; i++)
                if(run.roots[k]->children[i].children)
                    dynarrayadd(next, &run.roots[k]->children[i]);
        if(!next.count)
        {
            dynarrayfree(next);
            break;
        }
        dynarrayfree(run.roots);
        run.roots = next;
        size /= 2;
    }
    pretestsize = size;
    run.results = new pretestroot[run.roots.count]();
    runworktasks(mergethreads, run.roots.count, pretesttask, nullptr, &run, 100);
    pretested.count = 0;
    passed.count = 0;
    for(int k = 0; k < run.roots.count; k++)
    {
        pretestroot &root = run.results[k];
        if(root.changes)
            dynarrayput(pretested, root.answers.buf, root.answers.count);
        else
            dynarrayadd(passed, passedsubtree{run.roots[k], root.cells});
        dynarrayfree(root.answers);
    }
    delete[] run.results;
    dynarrayfree(run.roots);
    pretestnext = 0;
    passednext = 0;
}

void (*localremipstarted)() = nullptr;

void doremip(bool local)
{
    if(local && localremipstarted)
        localremipstarted();
    remiptotal = allocatedblocks;
    remipvisited = 1;
    if(mergethreads > 1)
        pretestgroups();
    int half = mapsize / 2;
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, 0, 0, 0, half, co);
        remipcube(&octreeroot[i], co[0], co[1], co[2], half);
    }
    pretestnext = -1;
    mergeworldfaces();
    if(!local)
        if(geometrychanged)
            geometrychanged(false);
}

void remipcommand()
{
    doremip(true);
    if(geometrychanged)
        geometrychanged(false);
}
