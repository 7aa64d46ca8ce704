// The collision driver: clip classes, the cell test's contact choice, the walk against a plain walk over every leaf, map models, and sweeping.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/collide.h"
#include "engine/physics/physics.h"
#include "engine/physics/shapes.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"
#include "game/player.h"
#include "tests/support/bodies.h"
#include "tests/support/boxmodel.h"
#include "tests/support/brutecollide.h"
#include "tests/support/mapbytes.h"
#include "tests/support/meshmodel.h"
#include "tests/support/worldgen.h"

static const vec3 still = {0, 0, 0};
static const vec3 down = {0, 0, -1};

// A map of 1024 whose lower half is solid: its floor lies at z = 512.
class Collide : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetmap(10);
        resetworld(10);
        classifyleaves(worldleaves());
        localplayer->origin[0] = localplayer->origin[1] = localplayer->origin[2] = -1000;
        clearbodyhash();
    }
    void TearDown() override
    {
        // the bodies a test added live on its stack: gone before the reset places the player
        dynarrayfree(otherbodies);
        resetmap(10);
        forgetmodels();
    }
    // A leaf of that size at the point, split out of the world.
    cube *cellat(int x, int y, int z, int size)
    {
        int32_t origin[3], got = 0;
        cube *c = findcube(x, y, z, size, origin, &got);
        EXPECT_EQ(got, size);
        return c;
    }
    // After cells changed: exposure as the geometry build finds it, no stale planes.
    void settle()
    {
        classifyleaves(worldleaves());
        resetclipcache();
    }
};

static dynent bodyoftype(int type, float x, float y, float z)
{
    dynent d = bodyat(x, y, z);
    d.bodytype = uint8_t(type);
    return d;
}

TEST_F(Collide, ClipClassesDecideHowALeafTakesPartForEachBodyType)
{
    struct clipcase
    {
        int material;
        bool solid;
        bool blocks[5]; // player, monster, movable, camera, bouncer
    };
    const clipcase cases[] = {
        {MAT_AIR, false, {false, false, false, false, false}},
        {MAT_AIR, true, {true, true, true, true, true}},
        {MAT_NOCLIP, false, {false, false, false, false, false}},
        {MAT_NOCLIP, true, {false, false, false, false, false}},
        {MAT_CLIP, false, {true, true, true, false, false}},
        {MAT_CLIP | MAT_GLASS, false, {true, true, true, true, true}},
        {MAT_GAMECLIP, false, {false, true, false, false, false}},
        {MAT_GAMECLIP, true, {true, true, true, true, true}},
        {MAT_WATER, false, {false, false, false, false, false}},
        // bits outside the clip class change nothing
        {MAT_CLIP | MAT_DEATH | MAT_ALPHA, false, {true, true, true, false, false}},
        {MAT_DEATH | MAT_ALPHA | 0x800, false, {false, false, false, false, false}},
        {MAT_GAMECLIP | MAT_LAVA | MAT_DEATH, false, {false, true, false, false, false}},
    };
    cube *c = cellat(64, 64, 576, 64);
    for(const clipcase &cc : cases)
    {
        if(cc.solid)
            solidcube(c);
        else
            emptycube(c);
        c->material = uint16_t(cc.material);
        settle();
        for(int type = 0; type < 5; type++)
        {
            dynent d = bodyoftype(type, 96, 96, 610);
            EXPECT_EQ(!collidebody(&d, still, 0, false), cc.blocks[type]) << "material " << cc.material << " solid " << cc.solid
                                                                            << " type " << type;
        }
    }
}

TEST_F(Collide, ANoclipLeafStillHasItsModelsTested)
{
    boxmodel crate(0, 0, 0, 8, 8, 8);
    addmapmodelslot("crate", &crate);
    cube *c = cellat(64, 64, 576, 64);
    c->material = MAT_NOCLIP;
    solidcube(c);
    settle();
    addmapmodelentity(96, 96, 600, 0, 0);
    dynent d = bodyat(96, 96, 610);
    EXPECT_FALSE(collidebody(&d, still, 0, false));
}

TEST_F(Collide, ABoxStandingOnAnExposedSolidTopTakesItButNotADeformedOnesSide)
{
    // the search box of a body whose bottom lies exactly on a cell border
    // does not reach below it, so the cell is tested by itself
    dynent box = bodyat(100, 100, 512 + 14);
    box.collisionkind = shapebox;
    const int root[3] = {0, 0, 0};
    resethitstate();
    EXPECT_FALSE(collidecell(&box, down, &octreeroot[0], 0.5f, root, 512, false));
    EXPECT_EQ(hitwall.x, 0);
    EXPECT_EQ(hitwall.y, 0);
    EXPECT_EQ(hitwall.z, 1);

    // the same contact on the flat top of a cell squashed to half its height
    cube *c = cellat(64, 64, 512, 64);
    solidcube(c);
    c->faces[2] = 0x40404040;
    settle();
    dynent onhalf = bodyat(96, 96, 544 + 14);
    onhalf.collisionkind = shapebox;
    EXPECT_TRUE(collidebody(&onhalf, down, 0.5f, false));
    onhalf.origin[2] -= 0.25f;
    EXPECT_FALSE(collidebody(&onhalf, down, 0.5f, false));
    EXPECT_EQ(hitwall.z, 1);
}

TEST_F(Collide, AFallingPlayerTakesNoFloorDeeperThanAThirdOfItsHeightButACameraDoes)
{
    // a third of eyelevel + headroom is 5
    struct depthcase
    {
        int type;
        float depth;
        bool blocks;
    };
    const depthcase cases[] = {
        {bodyplayer, 4.5f, true}, {bodyplayer, 5.5f, false}, {bodymonster, 5.5f, false},
        {bodycamera, 4.5f, true}, {bodycamera, 5.5f, true},  {bodybouncer, 8, true},
    };
    for(const depthcase &dc : cases)
    {
        dynent d = bodyoftype(dc.type, 100, 100, 512 + 14 - dc.depth);
        EXPECT_EQ(!collidebody(&d, down, 0, false), dc.blocks) << dc.type << " " << dc.depth;
        if(dc.blocks)
            EXPECT_EQ(hitwall.z, 1) << dc.type << " " << dc.depth;
        else
            EXPECT_TRUE(hitinside) << dc.type << " " << dc.depth;
    }
    // the lowered bottom of a step probe lets deeper floors count
    dynent probe = bodyat(100, 100, 512 + 14 - 5.5f);
    probe.bottommargin = -4.1f;
    EXPECT_FALSE(collidebody(&probe, down, 0, false));
    probe.bottommargin = 1;
    EXPECT_TRUE(collidebody(&probe, down, 0, false));
}

TEST_F(Collide, MotionDecidesWhichFacesCount)
{
    // an isolated cube in the air, every face exposed
    cube *c = cellat(128, 128, 640, 64);
    solidcube(c);
    settle();
    // moving along +x into its -x face, 1 unit deep
    dynent d = bodyat(128 - 4.1f + 1, 160, 680);
    EXPECT_FALSE(collidebody(&d, makevec3(1, 0, 0), 0, false));
    EXPECT_EQ(hitwall.x, -1);
    // moving parallel to that face it is no contact
    EXPECT_TRUE(collidebody(&d, makevec3(0, 1, 0), 0, false));
    EXPECT_TRUE(hitinside);
    // deeper than the radius behind it, neither
    d.origin[0] += 4.5f;
    EXPECT_TRUE(collidebody(&d, makevec3(1, 0, 0), 0, false));
    // standing still every face counts and the least deep wins
    EXPECT_FALSE(collidebody(&d, still, 0, false));
    EXPECT_EQ(hitwall.x, -1);
}

TEST_F(Collide, ASolidCellWithNoExposedFaceOnlyRaisesHitinside)
{
    // deep in the solid half every neighbour is solid
    cube *c = cellat(128, 128, 256, 64);
    ASSERT_TRUE(issolidcube(c));
    settle();
    ASSERT_EQ(c->vismask & 0x3F, 0);
    for(int type = 0; type < 5; type++)
    {
        dynent d = bodyoftype(type, 160, 160, 290);
        EXPECT_TRUE(collidebody(&d, still, 0, false)) << type;
        EXPECT_TRUE(hitinside) << type;
        EXPECT_TRUE(veciszero(hitwall)) << type;
    }
    dynent box = bodyat(160, 160, 290);
    box.collisionkind = shapebox;
    EXPECT_TRUE(collidebody(&box, still, 0, false));
    EXPECT_TRUE(hitinside);
}

TEST_F(Collide, OtherBodiesOnlyWhenAskedAndOnlyAfterTheWorld)
{
    dynent other = bodyat(300, 300, 600);
    dynarrayadd(otherbodies, &other);
    clearbodyhash();
    dynent d = bodyat(305, 300, 600);
    EXPECT_TRUE(collidebody(&d, still, 0, false));
    EXPECT_EQ(hitbody, nullptr);
    EXPECT_FALSE(collidebody(&d, still, 0, true));
    EXPECT_EQ(hitbody, &other);
    // sunk into the floor as well: the world answers first
    d.origin[2] = 520;
    other.origin[2] = 520;
    clearbodyhash();
    EXPECT_FALSE(collidebody(&d, still, 0, true));
    EXPECT_EQ(hitbody, nullptr);
}

TEST_F(Collide, BodiesOutsideTheWorldOrWithoutAPositionMeetNothing)
{
    const float bad[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 3e9f};
    for(float v : bad)
        for(int k = 0; k < 3; k++)
        {
            dynent d = bodyat(100, 100, 600);
            d.origin[k] = v;
            hitinside = true;
            EXPECT_TRUE(collidebody(&d, down, 0, false)) << v << " axis " << k;
            EXPECT_FALSE(hitinside);
        }
    dynent huge = bodyat(100, 100, 600);
    huge.radius = NAN;
    EXPECT_TRUE(collidebody(&huge, still, 0, false));
    // beside the world nothing blocks; the solid edge cells still do
    dynent beside = bodyat(-20, 100, 520);
    EXPECT_TRUE(collidebody(&beside, still, 0, false));
    dynent edge = bodyat(2, 100, 520);
    EXPECT_FALSE(collidebody(&edge, still, 0, false));
    dynent below = bodyat(100, 100, -40);
    EXPECT_TRUE(collidebody(&below, still, 0, false));
}

// ---- the walk against the plain walk ----------------------------------------------------

TEST_F(Collide, TheWalkGivesTheResultsOfAPlainWalkOverEveryLeafOnTerrain)
{
    for(uint32_t seed : {11u, 4711u})
    {
        generateterrain(10, 8, seed);
        settle();
        brutecollider brute;
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> pos(-20, float(mapsize) + 20), height(float(mapsize) * 0.3f, float(mapsize) * 0.7f),
            unit(-1, 1), size(0.5f, 12);
        const float cutoffs[] = {0, 0.5f, 0.867f};
        int blocked = 0, inside = 0;
        for(int i = 0; i < 6000; i++)
        {
            dynent d = bodyat(pos(rng), pos(rng), height(rng));
            d.bodytype = uint8_t(rng() % 5);
            d.collisionkind = uint8_t(rng() % 3);
            d.radius = size(rng);
            d.xextent = d.radius * (0.5f + 0.5f * fabsf(unit(rng)));
            d.yextent = d.radius * (0.5f + 0.5f * fabsf(unit(rng)));
            d.eyelevel = size(rng) * 2;
            d.headroom = size(rng) / 4;
            d.yaw = float(rng() % 360);
            const vec3 dir = (rng() % 4) ? makevec3(unit(rng), unit(rng), unit(rng)) : still;
            const float k = cutoffs[rng() % 3];
            const bool walked = collidebody(&d, dir, k, false);
            const vec3 wall = hitwall;
            const bool walkedinside = hitinside;
            const bool plain = brute.collide(&d, dir, k, false);
            ASSERT_EQ(walked, plain) << "seed " << seed << " body " << i;
            ASSERT_EQ(walkedinside, hitinside) << "seed " << seed << " body " << i;
            if(!walked)
            {
                ASSERT_EQ(wall.x, hitwall.x) << i;
                ASSERT_EQ(wall.y, hitwall.y) << i;
                ASSERT_EQ(wall.z, hitwall.z) << i;
            }
            blocked += !walked;
            inside += walkedinside;
        }
        // both outcomes were exercised
        EXPECT_GT(blocked, 300);
        EXPECT_GT(6000 - blocked, 300);
        EXPECT_GT(inside, 10);
    }
}

TEST_F(Collide, ATurnedBoxAtYawZeroAndAnUprightBoxAgreeOnWholeCubes)
{
    // isolated cubes of several sizes in the air, every face exposed
    struct placed
    {
        int x, y, z, size;
    };
    const placed cubes[] = {{128, 128, 640, 64}, {320, 320, 704, 32}, {512, 512, 768, 8}, {600, 600, 800, 1}};
    for(const placed &p : cubes)
        solidcube(cellat(p.x, p.y, p.z, p.size));
    settle();
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> unit(0, 1);
    int agreed = 0, blocked = 0;
    for(int i = 0; i < 20000; i++)
    {
        const placed &p = cubes[i % 4];
        const float reach = float(p.size) + 16;
        dynent box = bodyat(float(p.x) - 8 + unit(rng) * reach, float(p.y) - 8 + unit(rng) * reach, float(p.z) - 6 + unit(rng) * (reach + 14));
        box.collisionkind = shapebox;
        box.xextent = 0.5f + unit(rng) * 6;
        box.yextent = 0.5f + unit(rng) * 6;
        box.radius = fmaxf(box.xextent, box.yextent);
        box.eyelevel = 1 + unit(rng) * 14;
        box.headroom = unit(rng) * 3;
        // away from exact contact with any face plane of the cube
        const float lo[3] = {box.origin[0] - box.xextent, box.origin[1] - box.yextent, box.origin[2] - box.eyelevel};
        const float hi[3] = {box.origin[0] + box.xextent, box.origin[1] + box.yextent, box.origin[2] + box.headroom};
        const float co[3] = {float(p.x), float(p.y), float(p.z)};
        bool near = false;
        for(int k = 0; k < 3; k++)
            near = near || fabsf(lo[k] - co[k] - p.size) < 0.01f || fabsf(hi[k] - co[k]) < 0.01f;
        if(near)
            continue;
        dynent turned = box;
        turned.collisionkind = shapeorientedbox;
        turned.yaw = 0;
        const bool upright = collidebody(&box, still, 0.5f, false);
        const bool portal = collidebody(&turned, still, 0.5f, false);
        ASSERT_EQ(upright, portal) << i;
        agreed++;
        blocked += !upright;
    }
    EXPECT_GT(agreed, 15000);
    EXPECT_GT(blocked, 1000);
}

// ---- map models ------------------------------------------------------------------------

class CollideModels : public Collide
{
protected:
    boxmodel tall{0, 0, 0, 30, 30, 30};
    boxmodel crate{0, 0, 4, 8, 4, 4};
    void SetUp() override
    {
        Collide::SetUp();
        addmapmodelslot("tall", &tall);
        addmapmodelslot("crate", &crate);
    }
    // Whether a small box body with its eye at the point is blocked.
    bool blockedat(float x, float y, float z, const vec3 &dir = still)
    {
        dynent d = bodyat(x, y, z);
        d.collisionkind = shapebox;
        d.xextent = d.yextent = d.radius = 0.5f;
        d.eyelevel = 0.5f;
        d.headroom = 0.5f;
        return !collidebody(&d, dir, 0, false);
    }
};

TEST_F(CollideModels, AnMdlbbRadiusAndHeightMakeTheVolumeWhateverTheMesh)
{
    tall.collidexyradius = 5;
    tall.collideheight = 20;
    addmapmodelentity(200, 200, 600, 0, 0);
    // half extents 5, 5, 10 centred 10 above the entity
    EXPECT_TRUE(blockedat(200, 200, 610));
    EXPECT_TRUE(blockedat(205, 200, 619));
    EXPECT_FALSE(blockedat(206, 200, 610));
    EXPECT_FALSE(blockedat(200, 194, 610));
    EXPECT_FALSE(blockedat(200, 200, 621));
    EXPECT_TRUE(blockedat(200, 200, 600.2f));
    EXPECT_FALSE(blockedat(200, 200, 599));
    // the mesh's box is computed once, for the first test
    EXPECT_EQ(tall.boundcalls, 1);
}

TEST_F(CollideModels, TheBoxIsExtendedAndCollidesOnlyWithItsFlags)
{
    crate.bbextend[0] = 2;
    const int index = addmapmodelentity(200, 200, 600, 0, 1);
    EXPECT_TRUE(blockedat(209.5f, 200, 604));
    EXPECT_FALSE(blockedat(211, 200, 604));
    gameentities()[index]->entflags = ENTF_NOCOLLIDE;
    EXPECT_FALSE(blockedat(200, 200, 604));
    gameentities()[index]->entflags = 0;
    crate.collide = false;
    EXPECT_FALSE(blockedat(200, 200, 604));
    crate.collide = true;
    EXPECT_TRUE(blockedat(200, 200, 604));
}

TEST_F(CollideModels, YawsAreTakenModuloAFullTurn)
{
    struct yawcase
    {
        int a, b;
    };
    const yawcase same[] = {{-90, 270}, {360, 0}, {-360, 0}, {720, 0}, {45, -315}, {-1, 359}};
    for(const yawcase &y : same)
    {
        float ca[3] = {3, 1, 2}, ra[3] = {8, 2, 5}, cb[3] = {3, 1, 2}, rb[3] = {8, 2, 5};
        rotateboxyaw(ca, ra, y.a);
        rotateboxyaw(cb, rb, y.b);
        for(int k = 0; k < 3; k++)
        {
            EXPECT_EQ(ca[k], cb[k]) << y.a << " " << y.b;
            EXPECT_EQ(ra[k], rb[k]) << y.a << " " << y.b;
        }
    }
    // the crate (8 x 4) turned by -90 and by 270 lies along y
    for(int yaw : {-90, 270})
    {
        const int index = addmapmodelentity(200, 200, 600, yaw, 1);
        EXPECT_TRUE(blockedat(200, 207, 604)) << yaw;
        EXPECT_FALSE(blockedat(207, 200, 604)) << yaw;
        modifyentlink(0, index, gameentities()[index]);
    }
}

TEST_F(CollideModels, RotateBoxYawTurnsCentresAndWidensHalfExtents)
{
    float c[3] = {1, 0, 7}, r[3] = {2, 1, 9};
    rotateboxyaw(c, r, 90);
    EXPECT_NEAR(c[0], 0, 1e-6);
    EXPECT_NEAR(c[1], 1, 1e-6);
    EXPECT_EQ(c[2], 7);
    EXPECT_NEAR(r[0], 1, 1e-6);
    EXPECT_NEAR(r[1], 2, 1e-6);
    EXPECT_EQ(r[2], 9);
    float c45[3] = {0, 0, 0}, r45[3] = {4, 2, 1};
    rotateboxyaw(c45, r45, 45);
    EXPECT_NEAR(r45[0], 6 * sqrtf(0.5f), 1e-5);
    EXPECT_NEAR(r45[1], 6 * sqrtf(0.5f), 1e-5);
}

TEST_F(CollideModels, AZeroContactNormalRaisesHitinsideAndTheNextModelIsTested)
{
    // two models in the same cell: the body overlaps both, moving out of the first
    boxmodel wide(0, 0, 0, 20, 20, 20);
    addmapmodelslot("wide", &wide);
    addmapmodelentity(200, 200, 600, 0, 1);
    addmapmodelentity(204, 200, 600, 0, 2);
    dynent d = bodyat(206, 200, 610);
    d.collisionkind = shapeorientedbox;
    // moving up, away from the crate's top, into nothing of the wide box
    EXPECT_TRUE(collidebody(&d, makevec3(0, 0, 1), 0, false));
    EXPECT_TRUE(hitinside);
    // moving down the crate gives no face but the wide box does
    EXPECT_FALSE(collidebody(&d, makevec3(0, 0, -1), 0, false));
    EXPECT_FALSE(veciszero(hitwall));
}

TEST_F(CollideModels, SlotsThatNameNoModelAndBadIndicesAreSkipped)
{
    addmapmodelslot("missing", nullptr);
    addmapmodelentity(200, 200, 600, 0, 2);   // a slot whose model does not load
    addmapmodelentity(200, 200, 600, 0, 40);  // no such slot
    addmapmodelentity(200, 200, 600, 0, -3);  // negative slot
    EXPECT_FALSE(blockedat(200, 200, 604));
    // entities placed nowhere or far away are linked into no cell
    addmapmodelentity(NAN, 200, 600, 0, 0);
    addmapmodelentity(200, INFINITY, 600, 0, 0);
    addmapmodelentity(200, 200, 1e30f, 0, 0);
    EXPECT_FALSE(blockedat(200, 200, 604));
    // a link record naming an entity the list does not hold
    entlinkrecord bad = {};
    dynarrayadd(bad.mapmodels, int32_t(5000));
    dynarrayadd(bad.mapmodels, int32_t(-1));
    dynent d = bodyat(200, 200, 604);
    resethitstate();
    EXPECT_TRUE(collidemapmodels(&d, still, &bad));
    dynarrayfree(bad.mapmodels);
}

TEST_F(CollideModels, EveryBodyShapeMeetsTheModelsTheBruteColliderFinds)
{
    generateterrain(10, 16, 5);
    settle();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(32, float(mapsize) - 32), height(float(mapsize) * 0.45f, float(mapsize) * 0.65f);
    tall.ellipsecollide = true;
    for(int i = 0; i < 100; i++)
        addmapmodelentity(pos(rng), pos(rng), height(rng), int(rng() % 720) - 360, i % 2);
    brutecollider brute;
    int blocked = 0;
    for(int i = 0; i < 5000; i++)
    {
        dynent d = bodyat(pos(rng), pos(rng), height(rng));
        d.collisionkind = uint8_t(i % 3);
        d.yaw = float(rng() % 360);
        const vec3 dir = (i % 4) ? makevec3(0, 0, -1) : still;
        const bool walked = collidebody(&d, dir, 0, false);
        ASSERT_EQ(walked, brute.collide(&d, dir, 0, true)) << i;
        blocked += !walked;
    }
    EXPECT_GT(blocked, 100);
}

// ---- sweeping --------------------------------------------------------------------------

TEST_F(Collide, SweepingStopsBeforeTheFirstBlockedSubStep)
{
    // falls onto the floor in 1-unit sub-steps: the last free one touches it
    dynent d = bodyat(100, 100, 600);
    EXPECT_FALSE(sweepbody(&d, down, 200, 1));
    EXPECT_FLOAT_EQ(d.origin[2], 526);
    // a blocked first sub-step keeps the origin
    EXPECT_FALSE(sweepbody(&d, down, 5, 1));
    EXPECT_FLOAT_EQ(d.origin[2], 526);
    // the whole distance covered
    dynent up = bodyat(100, 100, 600);
    EXPECT_TRUE(sweepbody(&up, makevec3(0, 0, 1), 10.5f, 1));
    EXPECT_FLOAT_EQ(up.origin[2], 610.5f);
}

TEST_F(Collide, ADistanceShorterThanTheStepIsOneSubStep)
{
    // a thin wall between start and end: one sub-step jumps it, small ones do not
    cube *wall = cellat(112, 96, 576, 4);
    solidcube(wall);
    settle();
    dynent d = bodyat(106, 98, 590);
    EXPECT_TRUE(sweepbody(&d, makevec3(1, 0, 0), 16, 20));
    EXPECT_FLOAT_EQ(d.origin[0], 122);
    dynent e = bodyat(106, 98, 590);
    EXPECT_FALSE(sweepbody(&e, makevec3(1, 0, 0), 16, 1));
    EXPECT_LT(e.origin[0], 112 - 4.1f);
}

TEST_F(Collide, SweepsThatCannotBeMadeMoveNothing)
{
    struct sweepcase
    {
        float distance, stepsize;
    };
    const sweepcase cases[] = {{0, 1}, {-5, 1}, {10, 0}, {10, -1}, {NAN, 1}, {INFINITY, 1}, {10, NAN}, {1e30f, 1e-10f}};
    for(const sweepcase &c : cases)
    {
        // starting inside the floor: any test would block
        dynent d = bodyat(100, 100, 520);
        hitinside = true;
        EXPECT_TRUE(sweepbody(&d, down, c.distance, c.stepsize)) << c.distance << " " << c.stepsize;
        EXPECT_EQ(d.origin[2], 520);
        // nothing was tested, so nothing reset
        EXPECT_TRUE(hitinside);
    }
}
