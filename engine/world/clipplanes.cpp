// Clip hulls of cells for collision and rays, point tests against them, and the validity test of deformed shapes.
#include <cmath>
#include <cstring>

#include "engine/world/world_local.h"

// Turns a deformed octree cell into a hull of eight world-space corners, a bounding box and
// outward planes, then tests points against it. cubeplanes and cubeshapevalid both go through
// buildhull: the first asks which triangles are exposed in the world, the second takes the cell
// alone. pointinclipplanes reads only a finished hull.
const uint8_t hullcornercoords[8][3] = {
    {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}, {0, 0, 0}, {1, 0, 0}};

// Each row is ordered so that the cross product of its first three corners points out of the cell.
// Face 5 starts (0,0,1), (1,0,1), (1,1,1), giving normal (0,0,1); a reversed row would swap inside
// and outside.
const uint8_t hullfacecorners[6][4] = {
    {2, 1, 6, 5}, {3, 4, 7, 0}, {4, 5, 6, 7}, {1, 2, 3, 0}, {6, 1, 0, 7}, {5, 4, 3, 2}};

void planefrompoints(const float *p1, const float *p2, const float *p3, float *plane)
{
    float a[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    float b[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
    float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if(len == 0.0f)
    {
        // a degenerate triangle constrains nothing
        plane[0] = plane[1] = plane[2] = plane[3] = 0.0f;
        return;
    }
    for(int k = 0; k < 3; k++)
        plane[k] = n[k] / len;
    // Points behind the plane give negative values. The unit normal makes the result a distance,
    // which the CLIPPLANE_EPSILON test relies on.
    plane[3] = -(plane[0] * p1[0] + plane[1] * p1[1] + plane[2] * p1[2]);
}

static void addhullplane(cubehull &hull, int a, int b, int c, int side)
{
    planefrompoints(hull.corners[a], hull.corners[b], hull.corners[c], hull.planes[hull.count]);
    hull.sides[hull.count] = uint8_t(side);
    hull.count++;
}

static void addfaceplanes(const cube *cell, int orient, int vis, cubehull &hull)
{
    int twist = facetwist(cell, orient);
    // k picks the diagonal that splits the face: 0 joins f[0] and f[2], 1 joins f[1] and f[3].
    // With k = 1 the order is f[1], f[2], f[3], f[0], so the winding stays outward.
    int k = ((vis & 4) || twist < 0) ? 1 : 0;
    const uint8_t *f = hullfacecorners[orient];
    int a = f[k], b = f[k + 1], c = f[k + 2], d = f[(k + 3) & 3];
    if(vis & 1)
        addhullplane(hull, a, b, c, orient);
    // a planar face with both triangles visible needs one plane
    if((vis & 2) && (!(vis & 1) || twist != 0))
        addhullplane(hull, a, c, d, orient);
}

// openair: every face is taken as seen from empty space, so the hull
// describes the shape alone and no cell of the world is read.
static void buildhull(const cube *cell, int x, int y, int z, int size, cubehull &hull, bool collide, bool openair)
{
    // unused plane slots read as zero, so hulls compare byte for byte
    memset((void *)&hull, 0, sizeof(hull));
    const float origin[3] = {float(x), float(y), float(z)};
    const float scale = float(size) / 8.0f;
    for(int i = 0; i < 8; i++)
    {
        const uint8_t *bits = hullcornercoords[i];
        int pos[3];
        cornerposition(cell, bits[0], bits[1], bits[2], pos);
        for(int k = 0; k < 3; k++)
            hull.corners[i][k] = origin[k] + float(pos[k]) * scale;
    }
    for(int k = 0; k < 3; k++)
    {
        float lo = hull.corners[0][k], hi = lo;
        for(int i = 1; i < 8; i++)
        {
            lo = fminf(lo, hull.corners[i][k]);
            hi = fmaxf(hi, hull.corners[i][k]);
        }
        hull.radius[k] = (hi - lo) * 0.5f;
        hull.centre[k] = lo + hull.radius[k];
    }
    // This branch skips faces by their vismask bit and records flat ones without an exposure test;
    // the alpha branch tests exposure first. A cell matching neither keeps its box and no planes.
    if(collide || (cell->vismask & 0xC0) == 0x40)
    {
        for(int i = 0; i < 6; i++)
        {
            if(!(cell->vismask & (1 << i)))
                continue;
            if(faceisflat(cell, i))
            {
                // A flat face adds no plane, so pointinclipplanes bounds that side by the box
                // alone.
                hull.flatfaces |= 1 << i;
                continue;
            }
            int vis;
            if(openair)
            {
                int q[4][3], t = 0;
                facecorners(cell, i, q);
                vis = presenttriangles(q, t);
            }
            else
                vis = exposedtris(cell, i, x, y, z, size, MAT_NOCLIP, MATF_CLIP);
            if(vis)
                addfaceplanes(cell, i, vis, hull);
        }
    }
    else if(cell->vismask & 0x80)
    {
        for(int i = 0; i < 6; i++)
        {
            int vis = exposedtris(cell, i, x, y, z, size, MAT_ALPHA, MAT_ALPHA);
            if(!vis)
                continue;
            if(faceisflat(cell, i))
            {
                hull.flatfaces |= 1 << i;
                continue;
            }
            addfaceplanes(cell, i, vis, hull);
        }
    }
}

void cubeplanes(const cube *cell, int x, int y, int z, int size, cubehull &hull, bool collide)
{
    buildhull(cell, x, y, z, size, hull, collide, false);
}

bool cubeshapevalid(const cube *cell)
{
    cubehull hull;
    // Size 256 gives a scale of 32, so corners, centre and radius are exact and the outermost
    // corners pass the box test, which has no tolerance. A corner in front of another face's plane
    // by more than the epsilon marks a dented shape.
    buildhull(cell, 0, 0, 0, 256, hull, true, true);
    for(int i = 0; i < 8; i++)
        if(!pointinclipplanes(hull, hull.corners[i]))
            return false;
    return true;
}

bool pointinclipplanes(const cubehull &hull, const float *point)
{
    for(int k = 0; k < 3; k++)
        if(point[k] < hull.centre[k] - hull.radius[k] || point[k] > hull.centre[k] + hull.radius[k])
            return false;
    for(int i = 0; i < hull.count; i++)
    {
        const float *p = hull.planes[i];
        if(p[0] * point[0] + p[1] * point[1] + p[2] * point[2] + p[3] > CLIPPLANE_EPSILON)
            return false;
    }
    return true;
}
