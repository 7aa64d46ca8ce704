// Ray trees over model triangles: the packed pre-order layout, the walk against a scan of all triangles, turned entities, shadow-only and alpha-masked triangles, and refused meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/physics/alphamask.h"
#include "engine/physics/bih.h"
#include "engine/physics/raycast.h"
#include "tests/support/consolecapture.h"
#include "tests/support/meshmodel.h"

// Builds trees through setbih and checks them in two ways. checksubtree and childspan call each
// other down the packed nodes, collect the leaves and set a fault text when a rule is broken,
// while other tests shoot rays through raymapmodel and compare the answers with scantreehits or
// with known distances. The RayTree fixture gives each model a map model slot, and an entity's
// attr2 leads the ray from that slot to the model, whose tree is built on demand. The global
// activelightworkers decides whether a lookup may build or cache anything, so the fixture resets
// it around each test.
static vec3 unitdir(std::mt19937 &rng)
{
    std::normal_distribution<float> n(0, 1);
    for(;;)
    {
        vec3 d = makevec3(n(rng), n(rng), n(rng));
        float l = sqrtf(vecdot(d, d));
        // Very short vectors are drawn again, since dividing by their length would blow up
        // rounding errors. Three normal draws favour no direction.
        if(l > 1e-3f)
            return vecscale(d, 1 / l);
    }
}

// Walks the subtree in pre-order, checking that node indices come in
// storage order and that each split bounds its child's triangles; adds
// every leaf's triangle to seen.
static void checksubtree(const bihtree &t, int node, int &nextnode, std::vector<int> &seen, const char *&fault);

// Finds the extent along axis of one child's triangles. A leaf is measured from its own corners;
// an inner node is walked first, and then the triangles that walk appended to seen are measured.
// On a fault lo and hi may still hold their inverted start values, so the caller must test fault
// before using them.
static void childspan(const bihtree &t, bool leaf, int index, int axis, float &lo, float &hi, int &nextnode, std::vector<int> &seen, const char *&fault)
{
    lo = 1e30f;
    hi = -1e30f;
    if(leaf)
    {
        if(index >= t.numtris)
        {
            fault = "leaf index out of range";
            return;
        }
        seen.push_back(index);
        const bihtri &tri = t.tris[index];
        // corners from the stored corner and edges
        vec3 corners[3] = {tri.a, vecadd(tri.a, tri.edge1), vecadd(tri.a, tri.edge2)};
        for(const vec3 &c : corners)
        {
            lo = std::min(lo, vecaxis(c, axis));
            hi = std::max(hi, vecaxis(c, axis));
        }
        return;
    }
    // Child 0's whole subtree comes before child 1, so the next unvisited node is the only valid
    // index. As the index can only grow, damaged links cannot send the walk round in a loop.
    if(index != nextnode)
    {
        fault = "nodes are not stored in pre-order";
        return;
    }
    // Entries from here on belong to this child; earlier ones were added by other parts of the
    // tree.
    size_t first = seen.size();
    checksubtree(t, index, nextnode, seen, fault);
    for(size_t i = first; i < seen.size(); i++)
    {
        const bihtri &tri = t.tris[seen[i]];
        vec3 corners[3] = {tri.a, vecadd(tri.a, tri.edge1), vecadd(tri.a, tri.edge2)};
        for(const vec3 &c : corners)
        {
            lo = std::min(lo, vecaxis(c, axis));
            hi = std::max(hi, vecaxis(c, axis));
        }
    }
}

static void checksubtree(const bihtree &t, int node, int &nextnode, std::vector<int> &seen, const char *&fault)
{
    if(fault)
        return;
    if(node >= t.numnodes)
    {
        fault = "node index out of range";
        return;
    }
    // Set before the children are visited, so an inner child 0 has to sit directly after its
    // parent.
    nextnode = node + 1;
    const bihnode &n = t.nodes[node];
    // The split axis is stored above the 14 index bits of child 0: 0, 1 and 2 are x, y and z, and
    // 3 is invalid. Both leaf flags are kept in child 1.
    int axis = n.child[0] >> 14;
    if(axis > 2)
    {
        fault = "bad axis";
        return;
    }
    float lo0, hi0, lo1, hi1;
    childspan(t, (n.child[1] & BIH_LEAF0) != 0, n.child[0] & BIH_INDEXMASK, axis, lo0, hi0, nextnode, seen, fault);
    childspan(t, (n.child[1] & BIH_LEAF1) != 0, n.child[1] & BIH_INDEXMASK, axis, lo1, hi1, nextnode, seen, fault);
    // edges were rounded when stored, so allow their rounding
    if(!fault && (float(n.split[0]) < hi0 - 1e-3f || float(n.split[1]) > lo1 + 1e-3f))
        fault = "a split does not bound its child";
}

class RayTree : public ::testing::Test
{
protected:
    // Owns the models. A model's index here is also its slot number, because newmodel adds to both
    // lists together; slotof depends on that.
    std::vector<meshmodel *> made;
    void SetUp() override { activelightworkers = 0; }
    void TearDown() override
    {
        // Repeated here because a failed ASSERT leaves a test early, perhaps with workers still
        // set.
        activelightworkers = 0;
        clearentitylist();
        for(meshmodel *m : made)
            delete m;
        dynarrayfree(mapmodelslots);
        clearalphatextures();
    }
    meshmodel *newmodel()
    {
        meshmodel *m = new meshmodel;
        formattext(m->label, "mesh%d", int(made.size()));
        made.push_back(m);
        addmapmodelslot(m->label, m);
        return m;
    }
    int slotof(const meshmodel *m) { return int(std::find(made.begin(), made.end(), m) - made.begin()); }
    // An unlinked mapmodel entity showing the model; the ray test needs no link.
    liveentity *entityfor(const meshmodel *m, float x = 0, float y = 0, float z = 0, int yaw = 0, int flags = 0)
    {
        // Goes into the game's entity list, which TearDown clears before it deletes the models.
        liveentity *e = allocentity();
        e->type = ENT_MAPMODEL;
        e->o[0] = x;
        e->o[1] = y;
        e->o[2] = z;
        e->attr1 = int16_t(yaw);
        e->attr2 = int16_t(slotof(m));
        e->entflags = uint8_t(flags);
        dynarrayadd(gameentities(), e);
        return e;
    }
    // A maxdist of 0 means the ray has no limit.
    bool ray(const liveentity *e, const vec3 &o, const vec3 &d, int mode, float &t, float maxdist = 0)
    {
        return raymapmodel(e, o, d, maxdist, mode, t);
    }
};

TEST_F(RayTree, NodesArePackedInPreOrderAndBoundTheirChildren)
{
    const int counts[] = {2, 3, 17, 1000};
    for(int n : counts)
    {
        meshmodel *m = newmodel();
        addrandomtris(*m, n, 200, uint32_t(n), 30);
        const bihtree *t = m->setbih();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->numtris, n);
        // A binary tree with one triangle in each leaf has one inner node fewer than leaves: 17
        // triangles need 16 nodes.
        EXPECT_EQ(t->numnodes, n - 1);
        std::vector<int> seen;
        int nextnode = 0;
        const char *fault = nullptr;
        checksubtree(*t, 0, nextnode, seen, fault);
        EXPECT_EQ(fault, nullptr) << n << ": " << fault;
        // Together with the order check this shows that no stored node is left out of the walk.
        EXPECT_EQ(nextnode, t->numnodes) << n;
        std::sort(seen.begin(), seen.end());
        for(int i = 0; i < n; i++)
            ASSERT_EQ(seen[size_t(i)], i) << n << ": every triangle is exactly one leaf";
        // corner a stays, b and c became edges
        EXPECT_EQ(t->tris[0].a.x, m->lists.collide[0].a.x);
        // In the model's own list edge1 and edge2 still hold the corners b and c, so the edge is
        // found by subtracting a.
        EXPECT_FLOAT_EQ(t->tris[0].edge1.y, m->lists.collide[0].edge1.y - m->lists.collide[0].a.y);
    }

    // two triangles apart on x: child 0 the lower, splits rounded outward
    meshmodel *two = newmodel();
    two->addtri(makevec3(0, 0, 0), makevec3(1.2f, 0, 0), makevec3(0, 1, 0));
    two->addtri(makevec3(9.7f, 0, 0), makevec3(11.5f, 0, 0), makevec3(10, 1, 0));
    const bihtree *t = two->setbih();
    ASSERT_EQ(t->numnodes, 1);
    // The first triangle ends at x 1.2, rounded up to 2; the second begins at 9.7, rounded down to
    // 9. Rounding inward would cut off parts of both.
    EXPECT_EQ(t->nodes[0].split[0], 2);
    EXPECT_EQ(t->nodes[0].split[1], 9);
    // Zero stands for axis x and triangle 0 together.
    EXPECT_EQ(t->nodes[0].child[0], 0);
    EXPECT_EQ(t->nodes[0].child[1], 1 | BIH_LEAF0 | BIH_LEAF1);
}

TEST_F(RayTree, CoincidentSingleAndEmptyMeshes)
{
    const vec3 a = makevec3(0, 0, 0), b = makevec3(4, 0, 0), c = makevec3(0, 4, 0);
    // nothing separates coincident triangles: the count puts them apart
    meshmodel *pair = newmodel();
    pair->addtri(a, b, c);
    pair->addtri(a, b, c);
    const bihtree *t = pair->setbih();
    ASSERT_EQ(t->numnodes, 1);
    EXPECT_EQ(t->nodes[0].child[1] & (BIH_LEAF0 | BIH_LEAF1), BIH_LEAF0 | BIH_LEAF1);
    // Both leaves naming the same triangle would lose the other one.
    EXPECT_NE(t->nodes[0].child[0] & BIH_INDEXMASK, t->nodes[0].child[1] & BIH_INDEXMASK);
    meshmodel *three = newmodel();
    for(int i = 0; i < 3; i++)
        three->addtri(a, b, c);
    t = three->setbih();
    ASSERT_EQ(t->numnodes, 2);
    // The three are divided into one and two: child 0 is a leaf and child 1 is the second node,
    // which holds the other two.
    EXPECT_TRUE(t->nodes[0].child[1] & BIH_LEAF0);
    EXPECT_FALSE(t->nodes[0].child[1] & BIH_LEAF1);

    // one triangle: one node whose two leaves are that triangle
    meshmodel *one = newmodel();
    one->addtri(a, b, c);
    t = one->setbih();
    ASSERT_EQ(t->numnodes, 1);
    EXPECT_EQ(t->nodes[0].child[0] & BIH_INDEXMASK, 0);
    // The index bits are 0 here as well, so both leaves name triangle 0 and the one node needs no
    // empty child.
    EXPECT_EQ(t->nodes[0].child[1], BIH_LEAF0 | BIH_LEAF1);
    float d = 0;
    EXPECT_TRUE(ray(entityfor(one), makevec3(1, 1, 10), makevec3(0, 0, -1), rayentities | raymodels, d));
    EXPECT_FLOAT_EQ(d, 10);
    // The point (3, 3) lies beyond the long side, where x + y = 4.
    EXPECT_FALSE(ray(entityfor(one), makevec3(3, 3, 10), makevec3(0, 0, -1), rayentities | raymodels, d));

    // no triangles: an empty tree that nothing hits
    meshmodel *none = newmodel();
    t = none->setbih();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->numnodes, 0);
    // With no nodes there is no root to read, so the walk has to stop before it.
    EXPECT_FALSE(ray(entityfor(none), makevec3(0, 0, 10), makevec3(0, 0, -1), rayentities | raymodels, d));
}

TEST_F(RayTree, WalkAgreesWithAScanOfEveryTriangle)
{
    struct meshcase
    {
        int count;
        float extent, size;
    };
    // The fourth mesh has triangles larger than the space they are spread over, so its child
    // ranges overlap heavily and both sides must often be walked.
    const meshcase meshes[] = {{1, 20, 10}, {7, 20, 10}, {1000, 100, 12}, {1000, 30, 40}, {4000, 500, 6}};
    std::mt19937 rng(12);
    for(const meshcase &mc : meshes)
    {
        meshmodel *m = newmodel();
        // The size is part of the seed so that the two meshes of 1000 triangles differ: 7012 and
        // 7040.
        addrandomtris(*m, mc.count, mc.extent, uint32_t(mc.count) * 7u + uint32_t(mc.size), mc.size);
        const bihtree *t = m->setbih();
        ASSERT_NE(t, nullptr);
        liveentity *e = entityfor(m);
        int hits = 0;
        for(int i = 0; i < 600; i++)
        {
            // from outside and inside the box, some straight up or down or along an axis
            std::uniform_real_distribution<float> u(-1.5f * mc.extent, 1.5f * mc.extent);
            vec3 o = makevec3(u(rng), u(rng), u(rng));
            vec3 d = unitdir(rng);
            // Rays along an axis have two zero components, whose reciprocals are infinite; the box
            // test has to cope with them. Multiples of 10 go down, other multiples of 5 go up.
            if(i % 5 == 0)
                d = makevec3(0, 0, i % 10 ? 1.0f : -1.0f);
            else if(i % 7 == 0)
                d = makevec3(i % 2 ? 1.0f : -1.0f, 0, 0);
            else if(i % 3 == 0)
            {
                // aimed at a triangle
                const bihtri &tri = m->lists.collide[int(rng() % uint32_t(mc.count))];
                // edge1 and edge2 are still corners in this list, so the mean of the three is the
                // triangle's centre.
                vec3 target = vecscale(vecadd(tri.a, vecadd(tri.edge1, tri.edge2)), 1.0f / 3);
                vec3 v = vecsub(target, o);
                d = vecscale(v, 1 / sqrtf(vecdot(v, v)));
            }
            // Holds the distance of each triangle the ray hits, found without using the nodes. The
            // limit of 1e16 is far beyond these meshes.
            std::vector<float> scan = scantreehits(*t, o, d, 1e16f, rayentities | raymodels);
            float dist = -1;
            bool hit = ray(e, o, d, rayentities | raymodels, dist);
            EXPECT_EQ(hit, !scan.empty()) << mc.count << " ray " << i;
            if(hit)
            {
                hits++;
                // The walk must return exactly one of the scanned distances, compared without
                // tolerance. It is not required to be the nearest.
                EXPECT_NE(std::find(scan.begin(), scan.end(), dist), scan.end()) << mc.count << " ray " << i;
            }
        }
        // Keeps the comparison from passing on misses alone. Of the 600 rays 137 are aimed at a
        // triangle, enough even for the mesh that has only one.
        EXPECT_GT(hits, 100) << mc.count;
    }
}

TEST_F(RayTree, RaysNearTheBoxCornersAreNotRejectedByTheSphere)
{
    // triangles at opposite corners: the box reaches (10, 10, 10)
    meshmodel *m = newmodel();
    m->addtri(makevec3(-10, -10, -10), makevec3(-9, -10, -10), makevec3(-10, -9, -10));
    m->addtri(makevec3(10, 10, 10), makevec3(7, 10, 10), makevec3(10, 7, 10));
    liveentity *e = entityfor(m);
    // passes 15 units from the origin, farther than the largest coordinate
    float d = 0;
    // The hit at (9, 9, 10) is about 16.2 from the model's origin and the corner (10, 10, 10)
    // about 17.3. A sphere with the largest coordinate, 10, as its radius would miss this ray.
    EXPECT_TRUE(ray(e, makevec3(9, 9, 30), makevec3(0, 0, -1), rayentities | raymodels, d));
    EXPECT_FLOAT_EQ(d, 20);
}

TEST_F(RayTree, EntitiesTurnByTheirYawInWholeDegrees)
{
    // one triangle on the +x side only
    meshmodel *m = newmodel();
    m->addtri(makevec3(5, -1, 0), makevec3(7, -1, 0), makevec3(6, 1, 0));
    struct yawcase
    {
        int yaw;
        bool atplusx, atplusy, atminusy;
    };
    // A yaw of 90 turns +x to +y. Angles outside one turn wrap: 450 and -270 both act as 90.
    const yawcase cases[] = {
        {0, true, false, false}, {-360, true, false, false}, {360, true, false, false}, {720, true, false, false},
        {90, false, true, false}, {450, false, true, false}, {-270, false, true, false}, {-90, false, false, true},
    };
    for(const yawcase &c : cases)
    {
        liveentity *e = entityfor(m, 100, 100, 50, c.yaw);
        float d = 0;
        EXPECT_EQ(ray(e, makevec3(106, 100, 60), makevec3(0, 0, -1), rayentities | raymodels, d), c.atplusx) << c.yaw;
        EXPECT_EQ(ray(e, makevec3(100, 106, 60), makevec3(0, 0, -1), rayentities | raymodels, d), c.atplusy) << c.yaw;
        EXPECT_EQ(ray(e, makevec3(100, 94, 60), makevec3(0, 0, -1), rayentities | raymodels, d), c.atminusy) << c.yaw;
        if(c.atplusx || c.atplusy)
        {
            // The ray starts at z 60 above an entity at z 50. The later misses in the same round
            // must leave d untouched, or this would read a wrong value.
            EXPECT_FLOAT_EQ(d, 10) << c.yaw;
        }
    }
}

TEST_F(RayTree, ModesChooseWhichModelsAndTrianglesCount)
{
    meshmodel *solid = newmodel();
    addboxtris(*solid, 4, 4, 4);
    meshmodel *shadowonly = newmodel();
    // The last argument marks the triangle as shadow-only.
    shadowonly->addtri(makevec3(-4, -4, 0), makevec3(4, -4, 0), makevec3(0, 4, 0), true);
    meshmodel *nocollide = newmodel();
    addboxtris(*nocollide, 4, 4, 4);
    nocollide->collide = false;
    meshmodel *noshadow = newmodel();
    addboxtris(*noshadow, 4, 4, 4);
    noshadow->shadow = false;
    struct modecase
    {
        meshmodel *m;
        int flags;
        int mode;
        bool hit;
    };
    const int plain = rayentities | raymodels, boxes = rayentities | rayentityboxes, shadow = rayshadow | plain;
    // The no-collide settings, on the entity or on the model, count only for plain rays: box and
    // shadow rays still hit. The no-shadow settings count only when rayshadow is given. A
    // shadow-only triangle is hit just by modes with rayshadow, even by rayshadow alone.
    const modecase cases[] = {
        {solid, 0, plain, true},
        {solid, 0, shadow, true},
        {solid, ENTF_NOCOLLIDE, plain, false},
        {solid, ENTF_NOCOLLIDE, boxes, true},
        {solid, ENTF_NOCOLLIDE, shadow, true},
        {solid, ENTF_NOSHADOW, shadow, false},
        {solid, ENTF_NOSHADOW, plain, true},
        {shadowonly, 0, plain, false},
        {shadowonly, 0, shadow, true},
        {shadowonly, 0, rayshadow, true},
        {nocollide, 0, plain, false},
        {nocollide, 0, boxes, true},
        {nocollide, 0, shadow, true},
        {noshadow, 0, shadow, false},
        {noshadow, 0, plain, true},
    };
    for(const modecase &c : cases)
    {
        liveentity *e = entityfor(c.m, 0, 0, 0, 0, c.flags);
        float d = 0;
        EXPECT_EQ(ray(e, makevec3(0.5f, 0.5f, 20), makevec3(0, 0, -1), c.mode, d), c.hit) << c.m->name() << " flags " << c.flags << " mode " << c.mode;
    }

    // a limit short of the triangle, and a slot that does not exist or cannot load
    float d = 0;
    // Starting at z 20, a limit of 10 ends the ray at z 10, above the box, while 16.5 takes it
    // down to z 3.5.
    EXPECT_FALSE(ray(entityfor(solid), makevec3(0, 0, 20), makevec3(0, 0, -1), plain, d, 10));
    EXPECT_TRUE(ray(entityfor(solid), makevec3(0, 0, 20), makevec3(0, 0, -1), plain, d, 16.5f));
    liveentity *e = entityfor(solid);
    // One slot before the list and one far past its end.
    const int badslots[] = {-1, 999};
    for(int slot : badslots)
    {
        e->attr2 = int16_t(slot);
        EXPECT_FALSE(ray(e, makevec3(0, 0, 20), makevec3(0, 0, -1), plain, d));
    }
    // This slot does exist, but no model can be loaded under its name.
    addmapmodelslot("no such model", nullptr);
    e->attr2 = int16_t(mapmodelslots.count - 1);
    EXPECT_FALSE(ray(e, makevec3(0, 0, 20), makevec3(0, 0, -1), plain, d));
}

TEST_F(RayTree, AlphaMasksPassRaysOnlyWithAllThreeBits)
{
    // left half of the texture clear, right half set
    uint8_t alpha[4 * 2] = {0, 0, 255, 255, 0, 0, 255, 255};
    int slot = 0;
    alphatexture *tex = addalphatexture(4, 2, alpha, slot);
    EXPECT_EQ(slotalphatexture(slot), tex);
    EXPECT_EQ(slotalphatexture(slot + 1), nullptr);
    EXPECT_EQ(slotalphatexture(-1), nullptr);
    meshmodel *m = newmodel();
    // texture u runs with x over 0..8
    const float tc[6] = {0, 0, 1, 0, 0, 1};
    m->addtri(makevec3(0, 0, 0), makevec3(8, 0, 0), makevec3(0, 8, 0), false, tex, tc);
    liveentity *e = entityfor(m);
    const vec3 down = makevec3(0, 0, -1), clear = makevec3(1, 1, 5), set = makevec3(5, 1, 5);
    float d = 0;

    // while workers run, a texture without a mask is solid and no mask is made
    activelightworkers = 4;
    // Built by hand, since the ray itself would not build a tree while workers run and would miss
    // for that reason.
    m->setbih();
    EXPECT_TRUE(ray(e, clear, down, 0x07, d));
    EXPECT_EQ(tex->alphamask, nullptr);
    activelightworkers = 0;

    struct alphacase
    {
        vec3 o;
        int mode;
        bool hit;
    };
    // The mask is used only when the three lowest bits are all set. 0x03 and 0x06 each lack one,
    // so the clear half blocks the ray; adding 0x80 changes neither result.
    const alphacase cases[] = {
        {clear, 0x07, false}, {set, 0x07, true}, {clear, 0x03, true}, {clear, 0x87, false}, {clear, 0x83, true}, {clear, 0x06, true},
    };
    for(const alphacase &c : cases)
        EXPECT_EQ(ray(e, c.o, down, c.mode, d), c.hit) << c.mode << " at x " << c.o.x;
    ASSERT_NE(tex->alphamask, nullptr);
    // One bit a texel, with the leftmost in the lowest bit: columns 2 and 3 give 4 + 8 = 0x0C.
    EXPECT_EQ(tex->alphamask[0], 0x0C);
}

TEST_F(RayTree, AlphaMasksAreReadWithinBoundsForAnySizeAndCoordinate)
{
    const float nan = std::nanf("");
    struct texcase
    {
        int w, h;
    };
    // Widths of 7 and 9 do not fill whole mask bytes. The last three sizes are empty, negative, or
    // too large for width times height to fit an int.
    const texcase sizes[] = {{1, 1}, {7, 3}, {9, 1}, {1, 17}, {0, 0}, {-3, 5}, {100000, 100000}};
    const float coords[] = {-1e30f, -1, 0, 0.5f, 0.999999f, 1, 7, 1e30f, nan, INFINITY};
    for(const texcase &s : sizes)
    {
        // Only small positive sizes get texel data; the others pass null and so have no mask.
        std::vector<uint8_t> alpha(s.w > 0 && s.h > 0 && s.w <= 64 && s.h <= 64 ? size_t(s.w * s.h) : 0, 255);
        int slot = 0;
        alphatexture *tex = addalphatexture(s.w, s.h, alpha.empty() ? nullptr : alpha.data(), slot);
        for(float u : coords)
        {
            meshmodel *m = newmodel();
            // Equal values at all corners keep a finite coordinate the same across the triangle,
            // wherever the ray hits.
            const float tc[6] = {u, u, u, u, u, u};
            m->addtri(makevec3(0, 0, 0), makevec3(8, 0, 0), makevec3(0, 8, 0), false, tex, tc);
            float d = 0;
            // every texel is set (or there is no mask): always solid
            EXPECT_TRUE(ray(entityfor(m), makevec3(1, 1, 5), makevec3(0, 0, -1), 0x07, d)) << s.w << "x" << s.h << " at " << u;
        }
    }
}

TEST_F(RayTree, MeshesBeyondTheNodeFormatGetNoTreeAndOneWarning)
{
    meshmodel *many = newmodel();
    addrandomtris(*many, BIH_MAXTRIS + 1, 100, 5, 4);
    meshmodel *far = newmodel();
    addboxtris(*far, 4, 4, 4);
    // Splits are stored as 16-bit whole numbers, so 40000 does not fit, although the rest of the
    // mesh would.
    far->addtri(makevec3(0, 0, 0), makevec3(40000, 0, 0), makevec3(0, 1, 0));
    meshmodel *notfinite = newmodel();
    notfinite->addtri(makevec3(0, 0, 0), makevec3(std::nanf(""), 0, 0), makevec3(0, 1, 0));
    addboxtris(*notfinite, 4, 4, 4);
    meshmodel *edge = newmodel();
    addboxtris(*edge, 4, 4, 4);
    // Touches the limits -32768 and 32767 exactly and must still be accepted.
    edge->addtri(makevec3(-32768, -32768, -32768), makevec3(32767, 0, 0), makevec3(0, 32767, 0));
    meshmodel *refused[] = {many, far, notfinite};
    for(meshmodel *m : refused)
    {
        // Cleared for each model, so the count below is for this model's warnings only.
        clearconsole();
        liveentity *e = entityfor(m);
        float d = 0;
        for(int i = 0; i < 3; i++)
            EXPECT_FALSE(ray(e, makevec3(0.5f, 0.5f, 20), makevec3(0, 0, -1), rayentities | raymodels, d)) << m->name();
        EXPECT_EQ(m->bih, nullptr);
        // Each ray asks for the tree again because none was kept, but the warning is printed just
        // once.
        EXPECT_EQ(m->setbihcalls, 3) << m->name();
        ASSERT_EQ(consolelines.count, 1) << m->name();
        EXPECT_NE(std::string(consolelines[0].text).find(m->name()), std::string::npos) << consolelines[0].text;
    }
    float d = 0;
    EXPECT_TRUE(ray(entityfor(edge), makevec3(0.5f, 0.5f, 20), makevec3(0, 0, -1), rayentities | raymodels, d));

    // the largest tree the format holds
    meshmodel *largest = newmodel();
    addrandomtris(*largest, BIH_MAXTRIS, 300, 6, 8);
    const bihtree *t = largest->setbih();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->numnodes, BIH_MAXTRIS - 1);
    // The same walk as for the small meshes, now with indices up to the top of their range.
    std::vector<int> seen;
    int nextnode = 0;
    const char *fault = nullptr;
    checksubtree(*t, 0, nextnode, seen, fault);
    EXPECT_EQ(fault, nullptr);
    liveentity *e = entityfor(largest);
    std::mt19937 rng(2);
    for(int i = 0; i < 200; i++)
    {
        // The rays start on a sphere of radius 600 and are not aimed, so only hit or miss is
        // compared here.
        vec3 o = vecscale(unitdir(rng), 600), dir = unitdir(rng);
        std::vector<float> scan = scantreehits(*t, o, dir, 1e16f, rayentities | raymodels);
        EXPECT_EQ(ray(e, o, dir, rayentities | raymodels, d), !scan.empty()) << i;
    }
}

TEST_F(RayTree, WhileWorkersRunLookupsOnlyRead)
{
    meshmodel *m = newmodel();
    addboxtris(*m, 4, 4, 4);
    addmodeltoregistry(m);
    // a slot naming the model, not yet looked up through the slot
    mapmodelslots[slotof(m)].m = nullptr;
    liveentity *e = entityfor(m);
    float d = 0;
    activelightworkers = 3;
    EXPECT_EQ(loadmodelorslot(nullptr, slotof(m), 0), m) << "a registered model is found";
    EXPECT_EQ(mapmodelslots[slotof(m)].m, nullptr) << "the slot cache is written on the main thread only";
    EXPECT_FALSE(ray(e, makevec3(0, 0, 20), makevec3(0, 0, -1), rayentities | raymodels, d)) << "no tree is built off the main thread";
    EXPECT_EQ(loadmodelbyname("nosuchmodel", false), nullptr);
    activelightworkers = 0;
    EXPECT_TRUE(ray(e, makevec3(0, 0, 20), makevec3(0, 0, -1), rayentities | raymodels, d));
    // The ray above ran without workers, so the same lookup now fills the slot.
    EXPECT_EQ(mapmodelslots[slotof(m)].m, m);
    // The registry still points to a model that TearDown deletes, so it is emptied first.
    forgetmodels();
}

TEST_F(RayTree, WhileWorkersRunNoTreeIsBuilt)
{
    meshmodel *m = newmodel();
    addboxtris(*m, 4, 4, 4);
    liveentity *e = entityfor(m);
    float d = 0;
    activelightworkers = 2;
    EXPECT_FALSE(ray(e, makevec3(0, 0, 20), makevec3(0, 0, -1), rayentities | raymodels, d));
    // The refusal comes before setbih is called, not from inside it.
    EXPECT_EQ(m->setbihcalls, 0);
    // A single worker counts as running alone, so the tree may be built again; the limit is more
    // than one.
    activelightworkers = 1;
    EXPECT_TRUE(ray(e, makevec3(0, 0, 20), makevec3(0, 0, -1), rayentities | raymodels, d));
    EXPECT_EQ(m->setbihcalls, 1);
}
