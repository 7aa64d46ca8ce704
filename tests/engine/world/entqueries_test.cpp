// Entity queries: boxes of plain, item and mapmodel entities, entities in an ellipsoid against a plain scan, searching by type, the focus position and the editor texts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "base/random.h"
#include "engine/edit/edit.h"
#include "engine/edit/entedit.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/world/entities.h"
#include "engine/world/entqueries.h"
#include "engine/world/world.h"
#include "game/entitytypes.h"
#include "game/player.h"
#include "tests/support/boxmodel.h"
#include "tests/support/mapbytes.h"

// A world of 1024 with its floor at z = 512 and no entities.
class EntQueries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetmap(10);
        octaentsize = 128;
        entselradius = 2;
        mtseed(11);
        localplayer->origin[0] = localplayer->origin[1] = localplayer->origin[2] = -1000;
    }
    void TearDown() override
    {
        dynarrayfree(otherbodies);
        forgetmodels();
        resetmap(10);
    }
    // An entity at index, linked as after a map load.
    liveentity *put(int index, float x, float y, float z, int type, int attr1 = 0, int attr2 = 0, bool spawned = true)
    {
        const float o[3] = {x, y, z};
        int at = index;
        liveentity *e = createentity(false, o, type, attr1, attr2, 0, 0, 0, at);
        e->spawned = spawned ? 1 : 0;
        modifyentlink(LINK_ADD, index, e);
        return e;
    }
    static void expectbox(const liveentity *e, float x, float y, float z, float sx, float sy, float sz)
    {
        float corner[3], size[3];
        entbounds(e, corner, size);
        EXPECT_NEAR(corner[0], x, 1e-4);
        EXPECT_NEAR(corner[1], y, 1e-4);
        EXPECT_NEAR(corner[2], z, 1e-4);
        EXPECT_NEAR(size[0], sx, 1e-4);
        EXPECT_NEAR(size[1], sy, 1e-4);
        EXPECT_NEAR(size[2], sz, 1e-4);
    }
    static std::vector<int> inbox(int low, int high, bool all, float x, float y, float z, float rx, float ry, float rz)
    {
        const float p[3] = {x, y, z}, r[3] = {rx, ry, rz};
        dynarray<int32_t> out;
        entsinbox(low, high, all, p, r, out);
        std::vector<int> found(out.begin(), out.end());
        dynarrayfree(out);
        return found;
    }
};

TEST_F(EntQueries, PlainEntitiesTakeACubeOfTheSelectionRadius)
{
    liveentity *e = put(0, 10, 10, 10, ENT_LIGHT);
    expectbox(e, 8, 8, 8, 4, 4, 4);
    entselradius = 5;
    expectbox(e, 5, 5, 5, 10, 10, 10);
    // a mapmodel whose slot has no model, and a game kind without a model
    put(1, 100, 100, 600, ENT_MAPMODEL, 0, 3);
    expectbox(gameentities()[1], 95, 95, 595, 10, 10, 10);
    put(2, 100, 100, 600, ENT_TELEDEST);
    expectbox(gameentities()[2], 95, 95, 595, 10, 10, 10);
}

TEST_F(EntQueries, ModelEntitiesReachFromBelowThePositionToAboveTheModel)
{
    boxmodel shells(1, 2, 2, 3, 5, 2);
    registermodel(shells, "ammo/shells");
    liveentity *e = put(0, 100, 100, 600, ENT_SHELLS);
    // widest half extent on both x and y; from entselradius below to a unit
    // above the model's top at 600 + 4
    expectbox(e, 101 - 5, 102 - 5, 598, 10, 10, 7);
    EXPECT_EQ(shells.boundcalls, 1);
    expectbox(e, 101 - 5, 102 - 5, 598, 10, 10, 7);
    EXPECT_EQ(shells.boundcalls, 1);

    // a collision size set by mdlbb replaces the box, extension and all
    shells.collidexyradius = 6;
    shells.collideheight = 10;
    shells.bbextend[2] = 100;
    expectbox(e, 94, 94, 598, 12, 12, 13);

    // a teleport names its model through a mapmodel slot
    boxmodel pad(0, 0, 1, 8, 8, 1);
    registermodel(pad, "pad");
    addmapmodelslot("unused", nullptr);
    addmapmodelslot("pad", nullptr);
    liveentity *t = put(1, 300, 300, 600, ENT_TELEPORT, 0, 1);
    expectbox(t, 292, 292, 598, 16, 16, 5);
    // below 0 it is invisible and takes the plain box
    t->attr2 = -1;
    expectbox(t, 298, 298, 598, 4, 4, 4);
}

TEST_F(EntQueries, MapmodelsTakeTheirSlotModelsBoxTurnedByTheirYaw)
{
    boxmodel box(0, 4, 10, 20, 5, 10);
    addmapmodelslot("box", &box);
    liveentity *e = put(0, 300, 300, 600, ENT_MAPMODEL, 0, 0);
    expectbox(e, 280, 299, 600, 40, 10, 20);
    // a quarter turn moves the centre's offset onto -x and swaps the extents
    e->attr1 = 90;
    expectbox(e, 300 - 4 - 5, 300 - 20, 600, 10, 40, 20);
    e->attr1 = -270;
    expectbox(e, 300 - 4 - 5, 300 - 20, 600, 10, 40, 20);
}

TEST_F(EntQueries, EntitiesInAnEllipsoidBySpawnStateAndType)
{
    boxmodel box(0, 0, 0, 4, 4, 4);
    addmapmodelslot("box", &box);
    put(0, 510, 300, 600, ENT_SHELLS);
    put(1, 490, 300, 600, ENT_HEALTH, 0, 0, false);
    put(2, 500, 305, 600, ENT_MAPMODEL, 0, 0);
    put(3, 500, 300 + 30, 600 + 20, ENT_SHELLS); // in the box, outside the ellipsoid
    put(4, 500, 300, 623, ENT_SHELLS);
    put(5, 500, 300, 600, ENT_LIGHT);
    EXPECT_EQ(inbox(ENT_SHELLS, ENT_FLAG, false, 500, 300, 600, 32, 32, 24), (std::vector<int>{0, 4}));
    std::vector<int> all = inbox(ENT_SHELLS, ENT_FLAG, true, 500, 300, 600, 32, 32, 24);
    EXPECT_EQ(std::set<int>(all.begin(), all.end()), (std::set<int>{0, 1, 4}));
    // a mapmodel drawn with its model is never searched; one whose model
    // cannot load is linked as any other entity
    EXPECT_TRUE(inbox(ENT_MAPMODEL, ENT_MAPMODEL, true, 500, 305, 600, 32, 32, 24).empty());
    put(6, 500, 310, 600, ENT_MAPMODEL, 0, 5);
    EXPECT_EQ(inbox(ENT_MAPMODEL, ENT_MAPMODEL, true, 500, 305, 600, 32, 32, 24), (std::vector<int>{6}));
    EXPECT_EQ(inbox(ENT_LIGHT, ENT_LIGHT, true, 500, 300, 600, 1, 1, 1), (std::vector<int>{5}));
    // the list is appended to
    const float p[3] = {500, 300, 600}, r[3] = {32, 32, 24};
    dynarray<int32_t> out;
    dynarrayadd(out, int32_t(77));
    entsinbox(ENT_SHELLS, ENT_SHELLS, false, p, r, out);
    ASSERT_EQ(out.count, 3);
    EXPECT_EQ(out[0], 77);
    dynarrayfree(out);
}

TEST_F(EntQueries, AnEntityLinkedIntoTwoCellsIsListedForEach)
{
    // split the cells beside x = 256 so the straddling box links into both
    int32_t origin[3], size = 0;
    findcube(128, 0, 512, 128, origin, &size);
    findcube(256, 0, 512, 128, origin, &size);
    put(0, 256, 10, 520, ENT_SHELLS);
    EXPECT_EQ(inbox(ENT_SHELLS, ENT_SHELLS, false, 256, 10, 520, 8, 8, 8), (std::vector<int>{0, 0}));
}

TEST_F(EntQueries, EllipsoidSearchFindsWhatAPlainScanFinds)
{
    // a tree split to 128 everywhere and to 64 in one half, so that
    // entities are linked at several depths; entities outside the world are
    // not linked into cells and so are left out
    int32_t origin[3], size = 0;
    for(int x = 0; x < 1024; x += 64)
        for(int y = 0; y < 1024; y += 64)
            for(int z = 0; z < 1024; z += 64)
                findcube(x, y, z, x < 512 ? 64 : 128, origin, &size);
    std::mt19937 rnd(5);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rnd); };
    const int count = 1000;
    for(int i = 0; i < count; i++)
        put(i, uniform(0, 1023), uniform(0, 1023), uniform(0, 1023), ENT_SHELLS + int(rnd() % 11), 0, 0, rnd() % 3 != 0);
    size_t total = 0;
    for(int q = 0; q < 3000; q++)
    {
        const float p[3] = {uniform(-100, 1124), uniform(-100, 1124), uniform(-100, 1124)};
        const float r[3] = {uniform(1, 150), uniform(1, 150), uniform(1, 150)};
        const int low = ENT_SHELLS + int(rnd() % 11), high = low + int(rnd() % 5);
        const bool all = rnd() % 2;
        std::set<int> expected;
        for(int i = 0; i < count; i++)
        {
            const liveentity *e = gameentities()[i];
            if(e->type < low || e->type > high || (!e->spawned && !all))
                continue;
            float d = 0;
            for(int k = 0; k < 3; k++)
                d += ((e->o[k] - p[k]) / r[k]) * ((e->o[k] - p[k]) / r[k]);
            // leave out the ones so close to the surface that rounding decides
            if(fabsf(d - 1) < 1e-4f)
                continue;
            if(d <= 1)
                expected.insert(i);
        }
        std::vector<int> found = inbox(low, high, all, p[0], p[1], p[2], r[0], r[1], r[2]);
        std::set<int> got(found.begin(), found.end());
        total += expected.size();
        for(int i : expected)
            EXPECT_TRUE(got.count(i)) << "query " << q << " misses " << i;
        for(int i : got)
        {
            const liveentity *e = gameentities()[i];
            EXPECT_TRUE(e->type >= low && e->type <= high && (e->spawned || all)) << "query " << q << " lists " << i;
        }
    }
    // the queries meet enough entities to mean something
    EXPECT_GT(total, 300u);
}

TEST_F(EntQueries, SearchWrapsFromItsStartAndMatchesAttributes)
{
    for(int i = 0; i < 10; i++)
        put(i, 100, 100, 600, ENT_LIGHT);
    EXPECT_EQ(searchent(ENT_PLAYERSTART, 0, -1, -1), -1);
    gameentities()[2]->type = ENT_PLAYERSTART;
    gameentities()[7]->type = ENT_PLAYERSTART;
    gameentities()[7]->attr2 = 4;
    gameentities()[2]->attr1 = 90;
    struct searchcase
    {
        int start, a1, a2, found;
    };
    const searchcase cases[] = {
        {5, -1, -1, 7}, {8, -1, -1, 2}, {7, -1, -1, 7}, {-3, -1, -1, 2}, {100, -1, -1, 2},
        {0, -1, 4, 7},  {8, -1, 4, 7},  {0, 90, -1, 2}, {0, 90, 4, -1},
    };
    for(const searchcase &c : cases)
        EXPECT_EQ(searchent(ENT_PLAYERSTART, c.start, c.a1, c.a2), c.found) << c.start << " " << c.a1 << " " << c.a2;
    clearentitylist();
    EXPECT_EQ(searchent(ENT_PLAYERSTART, 0, -1, -1), -1);
}

TEST_F(EntQueries, FocusIsTheFirstSelectedThenTheHoveredThenTheSelection)
{
    put(0, 10, 20, 600, ENT_LIGHT);
    put(1, 30, 40, 600, ENT_LIGHT);
    editsel.origin[0] = 64;
    editsel.origin[1] = 128;
    editsel.origin[2] = 512;
    float pos[3];
    hoverent = -1;
    entfocuspos(pos);
    EXPECT_EQ(pos[0], 64);
    EXPECT_EQ(pos[2], 512);
    hoverent = 1;
    entfocuspos(pos);
    EXPECT_EQ(pos[0], 30);
    dynarrayadd(selectedents, int32_t(0));
    dynarrayadd(selectedents, int32_t(1));
    entfocuspos(pos);
    EXPECT_EQ(pos[0], 10);
    // an index that is no longer in the list falls through
    selectedents[0] = 7;
    entfocuspos(pos);
    EXPECT_EQ(pos[0], 30);
    entcancel();
    hoverent = -1;
}

TEST_F(EntQueries, LabelsAndInfoTextsNameTheTypeAndItsAttributes)
{
    liveentity *e = put(0, 10, 20, 600, ENT_LIGHT, 100);
    e->attr2 = 255;
    e->attr3 = 128;
    e->attr4 = -1;
    EXPECT_STREQ(entlabel(e), "light");
    fixedtext text;
    entinfotext(e, text);
    EXPECT_STREQ(text, "light 100 255 128 -1 0");
    e->type = ENT_SHELLS;
    EXPECT_STREQ(entlabel(e), "shells");
    entinfotext(e, text);
    EXPECT_STREQ(text, "shells 100 255 128 -1 0");

    // particles show their colours in hexadecimal by their kind
    struct particlecase
    {
        int kind;
        const char *text;
    };
    const particlecase cases[] = {
        {0, "particles 0 255 128 0xFFF 7"},
        {4, "particles 4 255 128 0xFFF 7"},
        {3, "particles 3 255 0x080 -1 7"},
        {5, "particles 5 255 0x080 0xFFF 7"},
        {2, "particles 2 255 128 -1 7"},  // no special form
        {40, "particles 40 255 128 -1 7"}, // nor outside 0..13
    };
    e->type = ENT_PARTICLES;
    e->attr4 = 0xFFF;
    e->attr5 = 7;
    for(const particlecase &c : cases)
    {
        e->attr1 = int16_t(c.kind);
        e->attr4 = c.kind == 2 || c.kind == 40 || c.kind == 3 ? -1 : 0xFFF;
        entinfotext(e, text);
        EXPECT_STREQ(text, c.text) << c.kind;
    }
}
