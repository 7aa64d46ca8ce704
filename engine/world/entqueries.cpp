// Entity queries: entity boxes, entities in an ellipsoid through the octree links, searching by type and entity labels.
#include "engine/world/entqueries.h"

#include <algorithm>

#include "base/fixedtext.h"
#include "engine/gameseam.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"
#include "engine/world/world.h"

// ---- boxes ---------------------------------------------------------------------------

bool (*modelboxquery)(const char *name, int slot, bool collision, float *centre, float *radius) = nullptr;

// Tries the entity's own model first, then a mapmodel's slot model, then a plain cube. Each branch
// leaves a centre in c and half sizes in r, both in world units, and the last loop turns them into
// the minimum corner and the full size.
void entbounds(const liveentity *e, float *corner, float *size)
{
    float c[3], r[3];
    const char *name = entitymodelname(e);
    if(name && modelboxquery && modelboxquery(name, -1, true, c, r))
    {
        // This branch never reads the entity's yaw, so the wider horizontal half size serves both
        // axes.
        r[0] = r[1] = std::max(r[0], r[1]);
        // from entselradius below the position to a unit above the model
        r[2] = (r[2] + c[2] + 1 + float(entselradius)) / 2;
        // Sideways the model's own centre offset is kept, while the height is rebuilt from the new
        // half height. With a model centre and half height of 10, and an entselradius of 4, r[2]
        // is 12.5 and the box runs from 4 below the position to 21 above it.
        c[0] += e->o[0];
        c[1] += e->o[1];
        c[2] = e->o[2] - float(entselradius) + r[2];
    }
    else if(e->type == ENT_MAPMODEL && modelboxquery && modelboxquery(nullptr, e->attr2, true, c, r))
    {
        // The turn has to come before the position is added, because the box is still relative to
        // the entity here.
        rotateboxyaw(c, r, e->attr1);
        for(int k = 0; k < 3; k++)
            c[k] += e->o[k];
    }
    else
        for(int k = 0; k < 3; k++)
        {
            r[k] = float(entselradius);
            c[k] = e->o[k];
        }
    for(int k = 0; k < 3; k++)
    {
        corner[k] = c[k] - r[k];
        size[k] = 2 * r[k];
    }
}

// ---- entities in an ellipsoid --------------------------------------------------------------

struct boxsearch
{
    int low, high;
    bool all;
    // The reciprocal radii scale offsets so that the ellipsoid becomes a unit sphere.
    float p[3], inv[3];
    // Integer origin and extent of the padded box, used only to choose cells; the ellipsoid test
    // decides on entities.
    int32_t bo[3], br[3];
    dynarray<int32_t> *out;
};

static void searchcell(const boxsearch &s, const cube *c)
{
    if(!c->ext || !c->ext->entities)
        return;
    dynarray<liveentity *> &ents = gameentities();
    for(int32_t index : c->ext->entities->others)
    {
        // An index outside the current entity list is skipped, not dereferenced.
        if(index < 0 || index >= ents.count)
            continue;
        const liveentity *e = ents[index];
        if(e->type < s.low || e->type > s.high || (!e->spawned && !s.all))
            continue;
        float dist = 0;
        for(int k = 0; k < 3; k++)
        {
            // With radii 10, 10, 20 an offset of 6, 0, 10 sums to 0.36 + 0.25 and is listed, while
            // 9, 0, 10 sums to 1.06 and is not.
            float q = (e->o[k] - s.p[k]) * s.inv[k];
            dist += q * q;
        }
        if(dist <= 1)
            dynarrayadd(*s.out, index);
    }
}

// Takes eight sibling cells of the given size at co and visits those whose bit is set in the box's
// octant mask. Links are read at every level on the way, and nothing smaller than octaentsize is
// visited.
static void searchblock(const boxsearch &s, const cube *block, const int *co, int size)
{
    int mask = boxoctantmask(co, size, s.bo, s.br);
    for(int i = 0; i < 8; i++)
    {
        if(!(mask & (1 << i)))
            continue;
        const cube *c = &block[i];
        searchcell(s, c);
        if(c->children && octaentsize < size)
        {
            int ci[3];
            childorigin(i, co[0], co[1], co[2], size, ci);
            searchblock(s, c->children, ci, size / 2);
        }
    }
}

static int octantof(const int32_t *bo, int scale)
{
    // Bit number scale of x, y and z becomes bit 0, 1 and 2 of the child index: at scale 4 the
    // point 16, 0, 48 gives 1 + 4 = 5.
    return ((bo[0] >> scale) & 1) | (((bo[1] >> scale) & 1) << 1) | (((bo[2] >> scale) & 1) << 2);
}

void entsinbox(int low, int high, bool all, const float *p, const float *r, dynarray<int32_t> &out)
{
    boxsearch s;
    s.low = low;
    s.high = high;
    s.all = all;
    s.out = &out;
    for(int k = 0; k < 3; k++)
    {
        s.p[k] = p[k];
        s.inv[k] = 1 / r[k];
        // The extra unit on each side makes up for truncation: p = 100 and r = 10 give origin 89
        // and extent 22, so the far end is 111.
        s.bo[k] = truncentposition(p[k] - r[k] - 1);
        s.br[k] = truncentposition((r[k] + 1) * 2);
    }
    // Bits in which the two ends of the box differ show where they part: 89 and 111 differ first
    // at bit 32, so one 64-unit cell holds both. Seeding with octaentsize stops the descent at
    // that size even for a tiny box.
    uint32_t diff = uint32_t(octaentsize);
    bool outside = false;
    for(int k = 0; k < 3; k++)
    {
        diff |= uint32_t(s.bo[k]) ^ uint32_t(s.bo[k] + s.br[k]);
        // The unsigned comparison catches negative coordinates as well as those past the map's
        // edge.
        outside = outside || uint32_t(s.bo[k]) >= uint32_t(mapsize) || uint32_t(s.bo[k] + s.br[k]) >= uint32_t(mapsize);
    }
    int scale = mapscale - 1;
    const int origin[3] = {0, 0, 0};
    if(outside || (diff >> scale))
    {
        searchblock(s, octreeroot, origin, 1 << scale);
        return;
    }
    // go straight down to the smallest cell holding the whole box, searching
    // the cells passed on the way
    const cube *c = &octreeroot[octantof(s.bo, scale)];
    int co[3];
    for(int k = 0; k < 3; k++)
        co[k] = s.bo[k] & ~((1 << scale) - 1);
    searchcell(s, c);
    scale--;
    while(c->children && scale >= 0 && !(diff & (1u << scale)))
    {
        c = &c->children[octantof(s.bo, scale)];
        for(int k = 0; k < 3; k++)
            co[k] = s.bo[k] & ~((1 << scale) - 1);
        searchcell(s, c);
        scale--;
    }
    if(c->children && scale >= 0 && (1 << scale) >= octaentsize)
        searchblock(s, c->children, co, 1 << scale);
}

// ---- searching and spawning ----------------------------------------------------------------

static bool entmatches(const liveentity *e, int type, int a1, int a2)
{
    return e->type == type && (a1 < 0 || e->attr1 == a1) && (a2 < 0 || e->attr2 == a2);
}

int searchent(int type, int start, int a1, int a2)
{
    dynarray<liveentity *> &ents = gameentities();
    // A start equal to the count is allowed and wraps to 0. With an empty list the loop never
    // runs, so the remainder is never taken by zero.
    start = std::max(0, std::min(start, ents.count));
    // from start to the end, then from the beginning up to start
    for(int n = 0; n < ents.count; n++)
    {
        int i = (start + n) % ents.count;
        if(entmatches(ents[i], type, a1, a2))
            return i;
    }
    return -1;
}

// ---- focus and texts ---------------------------------------------------------------------------

const char *entlabel(const liveentity *e)
{
    static fixedtext label;
    copytext(label, entitytypename(e->type));
    const char *suffix = entitylabelsuffix(e);
    if(suffix[0])
    {
        appendtext(label, ": ");
        appendtext(label, suffix);
    }
    return label;
}
