// Cell splitting into eight children, shapes derived back from children, and the old shape format.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "engine/lighting/lighting.h"
#include "engine/physics/physics.h"
#include "engine/world/world.h"
#include "engine/world/world_local.h"
#include "tests/support/worldgen.h"

class Split : public ::testing::Test
{
protected:
    void SetUp() override { resetworld(10); }
    void TearDown() override
    {
        for(cube *c : made)
            dropchildren(c, false, 0);
    }
    // a leaf outside the tree; its children are freed at the end
    cube *leaf()
    {
        cells.push_back(cube());
        cube *c = &cells.back();
        *c = cube();
        solidcube(c);
        for(int o = 0; o < 6; o++)
            c->texture[o] = uint16_t(10 + o);
        c->material = MAT_GLASS;
        made.push_back(c);
        return c;
    }
    std::deque<cube> cells;
    std::vector<cube *> made;
};

TEST_F(Split, SolidAndEmptyCellsSplitIntoLikeChildren)
{
    for(int solid = 0; solid < 2; solid++)
    {
        cube *c = leaf();
        if(!solid)
            emptycube(c);
        int before = allocatedblocks;
        EXPECT_TRUE(splitcube(c, true, true));
        EXPECT_EQ(allocatedblocks, before + 1);
        ASSERT_NE(c->children, nullptr);
        EXPECT_EQ(c->faces[0], solid ? FACE_SOLID : FACE_EMPTY);
        EXPECT_EQ(c->material, MAT_GLASS);
        for(int i = 0; i < 8; i++)
        {
            const cube &ch = c->children[i];
            for(int d = 0; d < 3; d++)
                EXPECT_EQ(ch.faces[d], solid ? FACE_SOLID : FACE_EMPTY);
            for(int o = 0; o < 6; o++)
                EXPECT_EQ(ch.texture[o], 10 + o);
            EXPECT_EQ(ch.material, MAT_GLASS);
            EXPECT_EQ(ch.children, nullptr);
            EXPECT_EQ(ch.vismask, 0);
            EXPECT_EQ(ch.merged, 0);
            // surfaces only for solid children
            if(solid)
            {
                ASSERT_NE(ch.ext, nullptr);
                EXPECT_EQ(ch.ext->surfaces[3].lmid[0], DEFAULTSURFACE.lmid[0]);
                EXPECT_EQ(ch.ext->surfaces[3].numverts, DEFAULTSURFACE.numverts);
            }
            else
                EXPECT_EQ(ch.ext, nullptr);
        }
    }
}

TEST_F(Split, SplitClearsTheParentsSurfacesAndKeepsItsShape)
{
    cube *c = leaf();
    c->edges[11] = 0x40;
    defaultsurfaces(c);
    uint32_t words[3] = {c->faces[0], c->faces[1], c->faces[2]};
    splitcube(c, false, false);
    for(int d = 0; d < 3; d++)
        EXPECT_EQ(c->faces[d], words[d]);
    ASSERT_NE(c->ext, nullptr);
    for(int o = 0; o < 6; o++)
        EXPECT_EQ(c->ext->surfaces[o].lmid[0], 0);
    for(int i = 0; i < 8; i++)
        EXPECT_EQ(c->children[i].ext, nullptr);
    // ensurechildren leaves existing children alone
    cube *first = c->children;
    EXPECT_TRUE(ensurechildren(c, true, true));
    EXPECT_EQ(c->children, first);
    cube *d = leaf();
    EXPECT_TRUE(ensurechildren(d, false, false));
    EXPECT_NE(d->children, nullptr);
}

TEST_F(Split, PushedFacesSplitExactly)
{
    // low-x face pushed in by 4: the low half is gone, the high half full
    cube *c = leaf();
    for(int e = 0; e < 4; e++)
        c->edges[e] = 0x84;
    EXPECT_TRUE(splitcube(c, true, false));
    for(int i = 0; i < 8; i++)
    {
        const cube &ch = c->children[i];
        if(i & 1)
        {
            EXPECT_EQ(ch.faces[0], FACE_SOLID) << i;
            EXPECT_TRUE(issolidcube(&ch)) << i;
        }
        else
            EXPECT_TRUE(isemptycube(&ch)) << i;
    }
    // pushed in by 3: the lower child starts at 6, the upper one at 0
    cube *odd = leaf();
    for(int e = 0; e < 4; e++)
        odd->edges[e] = 0x83;
    EXPECT_TRUE(splitcube(odd, true, false));
    for(int i = 0; i < 8; i++)
    {
        const cube &ch = odd->children[i];
        uint32_t want = (i & 1) ? FACE_SOLID : 0x86868686u;
        EXPECT_EQ(ch.faces[0], want) << i;
        EXPECT_EQ(ch.faces[1], FACE_SOLID) << i;
        EXPECT_EQ(ch.faces[2], FACE_SOLID) << i;
    }
    // the top pushed down to 3 of 8: the lower children reach 6 of their 8,
    // the upper ones nothing
    cube *top = leaf();
    for(int e = 8; e < 12; e++)
        top->edges[e] = 0x30;
    EXPECT_TRUE(splitcube(top, true, false));
    for(int i = 0; i < 4; i++)
    {
        EXPECT_EQ(top->children[i].faces[2], 0x60606060u) << i;
        EXPECT_TRUE(isemptycube(&top->children[i + 4])) << i;
    }
}

TEST_F(Split, SplitheightMarksRounding)
{
    bool exact = true;
    // ends at 1 and 8 eighths along the cross axis, heights 0 and 3 (doubled)
    const int a[3] = {2, 0, 0}, b[3] = {16, 0, 6};
    splitheight(a, b, 0, 2, exact);
    EXPECT_FALSE(exact);
    struct
    {
        int a[3], b[3];
        int want;
        bool exact;
    } cases[] = {
        {{0, 0, 5}, {16, 0, 5}, 5, true},   // level: its height
        {{4, 0, 3}, {4, 0, 9}, 3, false},   // no extent across: rounded
        {{0, 0, 2}, {4, 0, 6}, 6, true},    // both below the middle: the nearer end
        {{10, 0, 2}, {16, 0, 6}, 2, true},  // both above
        {{0, 0, 4}, {4, 0, 12}, 8, true},   // heights across the middle, ends not
        {{0, 0, 0}, {16, 0, 16}, 8, true},  // through the centre
        {{0, 0, 4}, {16, 0, 8}, 6, true},   // half the rise at the middle
        {{0, 0, 2}, {16, 0, 5}, 3, false},  // a rise of 3 over 16: 1.5 at the middle
    };
    for(const auto &t : cases)
    {
        bool x = true;
        EXPECT_EQ(splitheight(t.a, t.b, 0, 2, x), t.want) << t.a[0] << "," << t.a[2] << " " << t.b[0] << "," << t.b[2];
        EXPECT_EQ(x, t.exact) << t.a[0] << "," << t.a[2] << " " << t.b[0] << "," << t.b[2];
    }
}

TEST_F(Split, ShapeFromChildren)
{
    cube *c = leaf();
    splitcube(c, false, false);
    emptycube(c);
    shapefromchildren(c, false);
    EXPECT_TRUE(issolidcube(c));
    // only child 0 solid: every corner at what child 0 gives, halved
    for(int i = 1; i < 8; i++)
        emptycube(&c->children[i]);
    shapefromchildren(c, false);
    for(int k = 0; k < 8; k++)
    {
        int pos[3];
        cornerposition(c, k & 1, (k >> 1) & 1, k >> 2, pos);
        EXPECT_EQ(pos[0], 4 * (k & 1)) << k;
        EXPECT_EQ(pos[1], 4 * ((k >> 1) & 1)) << k;
        EXPECT_EQ(pos[2], 4 * (k >> 2)) << k;
    }
    emptycube(&c->children[0]);
    shapefromchildren(c, false);
    EXPECT_TRUE(isemptycube(c));
    EXPECT_EQ(c->faces[1], 0u);
    EXPECT_EQ(c->faces[2], 0u);
    // textures come from the children on request
    solidcube(&c->children[1]);
    c->children[1].texture[1] = 33;
    shapefromchildren(c, true);
    EXPECT_EQ(c->texture[1], 33);
    EXPECT_NE(c->children, nullptr);
}

static cube pushcorner(cube c, int k, int d, int depth)
{
    int pos[3];
    cornerposition(&c, k & 1, (k >> 1) & 1, k >> 2, pos);
    pos[d] = ((k >> d) & 1) ? 8 - depth : depth;
    setcornerposition(&c, k & 1, (k >> 1) & 1, k >> 2, pos);
    return c;
}

static bool hasthinedge(const cube &c)
{
    for(int e = 0; e < 12; e++)
        if(edgelow(c.edges[e]) == edgehigh(c.edges[e]))
            return true;
    return false;
}

static bool editable(const cube &c)
{
    cube marked = c;
    marked.vismask = 0x3F;
    return edgesvalid(&c) && !hasthinedge(c) && cubeshapevalid(&marked);
}

// The hull of every face of a cell standing in air.
static cubehull airhull(const cube &c, int x, int y, int z, int size)
{
    cube t = c;
    t.vismask = 0x3F;
    cubehull h;
    cubeplanes(&t, x, y, z, size, h, true);
    return h;
}

// Splits a shape: false when inexact; else checks that shapefromchildren
// gives it back and, with geometry, that sampled points lie inside the
// parent exactly when they lie inside the child holding them.
static bool checksplit(const cube &shape, bool geometry)
{
    const int at = 256, size = 256, half = 128;
    cube c = shape;
    bool exact = splitcube(&c, true, false);
    if(exact && geometry)
    {
        cubehull parent = airhull(shape, at, at, at, size), child[8];
        for(int i = 0; i < 8; i++)
        {
            int co[3];
            childorigin(i, at, at, at, half, co);
            child[i] = airhull(c.children[i], co[0], co[1], co[2], half);
        }
        int mismatches = 0;
        for(int i = 0; i < 8; i++)
            for(int j = 0; j < 8; j++)
                for(int k = 0; k < 8; k++)
                {
                    const float p[3] = {at + i * 32 + 16.37f, at + j * 32 + 16.37f, at + k * 32 + 16.37f};
                    int ci = (i >= 4) | ((j >= 4) << 1) | ((k >= 4) << 2);
                    bool inchild = !isemptycube(&c.children[ci]) && pointinclipplanes(child[ci], p);
                    if(pointinclipplanes(parent, p) != inchild)
                        mismatches++;
                }
        EXPECT_EQ(mismatches, 0) << std::hex << shape.faces[0] << " " << shape.faces[1] << " " << shape.faces[2];
    }
    if(exact)
    {
        cube back = c;
        shapefromchildren(&back, false);
        for(int d = 0; d < 3; d++)
            EXPECT_EQ(back.faces[d], shape.faces[d]) << std::hex << shape.faces[0] << " " << shape.faces[1] << " " << shape.faces[2];
    }
    dropchildren(&c, false, 0);
    return exact;
}

TEST_F(Split, ExactSplitsKeepTheShapeAndDeriveItBack)
{
    // air all round, so the hulls have every face
    resetworld(10, false);
    for(int i = 0; i < 8; i++)
        emptycube(&octreeroot[i]);
    cube solidshape = {};
    solidcube(&solidshape);
    // whole faces pushed in by any amount split exactly
    for(int o = 0; o < 6; o++)
        for(int depth = 1; depth < 8; depth++)
        {
            cube c = solidshape;
            for(int e = 0; e < 4; e++)
                c.edges[4 * (o >> 1) + e] = (o & 1) ? uint8_t((8 - depth) << 4) : uint8_t(0x80 | depth);
            EXPECT_TRUE(checksplit(c, true)) << o << " " << depth;
        }
    // one corner pushed along one axis, as the editor does
    int exactcount = 0, inexact = 0;
    for(int k = 0; k < 8; k++)
        for(int d = 0; d < 3; d++)
            for(int depth = 1; depth < 8; depth++)
            {
                cube c = pushcorner(solidshape, k, d, depth);
                ASSERT_TRUE(editable(c));
                (checksplit(c, true) ? exactcount : inexact)++;
            }
    EXPECT_GT(exactcount, 0);
    EXPECT_GT(inexact, 0);
    // several pushes: the parent's bent faces are only approximated by the
    // children's own triangles, but the shape still derives back
    std::mt19937 rng(11);
    int tried = 0;
    exactcount = 0;
    while(tried < 300)
    {
        cube c = solidshape;
        int pushes = 2 + int(rng() % 3);
        for(int m = 0; m < pushes; m++)
            c = pushcorner(c, int(rng() % 8), int(rng() % 3), 1 + int(rng() % 7));
        if(!editable(c))
            continue;
        tried++;
        exactcount += checksplit(c, false);
    }
    EXPECT_GT(exactcount, 0);
}

// What the remip asks: whether a split of the shape derived from eight
// children is exact and gives children of the same faces. splitgivesback
// stops early; it must answer as a whole split compared face for face does.
TEST_F(Split, SplitGivesBackAnswersAsAWholeSplitWould)
{
    std::mt19937 rng(23);
    cube solidshape = {};
    solidcube(&solidshape);
    auto randomchild = [&]() {
        cube c = solidshape;
        switch(rng() % 4)
        {
        case 0:
            emptycube(&c);
            break;
        case 1:
            break;
        default:
            for(int m = 1 + int(rng() % 3); m > 0; m--)
                c = pushcorner(c, int(rng() % 8), int(rng() % 3), 1 + int(rng() % 7));
            if(!edgesvalid(&c))
                emptycube(&c);
        }
        return c;
    };
    int yes = 0, no = 0, inexact = 0;
    for(int n = 0; n < 3000; n++)
    {
        // half the groups come from a split, so that many are given back,
        // now and then with one child changed by one bit
        cube parent = randomchild();
        if(n % 2)
        {
            splitcube(&parent, false, false);
            if(rng() % 3 == 0)
            {
                cube &ch = parent.children[rng() % 8];
                int e = int(rng() % 12);
                ch.edges[e] = uint8_t(ch.edges[e] ^ (1 << (rng() % 8)));
            }
        }
        else
        {
            parent.children = alloccubes(FACE_SOLID, MAT_AIR);
            for(int i = 0; i < 8; i++)
                parent.children[i] = randomchild();
        }
        cube shape = parent;
        shapefromchildren(&shape, false);
        shape.children = nullptr;
        cube whole = shape;
        bool exact = splitcube(&whole, false, false);
        bool same = exact;
        for(int i = 0; i < 8 && same; i++)
            same = !memcmp(whole.children[i].faces, parent.children[i].faces, sizeof(whole.children[i].faces));
        dropchildren(&whole, false, 0);
        int before = allocatedblocks;
        EXPECT_EQ(splitgivesback(&shape, parent.children), same)
            << std::hex << shape.faces[0] << " " << shape.faces[1] << " " << shape.faces[2];
        EXPECT_EQ(allocatedblocks, before);
        (same ? yes : exact ? no : inexact)++;
        dropchildren(&parent, false, 0);
    }
    EXPECT_GT(yes, 100);
    EXPECT_GT(no, 100);
    EXPECT_GT(inexact, 100);
}

TEST_F(Split, OldShapeFormat)
{
    // solid and empty cells are left alone
    cube s = {};
    solidcube(&s);
    convertoldshape(&s);
    EXPECT_TRUE(issolidcube(&s));
    cube e = {};
    e.faces[1] = 0x12345678u;
    convertoldshape(&e);
    EXPECT_EQ(e.faces[1], 0x12345678u);
    // a top face of old corner heights sloping from 8 down to 4 along y
    cube c = {};
    solidcube(&c);
    c.edges[10] = c.edges[11] = 0x40;
    cube copy = c;
    convertoldshape(&c);
    for(int d = 0; d < 3; d++)
        EXPECT_EQ(c.faces[d], copy.faces[d]) << d;
    // the flat plane of a high-side face lies on the cell's side
    const int a[3] = {0, 0, 8}, b[3] = {8, 0, 8}, cc[3] = {0, 8, 8};
    float plane[4];
    oldfaceplane(&copy, a, b, cc, true, plane);
    EXPECT_EQ(plane[0], 0.0f);
    EXPECT_EQ(plane[1], 0.0f);
    EXPECT_EQ(plane[2], 1.0f);
    EXPECT_EQ(plane[3], -8.0f);
    // not flat: the heights come from the face word of the shared axis
    oldfaceplane(&copy, a, b, cc, false, plane);
    EXPECT_GT(plane[1], 0.0f); // the top falls towards +y
    EXPECT_GT(plane[2], 0.0f);
    // an old x face tilted in z and a y face: corners move inside the cell
    cube tilted = {};
    solidcube(&tilted);
    tilted.edges[2] = tilted.edges[3] = 0x82; // old -x face heights at z = 1
    convertoldshape(&tilted);
    EXPECT_TRUE(edgesvalid(&tilted));
    for(int k = 0; k < 8; k++)
    {
        int pos[3];
        cornerposition(&tilted, k & 1, (k >> 1) & 1, k >> 2, pos);
        for(int axis = 0; axis < 3; axis++)
        {
            EXPECT_GE(pos[axis], 0);
            EXPECT_LE(pos[axis], 8);
        }
    }
}
