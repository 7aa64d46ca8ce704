// Internals shared by the world model's own files (other folders include world.h).
#pragma once

#include "base/dynarray.h"
#include "engine/world/world.h"

// ---- face geometry ----------------------------------------------------------

// The triangles a face's corners span (0..3, bit 0 triangle q0 q1 q2, bit 1
// q0 q2 q3) and, in t, their quadconvexity.
int presenttriangles(const int q[4][3], int &t);

// Calls fn(child, child origin, child size) on the four children of a cell
// that lie on the side of its face orient, in child order, until fn returns
// false; true when every call returned true.
template<class F>
bool eachfacechild(const cube *cell, int orient, const int *origin, int size, F fn)
{
    int half = size / 2;
    for(int i = 0; i < 8; i++)
    {
        if(!childonside(i, orient))
            continue;
        int co[3];
        childorigin(i, origin[0], origin[1], origin[2], half, co);
        if(!fn(&cell->children[i], co, half))
            return false;
    }
    return true;
}

// ---- clip hulls ---------------------------------------------------------------

// Hull corners as 0/1 positions, and each face's corners as hull indices in
// face corner order.
extern const uint8_t hullcornercoords[8][3];
extern const uint8_t hullfacecorners[6][4];
// The plane through three points, its normal pointing out of a
// counter-clockwise triangle; collinear points give the zero plane (offset 0),
// which every point satisfies.
void planefrompoints(const float *p1, const float *p2, const float *p3, float *plane);

// ---- splitting ----------------------------------------------------------------

// Doubled position on axis along of the point where the segment between
// doubled corners a and b crosses the middle plane of axis across; clears
// exact when the children cannot hold it without rounding.
int splitheight(const int *a, const int *b, int across, int along, bool &exact);
// The plane of one face of the old shape format through three corner points
// sharing one coordinate; flat places it on the cell's side. A degenerate
// face gives the zero plane.
void oldfaceplane(const cube *copy, const int *a, const int *b, const int *c, bool flat, float *plane);

// ---- merged faces -----------------------------------------------------------------

enum
{
    MAXMERGEPOINTS = 15
};

// A polygon point in local eighths: u on axis C, v on axis R of the face's
// dimension.
struct mergepoint
{
    uint16_t u, v;
};

// One face's polygon while faces merge; count 0 once absorbed by another.
// Only changed polygons (trimmed, joined or absorbed) are stored.
struct mergepoly
{
    cube *cell;
    int32_t count;
    uint8_t changed;
    mergepoint points[MAXMERGEPOINTS];
};

// The walk over one block of cells of the given size at origin.
void mergefaces(cube *block, const int *origin, int size);
// The polygon of the triangles of face orient that mask (from exposedtris)
// shows, with the plane's canonical normal and offset; trimmed when the face
// is large and flush. False when the face is not planar or not convex.
bool buildmergepoly(cube *cell, int orient, const int *origin, int size, int mask, int32_t *normal, int32_t &offset, mergepoly &poly);
// Shrinks the rectangle to the bounds of what the cells across face orient
// leave uncovered; true when any side moved.
bool trimtouncovered(const cube *cell, int orient, const int *origin, int size, mergebounds &rect);
// Clips the polygon to the rectangle; replaces it and returns true only when
// 3 to 15 points remain.
bool clippolytorect(mergepoly &poly, const mergebounds &rect);
// Joins the polygons of one plane group and stores the results.
void mergeplanegroup(int orient, const int32_t *normal, int32_t offset, dynarray<mergepoly> &polys);
// Makes the polygon (count 0: absorbed) face orient's merged surface.
void storemergepoly(cube *cell, int orient, const int32_t *normal, int32_t offset, const mergepoly &poly);

// ---- remip --------------------------------------------------------------------------

// The `remip` command: a local remip, then the geometry is rebuilt.
void remipcommand();
