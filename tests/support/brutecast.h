// A brute-force ray caster for tests and benchmarks: every leaf's ray planes and box against the ray, and mapmodel triangles in world space.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/geom.h"
#include "engine/physics/alphamask.h"
#include "engine/world/entities.h"
#include "engine/world/world.h"
#include "tests/support/meshmodel.h"
#include "tests/support/worldgen.h"

// One non-empty leaf with its ray planes, computed once.
struct bruteleaf
{
    const cube *cell;
    int origin[3];
    int size;
    bool wholebox; // solid or glass: the ray stops at the cell's box
    cubehull hull;
};

inline std::vector<bruteleaf> bruteleaves(bool stopglass)
{
    std::vector<bruteleaf> out;
    for(const leafref &l : worldleaves())
    {
        bool glass = stopglass && (l.cell->material & MATF_VOLUME) == MAT_GLASS;
        if(isemptycube(l.cell) && !glass)
            continue;
        bruteleaf b;
        b.cell = l.cell;
        for(int k = 0; k < 3; k++)
            b.origin[k] = l.origin[k];
        b.size = l.size;
        b.wholebox = glass || issolidcube(l.cell);
        cubeplanes(l.cell, l.origin[0], l.origin[1], l.origin[2], l.size, b.hull, false);
        out.push_back(b);
    }
    return out;
}

// The ray's interval inside a leaf's solid, measured from the origin in
// double precision; false when it misses or lies wholly behind the origin.
inline bool bruteclip(const bruteleaf &l, const vec3 &o, const vec3 &d, double &enter, double &leave)
{
    const double od[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z};
    enter = -1e30;
    leave = 1e30;
    double lo[3], hi[3];
    for(int k = 0; k < 3; k++)
    {
        if(l.wholebox)
        {
            lo[k] = l.origin[k];
            hi[k] = l.origin[k] + l.size;
        }
        else
        {
            lo[k] = double(l.hull.centre[k]) - l.hull.radius[k];
            hi[k] = double(l.hull.centre[k]) + l.hull.radius[k];
        }
    }
    if(!l.wholebox)
        for(int i = 0; i < l.hull.count; i++)
        {
            const float *p = l.hull.planes[i];
            double a = p[0] * dd[0] + p[1] * dd[1] + p[2] * dd[2];
            double b = p[0] * od[0] + p[1] * od[1] + p[2] * od[2] + p[3];
            if(a < 0)
                enter = std::max(enter, -b / a);
            else if(a > 0)
                leave = std::min(leave, -b / a);
            else if(b > 0)
                return false;
        }
    for(int k = 0; k < 3; k++)
    {
        if(dd[k] == 0)
        {
            if(od[k] < lo[k] || od[k] > hi[k])
                return false;
            continue;
        }
        double t1 = (lo[k] - od[k]) / dd[k], t2 = (hi[k] - od[k]) / dd[k];
        if(t1 > t2)
            std::swap(t1, t2);
        enter = std::max(enter, t1);
        leave = std::min(leave, t2);
    }
    return enter <= leave && leave >= 0;
}

// The nearest leaf the ray enters ahead of its origin (entry >= 0) and the
// entry, for -1 no leaf. inside is set when the origin lies in some leaf's
// solid (that leaf is not a hit); ambiguous when a surface lies within
// margin of the origin, the nearest two entries lie within margin of each
// other, or the nearest hit passes a sliver thinner than margin: rays the
// walk's 0.1 steps may see differently.
struct brutehit
{
    int leaf = -1;
    double entry = 1e30;
    double leave = 1e30;
    double second = 1e30;
    bool inside = false;
    bool ambiguous = false;
};

inline brutehit brutecast(const std::vector<bruteleaf> &leaves, const vec3 &o, const vec3 &d, double margin)
{
    brutehit h;
    for(size_t i = 0; i < leaves.size(); i++)
    {
        double enter = 0, leave = 0;
        if(!bruteclip(leaves[i], o, d, enter, leave))
            continue;
        if(fabs(enter) < margin || leave < margin)
            h.ambiguous = true;
        if(enter < 0)
        {
            h.inside = true;
            continue;
        }
        if(enter < h.entry)
        {
            h.second = h.entry;
            h.entry = enter;
            h.leave = leave;
            h.leaf = int(i);
        }
        else if(enter < h.second)
            h.second = enter;
    }
    if(h.leaf >= 0 && (h.second - h.entry < margin || h.leave - h.entry < margin))
        h.ambiguous = true;
    return h;
}

// ---- mapmodel triangles in world space -------------------------------------------------

// Möller-Trumbore in double precision over the corners as given; u and v
// are the barycentric weights of b and c.
inline bool brutetriangle(const vec3 &a, const vec3 &b, const vec3 &c, const vec3 &o, const vec3 &d, double &t, double &u, double &v)
{
    double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    double dd[3] = {d.x, d.y, d.z};
    double p[3] = {dd[1] * e2[2] - dd[2] * e2[1], dd[2] * e2[0] - dd[0] * e2[2], dd[0] * e2[1] - dd[1] * e2[0]};
    double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if(fabs(det) < 1e-12)
        return false;
    double s[3] = {double(o.x) - a.x, double(o.y) - a.y, double(o.z) - a.z};
    u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
    if(u < -1e-4 || u > 1 + 1e-4)
        return false;
    double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    v = (dd[0] * q[0] + dd[1] * q[1] + dd[2] * q[2]) / det;
    if(v < -1e-4 || u + v > 1 + 1e-4)
        return false;
    t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    return t >= -1e-3;
}

// A model-space corner turned by the entity's yaw and moved to its position.
inline vec3 brutetoworld(const liveentity *e, const vec3 &p)
{
    double angle = double(e->attr1) * M_PI / 180.0;
    double c = cos(angle), s = sin(angle);
    return makevec3(float(c * p.x - s * p.y + e->o[0]), float(s * p.x + c * p.y + e->o[1]), float(p.z + e->o[2]));
}

// Every hit distance of a mesh model shown by an entity, tested in world
// space; with alpha, textured triangles count only where the texel's
// alpha byte is set; shadow-only triangles count with shadows.
inline std::vector<double> brutemodelhits(const meshmodel &m, const liveentity *e, const vec3 &o, const vec3 &d, bool alpha, bool shadows)
{
    std::vector<double> hits;
    const dynarray<bihtri> *lists[2] = {&m.lists.collide, &m.lists.shadowonly};
    for(int l = 0; l < 2; l++)
    {
        if(l == 1 && !shadows)
            continue;
        for(const bihtri &tri : *lists[l])
        {
            double t = 0, u = 0, v = 0;
            if(!brutetriangle(brutetoworld(e, tri.a), brutetoworld(e, tri.edge1), brutetoworld(e, tri.edge2), o, d, t, u, v))
                continue;
            const alphatexture *tex = tri.texture;
            if(alpha && tex && tex->alpha)
            {
                double tu = tri.tc[0] + u * (tri.tc[2] - tri.tc[0]) + v * (tri.tc[4] - tri.tc[0]);
                double tv = tri.tc[1] + u * (tri.tc[3] - tri.tc[1]) + v * (tri.tc[5] - tri.tc[1]);
                int x = int(std::min(std::max(tu * tex->width, 0.0), double(tex->width - 1)));
                int y = int(std::min(std::max(tv * tex->height, 0.0), double(tex->height - 1)));
                if(!tex->alpha[y * tex->width + x])
                    continue;
            }
            hits.push_back(t);
        }
    }
    return hits;
}
