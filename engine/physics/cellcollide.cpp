// A body against one leaf cell of the octree: overlap, then the least penetrated face or clip plane the motion runs into.
#include <cmath>

#include "engine/physics/collide.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/portal.h"
#include "engine/physics/raycast.h"
#include "engine/physics/shapes.h"

// The centre the clamp test measures from, the same for every body volume.
static vec3 clampcentre(const dynent *d)
{
    return makevec3(d->origin[0], d->origin[1], d->origin[2] + (d->headroom - d->eyelevel) / 2);
}

// Whether a surface of normal n that the volume reaches dist behind may be
// the contact for this motion: the motion must run into it by more than k,
// and a standing body must not already reach too far behind it (a floor
// deeper than a third of the body is not one it lands on).
static bool surfaceeligible(const dynent *d, const vec3 &dir, float k, const vec3 &n, float dist)
{
    if(dir.x == 0 && dir.y == 0 && dir.z == 0)
        return true;
    if(vecdot(n, dir) >= -k * veclength(dir))
        return false;
    if(d->bodytype > bodymovable)
        return true;
    float m = 0;
    if(n.z * dir.z < 0 && dir.z < 0)
        m = d->bottommargin - (d->eyelevel + d->headroom) / 3;
    else if(n.z * dir.z < 0 && dir.z > 0)
        m = d->bottommargin - (d->eyelevel + d->headroom) / 4;
    else if(n.x * dir.x < 0 || n.y * dir.y < 0)
        m = -d->radius;
    return dist >= m;
}

// A slanted plane whose deepest contact lies beyond the cell's box along
// some axis is no contact when the body does not reach the line where the
// plane leaves the box.
template<class V>
static bool planeclamped(const cubehull &p, const V &volume, const vec3 &n, float e, const vec3 &P, const vec3 &c)
{
    for(int a = 0; a < 3; a++)
    {
        const int b = (a + 1) % 3, b2 = (a + 2) % 3;
        const float na = vecaxis(n, a), nb = vecaxis(n, b), nb2 = vecaxis(n, b2);
        const float pa = vecaxis(P, a);
        if(na == 0 || (nb == 0 && nb2 == 0) || fabsf(pa - p.centre[a]) <= p.radius[a])
            continue;
        const float v = pa < p.centre[a] ? p.centre[a] - p.radius[a] : p.centre[a] + p.radius[a];
        const float t = (na * v + nb * vecaxis(c, b) + nb2 * vecaxis(c, b2) + e) / (nb * nb + nb2 * nb2);
        float D[3];
        D[a] = v - vecaxis(c, a);
        D[b] = -nb * t;
        D[b2] = -nb2 * t;
        const vec3 dv = makevec3(D[0], D[1], D[2]);
        const float side = nb * (vecaxis(P, b) - vecaxis(c, b) - D[b]) + nb2 * (vecaxis(P, b2) - vecaxis(c, b2) - D[b2]);
        const vec3 q = vecsub(volume.supportpoint(dv), c);
        if(side >= 0 && vecdot(dv, dv) > vecdot(q, q))
            return true;
    }
    return false;
}

// The face and plane choice of a cell that the body may overlap. whole:
// the cell is a whole cube at co of edge size; else p holds its planes.
// shortcut: the volume has had no overlap test, so a face or plane with the
// whole volume in front of it frees the body.
template<class V>
static bool choosesurface(const dynent *d, const V &volume, const vec3 &dir, float k, bool whole, const int *co, int size,
                          const cubehull *p, int facemask, bool shortcut)
{
    hitwall = makevec3(0, 0, 0);
    float best = -1e10f;
    for(int f = 0; f < 6; f++)
    {
        if(!(facemask & (1 << f)))
            continue;
        const int a = f / 2;
        const float sign = (f & 1) ? 1.0f : -1.0f;
        float nv[3] = {0, 0, 0};
        nv[a] = sign;
        const vec3 n = makevec3(nv[0], nv[1], nv[2]);
        float e = 0;
        if(whole)
            e = (f & 1) ? -float(co[a] + size) : float(co[a]);
        else
            e = -(sign * p->centre[a] + p->radius[a]);
        const vec3 P = volume.supportpoint(vecneg(n));
        const float dist = vecdot(n, P) + e;
        if(shortcut && (whole ? dist > 0 : dist >= 0))
            return true;
        if(dist <= best)
            continue;
        if(!surfaceeligible(d, dir, k, n, dist))
            continue;
        best = dist;
        hitwall = n;
    }
    if(!whole && p->count)
    {
        const vec3 c = clampcentre(d);
        int bestplane = -1;
        for(int j = 0; j < p->count; j++)
        {
            const float *pl = p->planes[j];
            const vec3 n = makevec3(pl[0], pl[1], pl[2]);
            const vec3 P = volume.supportpoint(vecneg(n));
            const float dist = vecdot(n, P) + pl[3];
            if(shortcut && dist >= 0)
                return true;
            if(dist <= best)
                continue;
            // a deeper plane that is not eligible still raises the bar
            best = dist;
            bestplane = surfaceeligible(d, dir, k, n, dist) && !planeclamped(*p, volume, n, pl[3], P, c) ? j : -1;
        }
        if(bestplane >= 0)
        {
            const float *pl = p->planes[bestplane];
            hitwall = makevec3(pl[0], pl[1], pl[2]);
            return false;
        }
    }
    if(!veciszero(hitwall))
        return false;
    hitinside = true;
    return true;
}

bool collidecell(dynent *d, const vec3 &direction, const cube *cell, float cutoff, const int *co, int size, bool forcedsolid)
{
    const bool solid = issolidcube(cell);
    const bool whole = solid || forcedsolid;
    const int h = size / 2;
    const int wholemask = solid ? (cell->vismask & FACE_ALL) : 0xFF;
    if(d->collisionkind == shapebox && whole && cutoff <= 0)
        return uprightboxcontact(d, direction, makevec3(float(co[0] + h), float(co[1] + h), float(co[2])), float(h), float(h),
                                 float(size), 0, wholemask);

    const cubehull *p = nullptr;
    if(whole)
    {
        if(fabsf(d->origin[0] - float(co[0]) - float(h)) > float(h) + d->radius ||
           fabsf(d->origin[1] - float(co[1]) - float(h)) > float(h) + d->radius || float(co[2]) > d->origin[2] + d->headroom ||
           d->origin[2] - d->eyelevel > float(co[2] + size))
            return true;
    }
    else
    {
        p = &cachedcubeplanes(worldclipcache, cell, co[0], co[1], co[2], size, worldclipcache.generation, true);
        if(fabsf(d->origin[0] - p->centre[0]) > d->radius + p->radius[0] ||
           fabsf(d->origin[1] - p->centre[1]) > d->radius + p->radius[1] || p->centre[2] - p->radius[2] > d->origin[2] + d->headroom ||
           d->origin[2] - d->eyelevel > p->centre[2] + p->radius[2])
            return true;
    }
    const int facemask = whole ? wholemask : p->flatfaces;
    const cellbox box(makevec3(float(co[0]), float(co[1]), float(co[2])), size);

    if(d->collisionkind == shapebox)
        return choosesurface(d, bodybox(d), direction, cutoff, whole, co, size, p, facemask, true);
    if(d->collisionkind == shapeorientedbox)
    {
        const bodyorientedbox volume(d, 0);
        if(whole ? !portalcollide(box, volume) : !portalcollide(cellhull(*p), volume))
            return true;
        return choosesurface(d, volume, direction, cutoff, whole, co, size, p, facemask, false);
    }
    const bodycapsule volume(d);
    if(d->bodytype <= bodymovable)
        return choosesurface(d, volume, direction, cutoff, whole, co, size, p, facemask, true);
    if(whole ? !portalcollide(box, volume) : !portalcollide(cellhull(*p), volume))
        return true;
    return choosesurface(d, volume, direction, cutoff, whole, co, size, p, facemask, false);
}
