// Entity links of octree cells: link bounds, linking and unlinking an entity, and the cells' link records.
#include "engine/world/entlinks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/geom.h"
#include "base/memory.h"
#include "engine/gameseam.h"
#include "engine/world/entities.h"
#include "engine/world/world.h"

// ---- bounds -----------------------------------------------------------------------

void rotateboxyaw(float *centre, float *radius, int yaw)
{
    // a negative multiple of 360 lands on entry 360, which equals entry 0
    int index = yaw;
    if(yaw > 359)
        index = yaw % 360;
    else if(yaw < 0)
        index = yaw % 360 + 360;
    const sincospair &sc = sincostable[index];
    const float cx = centre[0], cy = centre[1], rx = radius[0], ry = radius[1];
    centre[0] = cx * sc.c - cy * sc.s;
    centre[1] = cy * sc.c + cx * sc.s;
    radius[0] = fabsf(rx * sc.c) + fabsf(ry * sc.s);
    radius[1] = fabsf(ry * sc.c) + fabsf(rx * sc.s);
}

// Positions come from map files and other players: far or invalid values are
// held where the box arithmetic cannot overflow (no world reaches them).
void (*vertexarraymapmodelschanged)(vertexarray *va, entlinkrecord *record, int change) = nullptr;
void (*vertexarraylinkwalked)(vertexarray *outer, vertexarray *inner) = nullptr;

int32_t truncentposition(float f)
{
    const float limit = float(1 << 29);
    if(!(f > -limit))
        return f != f ? 0 : -(1 << 29);
    if(f > limit)
        return 1 << 29;
    return int32_t(f);
}

// The entity's mapmodel box, when it is a mapmodel whose model loads; a null
// centre only loads it.
static bool linkedmodel(const liveentity *e, float *centre, float *radius)
{
    return e->type == ENT_MAPMODEL && modelboxquery && modelboxquery(nullptr, e->attr2, false, centre, radius);
}

static entlinkhook entlinkhooks[MAXENTLINKHOOKS];
static int numentlinkhooks = 0;

void addentlinkhook(entlinkhook hook)
{
    if(numentlinkhooks < MAXENTLINKHOOKS)
        entlinkhooks[numentlinkhooks++] = hook;
}

bool entlinkbounds(const liveentity *e, int32_t *bo, int32_t *br)
{
    if(e->type == ENT_EMPTY)
        return false;
    float centre[3], radius[3];
    if(linkedmodel(e, centre, radius))
    {
        rotateboxyaw(centre, radius, e->attr1);
        for(int k = 0; k < 3; k++)
        {
            int32_t r = truncentposition(radius[k]) + 1;
            br[k] = r * 2;
            bo[k] = truncentposition(e->o[k]) + truncentposition(centre[k]) - r;
        }
        return true;
    }
    for(int k = 0; k < 3; k++)
    {
        bo[k] = truncentposition(e->o[k]) - entselradius;
        br[k] = 2 * entselradius;
    }
    return true;
}

// ---- link records ----------------------------------------------------------------

static entlinkrecord *newlinkrecord(const int *origin, int size)
{
    entlinkrecord *record = (entlinkrecord *)memalloc(sizeof(entlinkrecord));
    memset((void *)record, 0, sizeof(entlinkrecord));
    record->size = size;
    for(int k = 0; k < 3; k++)
    {
        record->origin[k] = origin[k];
        record->bbmin[k] = origin[k] + size;
        record->bbmax[k] = origin[k];
    }
    return record;
}

// Removes every occurrence; true when there was one.
template<class T>
static bool removeall(dynarray<T> &list, const T &value)
{
    bool found = false;
    for(int i = list.count - 1; i >= 0; i--)
        if(list[i] == value)
        {
            dynarrayremove(list, i);
            found = true;
        }
    return found;
}

// The record's mapmodel box from the mapmodels still linked, clipped to its cell.
static void recomputerecordbox(entlinkrecord *record)
{
    dynarray<liveentity *> &ents = gameentities();
    for(int k = 0; k < 3; k++)
    {
        record->bbmin[k] = record->origin[k] + record->size;
        record->bbmax[k] = record->origin[k];
    }
    for(int32_t index : record->mapmodels)
    {
        int32_t bo[3], br[3];
        if(index < 0 || index >= ents.count || !entlinkbounds(ents[index], bo, br))
            continue;
        for(int k = 0; k < 3; k++)
        {
            record->bbmin[k] = std::min(record->bbmin[k], bo[k]);
            record->bbmax[k] = std::max(record->bbmax[k], bo[k] + br[k]);
        }
    }
    for(int k = 0; k < 3; k++)
    {
        record->bbmin[k] = std::max(record->bbmin[k], record->origin[k]);
        record->bbmax[k] = std::min(record->bbmax[k], record->origin[k] + record->size);
    }
}

// ---- the walk ----------------------------------------------------------------------

struct linkwalk
{
    int mode;
    bool add;
    int32_t index;
    bool loadedmapmodel; // linked apart with its box
    int32_t bo[3], br[3];
    int32_t leafsize;
};

static void linkcell(const linkwalk &w, cube *child, const int *ci, int size, vertexarray *cva)
{
    if(w.add)
    {
        cubeextra *ext = growcubeextra(child, 0, true);
        if(!ext->entities)
            ext->entities = newlinkrecord(ci, size);
        entlinkrecord *record = ext->entities;
        if(w.loadedmapmodel)
        {
            if(cva && vertexarraymapmodelschanged)
                vertexarraymapmodelschanged(cva, record, record->mapmodels.empty() ? VA_MAPMODELLISTED : VA_MAPMODELMOVED);
            dynarrayadd(record->mapmodels, w.index);
            for(int k = 0; k < 3; k++)
            {
                record->bbmin[k] = std::min(record->bbmin[k], std::max(ci[k], w.bo[k]));
                record->bbmax[k] = std::max(record->bbmax[k], std::min(ci[k] + size, w.bo[k] + w.br[k]));
            }
        }
        else
            dynarrayadd(record->others, w.index);
        return;
    }
    entlinkrecord *record = child->ext ? child->ext->entities : nullptr;
    if(!record)
        return;
    // both lists are searched: a mapmodel's model may have been loaded or
    // dropped since it was linked
    if(removeall(record->mapmodels, w.index))
    {
        if(cva && vertexarraymapmodelschanged)
            vertexarraymapmodelschanged(cva, record, VA_MAPMODELMOVED);
        recomputerecordbox(record);
    }
    // also when the cell's own unlinking took the last index before this
    // walk: the record is freed below and the array must not keep it
    if(cva && record->mapmodels.empty() && vertexarraymapmodelschanged)
        vertexarraymapmodelschanged(cva, record, VA_MAPMODELUNLISTED);
    removeall(record->others, w.index);
    if(record->mapmodels.empty() && record->others.empty())
        unlinkcubeents(child);
}

int boxoctantmask(const int *co, int size, const int32_t *bo, const int32_t *br)
{
    int mask = 0xFF;
    const uint8_t upper[3] = {0xAA, 0xCC, 0xF0};
    for(int k = 2; k >= 0; k--)
    {
        int mid = co[k] + size;
        if(mid <= bo[k])
            mask &= upper[k];
        else if(mid >= bo[k] + br[k])
            mask &= ~upper[k] & 0xFF;
    }
    return mask;
}

static void linkblock(const linkwalk &w, cube *block, const int *co, int size, vertexarray *va)
{
    int mask = boxoctantmask(co, size, w.bo, w.br);
    for(int i = 0; i < 8; i++)
    {
        if(!(mask & (1 << i)))
            continue;
        int ci[3];
        childorigin(i, co[0], co[1], co[2], size, ci);
        cube *child = &block[i];
        vertexarray *cva = child->ext && child->ext->vertexarray ? child->ext->vertexarray : va;
        if(child->children && w.leafsize < size)
            linkblock(w, child->children, ci, size / 2, cva);
        else
            linkcell(w, child, ci, size, cva);
        if(child->ext && child->ext->entities)
            child->ext->entities->query = nullptr;
        if(cva && cva != va && (va || (w.mode & LINK_VABOXES)) && vertexarraylinkwalked)
            vertexarraylinkwalked(va, cva);
    }
}

// ---- linking -------------------------------------------------------------------------

static bool insideworld(const float *o)
{
    for(int k = 0; k < 3; k++)
        if(!(o[k] >= 0 && o[k] < float(mapsize)))
            return false;
    return true;
}

bool modifyentlink(int mode, int index, liveentity *e)
{
    linkwalk w;
    w.mode = mode;
    w.add = (mode & LINK_ADD) != 0;
    w.index = index;
    if(w.add == (e->linked != 0))
        return false;
    if(!entlinkbounds(e, w.bo, w.br))
        return false;
    if(insideworld(e->o))
    {
        int32_t limit = std::max(w.br[0], std::max(w.br[1], w.br[2]));
        // the caps keep doubling from overflowing: no cell is larger anyway
        const int32_t largest = 1 << 30;
        int32_t leafsize = octaentsize > 0 ? octaentsize : 1;
        while(leafsize < limit && leafsize < largest)
            leafsize *= 2;
        uint32_t diff = 0;
        for(int k = 0; k < 3; k++)
            diff |= uint32_t(w.bo[k] + w.br[k]) ^ uint32_t(w.bo[k]);
        diff &= ~uint32_t(leafsize - 1);
        if(diff && (limit > octaentsize / 2 || diff < 2 * uint32_t(leafsize)) && leafsize < largest)
            leafsize *= 2;
        w.leafsize = leafsize;
        w.loadedmapmodel = linkedmodel(e, nullptr, nullptr);
        const int origin[3] = {0, 0, 0};
        linkblock(w, octreeroot, origin, mapsize / 2, nullptr);
    }
    else if(w.add)
    {
        if(dynarrayfind(entsoutside, int32_t(index)) < 0)
            dynarrayadd(entsoutside, int32_t(index));
    }
    else
    {
        int i = dynarrayfind(entsoutside, int32_t(index));
        if(i >= 0)
        {
            entsoutside[i] = entsoutside.last();
            entsoutside.count--;
        }
    }
    e->linked = w.add ? 1 : 0;
    for(int i = 0; i < numentlinkhooks; i++)
        entlinkhooks[i](index, e, mode);
    return true;
}

void linkallents()
{
    dynarray<liveentity *> &ents = gameentities();
    for(int i = 0; i < ents.count; i++)
        modifyentlink(LINK_ADD, i, ents[i]);
}

// Takes the record out of every array that can list it, before it is
// freed: a walk that missed its cell leaves it listed (a mapmodel whose
// model went since it was linked is unlinked over a smaller box). An array
// lists only records of its own region, and a freed array's records go to
// its parent: the arrays of the record's cell and of the cells above it.
static void droplistings(entlinkrecord *record)
{
    cube *block = octreeroot;
    for(int level = mapscale - 1; block && level >= 0 && (1 << level) >= record->size; level--)
    {
        cube *c = &block[childat(record->origin[0], record->origin[1], record->origin[2], level)];
        vertexarray *va = c->ext ? c->ext->vertexarray : nullptr;
        if(va && vertexarraymapmodelschanged)
            vertexarraymapmodelschanged(va, record, VA_MAPMODELUNLISTED);
        block = c->children;
    }
}

void unlinkcubeents(cube *cell)
{
    if(!cell->ext)
        return;
    dynarray<liveentity *> &ents = gameentities();
    if(ents.count)
        for(;;)
        {
            entlinkrecord *record = cell->ext ? cell->ext->entities : nullptr;
            if(!record)
                break;
            int32_t index = -1;
            if(record->mapmodels.count)
                index = dynarraypop(record->mapmodels);
            else if(record->others.count)
                index = dynarraypop(record->others);
            else
                break;
            // unlinks the entity from every cell, this one included, and may
            // free this record
            if(index >= 0 && index < ents.count)
                modifyentlink(LINK_BEFOREEDIT, index, ents[index]);
        }
    entlinkrecord *record = cell->ext ? cell->ext->entities : nullptr;
    if(!record)
        return;
    droplistings(record);
    dynarrayfree(record->mapmodels);
    dynarrayfree(record->others);
    memfree(record);
    cell->ext->entities = nullptr;
}
