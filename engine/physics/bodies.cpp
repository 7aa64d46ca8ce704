// Bodies against the world and each other: the overlap test placement uses, and directions from angles.
#include <cmath>

#include "engine/gameseam.h"
#include "engine/physics/physics.h"

void yawpitchdir(float yaw, float pitch, int move, int strafe, float *dir)
{
    const float torad = 0.017453292f;
    const float y = yaw * torad, p = pitch * torad;
    dir[0] = -sinf(y) * float(move) * cosf(p);
    dir[1] = cosf(y) * float(move) * cosf(p);
    dir[2] = float(move) * sinf(p);
    if(strafe)
    {
        dir[0] += cosf(y) * float(strafe);
        dir[1] += sinf(y) * float(strafe);
    }
}

static void bodyextent(const dynent *d, float *lo, float *hi)
{
    lo[0] = d->origin[0] - d->radius;
    lo[1] = d->origin[1] - d->radius;
    lo[2] = d->origin[2] - d->eyelevel;
    hi[0] = d->origin[0] + d->radius;
    hi[1] = d->origin[1] + d->radius;
    hi[2] = d->origin[2] + d->headroom;
}

// A box and a convex cell shape overlap unless the shape's box or one of
// its planes separates them; this keeps a box that only passes near an edge
// of the shape, which is the cautious side for placing.
static bool boxhitshull(const cubehull &hull, const float *lo, const float *hi)
{
    float centre[3], half[3];
    for(int k = 0; k < 3; k++)
    {
        if(hi[k] <= hull.centre[k] - hull.radius[k] || lo[k] >= hull.centre[k] + hull.radius[k])
            return false;
        centre[k] = (lo[k] + hi[k]) / 2;
        half[k] = (hi[k] - lo[k]) / 2;
    }
    for(int i = 0; i < hull.count; i++)
    {
        const float *p = hull.planes[i];
        float nearest = p[0] * centre[0] + p[1] * centre[1] + p[2] * centre[2] + p[3];
        nearest -= fabsf(p[0]) * half[0] + fabsf(p[1]) * half[1] + fabsf(p[2]) * half[2];
        if(nearest >= 0)
            return false;
    }
    return true;
}

static bool boxhitscells(const cube *block, const int *co, int size, const float *lo, const float *hi)
{
    for(int i = 0; i < 8; i++)
    {
        int ci[3];
        childorigin(i, co[0], co[1], co[2], size, ci);
        bool apart = false;
        for(int k = 0; k < 3; k++)
            apart = apart || hi[k] <= float(ci[k]) || lo[k] >= float(ci[k] + size);
        if(apart)
            continue;
        const cube *c = &block[i];
        if(c->children)
        {
            if(boxhitscells(c->children, ci, size / 2, lo, hi))
                return true;
            continue;
        }
        if(isemptycube(c))
            continue;
        if(issolidcube(c))
            return true;
        cubehull hull;
        cubeplanes(c, ci[0], ci[1], ci[2], size, hull, true);
        if(boxhitshull(hull, lo, hi))
            return true;
    }
    return false;
}

int bodyoverlap(const dynent *d, bool withbodies)
{
    float lo[3], hi[3];
    bodyextent(d, lo, hi);
    int hit = OVERLAP_NONE;
    const int origin[3] = {0, 0, 0};
    if(octreeroot && boxhitscells(octreeroot, origin, mapsize / 2, lo, hi))
        hit |= OVERLAP_WORLD;
    if(!withbodies)
        return hit;
    for(int i = 0, n = numdynents(); i < n; i++)
    {
        const dynent *other = iterdynents(i);
        if(!other || other == d)
            continue;
        float olo[3], ohi[3];
        bodyextent(other, olo, ohi);
        bool apart = false;
        for(int k = 0; k < 3; k++)
            apart = apart || hi[k] <= olo[k] || lo[k] >= ohi[k];
        if(!apart)
        {
            hit |= OVERLAP_BODY;
            break;
        }
    }
    return hit;
}
