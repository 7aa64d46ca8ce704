// Tests of the occlusion queries: the frame pools, reading a verdict, real sample counts of query boxes, and whether the world's arrays hide a box.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstring>

#include "base/memory.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/occlusion.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "tests/support/glwindow.h"
#include "tests/support/worldgen.h"

namespace
{

// ---- pools ----

TEST(QueryPools, AFullPoolGivesNullAndQueriesClearTwoFramesLater)
{
    REQUIRE_GLWINDOW();
    ASSERT_TRUE(glcaps.hasocclusionquery);
    int owner = 0, other = 0;
    flipquerypools();
    occlusionquery *first = nullptr;
    for(int i = 0; i < MAXQUERIES; i++)
    {
        occlusionquery *q = newocclusionquery(&owner);
        ASSERT_NE(q, nullptr) << i;
        EXPECT_EQ(q->result, -1);
        if(!first)
            first = q;
    }
    EXPECT_EQ(queriesused(), MAXQUERIES);
    EXPECT_EQ(newocclusionquery(&owner), nullptr) << "request 2049 of one frame";
    // the next frame has its own pool; the query of this one is still owned
    flipquerypools();
    EXPECT_EQ(queriesused(), 0);
    EXPECT_NE(newocclusionquery(&other), nullptr);
    EXPECT_EQ(first->owner, &owner);
    // two frames later its pool is current again and the query is cleared
    flipquerypools();
    EXPECT_EQ(first->owner, nullptr);
    // the names are kept and handed out again
    const uint32_t name = first->id;
    EXPECT_EQ(newocclusionquery(&other), first);
    EXPECT_EQ(first->id, name);
    clearqueryowners();
    EXPECT_EQ(first->owner, nullptr);
    deletequeries();
    EXPECT_EQ(queriesused(), 0);
}

// ---- verdicts ----

static GLint availableanswer = 0;
static int availableasks = 0, resultreads = 0;

void APIENTRY fakeobjectiv(GLuint, GLenum name, GLint *value)
{
    if(name == GL_QUERY_RESULT_AVAILABLE_ARB)
    {
        availableasks++;
        *value = availableanswer;
    }
}

void APIENTRY fakeobjectuiv(GLuint, GLenum, GLuint *value)
{
    resultreads++;
    *value = 3;
}

TEST(QueryVerdict, FragmentsBelowTheThresholdHide)
{
    occlusionquery q = {nullptr, 0, 7};
    const int32_t saved = oqfrags;
    oqfrags = 8;
    EXPECT_TRUE(occlusionqueryhidden(&q, false));
    oqfrags = 7;
    EXPECT_FALSE(occlusionqueryhidden(&q, false));
    oqfrags = saved;
}

TEST(QueryVerdict, AnUnavailableResultCountsVisibleAndStaysUnread)
{
    auto savediv = glGetQueryObjectivARB_;
    auto saveduiv = glGetQueryObjectuivARB_;
    glGetQueryObjectivARB_ = fakeobjectiv;
    glGetQueryObjectuivARB_ = fakeobjectuiv;
    const int32_t savedwait = oqwait;
    occlusionquery q = {nullptr, 1, -1};
    oqwait = 0;
    availableanswer = 0;
    EXPECT_FALSE(occlusionqueryhidden(&q, false));
    EXPECT_EQ(q.result, -1);
    EXPECT_EQ(resultreads, 0);
    // once available it is read (3 samples: hidden at the default 8)
    availableanswer = 1;
    EXPECT_TRUE(occlusionqueryhidden(&q, false));
    EXPECT_EQ(q.result, 3);
    // waiting reads at once, without asking
    occlusionquery w = {nullptr, 2, -1};
    oqwait = 1;
    availableasks = 0;
    EXPECT_TRUE(occlusionqueryhidden(&w, false));
    EXPECT_EQ(availableasks, 0);
    // nowait asks even when waiting is allowed
    occlusionquery n = {nullptr, 3, -1};
    availableanswer = 0;
    EXPECT_FALSE(occlusionqueryhidden(&n, true));
    EXPECT_EQ(n.result, -1);
    oqwait = savedwait;
    glGetQueryObjectivARB_ = savediv;
    glGetQueryObjectuivARB_ = saveduiv;
}

// ---- sample counts of the driver ----

// Samples that pass for a box drawn after a wall at z = 0 covering the view.
static int boxsamples(int32_t z)
{
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-10, 10, -10, 10, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBegin(GL_QUADS);
    glVertex3f(-10, -10, 0);
    glVertex3f(10, -10, 0);
    glVertex3f(10, 10, 0);
    glVertex3f(-10, 10, 0);
    glEnd();
    flipquerypools();
    int owner = 0;
    occlusionquery *q = newocclusionquery(&owner);
    if(!q)
        return -1;
    const int32_t o[3] = {-4, -4, z}, s[3] = {8, 8, 5};
    const float camera[3] = {0, 0, 50};
    glBeginQueryARB_(GL_SAMPLES_PASSED_ARB, q->id);
    drawquerybox(o, s, camera);
    glEndQueryARB_(GL_SAMPLES_PASSED_ARB);
    glDisable(GL_DEPTH_TEST);
    occlusionqueryhidden(q, false);
    return q->result;
}

TEST(QuerySamples, ABoxBehindAWallPassesNoneAndOneInFrontMany)
{
    REQUIRE_GLWINDOW();
    ASSERT_TRUE(glcaps.hasocclusionquery);
    const int32_t savedwait = oqwait;
    oqwait = 1;
    EXPECT_EQ(boxsamples(-20), 0);
    EXPECT_GT(boxsamples(10), 8 * 64);
    oqwait = savedwait;
    deletequeries();
}

TEST(QuerySamples, ACameraInsideTheBoxDrawsNothing)
{
    const int32_t before = immediatevertcount;
    REQUIRE_GLWINDOW();
    const int32_t o[3] = {0, 0, 0}, s[3] = {10, 10, 10};
    const float inside[3] = {5, 5, 5}, corner[3] = {-1, -1, -1};
    drawquerybox(o, s, inside);
    EXPECT_EQ(immediatevertcount, before);
    drawquerybox(o, s, corner);
    EXPECT_EQ(immediatevertcount, before + 12) << "three faces face a camera off a corner";
}

// ---- boxes against the world's arrays ----

class BoxOccluded : public testing::Test
{
protected:
    struct record
    {
        cubeextra *ext;
        vertexarray *va;
    };

    void SetUp() override { resetworld(4); }
    void TearDown() override
    {
        for(record &r : made)
        {
            r.ext->vertexarray = nullptr;
            memfree(r.va);
        }
        made.clear();
        resetworld(4);
    }
    // An array at the cell, hidden by its query over the box lo..hi, or of the class.
    vertexarray *hidearray(cube *cell, int state, int cls, const int32_t *lo, const int32_t *hi)
    {
        if(!cell->ext)
            setcubeextra(cell, newcubeextra(nullptr, 0));
        vertexarray *va = (vertexarray *)memalloc(sizeof(vertexarray));
        memset((void *)va, 0, sizeof(vertexarray));
        va->occlusionstate = uint8_t(state);
        va->frustumclass = uint8_t(cls);
        for(int k = 0; k < 3; k++)
        {
            va->bbmin[k] = lo[k];
            va->bbmax[k] = hi[k];
        }
        cell->ext->vertexarray = va;
        made.push_back({cell->ext, va});
        return va;
    }
    std::vector<record> made;
};

TEST_F(BoxOccluded, OneCellHidesOnlyABoxWithinItsBounds)
{
    const int32_t lo[3] = {0, 0, 0}, hi[3] = {8, 8, 8};
    hidearray(&octreeroot[0], 2, VFC_INSIDE, lo, hi);
    const int32_t o[3] = {1, 1, 1}, s[3] = {3, 3, 3}, big[3] = {6, 6, 8};
    EXPECT_TRUE(boxoccludedbyworld(o, s));
    const int32_t shifted[3] = {4, 4, 4};
    EXPECT_FALSE(boxoccludedbyworld(shifted, big)) << "reaches past the array's bounds";
    // hidden only this frame: not yet trusted
    octreeroot[0].ext->vertexarray->occlusionstate = 1;
    EXPECT_FALSE(boxoccludedbyworld(o, s));
    // beyond the fog hides whatever the bounds
    octreeroot[0].ext->vertexarray->frustumclass = VFC_FOGGED;
    EXPECT_TRUE(boxoccludedbyworld(o, s));
}

TEST_F(BoxOccluded, AStraddlingBoxNeedsEveryCellHidden)
{
    const int32_t lo0[3] = {0, 0, 0}, hi0[3] = {8, 8, 8}, lo1[3] = {8, 0, 0}, hi1[3] = {16, 8, 8};
    hidearray(&octreeroot[0], 2, VFC_INSIDE, lo0, hi0);
    const int32_t o[3] = {6, 2, 2}, s[3] = {4, 2, 2};
    EXPECT_FALSE(boxoccludedbyworld(o, s)) << "cell 1 has no array and no children";
    hidearray(&octreeroot[1], 3, VFC_INSIDE, lo1, hi1);
    EXPECT_FALSE(boxoccludedbyworld(o, s)) << "neither array's bounds hold the whole box";
    octreeroot[1].ext->vertexarray->frustumclass = VFC_OUTSIDE;
    octreeroot[0].ext->vertexarray->frustumclass = VFC_INSIDE + VFC_PVSHIDDEN;
    EXPECT_TRUE(boxoccludedbyworld(o, s));
    // a visible cell whose children all hide the part of the box in it
    octreeroot[1].ext->vertexarray->frustumclass = VFC_INSIDE;
    octreeroot[1].ext->vertexarray->occlusionstate = 0;
    splitcube(&octreeroot[1], false, false);
    for(int i = 0; i < 8; i++)
        hidearray(&octreeroot[1].children[i], 0, VFC_FOGGED, lo1, hi1);
    EXPECT_TRUE(boxoccludedbyworld(o, s));
}

TEST_F(BoxOccluded, ABoxReachingOutOfTheWorldIsNeverHidden)
{
    const int32_t lo[3] = {0, 0, 0}, hi[3] = {16, 16, 16};
    for(int i = 0; i < 8; i++)
        hidearray(&octreeroot[i], 0, VFC_FOGGED, lo, hi);
    const int32_t inside[3] = {2, 2, 2}, s[3] = {2, 2, 2};
    EXPECT_TRUE(boxoccludedbyworld(inside, s));
    const int32_t below[3] = {-1, 2, 2}, past[3] = {15, 2, 2}, far[3] = {2, 2, 40};
    EXPECT_FALSE(boxoccludedbyworld(below, s));
    EXPECT_FALSE(boxoccludedbyworld(past, s));
    EXPECT_FALSE(boxoccludedbyworld(far, s));
}

} // namespace
