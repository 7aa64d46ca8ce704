// The portal overlap test of two convex collision shapes, by Minkowski portal refinement on their difference.
#pragma once

#include "engine/physics/shapes.h"

// Two shapes A and B overlap exactly when their difference B - A (every
// b - a) holds the origin. The test samples the difference through the
// shapes' support points: starting from p0 = centre(B) - centre(A) it finds
// a triangle of support points (the portal) that the ray from p0 toward the
// origin passes through, then pushes the portal outward until the origin is
// behind it (overlap) or a support plane leaves it outside.
//
// Two forms, generic over the shape types (see shapes.h):
//   portalcollide(a, b, normal, contacta, contactb): overlap, and where
//     asked (null: not written) a normal from B toward A and the contact on
//     each shape; the normal is written only where a result is decided, as
//     the raw search direction for an early miss and unit after refinement.
//     Running out of discovery iterations reports no overlap and writes
//     nothing.
//   portalcollide(a, b): overlap only; some degenerate cases answer overlap
//     at once, and running out of discovery iterations counts as overlap too,
//     so a degenerate case never lets a body into a cell.
// Discovery replaces at most 100 portal vertices and refinement runs at most
// 102 iterations. Reentrant; nothing is allocated.

enum
{
    PORTALDISCOVERYLIMIT = 100,
    PORTALREFINELIMIT = 102
};

// Iterations one call used: discovery iterations that replaced a vertex and
// refinement iterations begun.
struct portalcounts
{
    int discovery = 0;
    int refinement = 0;
};

// One Minkowski point and the support points it came from.
struct portalpoint
{
    vec3 p, a, b;
};

template<class A, class B>
inline portalpoint portalsupport(const A &sa, const B &sb, const vec3 &n)
{
    portalpoint m = {};
    m.b = sb.supportpoint(n);
    m.a = sa.supportpoint(vecneg(n));
    m.p = vecsub(m.b, m.a);
    return m;
}

// Barycentric weights of the origin in (p0, p1, p2, p3), or in the portal
// alone when the tetrahedron gives none; A's contact takes A's true centre.
inline void portalcontacts(const vec3 &p0, const portalpoint &v1, const portalpoint &v2, const portalpoint &v3, const vec3 &n,
                           const vec3 &centrea, const vec3 &centreb, vec3 *contacta, vec3 *contactb)
{
    const vec3 &p1 = v1.p, &p2 = v2.p, &p3 = v3.p;
    float b0 = vecdot(veccross(p1, p2), p3);
    float b1 = vecdot(veccross(p3, p2), p0);
    float b2 = vecdot(veccross(p0, p1), p3);
    float b3 = vecdot(veccross(p2, p1), p0);
    float s = b0 + b1 + b2 + b3;
    if(s <= 0)
    {
        b0 = 0;
        b1 = vecdot(veccross(p2, p3), n);
        b2 = vecdot(veccross(p3, p1), n);
        b3 = vecdot(veccross(p1, p2), n);
        s = b1 + b2 + b3;
    }
    const float inv = 1 / s;
    if(contacta)
    {
        const vec3 sum = vecadd(vecadd(vecscale(centrea, b0), vecscale(v1.a, b1)), vecadd(vecscale(v2.a, b2), vecscale(v3.a, b3)));
        *contacta = vecscale(sum, inv);
    }
    if(contactb)
    {
        const vec3 sum = vecadd(vecadd(vecscale(centreb, b0), vecscale(v1.b, b1)), vecadd(vecscale(v2.b, b2), vecscale(v3.b, b3)));
        *contactb = vecscale(sum, inv);
    }
}

// Both forms; FULL selects the one with outputs. counts may be null.
template<bool FULL, class A, class B>
bool portalrun(const A &sa, const B &sb, vec3 *normal, vec3 *contacta, vec3 *contactb, portalcounts *counts)
{
    const vec3 centrea = sa.centre(), centreb = sb.centre();
    vec3 p0 = vecsub(centreb, centrea);
    if(veciszero(p0))
    {
        if(!FULL)
            return true;
        p0 = makevec3(0, 0, 0.00001f);
    }

    vec3 n = vecneg(p0);
    portalpoint v1 = portalsupport(sa, sb, n);
    if(vecdot(v1.p, n) <= 0)
    {
        if(FULL && normal)
            *normal = n;
        return false;
    }

    n = veccross(v1.p, p0);
    if(veciszero(n))
    {
        // the origin lies on the segment from p0 to p1
        if(FULL)
        {
            if(normal)
            {
                *normal = vecsub(v1.p, p0);
                vecnormalize(*normal);
            }
            if(contacta)
                *contacta = v1.a;
            if(contactb)
                *contactb = v1.b;
        }
        return true;
    }

    portalpoint v2 = portalsupport(sa, sb, n);
    if(vecdot(v2.p, n) <= 0)
    {
        if(FULL && normal)
            *normal = n;
        return false;
    }

    n = veccross(vecsub(v1.p, p0), vecsub(v2.p, p0));
    if(vecdot(n, p0) > 0)
    {
        const portalpoint t = v1;
        v1 = v2;
        v2 = t;
        n = vecneg(n);
    }

    // portal discovery
    portalpoint v3 = {};
    for(int replaced = 0;;)
    {
        v3 = portalsupport(sa, sb, n);
        if(vecdot(v3.p, n) <= 0)
        {
            if(FULL && normal)
                *normal = n;
            return false;
        }
        const vec3 t = veccross(v3.p, p0);
        if(vecdot(t, v1.p) < 0)
        {
            v2 = v3;
            n = veccross(vecsub(v1.p, p0), vecsub(v3.p, p0));
        }
        else if(vecdot(t, v2.p) > 0)
        {
            v1 = v3;
            n = veccross(vecsub(v3.p, p0), vecsub(v2.p, p0));
        }
        else
            break;
        replaced++;
        if(counts)
            counts->discovery = replaced;
        if(replaced >= PORTALDISCOVERYLIMIT)
            return !FULL;
    }

    // refinement
    bool hit = false;
    for(int i = 1; i <= PORTALREFINELIMIT; i++)
    {
        if(counts)
            counts->refinement = i;
        n = veccross(vecsub(v2.p, v1.p), vecsub(v3.p, v1.p));
        if(FULL)
        {
            if(veciszero(n))
                return true;
            vecnormalize(n);
            if(vecdot(n, v1.p) >= 0 && !hit)
            {
                hit = true;
                if(normal)
                    *normal = n;
                if(contacta || contactb)
                    portalcontacts(p0, v1, v2, v3, n, centrea, centreb, contacta, contactb);
            }
        }
        else
        {
            if(vecdot(n, v1.p) >= 0)
                return true;
            vecnormalize(n);
        }
        const portalpoint v4 = portalsupport(sa, sb, n);
        if(vecdot(v4.p, n) <= 0 || vecdot(vecsub(v4.p, v3.p), n) <= 0.001f || i == PORTALREFINELIMIT)
        {
            if(FULL && normal)
                *normal = n;
            return hit;
        }
        const vec3 t = veccross(v4.p, p0);
        if(vecdot(t, v1.p) > 0)
        {
            if(vecdot(t, v2.p) > 0)
                v1 = v4;
            else
                v3 = v4;
        }
        else if(vecdot(t, v3.p) > 0)
            v2 = v4;
        else
            v1 = v4;
    }
    return hit;
}

// The full form; any output may be null.
template<class A, class B>
bool portalcollide(const A &a, const B &b, vec3 *normal, vec3 *contacta, vec3 *contactb)
{
    return portalrun<true>(a, b, normal, contacta, contactb, nullptr);
}

// The yes/no form.
template<class A, class B>
bool portalcollide(const A &a, const B &b)
{
    return portalrun<false>(a, b, nullptr, nullptr, nullptr, nullptr);
}

// The same two forms, also counting the iterations they used.
template<class A, class B>
bool portalcollidecounted(const A &a, const B &b, vec3 *normal, vec3 *contacta, vec3 *contactb, portalcounts &counts)
{
    counts = portalcounts();
    return portalrun<true>(a, b, normal, contacta, contactb, &counts);
}

template<class A, class B>
bool portalcollidecounted(const A &a, const B &b, portalcounts &counts)
{
    counts = portalcounts();
    return portalrun<false>(a, b, nullptr, nullptr, nullptr, &counts);
}
