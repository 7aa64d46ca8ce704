// Moving bodies against each other: the body hash, the body tests and the box, cylinder and ellipse contact tests.
#include "engine/physics/bodycollide.h"

#include <cmath>
#include <cstdlib>

#include "engine/gameseam.h"
#include "engine/physics/portal.h"
#include "engine/script/ident.h"

// Tests moving bodies against each other, answering true for free and false for blocked. A grid of
// square cells, each 1 << dynentsize units wide, narrows the search: collidebodies walks the cells
// under a body, bodyhashcell fills them on demand, and bodyagainst picks a contact test by the
// collision kinds of the pair. Results beyond the answer go to the shared hitwall, hitbody and
// hitinside, which resethitstate clears. The contact tests set hitinside but do not clear it, so a
// caller that reads it has to reset first. Changing the cell size changes what every cell covers,
// which is why the variable runs clearbodyhash.
INTVARF(dynentsize, 4, 7, 12, clearbodyhash);

// Normal of the face or side that blocked, pointing away from the other solid.
vec3 hitwall = {0, 0, 0};
dynent *hitbody = nullptr;
// Set when solids overlap but the depth or motion rules let the body go on; the test then still
// answers true.
bool hitinside = false;

void resethitstate()
{
    hitwall = makevec3(0, 0, 0);
    hitbody = nullptr;
    hitinside = false;
}

// ---- the body hash --------------------------------------------------------------------------

enum
{
    BODYCELLS = 1024
};

// One slot of the hash. It holds a single cell at a time, named by x and y, and its list counts
// only while generation equals bodygeneration.
struct bodycell
{
    int32_t x, y;
    uint32_t generation;
    dynarray<dynent *> bodies;
};

// Cells start at generation 0 and the counter at 1, so no cell matches
// before it was filled.
static bodycell bodycells[BODYCELLS];
static uint32_t bodygeneration = 1;

static void freebodyhash()
{
    for(bodycell &c : bodycells)
        dynarrayfree(c.bodies);
}
static const int bodyhashfreed = atexit(freebodyhash);

// Empties the whole hash in one step: raising the counter makes each filled cell stale, and its
// list is rebuilt when next asked for.
void clearbodyhash()
{
    bodygeneration++;
    // After 0xFFFFFFFF the counter wraps to 0, where old cells could match again by chance, so all
    // cells go back to 0 and counting restarts at 1.
    if(bodygeneration <= 1)
    {
        for(bodycell &c : bodycells)
            c.generation = 0;
        if(!bodygeneration)
            bodygeneration = 1;
    }
}

// Moves the counter without touching the cells, so a value that cells were already filled under
// makes their old lists current again.
void setbodyhashgeneration(uint32_t generation)
{
    bodygeneration = generation;
}

static bodycell &bodycellrecord(int32_t x, int32_t y)
{
    // the left shift in unsigned, so a negative cell shifts without overflow
    const int32_t h = x ^ y;
    // Cells (3, 5) and (5, 3) both give h = 6 and slot 192, and every cell with x equal to y lands
    // in slot 0. Sharing is allowed because users compare x and y; the mask needs BODYCELLS to
    // stay a power of two.
    return bodycells[((uint32_t(h) << 5) + uint32_t(h >> 5)) & (BODYCELLS - 1)];
}

// The cells a square covers on one axis. Positions come from the network
// too, so the range is clamped to the world before any conversion to int:
// a square wholly outside the world, or at a position that is not a number,
// covers no cell.
static bool cellspan(float centre, float half, int32_t &lo, int32_t &hi)
{
    const float from = centre - half, to = centre + half;
    // Written as negated comparisons so that a NaN, which fails every comparison, is turned away
    // here.
    if(!(to > -1.0f) || !(from < float(mapsize)))
        return false;
    // With dynentsize 7 and a large enough map, centre 120 and half 15 span 105 to 135, giving
    // cells 0 to 1. Clamping at 0 first also keeps the shift off negative numbers.
    lo = (from > 0 ? int32_t(from) : 0) >> dynentsize;
    hi = (to < float(mapsize - 1) ? int32_t(to) : mapsize - 1) >> dynentsize;
    return true;
}

static bool squarecells(const float *centre, float half, int32_t *lo, int32_t *hi)
{
    return cellspan(centre[0], half, lo[0], hi[0]) && cellspan(centre[1], half, lo[1], hi[1]);
}

// Overlap with positive area; a body at a position that is not a number
// overlaps nothing.
static bool squareincell(const dynent *d, int32_t x, int32_t y)
{
    const float s = float(1 << dynentsize);
    const float cx = float(x) * s, cy = float(y) * s;
    return d->origin[0] + d->radius > cx && cx + s > d->origin[0] - d->radius && d->origin[1] + d->radius > cy &&
           cy + s > d->origin[1] - d->radius;
}

// Adds a body to the cells it now covers, but only to those already filled in this generation; the
// others will find it when they are filled. It is not taken out of cells it has left, so readers
// must check positions themselves.
void hashbody(dynent *d)
{
    int32_t lo[2], hi[2];
    if(!squarecells(d->origin, d->radius, lo, hi))
        return;
    for(int32_t x = lo[0]; x <= hi[0]; x++)
        for(int32_t y = lo[1]; y <= hi[1]; y++)
        {
            bodycell &c = bodycellrecord(x, y);
            if(c.x == x && c.y == y && c.generation == bodygeneration && dynarrayfind(c.bodies, d) < 0)
                dynarrayadd(c.bodies, d);
        }
}

// Returns the bodies of a cell, scanning all dynents if the slot is stale or holds another cell.
// The reference is good only until the slot is refilled, which a call for a different cell may do.
const dynarray<dynent *> &bodyhashcell(int32_t x, int32_t y)
{
    bodycell &c = bodycellrecord(x, y);
    if(c.x != x || c.y != y || c.generation != bodygeneration)
    {
        c.x = x;
        c.y = y;
        c.generation = bodygeneration;
        dynarrayshrink(c.bodies, 0);
        for(int i = 0, n = dynentcount(); i < n; i++)
        {
            dynent *d = dynentat(i);
            // Life state is checked only at this moment; a body that dies later stays listed until
            // the cell is refilled.
            if(d && d->lifestate == lifealive && squareincell(d, x, y))
                dynarrayadd(c.bodies, d);
        }
    }
    return c.bodies;
}

// True when a listed body's sphere of its radius comes closer to the point than distance. A body
// across several cells may be measured more than once, which does not change the answer.
bool bodynearpoint(const vec3 &point, float distance)
{
    const float centre[2] = {point.x, point.y};
    int32_t lo[2], hi[2];
    if(!squarecells(centre, distance, lo, hi))
        return false;
    for(int32_t x = lo[0]; x <= hi[0]; x++)
        for(int32_t y = lo[1]; y <= hi[1]; y++)
        {
            const dynarray<dynent *> &list = bodyhashcell(x, y);
            for(int i = 0; i < list.count; i++)
            {
                const dynent *d = list.buf[i];
                // With distance 10 and radius 4, a centre 13 away gives 9 and counts, while one 14
                // away gives exactly 10 and does not.
                if(veclength(vecsub(point, loadvec(d->origin))) - d->radius < distance)
                    return true;
            }
        }
    return false;
}

// ---- contact tests ----------------------------------------------------------------------------

static bool iszerodirection(const vec3 &dir)
{
    return dir.x == 0 && dir.y == 0 && dir.z == 0;
}

// The other solid's top face blocks a body landing on it unless a player or
// monster has sunk deeper than a third of its height; its bottom face one
// rising into it unless it is deeper than a quarter.
static bool topblocks(const dynent *d, const vec3 &dir, float gap)
{
    if(iszerodirection(dir))
        return true;
    // Gaps are negative depths. With eyelevel 14, headroom 1 and bottommargin 0 the limit is -5,
    // so a gap of -4 still blocks and -6 does not. The type test relies on the order of the body
    // type values.
    return dir.z < 0 && (d->bodytype > bodymonster || gap >= d->bottommargin - (d->eyelevel + d->headroom) / 3);
}

static bool bottomblocks(const dynent *d, const vec3 &dir, float gap)
{
    if(iszerodirection(dir))
        return true;
    return dir.z > 0 && (d->bodytype > bodymonster || gap >= d->bottommargin - (d->eyelevel + d->headroom) * 0.25f);
}

// The depth rule of a side: a player or monster deeper than its own half
// width is inside rather than against it.
static bool sideblocks(const dynent *d, bool zero, bool into, float gap, float ownhalf)
{
    // With no direction given, the side blocks at any depth.
    return zero || (into && (d->bodytype > bodymonster || gap > -ownhalf));
}

// Compares two boxes that ignore yaw. It tries the axis of least overlap first and falls through
// to the next when that face is masked off, the motion does not run into it, or the body is too
// deep.
bool uprightboxcontact(const dynent *d, const vec3 &dir, const vec3 &c, float hx, float hy, float above, float below, int mask)
{
    const float dhx = d->collisionkind == shapebox ? d->xextent : d->radius;
    const float dhy = d->collisionkind == shapebox ? d->yextent : d->radius;
    const float dz = d->origin[2] - c.z;
    // The origin sits eyelevel above the feet and headroom below the top, so a body above the
    // centre reaches down by its eyelevel and one below reaches up by its headroom.
    const float reach = dz > 0 ? above + d->eyelevel : below + d->headroom;
    const float ex = fabsf(d->origin[0] - c.x) - (hx + dhx);
    const float ey = fabsf(d->origin[1] - c.y) - (hy + dhy);
    const float ez = fabsf(dz) - reach;
    // Exact touching, a value of 0, still goes on to the face tests here, whereas the cylinder and
    // ellipse tests treat it as free.
    if(ex > 0 || ey > 0 || ez > 0)
        return true;
    const bool zero = iszerodirection(dir);
    hitwall = makevec3(0, 0, 0);
    // The value nearest zero is the shallowest overlap: with ex -1, ey -10 and ez -5 the body is
    // taken to be against an x side.
    if(ex > ey && ex > ez)
    {
        if(d->origin[0] - c.x < 0)
        {
            if((mask & FACE_NEGX) && sideblocks(d, zero, dir.x > 0, ex, dhx))
            {
                hitwall = makevec3(-1, 0, 0);
                return false;
            }
        }
        else if((mask & FACE_POSX) && sideblocks(d, zero, dir.x < 0, ex, dhx))
        {
            hitwall = makevec3(1, 0, 0);
            return false;
        }
    }
    if(ey > ez)
    {
        if(d->origin[1] - c.y < 0)
        {
            if((mask & FACE_NEGY) && sideblocks(d, zero, dir.y > 0, ey, dhy))
            {
                hitwall = makevec3(0, -1, 0);
                return false;
            }
        }
        else if((mask & FACE_POSY) && sideblocks(d, zero, dir.y < 0, ey, dhy))
        {
            hitwall = makevec3(0, 1, 0);
            return false;
        }
    }
    if(dz < 0)
    {
        if((mask & FACE_BOTTOM) && bottomblocks(d, dir, ez))
        {
            hitwall = makevec3(0, 0, -1);
            return false;
        }
    }
    else if((mask & FACE_TOP) && topblocks(d, dir, ez))
    {
        hitwall = makevec3(0, 0, 1);
        return false;
    }
    hitinside = true;
    hitwall = makevec3(0, 0, 0);
    return true;
}

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Tests d as an upright cylinder against a box turned by yaw about p. The work is done in the
// box's own frame, where the nearest point of its rectangle is a plain clamp.
bool cylinderboxcontact(const dynent *d, const vec3 &dir, const vec3 &p, const vec3 &offset, float yaw, float hx, float hy,
                        float above, float below)
{
    const float cz = p.z + offset.z;
    const float e1 = (cz - below) - (d->origin[2] + d->headroom);
    const float e2 = (d->origin[2] - d->eyelevel) - (cz + above);
    if(e1 >= 0 || e2 >= 0)
        return true;
    const float torad = 0.017453292f;
    // The turn is about p, so offset, which is given in the box's frame, may be subtracted only
    // afterwards.
    vec3 local = makevec3(d->origin[0] - p.x, d->origin[1] - p.y, 0);
    rotatevecz(local, -yaw * torad);
    const float lx = local.x - offset.x, ly = local.y - offset.y;
    const float lz = d->origin[2] - p.z - offset.z;
    const float qx = clampf(lx, -hx, hx), qy = clampf(ly, -hy, hy);
    // With hx 10, radius 4 and the body at lx 12, ly 0, the nearest point is (10, 0) and dist is 2
    // - 4 = -2. A centre over the rectangle gives -radius.
    const float dist = sqrtf((qx - lx) * (qx - lx) + (qy - ly) * (qy - ly)) - d->radius;
    if(dist >= 0)
        return true;
    // The signs tell on which side of the box the centre lies; both are 0 when it is over the
    // rectangle, and then only top and bottom can block.
    const float sx = lx <= -hx ? -1.0f : (lx >= hx ? 1.0f : 0.0f);
    const float sy = ly <= -hy ? -1.0f : (ly >= hy ? 1.0f : 0.0f);
    const bool zero = iszerodirection(dir);
    const float gap = lz >= 0 ? e2 : e1;
    // A side is considered only when its overlap is shallower than the vertical one, so a body
    // resting on top is not pushed sideways.
    if(gap < dist && (sx != 0 || sy != 0))
    {
        vec3 motion = dir;
        rotatevecz(motion, -yaw * torad);
        vec3 side = makevec3(0, 0, 0);
        bool blocks = false;
        // Beyond a corner, the axis on which the centre lies farther outside wins, and a tie goes
        // to y. An axis with sign 0 yields minus its half width and loses to the other.
        if(lx * sx - hx <= ly * sy - hy)
        {
            blocks = zero || motion.y * sy < -1e-6f;
            side.y = sy;
        }
        else
        {
            blocks = zero || motion.x * sx < -1e-6f;
            side.x = sx;
        }
        if(blocks)
        {
            // The normal was found in the box's frame and has to be turned back to world space for
            // hitwall.
            rotatevecz(side, yaw * torad);
            hitwall = side;
            return false;
        }
    }
    if(lz >= 0)
    {
        if(topblocks(d, dir, e2))
        {
            hitwall = makevec3(0, 0, 1);
            return false;
        }
    }
    else if(bottomblocks(d, dir, e1))
    {
        hitwall = makevec3(0, 0, -1);
        return false;
    }
    hitinside = true;
    return true;
}

// Tests two upright elliptic cylinders by how far each extends along the line between their
// centres.
bool ellipsecontact(const dynent *d, const vec3 &dir, const vec3 &p, const vec3 &offset, float yaw, float rx, float ry, float above,
                    float below)
{
    const float torad = 0.017453292f;
    vec3 turned = offset;
    rotatevecz(turned, yaw * torad);
    const vec3 c = vecadd(p, turned);
    const float e1 = (c.z - below) - (d->origin[2] + d->headroom);
    const float e2 = (d->origin[2] - d->eyelevel) - (c.z + above);
    if(e1 >= 0 || e2 >= 0)
        return true;
    const float dx = c.x - d->origin[0], dy = c.y - d->origin[1];
    const float a = atan2f(dy, dx);
    const float t1 = a - (d->yaw + 90) * torad, t2 = a - (yaw + 90) * torad;
    // For half widths 4 and 2 this gives 4 at angle 0, 2 at 90 degrees and about 3.16 at 45; equal
    // half widths give a circle's radius at any angle.
    const float reach1 = sqrtf(powf(cosf(t1) * d->xextent, 2) + powf(sinf(t1) * d->yextent, 2));
    const float reach2 = sqrtf(powf(cosf(t2) * rx, 2) + powf(sinf(t2) * ry, 2));
    const float dist = sqrtf(dx * dx + dy * dy) - reach1 - reach2;
    if(dist >= 0)
        return true;
    const bool otherlower = c.z <= d->origin[2];
    const float gap = otherlower ? e2 : e1;
    // dx and dy point from d to the other body, so a positive dot product means moving towards it.
    if(gap < dist && (iszerodirection(dir) || dir.x * dx + dir.y * dy > 0))
    {
        vec3 n = makevec3(-dx, -dy, 0);
        // Coinciding centres leave no direction to normalize, so the normal stays zero.
        if(dx != 0 || dy != 0)
            vecnormalize(n);
        hitwall = n;
        return false;
    }
    if(otherlower)
    {
        if(topblocks(d, dir, e2))
        {
            hitwall = makevec3(0, 0, 1);
            return false;
        }
    }
    else if(bottomblocks(d, dir, e1))
    {
        hitwall = makevec3(0, 0, -1);
        return false;
    }
    hitinside = true;
    return true;
}

// ---- body tests -------------------------------------------------------------------------------

// The turned box of d against B: false and the contact normal when they
// overlap; the normal is zero when the motion does not run into B.
template<class B>
static bool orientedboxhits(const dynent *d, const vec3 &dir, const B &shape, vec3 &normal)
{
    const bodyorientedbox a(d, 0);
    vec3 contact = makevec3(0, 0, 0);
    if(!portalcollide(a, shape, nullptr, nullptr, &contact))
        return false;
    const vec3 offset = vecsub(contact, shape.centre());
    // Without a motion, the direction from the contact to the shape's centre stands in, so the
    // body is treated as running straight into it.
    const vec3 motion = iszerodirection(dir) ? vecneg(offset) : dir;
    normal = shape.contactnormal(offset, motion);
    return true;
}

// Free when the two are apart or the motion does not run into the cylinder. Unlike the contact
// tests, this and orientedboxvsbox leave hitwall and hitinside alone.
bool orientedboxvscylinder(const dynent *d, const vec3 &dir, const dynent *o, float margin)
{
    vec3 normal = makevec3(0, 0, 0);
    return !orientedboxhits(d, dir, bodycylinder(o, margin), normal) || veciszero(normal);
}

bool orientedboxvsbox(const dynent *d, const vec3 &dir, const dynent *o, float margin)
{
    vec3 normal = makevec3(0, 0, 0);
    return !orientedboxhits(d, dir, bodyorientedbox(o, margin), normal) || veciszero(normal);
}

// The half widths a body has for uprightboxcontact.
static float halfwidthx(const dynent *o)
{
    return o->collisionkind == shapebox ? o->xextent : o->radius;
}
static float halfwidthy(const dynent *o)
{
    return o->collisionkind == shapebox ? o->yextent : o->radius;
}

// One body against one other for collidebodies: true when free.
static bool bodyagainst(const dynent *d, const vec3 &dir, const dynent *o)
{
    const vec3 at = loadvec(o->origin), none = makevec3(0, 0, 0);
    switch(d->collisionkind)
    {
    case shapeorientedbox:
    {
        // Since orientedboxhits only returns its normal, the shared hit state is filled in here.
        vec3 normal = makevec3(0, 0, 0);
        const bool overlap = o->collisionkind == shapeellipse ? orientedboxhits(d, dir, bodycylinder(o, 0), normal)
                                                              : orientedboxhits(d, dir, bodyorientedbox(o, 0), normal);
        if(!overlap)
            return true;
        hitwall = normal;
        if(veciszero(normal))
        {
            hitinside = true;
            return true;
        }
        return false;
    }
    case shapebox:
        return uprightboxcontact(d, dir, at, halfwidthx(o), halfwidthy(o), o->headroom, o->eyelevel, FACE_ALL);
    default:
        if(o->collisionkind == shapeellipse)
            return ellipsecontact(d, dir, at, none, o->yaw, o->xextent, o->yextent, o->headroom, o->eyelevel);
        return cylinderboxcontact(d, dir, at, none, o->yaw, o->xextent, o->yextent, o->headroom, o->eyelevel);
    }
}

// Stops at the first blocking body in cell order, which need not be the nearest. Cameras, bodies
// not alive and bodies outside the world pass freely.
bool collidebodies(dynent *d, const vec3 &dir)
{
    if(d->bodytype == bodycamera || d->lifestate != lifealive)
        return true;
    int32_t lo[2], hi[2];
    if(!squarecells(d->origin, d->radius, lo, hi))
        return true;
    for(int32_t x = lo[0]; x <= hi[0]; x++)
        for(int32_t y = lo[1]; y <= hi[1]; y++)
        {
            const dynarray<dynent *> &list = bodyhashcell(x, y);
            for(int i = 0; i < list.count; i++)
            {
                dynent *o = list.buf[i];
                // Uses current positions, so a body that has moved away since its cell was filled
                // is skipped.
                if(o == d || fabsf(d->origin[0] - o->origin[0]) > d->radius + o->radius ||
                   fabsf(d->origin[1] - o->origin[1]) > d->radius + o->radius)
                    continue;
                if(!bodyagainst(d, dir, o))
                {
                    hitbody = o;
                    // The hit state is complete before this call, and the function returns right
                    // after it, so the cell list is not read again should the call refill the
                    // hash.
                    bodiescollided(d, o, hitwall);
                    return false;
                }
            }
        }
    return true;
}

// Tests one given pair without the hash, hitbody or bodiescollided. The margin lengthens o
// downwards in the ellipse cases, and a d of kind shapebox takes the oriented box path here, not
// uprightboxcontact.
bool bodyvsbody(dynent *d, dynent *o, const vec3 &dir, float margin)
{
    if(d->collisionkind != shapeellipse)
        return o->collisionkind == shapeellipse ? orientedboxvscylinder(d, dir, o, margin) : orientedboxvsbox(d, dir, o, margin);
    const vec3 at = loadvec(o->origin), none = makevec3(0, 0, 0);
    if(o->collisionkind == shapeellipse)
        return ellipsecontact(d, dir, at, none, o->yaw, o->xextent, o->yextent, o->headroom, o->eyelevel + margin);
    return cylinderboxcontact(d, dir, at, none, o->yaw, o->xextent, o->yextent, o->headroom, o->eyelevel + margin);
}
