// Seeded random pairs of collision shapes for the eight uses of the portal test, and their vertex sets for outside checks.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "engine/physics/portal.h"

// The eight shape pairs the physics tests with portalcollide, in its order:
// 1-4 the moving body's turned box against another body's cylinder or turned
// box and a map model's ellipse or box (full form); 5-8 a whole or deformed
// cube against the body's turned box or capsule (yes/no form).
enum
{
    PAIR_BOXCYLINDER = 1,
    PAIR_BOXBOX,
    PAIR_BOXMODELELLIPSE,
    PAIR_BOXMODELBOX,
    PAIR_CELLBOXBOX,
    PAIR_CELLHULLBOX,
    PAIR_CELLBOXCAPSULE,
    PAIR_CELLHULLCAPSULE,
    PAIRKINDS = 8
};

inline const char *pairkindname(int kind)
{
    static const char *const names[] = {"", "box-cylinder", "box-box", "box-modelellipse", "box-modelbox",
                                        "cellbox-box", "cellhull-box", "cellbox-capsule", "cellhull-capsule"};
    return kind >= 1 && kind <= PAIRKINDS ? names[kind] : "";
}

// Everything any of the pairs needs; a pair uses its part of it.
struct portalpair
{
    int kind = 0;
    dynent mover;     // the moving body
    dynent other;     // the other body
    float margin = 0; // the other body's
    vec3 modelposition = {0, 0, 0}, modeloffset = {0, 0, 0}, modelhalf = {1, 1, 1};
    float modelyaw = 0;
    vec3 cellcorner = {0, 0, 0};
    int32_t cellsize = 16;
    cubehull hull = {};
};

// Calls f(A, B) with the two shapes of the pair.
template<class F>
void withpairshapes(const portalpair &p, F f)
{
    switch(p.kind)
    {
    case PAIR_BOXCYLINDER:
        f(bodyorientedbox(&p.mover, 0), bodycylinder(&p.other, p.margin));
        break;
    case PAIR_BOXBOX:
        f(bodyorientedbox(&p.mover, 0), bodyorientedbox(&p.other, p.margin));
        break;
    case PAIR_BOXMODELELLIPSE:
        f(bodyorientedbox(&p.mover, 0), modelorientedellipse(p.modelposition, p.modeloffset, p.modelhalf, p.modelyaw));
        break;
    case PAIR_BOXMODELBOX:
        f(bodyorientedbox(&p.mover, 0), modelorientedbox(p.modelposition, p.modeloffset, p.modelhalf, p.modelyaw));
        break;
    case PAIR_CELLBOXBOX:
        f(cellbox(p.cellcorner, p.cellsize), bodyorientedbox(&p.mover, 0));
        break;
    case PAIR_CELLHULLBOX:
        f(cellhull(p.hull), bodyorientedbox(&p.mover, 0));
        break;
    case PAIR_CELLBOXCAPSULE:
        f(cellbox(p.cellcorner, p.cellsize), bodycapsule(&p.mover));
        break;
    default:
        f(cellhull(p.hull), bodycapsule(&p.mover));
        break;
    }
}

inline bool pairusesfullform(int kind)
{
    return kind <= PAIR_BOXMODELBOX;
}

inline float uniformin(std::mt19937 &rng, float lo, float hi)
{
    return lo + (hi - lo) * float(rng() % 1000001u) / 1000000.0f;
}

// A body of random size and yaw with its eye at the position; tall enough
// that a capsule of its radius has its top end above its bottom end.
inline void randombody(std::mt19937 &rng, dynent &d, const vec3 &at)
{
    d.origin[0] = at.x;
    d.origin[1] = at.y;
    d.origin[2] = at.z;
    d.yaw = uniformin(rng, 0, 360);
    d.xextent = uniformin(rng, 1, 8);
    d.yextent = uniformin(rng, 1, 8);
    d.radius = uniformin(rng, 1, 6);
    d.headroom = uniformin(rng, 0.5f, 4);
    d.eyelevel = uniformin(rng, 2, 16);
    if(d.eyelevel + d.headroom < 2 * d.radius + 0.5f)
        d.eyelevel = 2 * d.radius + 0.5f - d.headroom;
}

// A pair of the kind whose second shape sits at a random offset from the
// first, about half of them overlapping.
inline portalpair randompair(std::mt19937 &rng, int kind)
{
    portalpair p;
    p.kind = kind;
    const vec3 base = makevec3(512, 512, 512);
    randombody(rng, p.mover, base);
    const float reach = kind >= PAIR_CELLBOXCAPSULE ? 9.0f : (kind >= PAIR_CELLBOXBOX ? 11.0f : 10.0f);
    const vec3 near = makevec3(base.x + uniformin(rng, -reach, reach), base.y + uniformin(rng, -reach, reach),
                               base.z + uniformin(rng, -reach * 1.5f, reach));
    randombody(rng, p.other, near);
    p.margin = uniformin(rng, 0, 1);
    p.modelposition = near;
    p.modeloffset = makevec3(uniformin(rng, -2, 2), uniformin(rng, -2, 2), uniformin(rng, -2, 2));
    p.modelhalf = makevec3(uniformin(rng, 1, 8), uniformin(rng, 1, 8), uniformin(rng, 1, 8));
    p.modelyaw = uniformin(rng, 0, 360);
    p.cellsize = 1 << (2 + int(rng() % 3)); // 4, 8 or 16
    const float s = float(p.cellsize);
    p.cellcorner = makevec3(floorf(near.x) - s / 2, floorf(near.y) - s / 2, floorf(near.z) - s / 2);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for(int i = 0; i < 8; i++)
    {
        const float corner[3] = {p.cellcorner.x, p.cellcorner.y, p.cellcorner.z};
        for(int k = 0; k < 3; k++)
        {
            // pushed in by up to a quarter of the edge, as deformed cubes are
            const bool high = (i >> k) & 1;
            const float in = uniformin(rng, 0, s / 4);
            float v = corner[k] + (high ? s - in : in);
            p.hull.corners[i][k] = v;
            lo[k] = fminf(lo[k], v);
            hi[k] = fmaxf(hi[k], v);
        }
    }
    for(int k = 0; k < 3; k++)
    {
        p.hull.centre[k] = (lo[k] + hi[k]) / 2;
        p.hull.radius[k] = (hi[k] - lo[k]) / 2;
    }
    return p;
}

// ---- vertex sets for outside checks -----------------------------------------------
//
// Computed apart from the shapes' own code, in double precision. Curved
// shapes are sampled; their points lie on the true surface, at most
// `samplingerror` inside it.

struct pointset
{
    std::vector<double> xyz;
    double samplingerror = 0;

    void add(double x, double y, double z)
    {
        xyz.push_back(x);
        xyz.push_back(y);
        xyz.push_back(z);
    }
    size_t count() const { return xyz.size() / 3; }
};

const double PAIRPI = 3.14159265358979323846;

// The turned box of half extents hx, hy from z0 to z1 around (cx, cy).
inline void turnedboxpoints(pointset &s, double cx, double cy, double z0, double z1, double hx, double hy, double yawdegrees)
{
    const double a = yawdegrees * PAIRPI / 180, c = cos(a), sn = sin(a);
    for(int i = 0; i < 8; i++)
    {
        const double lx = (i & 1) ? hx : -hx, ly = (i & 2) ? hy : -hy;
        s.add(cx + lx * c - ly * sn, cy + lx * sn + ly * c, (i & 4) ? z1 : z0);
    }
}

// An elliptic rim of half axes hx, hy turned by the yaw, at two heights.
inline void turnedellipsepoints(pointset &s, double cx, double cy, double z0, double z1, double hx, double hy, double yawdegrees)
{
    const int n = 360;
    const double a = yawdegrees * PAIRPI / 180, c = cos(a), sn = sin(a);
    for(int i = 0; i < n; i++)
    {
        const double t = 2 * PAIRPI * i / n, lx = hx * cos(t), ly = hy * sin(t);
        s.add(cx + lx * c - ly * sn, cy + lx * sn + ly * c, z0);
        s.add(cx + lx * c - ly * sn, cy + lx * sn + ly * c, z1);
    }
    // a chord of the rim lies at most its length squared times the largest
    // curvature over 8 inside it
    const double widest = hx > hy ? hx : hy, narrowest = hx < hy ? hx : hy, chord = widest * 2 * PAIRPI / n;
    s.samplingerror = chord * chord * (widest / (narrowest * narrowest)) / 8;
}

// Half a sphere (up or down) of radius r around the point, sampled on rings.
inline void hemispherepoints(pointset &s, double cx, double cy, double cz, double r, bool up)
{
    const int rings = 20, around = 80;
    for(int i = 0; i <= rings; i++)
    {
        const double lat = (PAIRPI / 2) * i / rings, z = r * sin(lat) * (up ? 1 : -1), ring = r * cos(lat);
        const int steps = i == rings ? 1 : around;
        for(int j = 0; j < steps; j++)
        {
            const double t = 2 * PAIRPI * j / steps;
            s.add(cx + ring * cos(t), cy + ring * sin(t), cz + z);
        }
    }
    const double gap = sqrt(pow(PAIRPI / 2 / rings / 2, 2) + pow(PAIRPI / around, 2));
    s.samplingerror = r * (1 - cos(gap));
}

inline void bodyboxpoints(pointset &s, const dynent &d, double margin)
{
    turnedboxpoints(s, d.origin[0], d.origin[1], double(d.origin[2]) - d.eyelevel - margin, double(d.origin[2]) + d.headroom, d.xextent,
                    d.yextent, d.yaw);
}

inline void cellboxpoints(pointset &s, const vec3 &corner, int32_t size)
{
    for(int i = 0; i < 8; i++)
        s.add(corner.x + ((i & 1) ? size : 0), corner.y + ((i & 2) ? size : 0), corner.z + ((i & 4) ? size : 0));
}

inline void hullpoints(pointset &s, const cubehull &h)
{
    for(int i = 0; i < 8; i++)
        s.add(h.corners[i][0], h.corners[i][1], h.corners[i][2]);
}

inline void capsulepoints(pointset &s, const dynent &d)
{
    const double r = d.radius;
    hemispherepoints(s, d.origin[0], d.origin[1], double(d.origin[2]) + d.headroom - r, r, true);
    hemispherepoints(s, d.origin[0], d.origin[1], double(d.origin[2]) - (d.eyelevel - r), r, false);
}

// The vertex sets of both shapes of the pair.
inline void pairpoints(const portalpair &p, pointset &a, pointset &b)
{
    switch(p.kind)
    {
    case PAIR_BOXCYLINDER:
    {
        bodyboxpoints(a, p.mover, 0);
        const dynent &o = p.other;
        turnedellipsepoints(b, o.origin[0], o.origin[1], double(o.origin[2]) - o.eyelevel - p.margin, double(o.origin[2]) + o.headroom,
                            o.radius, o.radius, 0);
        break;
    }
    case PAIR_BOXBOX:
        bodyboxpoints(a, p.mover, 0);
        bodyboxpoints(b, p.other, p.margin);
        break;
    case PAIR_BOXMODELELLIPSE:
    case PAIR_BOXMODELBOX:
    {
        bodyboxpoints(a, p.mover, 0);
        const double yaw = p.modelyaw * PAIRPI / 180;
        const double cx = p.modelposition.x + p.modeloffset.x * cos(yaw) - p.modeloffset.y * sin(yaw);
        const double cy = p.modelposition.y + p.modeloffset.x * sin(yaw) + p.modeloffset.y * cos(yaw);
        const double cz = double(p.modelposition.z) + p.modeloffset.z;
        if(p.kind == PAIR_BOXMODELBOX)
            turnedboxpoints(b, cx, cy, cz - p.modelhalf.z, cz + p.modelhalf.z, p.modelhalf.x, p.modelhalf.y, p.modelyaw);
        else
            turnedellipsepoints(b, cx, cy, cz - p.modelhalf.z, cz + p.modelhalf.z, p.modelhalf.x, p.modelhalf.y, p.modelyaw);
        break;
    }
    case PAIR_CELLBOXBOX:
        cellboxpoints(a, p.cellcorner, p.cellsize);
        bodyboxpoints(b, p.mover, 0);
        break;
    case PAIR_CELLHULLBOX:
        hullpoints(a, p.hull);
        bodyboxpoints(b, p.mover, 0);
        break;
    case PAIR_CELLBOXCAPSULE:
        cellboxpoints(a, p.cellcorner, p.cellsize);
        capsulepoints(b, p.mover);
        break;
    default:
        hullpoints(a, p.hull);
        capsulepoints(b, p.mover);
        break;
    }
}

// How far the ellipse's support rule (the rim point at the direction's
// angle) can fall short of its true farthest point along a direction.
inline double ellipsesupportshortfall(double hx, double hy)
{
    double worst = 0;
    for(int i = 0; i <= 900; i++)
    {
        const double t = PAIRPI / 2 * i / 900, c = cos(t), s = sin(t);
        const double exact = sqrt(hx * hx * c * c + hy * hy * s * s), rule = hx * c * c + hy * s * s;
        worst = fmax(worst, exact - rule);
    }
    return worst;
}
