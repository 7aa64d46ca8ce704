// Tests of the map-model pass: groups drawn nearest first, queries spread over them, and hidden groups re-tested by their boxes.
#include <gtest/gtest.h>

#include <vector>

#include "engine/gameseam.h"
#include "engine/model/mapmodelpass.h"
#include "engine/model/modeldraw.h"
#include "engine/physics/physics.h"
#include "engine/core/glcaps.h"
#include "engine/render/occlusion.h"
#include "engine/render/visibility.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"
#include "tests/support/boxmodel.h"
#include "tests/support/glwindow.h"
#include "tests/support/vatree.h"

namespace
{

// Sets up one vertex array with groups of box models in it and a camera near the origin, then runs
// the pass frame by frame. The camera, model and entity list it fills are globals, so each test
// has to leave them empty for the next.
class MapModelPass : public testing::Test
{
protected:
    void SetUp() override
    {
        if(!sharedglwindow().screen)
            FAIL() << sharedglwindow().failure;
        ASSERT_TRUE(glcaps.hasocclusionquery);
        registermodel(box, "box");
        addmapmodelslot("box", nullptr);
        // (4, 4, 4) lies inside the cube of a group added at x = 0, which covers 0 to 16 on each
        // axis.
        camera.origin[0] = camera.origin[1] = camera.origin[2] = 4;
        camerabody = &camera;
        va = tree.add(nullptr, 0, 0, 0, 1024, 1);
    }
    void TearDown() override
    {
        for(entlinkrecord *g : groups)
        {
            // The fixture owns the groups; the vertex array holds only pointers to them, so its
            // own list is freed separately below.
            dynarrayfree(g->mapmodels);
            delete g;
        }
        dynarray<liveentity *> &ents = gameentities();
        for(liveentity *e : ents)
            freeentity(e);
        // The list would otherwise keep pointers to freed entities, and the next test's indices
        // would not start at 0.
        ents.count = 0;
        forgetmodels();
        dynarrayfree(va->mapmodels);
        camerabody = nullptr;
        deletequeries();
    }
    // A group of one mapmodel over the cube at x with edge 16.
    entlinkrecord *addgroup(int x)
    {
        // For x = 32 the cube spans 32 to 48, the models' box 36 to 44, and the entity stands at x
        // = 40.
        entlinkrecord *g = new entlinkrecord();
        g->origin[0] = x;
        g->size = 16;
        for(int k = 0; k < 3; k++)
        {
            g->bbmin[k] = g->origin[k] + 4;
            g->bbmax[k] = g->origin[k] + 12;
        }
        liveentity *e = allocentity();
        e->type = ENT_MAPMODEL;
        e->o[0] = float(x + 8);
        // The group stores the entity's index, so the count must be read before the entity is
        // appended; afterwards it would be one too high.
        dynarrayadd(g->mapmodels, gameentities().count);
        dynarrayadd(gameentities(), e);
        dynarrayadd(va->mapmodels, g);
        groups.push_back(g);
        return g;
    }
    void drawframe()
    {
        // Visibility comes first because the pass draws from the visible vertex arrays; the query
        // pools are flipped once per frame, before new queries are taken.
        findvisiblevas(false);
        flipquerypools();
        drawmapmodels();
    }
    std::vector<float> drawnx()
    {
        std::vector<float> out;
        for(const batchedmodel &m : drawn())
            out.push_back(m.pos.x);
        return out;
    }
    // the calls of the last batching window: the map-model pass draws one model
    const dynarray<batchedmodel> &drawn()
    {
        // Static, so that the reference returned for an empty window outlives the call.
        static const dynarray<batchedmodel> none;
        return modelbatches.count && box.batch == 0 ? modelbatches[0]->batched : none;
    }
    boxmodel box{0, 0, 0, 2, 2, 2};
    vatree tree;
    vertexarray *va = nullptr;
    dynent camera;
    std::vector<entlinkrecord *> groups;
};

TEST_F(MapModelPass, GroupsAreDrawnNearestFirstAndTheCamerasOwnNeverQueries)
{
    const int32_t savedmm = oqmm;
    oqmm = 1;
    // Added out of order, so the sorted result cannot come from insertion order.
    entlinkrecord *far = addgroup(96), *home = addgroup(0), *near = addgroup(32);
    drawframe();
    EXPECT_EQ(drawnx(), (std::vector<float>{8, 40, 104}));
    EXPECT_EQ(home->renderwords[0], 0);
    EXPECT_EQ(home->query, nullptr) << "the camera is inside its cube";
    EXPECT_NE(near->query, nullptr);
    EXPECT_NE(far->query, nullptr);
    // The second call is the near group's model, and it carries the group's query.
    EXPECT_EQ(drawn()[1].query, near->query);
    oqmm = savedmm;
}

TEST_F(MapModelPass, EveryOqmmthGroupTakesAQuery)
{
    const int32_t savedmm = oqmm;
    oqmm = 2;
    for(int x = 32; x <= 160; x += 32)
        addgroup(x);
    drawframe();
    std::vector<bool> queried;
    for(entlinkrecord *g : mapmodelgroups())
        queried.push_back(g->query != nullptr);
    ASSERT_EQ(queried.size(), 5u);
    // Checks only that queries alternate, not which group takes the first.
    for(size_t i = 1; i < queried.size(); i++)
        EXPECT_NE(queried[i], queried[i - 1]) << "group " << i;
    oqmm = 0;
    drawframe();
    for(entlinkrecord *g : mapmodelgroups())
        EXPECT_EQ(g->query, nullptr) << "oqmm 0 takes no queries";
    oqmm = savedmm;
}

TEST_F(MapModelPass, AHiddenGroupIsNotDrawnAndItsBoxIsQueried)
{
    entlinkrecord *seen = addgroup(32), *hidden = addgroup(64);
    // Stands in for an earlier query of the group, with zeros as its result, which makes the pass
    // treat the group as hidden.
    occlusionquery last = {hidden, 0, 0};
    hidden->query = &last;
    drawframe();
    EXPECT_EQ(drawnx(), (std::vector<float>{40}));
    ASSERT_EQ(mapmodelgroups().count, 2);
    EXPECT_EQ(mapmodelgroups()[1], hidden);
    EXPECT_EQ(hidden->renderwords[0], -1);
    ASSERT_NE(hidden->query, nullptr);
    EXPECT_NE(hidden->query, &last) << "its box takes a new query";
    EXPECT_EQ(hidden->query->owner, hidden);
    (void)seen;
    // with the camera at its box, the hidden group loses the query and is drawn next frame
    occlusionquery again = {hidden, 0, 0};
    hidden->query = &again;
    // The box starts at (68, 4, 4), so the camera is half a unit outside it on each axis.
    camera.origin[0] = 64 + 3.5f;
    camera.origin[1] = camera.origin[2] = 3.5f;
    drawframe();
    EXPECT_EQ(hidden->query, nullptr);
    drawframe();
    // the other group may be hidden by its own query now: it was behind the camera
    const std::vector<float> x = drawnx();
    ASSERT_FALSE(x.empty());
    // 64 + 8 = 72, first in the list because this group is now the nearest.
    EXPECT_EQ(x[0], 72);
}

} // namespace
