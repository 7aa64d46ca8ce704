// Collision shapes for the portal overlap test: bodies, map-model volumes and octree cells as centres and support points, their contact normals, and velocities made to follow a floor plane.
#pragma once

#include <cmath>

#include "base/geom.h"
#include "engine/physics/physics.h"

// A shape is a small value record built on the stack for one test. It
// offers centre() (a point inside it) and supportpoint(direction) (its point
// farthest along the direction, which need not be unit length); on every
// axis a direction component of exactly zero picks the negative side. Body
// shapes keep a pointer to the body, so they always see its current origin.
// Shapes turned by a yaw store it as a unit quaternion about z: their local
// x axis points along (cos yaw, sin yaw, 0). The margin of a body shape
// lowers its bottom by that much. Main thread only; nothing is allocated.

// ---- vector helpers ------------------------------------------------------------

inline vec3 loadvec(const float *p)
{
    return makevec3(p[0], p[1], p[2]);
}
inline void storevec(float *p, const vec3 &v)
{
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
}
inline vec3 vecneg(const vec3 &v)
{
    return makevec3(-v.x, -v.y, -v.z);
}
inline vec3 veccross(const vec3 &a, const vec3 &b)
{
    return makevec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float veclength(const vec3 &v)
{
    return sqrtf(vecdot(v, v));
}
inline bool veciszero(const vec3 &v)
{
    return v.x == 0 && v.y == 0 && v.z == 0;
}

// ---- yaw turns -------------------------------------------------------------------

struct yawrotation
{
    float x, y, z, w;
};

inline yawrotation makeyawrotation(float yaw)
{
    const float a = yaw * 0.017453292f / 2;
    const float s = sinf(a);
    yawrotation q = {s * 0, s * 0, s, cosf(a)};
    return q;
}

// v turned by the quaternion: v + 2w (q x v) + 2 q x (q x v).
inline vec3 rotatebyquat(const yawrotation &q, const vec3 &v)
{
    const vec3 axis = makevec3(q.x, q.y, q.z);
    const vec3 t = veccross(axis, v);
    const vec3 u = veccross(axis, t);
    return makevec3(v.x + 2 * (q.w * t.x + u.x), v.y + 2 * (q.w * t.y + u.y), v.z + 2 * (q.w * t.z + u.z));
}
// Into the shape's frame, by the conjugate.
inline vec3 worldtolocal(const yawrotation &q, const vec3 &v)
{
    const yawrotation c = {-q.x, -q.y, -q.z, q.w};
    return rotatebyquat(c, v);
}

// ---- octree cells ---------------------------------------------------------------------

// A whole cube: minimum corner and edge length.
struct cellbox
{
    vec3 corner;
    int32_t size;

    cellbox(const vec3 &mincorner, int32_t edge) : corner(mincorner), size(edge) {}
    // size / 2 halves the integer, so a cube of size 1 has its centre at its corner.
    vec3 centre() const
    {
        const float half = float(size / 2);
        return makevec3(corner.x + half, corner.y + half, corner.z + half);
    }
    vec3 supportpoint(const vec3 &n) const
    {
        const float s = float(size);
        return makevec3(n.x > 0 ? corner.x + s : corner.x, n.y > 0 ? corner.y + s : corner.y, n.z > 0 ? corner.z + s : corner.z);
    }
};

// A deformed cube: the hull of the eight corners of its collision planes.
struct cellhull
{
    const cubehull *hull;

    explicit cellhull(const cubehull &planes) : hull(&planes) {}
    vec3 centre() const { return loadvec(hull->centre); }
    // Corner 7 is examined first and a tie keeps the corner examined first.
    vec3 supportpoint(const vec3 &n) const
    {
        int best = 7;
        float bestdot = vecdot(loadvec(hull->corners[7]), n);
        for(int i = 0; i < 7; i++)
        {
            const float dot = vecdot(loadvec(hull->corners[i]), n);
            if(dot > bestdot)
            {
                best = i;
                bestdot = dot;
            }
        }
        return loadvec(hull->corners[best]);
    }
};

// ---- moving bodies ----------------------------------------------------------------------

// The body's box, not turned. The portal test never takes its centre.
struct bodybox
{
    const dynent *body;

    explicit bodybox(const dynent *d) : body(d) {}
    vec3 supportpoint(const vec3 &n) const
    {
        const dynent *d = body;
        return makevec3(n.x > 0 ? d->origin[0] + d->xextent : d->origin[0] - d->xextent,
                        n.y > 0 ? d->origin[1] + d->yextent : d->origin[1] - d->yextent,
                        n.z > 0 ? d->origin[2] + d->headroom : d->origin[2] - d->eyelevel);
    }
};

// The body's box turned by its yaw.
struct bodyorientedbox
{
    const dynent *body;
    yawrotation rotation;
    float margin;

    bodyorientedbox(const dynent *d, float bottom) : body(d), rotation(makeyawrotation(d->yaw)), margin(bottom) {}
    vec3 centre() const
    {
        const dynent *d = body;
        return makevec3(d->origin[0], d->origin[1], d->origin[2] + (d->headroom - d->eyelevel - margin) / 2);
    }
    vec3 supportpoint(const vec3 &n) const
    {
        const dynent *d = body;
        const vec3 local = worldtolocal(rotation, n);
        const vec3 corner = makevec3(local.x > 0 ? d->xextent : -d->xextent, local.y > 0 ? d->yextent : -d->yextent,
                                     local.z > 0 ? d->headroom : -(d->eyelevel + margin));
        return vecadd(rotatebyquat(rotation, corner), loadvec(d->origin));
    }
    // offset: contact minus centre(); direction: the moving body's motion.
    // Unit or zero; zero when the motion does not run into the face hit.
    vec3 contactnormal(const vec3 &offset, const vec3 &direction) const;
};

// The body as an upright circular cylinder of its radius.
struct bodycylinder
{
    const dynent *body;
    float margin;

    bodycylinder(const dynent *d, float bottom) : body(d), margin(bottom) {}
    vec3 centre() const
    {
        const dynent *d = body;
        return makevec3(d->origin[0], d->origin[1], d->origin[2] + (d->headroom - d->eyelevel - margin) / 2);
    }
    vec3 supportpoint(const vec3 &n) const
    {
        const dynent *d = body;
        vec3 p = makevec3(d->origin[0], d->origin[1], n.z > 0 ? d->origin[2] + d->headroom : d->origin[2] - (d->eyelevel + margin));
        if(n.x != 0 || n.y != 0)
        {
            const float k = d->radius / sqrtf(n.x * n.x + n.y * n.y);
            p.x += n.x * k;
            p.y += n.y * k;
        }
        return p;
    }
    // As bodyorientedbox's, in the ellipse form.
    vec3 contactnormal(const vec3 &offset, const vec3 &direction) const;
};

// The body as a capsule of its radius reaching from its feet to its top.
struct bodycapsule
{
    const dynent *body;

    explicit bodycapsule(const dynent *d) : body(d) {}
    vec3 centre() const
    {
        const dynent *d = body;
        return makevec3(d->origin[0], d->origin[1], d->origin[2] + (d->headroom - d->eyelevel) / 2);
    }
    // The zero direction gives the lower end of the axis rather than dividing
    // by its length.
    vec3 supportpoint(const vec3 &n) const
    {
        const dynent *d = body;
        vec3 p = makevec3(d->origin[0], d->origin[1],
                          n.z > 0 ? d->origin[2] + (d->headroom - d->radius) : d->origin[2] - (d->eyelevel - d->radius));
        const float len = veclength(n);
        if(len > 0)
            p = vecadd(p, vecscale(n, d->radius / len));
        return p;
    }
};

// ---- map models ----------------------------------------------------------------------------

// A map model's box: centre, half extents and yaw.
struct modelorientedbox
{
    vec3 middle;
    vec3 half;
    yawrotation rotation;

    // position: the entity's; offset: the box centre from the model's
    // origin, turned by the yaw.
    modelorientedbox(const vec3 &position, const vec3 &offset, const vec3 &halfextents, float yaw)
        : middle(), half(halfextents), rotation(makeyawrotation(yaw))
    {
        middle = vecadd(position, rotatebyquat(rotation, offset));
    }
    vec3 centre() const { return middle; }
    vec3 supportpoint(const vec3 &n) const
    {
        const vec3 local = worldtolocal(rotation, n);
        const vec3 corner = makevec3(local.x > 0 ? half.x : -half.x, local.y > 0 ? half.y : -half.y, local.z > 0 ? half.z : -half.z);
        return vecadd(rotatebyquat(rotation, corner), middle);
    }
    vec3 contactnormal(const vec3 &offset, const vec3 &direction) const;
};

// A map model's upright elliptic cylinder, with the fields of the box.
struct modelorientedellipse
{
    vec3 middle;
    vec3 half;
    yawrotation rotation;

    modelorientedellipse(const vec3 &position, const vec3 &offset, const vec3 &halfextents, float yaw)
        : middle(), half(halfextents), rotation(makeyawrotation(yaw))
    {
        middle = vecadd(position, rotatebyquat(rotation, offset));
    }
    vec3 centre() const { return middle; }
    // The rim point at the direction's angle; for unequal half axes that is
    // not quite the farthest point.
    vec3 supportpoint(const vec3 &n) const
    {
        const vec3 local = worldtolocal(rotation, n);
        vec3 p = makevec3(0, 0, local.z > 0 ? half.z : -half.z);
        if(local.x != 0 || local.y != 0)
        {
            const float len = sqrtf(n.x * n.x + n.y * n.y);
            p.x = local.x * half.x / len;
            p.y = local.y * half.y / len;
        }
        return vecadd(rotatebyquat(rotation, p), middle);
    }
    vec3 contactnormal(const vec3 &offset, const vec3 &direction) const;
};

// ---- floor planes ---------------------------------------------------------------------------

// Makes v lie in the plane of unit normal n (keeping x and y when n.z is not
// 0) with the length of its part along the plane, sqrt(|v|^2 - (v.n)^2);
// left unscaled when the turned v is no longer than 1e-6.
void alongplane(vec3 &v, const vec3 &n);
// alongplane with min(v.n, limit) in place of v.n; with limit 0 and v.n >= 0
// the length is kept.
void alongplanecapped(vec3 &v, const vec3 &n, float limit);
