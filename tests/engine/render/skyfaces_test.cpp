// Tests of the sky faces: what the sky walks total and draw in the main view and in reflections, and the order of the reflected list.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/render/batches.h"
#include "engine/core/glcaps.h"
#include "engine/render/projection.h"
#include "engine/render/skyfaces.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/water/water.h"
#include "tests/support/shadercontext.h"
#include "tests/support/vatree.h"

namespace
{

// One triangle of world vertices (32 bytes each) and sky indices in client
// memory, which the arrays of a test share.
float vertices[3 * 8] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
// Twelve entries cover the largest array a test can ask for, 6 border and 6 explicit indices; they
// name the same triangle four times, since the tests count triangles and never look at the
// picture.
uint16_t indices[12] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};

// The sky walks take their input from globals (camerabody, visibleva, reflecting, reflectz) and
// leave their results in others, so a test sets the globals, walks, and reads the totals. The tree
// holds a test's arrays, and skyarray and allvisible turn them into the list to be walked.
class SkyFaces : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.open(0)) << context.failure;
        // client memory: the arrays carry addresses, not buffer offsets
        glcaps.hasvbo = false;
        // Lower than the clip heights of 300 and 400 used with side sky here, so those heights
        // count unless a test raises the camera.
        camera.origin[2] = 200;
        camerabody = &camera;
    }
    void TearDown() override
    {
        // These are globals that outlive the fixture: a plane or a list head left behind would
        // reach the next test, the heads pointing at arrays of a tree that is gone.
        reflecting = false;
        reflectz = 1e16f;
        visibleva = nullptr;
        reflectedva = nullptr;
    }
    // An array with border and explicit sky counts (multiples of 3, at most
    // 6 each), its face mask and clip height.
    vertexarray *skyarray(vertexarray *parent, int z, int border, int explicitsky, int mask, int clip)
    {
        // The cube's edge is 64, so its top lies at z + 64, the height that the reflection tests
        // set against the plane.
        vertexarray *va = tree.add(parent, 0, 0, z, 64);
        va->vertexdata = (uint8_t *)vertices;
        va->skyindexdata = uintptr_t(indices);
        va->minvertex = 0;
        va->maxvertex = 2;
        va->borderskyindexcount = border;
        va->skyindexcount = explicitsky;
        va->skyfacemask = mask;
        va->lowestskyz = clip;
        return va;
    }
    // Every array visible, in the order of making, every frustum test passed.
    void allvisible()
    {
        findvisiblevas(false);
        // findvisiblevas lists them last made first
        vertexarray *prev = nullptr;
        // Relinking in the order of making lets a test foretell lastskyva: it is the last made of
        // the arrays that drew. An array added later is not in the list until allvisible runs
        // again.
        for(vertexarray *va : tree.arrays)
        {
            va->next = nullptr;
            if(prev)
                prev->next = va;
            else
                visibleva = va;
            prev = va;
        }
    }

    shadercontext context;
    vatree tree;
    dynent camera;
};

TEST_F(SkyFaces, TheClipHeightFollowsTheFaceDirectionsAndTheCameraHeight)
{
    struct clipcase
    {
        const char *name;
        int mask;
        float cameraz;
        int32_t want;
    };
    // The array's clip height is 300 throughout. With side sky the height drops to 0 once the
    // camera is at 300 or above; with the downward bit alone, or no bit, it stays 300 even from
    // 400.
    const clipcase cases[] = {
        {"side sky, camera below the clip height", 0x01, 200, 300},
        {"side sky, camera at the clip height", 0x01, 300, 0},
        {"side sky, camera above", 0x08, 400, 0},
        {"only downward sky, camera above", 0x20, 400, 300},
        {"no direction at all", 0x00, 400, 300},
    };
    vertexarray *va = skyarray(nullptr, 0, 3, 0, 0, 300);
    allvisible();
    // One array serves all cases, so each walk must start its results afresh: a mask carried over
    // from 0x01 to 0x08 would read 0x09, and a minimum carried over would keep the 0 of the third
    // case in the fourth.
    for(const clipcase &c : cases)
    {
        va->skyfacemask = c.mask;
        camera.origin[2] = c.cameraz;
        EXPECT_TRUE(drawskyfaces(false)) << c.name;
        EXPECT_EQ(skyclipheight, c.want) << c.name;
        EXPECT_EQ(skyfacemask, uint32_t(c.mask)) << c.name;
    }
}

TEST_F(SkyFaces, HiddenArraysLeaveTheirSkyOutOnlyWhenMarked)
{
    vertexarray *open = skyarray(nullptr, 0, 3, 3, 0x01, 400);
    vertexarray *hidden = skyarray(nullptr, 64, 6, 0, 0x82, 300);
    allvisible();
    hidden->occlusionstate = 2;
    drawcallcount = 0;
    EXPECT_TRUE(drawskyfaces(false));
    // Border and explicit indices are totalled apart, 3 and 3 from the open array, yet both go out
    // in one draw call. The hidden array's 6 are missing because its mask 0x82 includes 0x80.
    EXPECT_EQ(skyindextotal, 3);
    EXPECT_EQ(explicitskytotal, 3);
    EXPECT_EQ(skyfacemask, 0x01u);
    EXPECT_EQ(drawcallcount, 1);
    EXPECT_EQ(lastskyva, open);
    // without 0x80 the hidden array's sky is drawn all the same
    hidden->skyfacemask = 0x02;
    // Both arrays now count: 3 + 6 border indices, masks 0x01 and 0x02 joined to 0x03, and the
    // lower of the clip heights 400 and 300. The call counter was not reset, so 3 is one call
    // before and two here.
    EXPECT_TRUE(drawskyfaces(false));
    EXPECT_EQ(skyindextotal, 9);
    EXPECT_EQ(skyfacemask, 0x03u);
    EXPECT_EQ(skyclipheight, 300);
    EXPECT_EQ(lastskyva, hidden);
    EXPECT_EQ(drawcallcount, 3);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY)) << "the walk that drew leaves the client state off";
}

TEST_F(SkyFaces, ExplicitOnlyTotalsEveryArrayButDrawsOnlyExplicitSky)
{
    skyarray(nullptr, 0, 6, 0, 0x01, 400);
    allvisible();
    drawcallcount = 0;
    immediatevertcount = 0;
    // The result tells whether sky was totalled, not drawn: 6 border indices are enough for true,
    // though this array has no explicit sky to draw.
    EXPECT_TRUE(drawskyfaces(true)) << "totalled though nothing was drawn";
    EXPECT_EQ(drawcallcount, 0);
    EXPECT_EQ(lastskyva, nullptr);
    vertexarray *withexplicit = skyarray(nullptr, 64, 6, 3, 0x01, 400);
    allvisible();
    EXPECT_TRUE(drawskyfaces(true));
    // Border sky of both arrays is still totalled, 6 + 6, while the single call draws just the 3
    // explicit indices.
    EXPECT_EQ(skyindextotal, 12);
    EXPECT_EQ(explicitskytotal, 3);
    EXPECT_EQ(drawcallcount, 1);
    EXPECT_EQ(immediatevertcount, 1) << "only the explicit triangle";
    EXPECT_EQ(lastskyva, withexplicit);
}

TEST_F(SkyFaces, AnEmptyVisibleListReturnsFalseWithoutTouchingTheClientState)
{
    visibleva = nullptr;
    // Switched on beforehand so that a walk which turned it off, as one that draws does, would be
    // noticed.
    glEnableClientState(GL_VERTEX_ARRAY);
    EXPECT_FALSE(drawskyfaces(false));
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    glDisableClientState(GL_VERTEX_ARRAY);
    // The largest 32-bit integer is the starting value of a minimum: the results are reset even
    // when there is nothing to walk.
    EXPECT_EQ(skyclipheight, 2147483647);
    EXPECT_EQ(skyfacemask, 0u);
}

TEST_F(SkyFaces, AReflectionPrunesArraysWhoseTopIsAtThePlane)
{
    vertexarray *low = skyarray(nullptr, 0, 3, 0, 0x01, 400);
    vertexarray *below = skyarray(low, 0, 3, 0, 0x01, 400);
    vertexarray *high = skyarray(nullptr, 64, 6, 0, 0x01, 400);
    vertexarray *child = skyarray(high, 64, 3, 0, 0x01, 400);
    allvisible();
    reflecting = true;
    // the low array's cube ends at 64
    reflectz = 64;
    // The low array's top is 0 + 64, equal to the plane, which is enough to drop it together with
    // its child. The high one reaches 128, so 6 + 3 indices remain.
    EXPECT_TRUE(drawskyfaces(false));
    EXPECT_EQ(skyindextotal, 9) << "the high array and its child";
    EXPECT_EQ(lastskyva, child);

    reflectedva = nullptr;
    collectreflectedvas(toplevelvas, 1);
    std::vector<vertexarray *> listed;
    for(vertexarray *va = reflectedva; va; va = va->reflectednext)
        listed.push_back(va);
    // Membership alone is checked, as the order of the list has its own test.
    EXPECT_EQ(listed.size(), 2u);
    for(vertexarray *va : listed)
        EXPECT_TRUE(va == high || va == child);
    (void)below;
}

TEST_F(SkyFaces, TheReflectedListIsNearestFirstWithLaterArraysBeforeEqualOnes)
{
    vertexarray *a = skyarray(nullptr, 64, 0, 0, 0, 0);
    vertexarray *b = skyarray(nullptr, 64, 0, 0, 0, 0);
    vertexarray *c = skyarray(nullptr, 64, 0, 0, 0, 0);
    vertexarray *hidden = skyarray(nullptr, 64, 0, 0, 0, 0);
    vertexarray *fogged = skyarray(nullptr, 64, 0, 0, 0, 0);
    allvisible();
    // The cubes coincide, so measured distances would be equal and give c, b, a. Getting b first
    // shows that the distances set here by hand are the ones used.
    a->distance = 50;
    b->distance = 20;
    c->distance = 50;
    hidden->occlusionstate = 2;
    fogged->frustumclass = VFC_FOGGED;
    for(vertexarray *va : {a, b, c})
        va->frustumclass = VFC_CROSSING;
    reflectz = 10;
    reflectedva = nullptr;
    collectreflectedvas(toplevelvas, 1);
    std::vector<vertexarray *> order;
    for(vertexarray *va = reflectedva; va; va = va->reflectednext)
        order.push_back(va);
    const std::vector<vertexarray *> want = {b, c, a};
    EXPECT_EQ(order, want);

    // class 3 below a class 3 parent: the distance is measured again, the class inherited
    vertexarray *parent = skyarray(nullptr, 64, 0, 0, 0, 0);
    vertexarray *kid = skyarray(parent, 64, 0, 0, 0, 0);
    parent->frustumclass = VFC_OUTSIDE;
    kid->frustumclass = VFC_INSIDE;
    // Standing over the middle of the cube leaves only the vertical gap: the camera at 200 less
    // the top at 64 + 64 gives 72.
    camera.origin[0] = camera.origin[1] = 32;
    camera.origin[2] = 200;
    reflectedva = nullptr;
    // A root list holding just the parent keeps the earlier arrays of the tree out of this
    // collection.
    dynarray<vertexarray *> one;
    dynarrayadd(one, parent);
    collectreflectedvas(one, 1);
    EXPECT_EQ(kid->frustumclass, VFC_OUTSIDE);
    EXPECT_EQ(parent->distance, 200 - 128);
    EXPECT_EQ(reflectedva, kid) << "equal distances: the later first";
    dynarrayfree(one);
}

} // namespace
