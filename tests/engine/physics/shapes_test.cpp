// Collision shapes: support points and centres of every shape, turned boxes, ties of the cell hull, contact normals and the floor-plane functions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/physics/shapes.h"

// Compares each component on its own with an absolute tolerance. The checks are non-fatal, so one
// bad point reports all of its wrong axes and the remaining table cases still run; `what` tells
// which case failed.
static void expectnear(const vec3 &got, const vec3 &want, const char *what, float tolerance = 1e-4f)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// Eye at (10, 20, 30), feet 14 below, top 1 above.
static dynent testbody(float yaw)
{
    // The eye-to-feet and eye-to-top distances are not set here, so the expected heights below
    // depend on the defaults of dynent: z runs from 30 - 14 = 16 to 30 + 1 = 31.
    dynent d;
    d.origin[0] = 10;
    d.origin[1] = 20;
    d.origin[2] = 30;
    d.yaw = yaw;
    // The radius and the two extents all differ, so a shape that used the wrong one, or swapped x
    // and y, would miss its expected point. The round shapes are checked against 4, the boxes
    // against 3 and 2.
    d.radius = 4;
    d.xextent = 3;
    d.yextent = 2;
    return d;
}

// Corners of a slightly deformed cube of edge 8 at (0, 0, 0), in the cube's
// corner order (bit 0 x, bit 1 y, bit 2 z).
static cubehull testhull()
{
    cubehull h = {};
    for(int i = 0; i < 8; i++)
    {
        h.corners[i][0] = (i & 1) ? 8.0f : 0.0f;
        h.corners[i][1] = (i & 2) ? 8.0f : 0.0f;
        h.corners[i][2] = (i & 4) ? 8.0f : 0.0f;
    }
    // Corner 7 drops from z 8 to z 6, which makes it recognisable by height when several corners
    // tie.
    h.corners[7][2] = 6;
    for(int k = 0; k < 3; k++)
    {
        // Centre and radius stay those of the undeformed cube. The corners now average z 3.75, so
        // the expected centre of (4, 4, 4) shows that cellhull does not average them.
        h.centre[k] = 4;
        h.radius[k] = 4;
    }
    return h;
}

// Every direction has a definite answer, the zero vector included. Boxes take the high side of an
// axis only for a positive component: (1, -1, 0) on the cell box gives x 8 + 16 = 24 but leaves y
// and z at their minimum.
TEST(CollisionShapes, SupportPointsAndCentres)
{
    const dynent body = testbody(0);
    const cubehull hull = testhull();
    const vec3 zero = makevec3(0, 0, 0);
    const cellbox box(makevec3(8, 16, 32), 16);
    const cellhull cell(hull);
    const bodybox upright(&body);
    const bodyorientedbox turned(&body, 2);
    // The second argument extends the shape downwards only: with 2 the bottom moves from 16 to 14
    // while the top stays at 31, which puts the centre at 22.5.
    const bodycylinder cylinder(&body, 2);
    // The capsule's lower sphere is centred one radius above the feet, at 16 + 4 = 20. That is the
    // height of the sideways support point, and the zero direction returns this centre itself.
    const bodycapsule capsule(&body);
    // Yaw 90 turns the centre offset as well as the box: (2, 0) becomes (0, 2), so the centre is
    // (100, 102, 50). The half extents 5 and 3 trade axes, giving a far corner of x 100 + 3 and y
    // 102 + 5.
    const modelorientedbox mbox(makevec3(100, 100, 50), makevec3(2, 0, 0), makevec3(5, 3, 4), 90);
    const modelorientedellipse mellipse(makevec3(100, 100, 50), makevec3(2, 0, 0), makevec3(5, 3, 4), 90);
    struct supportcase
    {
        const char *what;
        // The lambdas capture the shapes above by reference, so those shapes must outlive the
        // table.
        std::function<vec3(const vec3 &)> support;
        vec3 direction, point;
    } cases[] = {
        {"cellbox", [&](const vec3 &n) { return box.supportpoint(n); }, makevec3(1, -1, 0), makevec3(24, 16, 32)},
        {"cellbox zero", [&](const vec3 &n) { return box.supportpoint(n); }, zero, makevec3(8, 16, 32)},
        {"cellhull", [&](const vec3 &n) { return cell.supportpoint(n); }, makevec3(1, 1, 1), makevec3(8, 8, 6)},
        {"cellhull zero", [&](const vec3 &n) { return cell.supportpoint(n); }, zero, makevec3(8, 8, 6)},
        {"bodybox", [&](const vec3 &n) { return upright.supportpoint(n); }, makevec3(1, 1, 1), makevec3(13, 22, 31)},
        {"bodybox zero", [&](const vec3 &n) { return upright.supportpoint(n); }, zero, makevec3(7, 18, 16)},
        {"bodyorientedbox", [&](const vec3 &n) { return turned.supportpoint(n); }, makevec3(1, -1, 1), makevec3(13, 18, 31)},
        {"bodyorientedbox zero", [&](const vec3 &n) { return turned.supportpoint(n); }, zero, makevec3(7, 18, 14)},
        {"bodycylinder", [&](const vec3 &n) { return cylinder.supportpoint(n); }, makevec3(3, 4, 1), makevec3(12.4f, 23.2f, 31)},
        {"bodycylinder vertical", [&](const vec3 &n) { return cylinder.supportpoint(n); }, makevec3(0, 0, 5), makevec3(10, 20, 31)},
        {"bodycylinder horizontal", [&](const vec3 &n) { return cylinder.supportpoint(n); }, makevec3(2, 0, 0), makevec3(14, 20, 14)},
        {"bodycylinder zero", [&](const vec3 &n) { return cylinder.supportpoint(n); }, zero, makevec3(10, 20, 14)},
        {"bodycapsule up", [&](const vec3 &n) { return capsule.supportpoint(n); }, makevec3(0, 0, 2), makevec3(10, 20, 31)},
        {"bodycapsule side", [&](const vec3 &n) { return capsule.supportpoint(n); }, makevec3(0, -3, 0), makevec3(10, 16, 20)},
        {"bodycapsule zero", [&](const vec3 &n) { return capsule.supportpoint(n); }, zero, makevec3(10, 20, 20)},
        {"modelorientedbox", [&](const vec3 &n) { return mbox.supportpoint(n); }, makevec3(1, 0.5f, 1), makevec3(103, 107, 54)},
        {"modelorientedbox zero", [&](const vec3 &n) { return mbox.supportpoint(n); }, zero, makevec3(103, 97, 46)},
        {"modelorientedellipse", [&](const vec3 &n) { return mellipse.supportpoint(n); }, makevec3(0, 2, 1), makevec3(100, 107, 54)},
        {"modelorientedellipse zero", [&](const vec3 &n) { return mellipse.supportpoint(n); }, zero, makevec3(100, 102, 46)},
    };
    for(const supportcase &c : cases)
    {
        const vec3 got = c.support(c.direction);
        // Zero and purely vertical directions have no horizontal length to divide by; a shape that
        // normalised them anyway would return NaN, and this check names that cause directly.
        EXPECT_TRUE(std::isfinite(got.x) && std::isfinite(got.y) && std::isfinite(got.z)) << c.what;
        expectnear(got, c.point, c.what);
    }

    // The cell box centre adds half the size in whole units: size 1 adds 0, not 0.5, and size 2
    // adds 1.
    struct centrecase
    {
        const char *what;
        vec3 got, want;
    } centres[] = {
        {"cellbox", box.centre(), makevec3(16, 24, 40)},
        {"cellbox size 1", cellbox(makevec3(5, 6, 7), 1).centre(), makevec3(5, 6, 7)},
        {"cellbox size 2", cellbox(makevec3(5, 6, 7), 2).centre(), makevec3(6, 7, 8)},
        {"cellhull", cell.centre(), makevec3(4, 4, 4)},
        {"bodyorientedbox", turned.centre(), makevec3(10, 20, 22.5f)},
        {"bodycylinder", cylinder.centre(), makevec3(10, 20, 22.5f)},
        {"bodycapsule", capsule.centre(), makevec3(10, 20, 23.5f)},
        {"modelorientedbox", mbox.centre(), makevec3(100, 102, 50)},
        {"modelorientedellipse", mellipse.centre(), makevec3(100, 102, 50)},
    };
    for(const centrecase &c : centres)
        expectnear(c.got, c.want, c.what);
}

TEST(CollisionShapes, OrientedBoxAtYawNinetySwapsTheExtents)
{
    const dynent body = testbody(90);
    const bodyorientedbox box(&body, 0);
    // The components are unequal and none is zero, so each axis has a clear sign. Only the signs
    // matter: 0.1 along y still reaches the full 3 units.
    expectnear(box.supportpoint(makevec3(1, 0.1f, 0.2f)), makevec3(10 + 2, 20 + 3, 30 + 1), "yaw 90");
    // the zero direction takes the turned (-x, -y, bottom) corner
    expectnear(box.supportpoint(makevec3(0, 0, 0)), makevec3(10 + 2, 20 - 3, 30 - 14), "yaw 90 zero");
}

// Callers get a repeatable corner only if the order of examination and the strict comparison both
// stay. Corner 7 comes first, and a later corner replaces the current one only when it lies
// farther along the direction.
TEST(CollisionShapes, CellHullTiesKeepTheCornerExaminedFirst)
{
    const cubehull h = testhull();
    // corners 2, 3, 6 and 7 lie equally far along +y: corner 7, lowered to z 6
    expectnear(cellhull(h).supportpoint(makevec3(0, 1, 0)), makevec3(8, 8, 6), "tie with 7");
    // corners 0, 2, 4 and 6 along -x, corner 7 less: corner 0
    expectnear(cellhull(h).supportpoint(makevec3(-1, 0, 0)), makevec3(0, 0, 0), "tie without 7");
}

// Offsets are measured from the shape's centre. The face is chosen first, from the offset alone,
// and its normal is returned only if the motion runs against it; otherwise the result is zero. At
// the corner (3, 2, 7.5) the z face wins the tie, so rising motion gives zero even though x and y
// move inwards.
TEST(CollisionShapes, ContactNormals)
{
    const dynent body = testbody(0);
    const bodyorientedbox box(&body, 0);       // half extents 3, 2, 7.5
    // Side or cap depends on the offset relative to each size: at (4, 0, 3.75) the side ratio is 4
    // / 4 = 1 and the height ratio 3.75 / 7.5 = 0.5, so the side wins.
    const bodycylinder cylinder(&body, 0);     // radius 4, half height 7.5
    // The offset (3, 1.6) lies on the rim, since (3/5, 1.6/2) = (0.6, 0.8) has length 1. The
    // expected side normal is the offset divided by its length 3.4, the direction from the centre
    // rather than the true perpendicular of the ellipse.
    const modelorientedellipse ellipse(makevec3(0, 0, 0), makevec3(0, 0, 0), makevec3(5, 2, 4), 0);
    const modelorientedbox turned(makevec3(0, 0, 0), makevec3(0, 0, 0), makevec3(3, 2, 4), 90);
    struct normalcase
    {
        const char *what;
        std::function<vec3(const vec3 &, const vec3 &)> normal;
        vec3 offset, direction, want;
    } cases[] = {
        {"box zero offset", [&](const vec3 &o, const vec3 &m) { return box.contactnormal(o, m); }, makevec3(0, 0, 0), makevec3(1, 0, 0), makevec3(0, 0, 0)},
        {"box into +x", [&](const vec3 &o, const vec3 &m) { return box.contactnormal(o, m); }, makevec3(3, 0, 0), makevec3(-1, 0, 0), makevec3(1, 0, 0)},
        {"box out of +x", [&](const vec3 &o, const vec3 &m) { return box.contactnormal(o, m); }, makevec3(3, 0, 0), makevec3(1, 0, 0), makevec3(0, 0, 0)},
        {"box x/y tie goes to y", [&](const vec3 &o, const vec3 &m) { return box.contactnormal(o, m); }, makevec3(3, 2, 0), makevec3(0, -1, 0), makevec3(0, 1, 0)},
        {"box corner landing", [&](const vec3 &o, const vec3 &m) { return box.contactnormal(o, m); }, makevec3(3, 2, 7.5f), makevec3(-1, -1, -1), makevec3(0, 0, 1)},
        {"box corner rising away", [&](const vec3 &o, const vec3 &m) { return box.contactnormal(o, m); }, makevec3(3, 2, 7.5f), makevec3(-1, -1, 1), makevec3(0, 0, 0)},
        {"box corner level motion", [&](const vec3 &o, const vec3 &m) { return box.contactnormal(o, m); }, makevec3(3, 2, 7.5f), makevec3(1, 0, 0), makevec3(0, 0, 0)},
        {"turned model box", [&](const vec3 &o, const vec3 &m) { return turned.contactnormal(o, m); }, makevec3(0, 3, 0), makevec3(0, -1, 0), makevec3(0, 1, 0)},
        {"ellipse side", [&](const vec3 &o, const vec3 &m) { return ellipse.contactnormal(o, m); }, makevec3(3, 1.6f, 0), makevec3(-3, -1.6f, 0), makevec3(3 / 3.4f, 1.6f / 3.4f, 0)},
        {"ellipse side moving away", [&](const vec3 &o, const vec3 &m) { return ellipse.contactnormal(o, m); }, makevec3(3, 1.6f, 0), makevec3(1, 0, 0), makevec3(0, 0, 0)},
        {"ellipse top", [&](const vec3 &o, const vec3 &m) { return ellipse.contactnormal(o, m); }, makevec3(0.5f, 0, 4), makevec3(0, 0, -1), makevec3(0, 0, 1)},
        {"cylinder side above middle", [&](const vec3 &o, const vec3 &m) { return cylinder.contactnormal(o, m); }, makevec3(4, 0, 3.75f), makevec3(-1, 0, -1), makevec3(1, 0, 0)},
        {"cylinder bottom", [&](const vec3 &o, const vec3 &m) { return cylinder.contactnormal(o, m); }, makevec3(0, 1, -7.5f), makevec3(0, 0, 1), makevec3(0, 0, -1)},
    };
    for(const normalcase &c : cases)
        expectnear(c.normal(c.offset, c.direction), c.want, c.what, 1e-3f);
}

TEST(FloorPlanes, AlongPlaneKeepsThePartAlongThePlane)
{
    // a vertical plane changes only the length
    vec3 v = makevec3(3, 4, 5);
    alongplane(v, makevec3(1, 0, 0));
    // A vertical plane cannot be reached by adjusting z, so the direction stays and only the speed
    // falls. Dropping x from (3, 4, 5) leaves a length of sqrt(41) out of sqrt(50).
    const float k = sqrtf(41.0f) / sqrtf(50.0f);
    expectnear(v, makevec3(3 * k, 4 * k, 5 * k), "vertical plane");

    // a horizontal velocity on a flat floor stays as it is
    v = makevec3(3, 4, 0);
    alongplane(v, makevec3(0, 0, 1));
    expectnear(v, makevec3(3, 4, 0), "flat floor");

    // on a slope: into the plane, with the length of the part along it
    const vec3 n = makevec3(0, 0.6f, 0.8f);
    v = makevec3(1, 2, 3);
    alongplane(v, n);
    EXPECT_NEAR(vecdot(v, n), 0, 1e-5f);
    // Here v.n = 2 * 0.6 + 3 * 0.8 = 3.6, so the length left is sqrt(14 - 12.96), about 1.02.
    EXPECT_NEAR(veclength(v), sqrtf(14 - 3.6f * 3.6f), 1e-4f);

    // capped at 0 with v.n >= 0 the whole length is kept
    v = makevec3(1, 2, 3);
    // The cap limits the v.n that is taken off the length: min(3.6, 0) = 0, so moving away from
    // the plane costs no speed.
    alongplanecapped(v, n, 0);
    EXPECT_NEAR(vecdot(v, n), 0, 1e-5f);
    EXPECT_NEAR(veclength(v), sqrtf(14), 1e-4f);
    // a velocity into the plane is not capped by a limit above its v.n
    v = makevec3(0, -2, -2);
    // v.n is -1.2 - 1.6 = -2.8, already below the limit of 5, so the full part is removed and
    // sqrt(8 - 7.84) = 0.4 remains.
    alongplanecapped(v, n, 5);
    EXPECT_NEAR(vecdot(v, n), 0, 1e-5f);
    EXPECT_NEAR(veclength(v), sqrtf(8 - 2.8f * 2.8f), 1e-4f);
    // nothing left along the plane: v is not scaled
    v = makevec3(0, 0, 0);
    // Scaling to the wanted length would divide by the current length, which is 0 here.
    alongplane(v, n);
    expectnear(v, makevec3(0, 0, 0), "zero");
}
