// The editor's services to entity editing: the undo and redo lists with their charges and trimming, and the drag plane.
#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/edit/edit.h"
#include "engine/edit/entedit.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "tests/support/consolecapture.h"

class UndoLists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        trimundos(0);
        undomegs = 5;
        realmillis = 100;
        const float o[3] = {1, 2, 3};
        int index = 0;
        createentity(false, o, ENT_LIGHT, 0, 0, 0, 0, 0, index);
    }
    void TearDown() override
    {
        trimundos(0);
        entcancel();
        clearentitylist();
    }
    // A record of n entries, each entity 0 as it is now.
    static undorecord *record(int n)
    {
        undorecord *r = newentundo(n);
        for(int i = 0; i < n; i++)
        {
            undoentries(r)[i].index = 0;
            undoentries(r)[i].e = *static_cast<const mapentity *>(gameentities()[0]);
        }
        return r;
    }
};

TEST_F(UndoLists, RecordsAreChargedPerEntityAndTrimmedOldestFirst)
{
    undorecord *a = record(10);
    pushundo(a);
    EXPECT_EQ(a->charge, 280);
    EXPECT_EQ(a->timestamp, 100);
    realmillis = 101;
    pushundo(record(10));
    realmillis = 102;
    undorecord *c = record(1);
    pushundo(c);
    EXPECT_EQ(undocount(), 3);
    // 588 bytes charged: the oldest goes until at most 400 are
    trimundos(400);
    EXPECT_EQ(undocount(), 2);
    trimundos(308);
    EXPECT_EQ(undocount(), 2);
    trimundos(307);
    EXPECT_EQ(undocount(), 1);
    trimundos(0);
    EXPECT_EQ(undocount(), 0);
    // with no budget even the newest record goes at once
    undomegs = 0;
    pushundo(record(1));
    EXPECT_EQ(undocount(), 0);
}

TEST_F(UndoLists, StepsMoveBetweenTheListsAndANewRecordEndsEveryRedo)
{
    pushundo(record(1));
    realmillis = 101;
    pushundo(record(2));
    pushundo(record(3));
    // the two of the same millisecond are one step
    EXPECT_TRUE(undoedit());
    EXPECT_EQ(undocount(), 1);
    EXPECT_EQ(redocount(), 2);
    EXPECT_TRUE(undoedit());
    EXPECT_FALSE(undoedit());
    EXPECT_EQ(lastconsoleline(), "nothing more to undo");
    EXPECT_EQ(redocount(), 3);
    EXPECT_TRUE(redoedit());
    EXPECT_EQ(undocount(), 3);
    EXPECT_EQ(redocount(), 0);
    EXPECT_TRUE(undoedit());
    EXPECT_EQ(redocount(), 3);
    pushundo(record(1));
    EXPECT_EQ(redocount(), 0);
    EXPECT_FALSE(redoedit());
    EXPECT_EQ(lastconsoleline(), "nothing more to redo");

    // a record of an entity no longer in the list is undone without a redo
    trimundos(0);
    undorecord *gone = record(1);
    undoentries(gone)->index = 5;
    pushundo(gone);
    EXPECT_TRUE(undoedit());
    EXPECT_EQ(undocount(), 0);
    EXPECT_EQ(redocount(), 0);
    EXPECT_EQ(gameentities().count, 1);
}

TEST(DragPlane, TheGrabbedPointStaysUnderTheCursor)
{
    localplayer->origin[0] = 0;
    localplayer->origin[1] = 0;
    localplayer->origin[2] = 100;
    const float origin[3] = {10, 0, 50};
    const float down[3] = {0.6f, 0, -0.8f};
    float grab[3] = {0, 0, 0}, hit[3] = {0, 0, 0};
    // the plane z = 60 is met 50 along the ray, 40 below the eye and 30 along x
    dragplanehit(origin, down, 2, 60, grab, hit, true);
    EXPECT_FLOAT_EQ(grab[0], 20);
    EXPECT_FLOAT_EQ(grab[2], 10);
    EXPECT_FLOAT_EQ(hit[0], 10);
    EXPECT_FLOAT_EQ(hit[2], 50);
    // later steps keep the grab offset
    const float steeper[3] = {0, 0.6f, -0.8f};
    dragplanehit(origin, steeper, 2, 60, grab, hit, false);
    EXPECT_FLOAT_EQ(hit[0], -20);
    EXPECT_FLOAT_EQ(hit[1], 30);
    EXPECT_FLOAT_EQ(grab[0], 20);
    // a ray along the plane changes nothing
    const float level[3] = {1, 0, 0};
    dragplanehit(origin, level, 2, 60, grab, hit, true);
    EXPECT_FLOAT_EQ(grab[0], 20);
    EXPECT_FLOAT_EQ(hit[1], 30);
}
