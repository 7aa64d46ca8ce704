// The world lifecycle: the per-map reset, empty maps, growing the world, entity edits and a few accessors (the commands newmap, mapenlarge and shrinkmap are the editor's: edit/mapresize.cpp).
#include "engine/world/worldlife.h"

#include <cmath>

#include "engine/core/editmode.h"
#include "engine/core/fatal.h"
#include "engine/gameseam.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/exec.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/script/sleep.h"
#include "engine/world/blendmap.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"

// The world is 2^scale units across, so these bounds mean 1024 to 65536 units; growmap keeps the
// same upper bound through its own size test, not through MAXMAPSCALE.
enum
{
    MINMAPSCALE = 10,
    MAXMAPSCALE = 16,
    PRESPLITSIZE = 8192 // worlds larger than this are split down at once
};

// ---- the per-map reset ----------------------------------------------------------------

// Indices are taken from the end, so each unlink finds its entry gone.
void unlinkentsoutside()
{
    dynarray<liveentity *> &ents = gameentities();
    while(entsoutside.count)
    {
        // The stored indices may have outlived their entities, hence the range test before the
        // entity is looked up.
        int32_t index = dynarraypop(entsoutside);
        if(index >= 0 && index < ents.count)
            modifyentlink(LINK_BEFOREEDIT, index, ents[index]);
    }
}

// Zeroed before any static initialiser runs, so other files can register at start-up in whatever
// order they are initialised.
void (*mapcleared[MAPCLEARED_LISTENERS])() = {};

bool addmapcleared(void (*listener)())
{
    for(auto &slot : mapcleared)
        if(!slot)
        {
            slot = listener;
            return true;
        }
    // more rooms listening than slots is a mistake of the program itself
    fatalerror("too many listeners of a cleared map");
}

void resetmapstate()
{
    restoreoverridden();
    // The listeners run before the entity list is cleared below, so the old map's entities still
    // exist while they drop their state.
    for(auto listener : mapcleared)
        if(listener)
            listener();
    clearmapcrc();
    clearentitylist();
    dynarrayfree(entsoutside);
}

// ---- octree operations for creating and resizing -------------------------------------------

void presplitoctree(cube *block, int s)
{
    if(s <= MAXLEAFSIZE)
        return;
    for(int i = 0; i < 8; i++)
    {
        cube *c = &block[i];
        // A cell with children is kept as it is and not descended into; growmap relies on this to
        // leave the old world under root[0] untouched.
        if(c->children)
            continue;
        c->children = alloccubes(isemptycube(c) ? FACE_EMPTY : FACE_SOLID, MAT_AIR);
        // s is the size of the cells in the block. With 4096 as the largest leaf, a 32768 world
        // starts at s = 16384, gets 8192 children, recurses once to make 4096 ones and stops.
        if(s / 2 > MAXLEAFSIZE)
            presplitoctree(c->children, s / 2);
    }
}

bool cubeallempty(const cube *cell)
{
    // Once a cell has children its own face words no longer count.
    if(!cell->children)
        return isemptycube(cell);
    for(int i = 0; i < 8; i++)
        if(!cubeallempty(&cell->children[i]))
            return false;
    return true;
}

// ---- empty maps ------------------------------------------------------------------------------

void (*worldbuilt)() = nullptr;
void (*worldsettled)() = nullptr;

void runmapsettings(const char *const *files, int count)
{
    // a map's settings are overriding code: what they change is restored at
    // the next map change
    int32_t saved = identflagword;
    identflagword |= IDF_OVERRIDDEN;
    for(int i = 0; i < count; i++)
        runcfgfile(files[i], false);
    // The whole word is put back rather than the bit cleared, so a caller already running
    // overriding code stays in that mode.
    identflagword = saved;
}

bool makeemptymap(int scale, bool force, const char *name, bool runsettings)
{
    // Refused before the reset, so a refusal leaves the current map intact.
    if(!force && !editmodeon)
    {
        consoleprinttype(CON_ERROR, "newmap only allowed in edit mode");
        return false;
    }
    resetmapstate();
    scale = scale < MINMAPSCALE ? MINMAPSCALE : (scale > MAXMAPSCALE ? MAXMAPSCALE : scale);
    setivarbyname("mapscale", scale, true, false);
    setivarbyname("mapsize", 1 << scale, true, false);
    dynarrayfree(recenttextures);
    freecubes(octreeroot);
    octreeroot = alloccubes(FACE_EMPTY, MAT_AIR);
    // Children 0 to 3 are the lower half of the root; 4 to 7 stay empty above them.
    for(int i = 0; i < 4; i++)
        solidcube(&octreeroot[i]);
    // mapsize already holds the new size set above, and half of it is the size of the root's
    // children. Scale 13 gives exactly 8192 and is not split; scale 14 is.
    if(mapsize > PRESPLITSIZE)
        presplitoctree(octreeroot, mapsize / 2);
    if(worldbuilt)
        worldbuilt();
    if(runsettings)
    {
        const char *files[] = {"data/default_map_settings.cfg"};
        runmapsettings(files, 1);
    }
    if(worldsettled)
        worldsettled();
    if(geometrychanged)
        geometrychanged(true);
    mapentered(name);
    return true;
}

// ---- growing and shrinking ---------------------------------------------------------------------

bool growmap(bool force)
{
    if(!force && !editmodeon)
    {
        consoleprinttype(CON_ERROR, "mapenlarge only allowed in edit mode");
        return false;
    }
    // Sizes are powers of two, so 32768 may still double to 65536, and 65536 is refused.
    if(mapsize > 65535)
        return false;
    unlinkentsoutside();
    mapscale++;
    mapsize *= 2;
    cube *root = alloccubes(FACE_EMPTY, MAT_AIR);
    // The old root becomes child 0, at the low corner, so everything in the old world keeps its
    // coordinates.
    root[0].children = octreeroot;
    // Starts at 1 because child 0 holds the old world; the rest of the lower half is filled and
    // the upper half stays empty.
    for(int i = 1; i < 4; i++)
        solidcube(&root[i]);
    octreeroot = root;
    if(mapsize > PRESPLITSIZE)
        presplitoctree(octreeroot, mapsize / 2);
    growblendmap();
    if(geometrychanged)
        geometrychanged(false);
    return true;
}

// ---- entity edits ---------------------------------------------------------------------------------

bool applyentedit(int index, const float *o, int type, int attr1, int attr2, int attr3, int attr4, int attr5, bool local)
{
    // edits come from other players: nothing out of range reaches the world
    if(!validentedit(index, o, type, attr1, attr2, attr3, attr4, attr5))
        return false;
    dynarray<liveentity *> &ents = gameentities();
    if(index < ents.count)
    {
        liveentity *e = ents[index];
        // The old type has to be taken before setentityhead overwrites it, since endentchange
        // needs it to finish the change.
        int oldtype = beginentchange(index, e);
        setentityhead(e, o, type, attr1, attr2, attr3, attr4, attr5);
        endentchange(index, e, oldtype);
    }
    else
    {
        liveentity *e = createentity(local, o, type, attr1, attr2, attr3, attr4, attr5, index);
        // The edit itself was valid, so this still counts as applied, but nothing is linked or
        // sent on.
        if(!e)
            return true;
        modifyentlink(LINK_AFTEREDIT, index, e);
        attachentity(e);
    }
    sendentityedit(index, local);
    return true;
}

// ---- accessors --------------------------------------------------------------------------------------

int currentmapsize()
{
    return mapsize;
}

int currentmapversion()
{
    return mapversion;
}

void rotatearoundaxis(float *point, float angle, const float *axis)
{
    const float c = cosf(angle), s = sinf(angle), k = 1 - c;
    const float a = axis[0], b = axis[1], d = axis[2];
    // Copied first because point is overwritten while the later rows still need the old
    // coordinates. A quarter turn about (0, 0, 1) has c = 0, s = 1, k = 1 and takes (1, 0, 0) to
    // (0, 1, 0).
    const float x = point[0], y = point[1], z = point[2];
    point[0] = (c + k * a * a) * x + (k * a * b - s * d) * y + (k * a * d + s * b) * z;
    point[1] = (k * a * b + s * d) * x + (c + k * b * b) * y + (k * b * d - s * a) * z;
    point[2] = (k * a * d - s * b) * x + (k * b * d + s * a) * y + (c + k * d * d) * z;
}
