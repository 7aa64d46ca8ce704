// Contact normals of the collision shapes and the floor-plane functions.
#include "engine/physics/shapes.h"

#include <cmath>

// Box form, in the box's frame with the offset scaled by the half extents
// (gx, gy, gz). The vertical axis takes part only when the motion has a
// vertical part; ties between x and y go to y, ties with z go to z.
static vec3 boxcontactnormal(const vec3 &g, const vec3 &m)
{
    const float cz = m.z != 0 ? fabsf(g.z) : 0.0f;
    const float ax = fabsf(g.x), ay = fabsf(g.y);
    int axis = 2;
    if(ay < ax)
    {
        if(ax > cz)
            axis = 0;
    }
    else if(ay > cz)
        axis = 1;
    vec3 n = makevec3(0, 0, 0);
    if(axis == 0)
    {
        if(g.x * m.x < 0)
            n.x = g.x > 0 ? 1.0f : -1.0f;
    }
    else if(axis == 1)
    {
        if(g.y * m.y < 0)
            n.y = g.y > 0 ? 1.0f : -1.0f;
    }
    else if(cz > 0 && g.z * m.z < 0)
        n.z = g.z > 0 ? 1.0f : -1.0f;
    return n;
}

// Ellipse form: local offset o and motion m, scaled offset g.
static vec3 ellipsecontactnormal(const vec3 &o, const vec3 &g, const vec3 &m)
{
    vec3 n = makevec3(0, 0, 0);
    if(g.z * g.z > g.x * g.x + g.y * g.y && m.z != 0)
    {
        if(g.z * m.z < 0)
            n.z = g.z > 0 ? 1.0f : -1.0f;
    }
    else if(g.x * m.x + g.y * m.y < 0)
    {
        n = makevec3(o.x, o.y, 0);
        vecnormalize(n);
    }
    return n;
}

vec3 bodyorientedbox::contactnormal(const vec3 &offset, const vec3 &direction) const
{
    const vec3 o = worldtolocal(rotation, offset), m = worldtolocal(rotation, direction);
    const float hz = (body->headroom + body->eyelevel + margin) / 2;
    const vec3 g = makevec3(o.x / body->xextent, o.y / body->yextent, o.z / hz);
    return rotatebyquat(rotation, boxcontactnormal(g, m));
}

vec3 modelorientedbox::contactnormal(const vec3 &offset, const vec3 &direction) const
{
    const vec3 o = worldtolocal(rotation, offset), m = worldtolocal(rotation, direction);
    const vec3 g = makevec3(o.x / half.x, o.y / half.y, o.z / half.z);
    return rotatebyquat(rotation, boxcontactnormal(g, m));
}

vec3 modelorientedellipse::contactnormal(const vec3 &offset, const vec3 &direction) const
{
    const vec3 o = worldtolocal(rotation, offset), m = worldtolocal(rotation, direction);
    const vec3 g = makevec3(o.x / half.x, o.y / half.y, o.z / half.z);
    return rotatebyquat(rotation, ellipsecontactnormal(o, g, m));
}

vec3 bodycylinder::contactnormal(const vec3 &offset, const vec3 &direction) const
{
    const float r = body->radius, hz = (body->eyelevel + body->headroom + margin) / 2;
    const vec3 g = makevec3(offset.x / r, offset.y / r, offset.z / hz);
    return ellipsecontactnormal(offset, g, direction);
}

// ---- floor planes ----------------------------------------------------------------------

static void ontoplane(vec3 &v, const vec3 &n, float along)
{
    const vec3 u = v;
    if(n.z != 0)
        v.z = -(v.x * n.x / n.z + v.y * n.y / n.z);
    const float target = sqrtf(fmaxf(vecdot(u, u) - along * along, 0.0f));
    const float len = veclength(v);
    if(len > 1e-6f)
        v = vecscale(v, target / len);
}

void alongplane(vec3 &v, const vec3 &n)
{
    ontoplane(v, n, vecdot(v, n));
}

void alongplanecapped(vec3 &v, const vec3 &n, float limit)
{
    ontoplane(v, n, fminf(vecdot(v, n), limit));
}
