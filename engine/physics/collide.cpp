// The collision driver: a body's search box walked down the octree to the leaves and map models it reaches, and sweeping a body in sub-steps.
#include <cmath>

#include "engine/physics/bodycollide.h"
#include "engine/physics/collide.h"
#include "engine/physics/shapes.h"
#include "engine/world/entlinks.h"

enum
{
    LEAFSKIP = 0,  // the leaf never blocks this body
    LEAFSHAPE = 1, // tested by its geometry
    LEAFSOLID = 2  // tested as a whole solid cube (clip materials)
};

// How a leaf takes part for this body, by the clip class of its material;
// other material bits play no part.
static int leafclass(const dynent *d, const cube *c)
{
    switch(c->material & MATF_CLIP)
    {
    case MAT_NOCLIP:
        return LEAFSKIP;
    case MAT_CLIP:
        if((c->material & MATF_VOLUME) == MAT_GLASS || d->bodytype <= bodymovable)
            return LEAFSOLID;
        break;
    case MAT_GAMECLIP:
        if(d->bodytype == bodymonster)
            return LEAFSOLID;
        break;
    default:
        break;
    }
    return isemptycube(c) ? LEAFSKIP : LEAFSHAPE;
}

static bool collidelinks(dynent *d, const vec3 &direction, const cube *c)
{
    return !c->ext || !c->ext->entities || collidemapmodels(d, direction, c->ext->entities);
}

bool collidecellblock(dynent *d, const vec3 &direction, const int *corner, float cutoff, const int *size, const cube *cells,
                      const int *origin, int childsize)
{
    // bit 0 of reach[k]: the box reaches the lower half on axis k; bit 1 the upper
    int reach[3];
    for(int k = 0; k < 3; k++)
    {
        const int mid = origin[k] + childsize;
        reach[k] = (corner[k] < mid ? 1 : 0) | (corner[k] + size[k] > mid ? 2 : 0);
    }
    for(int i = 0; i < 8; i++)
    {
        if(!(reach[0] & (1 << (i & 1))) || !(reach[1] & (1 << ((i >> 1) & 1))) || !(reach[2] & (1 << ((i >> 2) & 1))))
            continue;
        const cube *c = &cells[i];
        if(!collidelinks(d, direction, c))
            return false;
        const int co[3] = {origin[0] + (i & 1) * childsize, origin[1] + ((i >> 1) & 1) * childsize,
                           origin[2] + ((i >> 2) & 1) * childsize};
        if(c->children)
        {
            if(!collidecellblock(d, direction, corner, cutoff, size, c->children, co, childsize / 2))
                return false;
            continue;
        }
        const int kind = leafclass(d, c);
        if(kind != LEAFSKIP && !collidecell(d, direction, c, cutoff, co, childsize, kind == LEAFSOLID))
            return false;
    }
    return true;
}

bool collideworld(dynent *d, const vec3 &direction, const int *corner, float cutoff, const int *size)
{
    if(!octreeroot)
        return true;
    const int cx = corner[0], cy = corner[1], cz = corner[2];
    const int ex = cx + size[0], ey = cy + size[1], ez = cz + size[2];
    const uint32_t diff = uint32_t((cx ^ ex) | (cy ^ ey) | (cz ^ ez));
    const int top = mapscale - 1;
    const int root[3] = {0, 0, 0};
    // any negative coordinate shows as a huge unsigned value
    if((diff >> top) || (uint32_t(cx | cy | cz | ex | ey | ez) >= uint32_t(mapsize)))
        return collidecellblock(d, direction, corner, cutoff, size, octreeroot, root, mapsize / 2);
    const cube *c = &octreeroot[childat(cx, cy, cz, top)];
    if(!collidelinks(d, direction, c))
        return false;
    int level = top - 1;
    while(c->children)
    {
        if(diff & (1u << level))
        {
            const int mask = ~((1 << (level + 1)) - 1);
            const int co[3] = {cx & mask, cy & mask, cz & mask};
            return collidecellblock(d, direction, corner, cutoff, size, c->children, co, 1 << level);
        }
        c = &c->children[childat(cx, cy, cz, level)];
        if(!collidelinks(d, direction, c))
            return false;
        level--;
    }
    // a leaf of size 1 ends the descent with level -1
    const int leafsize = 1 << (level + 1);
    const int co[3] = {cx & ~(leafsize - 1), cy & ~(leafsize - 1), cz & ~(leafsize - 1)};
    const int kind = leafclass(d, c);
    if(kind == LEAFSKIP)
        return true;
    return collidecell(d, direction, c, cutoff, co, leafsize, kind == LEAFSOLID);
}

// Positions and sizes beyond this cannot lie in any world and would
// overflow the box arithmetic.
static const float SEARCHLIMIT = float(1 << 29);

// The body's integer search box; false when it cannot be built, for a body
// that is then outside every world.
static bool searchbox(const dynent *d, int *corner, int *size)
{
    const float lo[3] = {d->origin[0] - d->radius, d->origin[1] - d->radius, d->origin[2] - d->eyelevel};
    const float extent[3] = {2 * d->radius, 2 * d->radius, d->eyelevel + d->headroom};
    for(int k = 0; k < 3; k++)
    {
        // written so that NaN fails too
        if(!(fabsf(lo[k]) < SEARCHLIMIT && fabsf(extent[k]) < SEARCHLIMIT))
            return false;
        corner[k] = int(lo[k]);
        size[k] = int(extent[k]) + 2;
    }
    return true;
}

bool collidebody(dynent *d, const vec3 &direction, float cutoff, bool withbodies)
{
    resethitstate();
    int corner[3], size[3];
    if(searchbox(d, corner, size) && !collideworld(d, direction, corner, cutoff, size))
        return false;
    return !withbodies || collidebodies(d, direction);
}

bool sweepbody(dynent *d, const vec3 &direction, float distance, float stepsize)
{
    if(!(stepsize > 0) || !std::isfinite(distance))
        return true;
    const float quotient = ceilf(distance / stepsize);
    // past int range the sweep would never end; it is not made at all
    if(!(quotient >= 1) || quotient >= 2147483648.0f)
        return true;
    const int n = int(quotient);
    const vec3 step = vecscale(direction, distance / float(n));
    const vec3 zero = makevec3(0, 0, 0);
    for(int i = 0; i < n; i++)
    {
        const vec3 old = loadvec(d->origin);
        storevec(d->origin, vecadd(old, step));
        resethitstate();
        int corner[3], size[3];
        if(searchbox(d, corner, size) && !collideworld(d, zero, corner, 0, size))
        {
            storevec(d->origin, old);
            return false;
        }
    }
    return true;
}
