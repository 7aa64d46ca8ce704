// What the mode views draw in the world: which models go where, turned, lit and faded how, recorded by stand-in models; and the project's own mode models read by the md3 reader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/model/model.h"
#include "engine/model/modeldraw.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/visibility.h"
#include "engine/world/entities.h"
#include "game/captureview.h"
#include "game/collectview.h"
#include "game/flagview.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playertable.h"
#include "tests/support/boxmodel.h"
#include "tests/support/mapbytes.h"
#include "tests/support/modeviewclient.h"
#include "tests/support/outsidetool.h"

namespace
{

// Every entity stands at this height, and the expected heights below are written as offsets from
// it.
const float FLOOR = 512;

// One recorded render call: the model's label, with the position, yaw and opacity it was given.
struct rendered
{
    std::string model;
    int anim;
    float x, y, z, yaw, transparent;
};
// Records stay in call order, which the tests rely on when they index the results. Clear it before
// each drawworld whose output is to be judged alone, or the earlier draws are counted again.
std::vector<rendered> renders;

class recordingmodel : public boxmodel
{
public:
    // The box reaches from 0 to 4 in height; that 4 is the term in expectations such as FLOOR + 4
    // + 3.
    recordingmodel() : boxmodel(0, 0, 2, 4, 4, 2) {}
    void render(int anim, int, int, const vec3 &o, float yaw, float, dynent *, tagattachment *, const vec3 &, const vec3 &,
                float transparent) override
    {
        renders.push_back({std::string(label), anim, o.x, o.y, o.z, yaw, transparent});
    }
};

// Filters by exact name and keeps the draw order. The result is a copy, so it outlives a later
// renders.clear().
std::vector<rendered> drawnas(const char *name)
{
    std::vector<rendered> out;
    for(const rendered &r : renders)
        if(r.model == name)
            out.push_back(r);
    return out;
}

// The fixture's model array is sized from this list, so a name added here gets a recording model
// of its own.
const char *const MODELNAMES[] = {"base/neutral", "base/red", "base/blue", "flags/red", "flags/blue", "flags/neutral",
                                  "skull/red",    "skull/blue", "ammo/shells", "ammo/rockets"};

class ModeViewDraw : public testing::Test
{
protected:
    scratchdir home;
    recordingmodel models[sizeof(MODELNAMES) / sizeof(MODELNAMES[0])];
    dynent camera;
    viewfrustum savedfrustum;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        setupgameclient();
        // no world: nothing occludes the models
        for(size_t i = 0; i < sizeof(MODELNAMES) / sizeof(MODELNAMES[0]); i++)
            registermodel(models[i], MODELNAMES[i]);
        // every model in view: a frustum that keeps everything
        savedfrustum = frustum;
        // With a zero normal the plane gives the same value for every point, so no model's
        // position can put it outside.
        for(frustumplane &p : frustum.planes)
            p.n[0] = p.n[1] = p.n[2] = 0, p.d = 1;
        // A huge fog distance keeps the models' distance from the camera from mattering.
        frustum.fogdist = 1e9f;
        camera.origin[0] = camera.origin[1] = 500;
        camera.origin[2] = FLOOR + 50;
        camerabody = &camera;
        // A fixed clock makes every time-driven value exact: turning yaws, fades and the recent
        // theft are all measured from 20000.
        gamemillis = 20000;
        player->clientnum = 0;
        // The local player is on "good", so things of that team are expected in blue and those of
        // "evil" in red.
        copytext(player->team, "good");
        player->lifestate = lifealive;
        renders.clear();
    }
    void TearDown() override
    {
        // The registered models are members of this fixture, so the registry must let go of them
        // before they are destroyed.
        forgetmodels();
        frustum = savedfrustum;
        removeallplayers(false);
        clearentitylist();
        // The camera is a member too; the global pointer must not outlast it.
        camerabody = localplayer;
        gamemode = 0;
        currentmodeview = nullptr;
    }
    // The mode is set before gamestarted, which reads it to choose the view and fill its bases or
    // flags from the entities. Add the entities first. Records are cleared so that a test sees
    // only its own draws.
    void start(int mode)
    {
        gamemode = mode;
        gamestarted();
        ASSERT_NE(currentmodeview, nullptr);
        renders.clear();
    }
};

} // namespace

TEST_F(ModeViewDraw, CaptureBasesByOwnerWithTheirAmmunition)
{
    // The fifth argument picks the base's ammunition: 1 gives shells, 3 gives rockets. The order
    // of adding gives the indices used below, so bases[1] is the one at x 500.
    addgameentity(24, 300, 500, FLOOR, 1, 0);
    addgameentity(24, 500, 500, FLOOR, 3, 0);
    addgameentity(24, 700, 500, FLOOR, 1, 0);
    addgameentity(24, 900, 500, FLOOR, 0, 0); // inert: never drawn
    start(9);
    // the ammunition floats 3 above the base model's top
    EXPECT_FLOAT_EQ(capturemodeview.bases[0].ammoposition[2], FLOOR + 4 + 3);
    copytext(capturemodeview.bases[1].owner, "good");
    copytext(capturemodeview.bases[2].owner, "evil");
    capturemodeview.bases[0].storedammo = 3;
    capturemodeview.drawworld();
    ASSERT_EQ(drawnas("base/neutral").size(), 1u);
    EXPECT_FLOAT_EQ(drawnas("base/neutral")[0].x, 300);
    ASSERT_EQ(drawnas("base/blue").size(), 1u);
    EXPECT_FLOAT_EQ(drawnas("base/blue")[0].x, 500);
    ASSERT_EQ(drawnas("base/red").size(), 1u);
    EXPECT_EQ(drawnas("base/red")[0].anim, 0xA4);
    // three stored units ring the neutral base, 10 out and 4 up
    std::vector<rendered> ammo = drawnas("ammo/shells");
    ASSERT_EQ(ammo.size(), 3u);
    for(const rendered &r : ammo)
    {
        // Only the distance from the base's centre is checked, not the angle at which each unit
        // sits.
        EXPECT_NEAR(std::hypot(r.x - 300, r.y - 500), 10, 0.01f);
        EXPECT_FLOAT_EQ(r.z, FLOOR + 4);
    }
    EXPECT_TRUE(drawnas("ammo/rockets").empty()) << "an empty base shows no ammunition";

    // regen capture: one turning model above each base
    renders.clear();
    // Only the mode number changes, without a new start, so the bases keep the owners set above.
    gamemode = 10;
    capturemodeview.drawworld();
    ASSERT_EQ(drawnas("ammo/rockets").size(), 1u);
    EXPECT_FLOAT_EQ(drawnas("ammo/rockets")[0].x, 500);
    // The yaw is not wrapped into a circle: 20000 / 10 gives 2000 degrees.
    EXPECT_FLOAT_EQ(drawnas("ammo/rockets")[0].yaw, gamemillis / 10.0f);
}

TEST_F(ModeViewDraw, FlagsByTeamFadingInAndTheHoldCopy)
{
    // The fifth argument is the flag's yaw and the sixth its team, so flags[0] is good's blue flag
    // and flags[1] evil's red one.
    addgameentity(30, 300, 500, FLOOR, 90, 1);
    addgameentity(30, 700, 500, FLOOR, 270, 2);
    start(11);
    flagmodeview.drawworld();
    ASSERT_EQ(drawnas("flags/blue").size(), 1u);
    ASSERT_EQ(drawnas("flags/red").size(), 1u);
    EXPECT_FLOAT_EQ(drawnas("flags/blue")[0].yaw, 90);
    EXPECT_FLOAT_EQ(drawnas("flags/red")[0].transparent, 1);
    // a flag without a place is not drawn; a hidden one is faint, fading in over a second
    flagmodeview.flags[1].dropped = 1;
    // A dropped flag is placed by its drop location instead of its spawn, and a negative x there
    // means it has none.
    flagmodeview.flags[1].droplocation[0] = -1;
    // Zero stands for hidden, not for a moment long past, so the flag stays at the faintest
    // opacity.
    flagmodeview.flags[0].visiblesince = 0;
    renders.clear();
    flagmodeview.drawworld();
    EXPECT_TRUE(drawnas("flags/red").empty());
    ASSERT_EQ(drawnas("flags/blue").size(), 1u);
    EXPECT_FLOAT_EQ(drawnas("flags/blue")[0].transparent, 0.3f);
    // Halfway through the fade: 0.3 + 0.7 * 500 / 1000 = 0.65.
    flagmodeview.flags[0].visiblesince = gamemillis - 500;
    renders.clear();
    flagmodeview.drawworld();
    EXPECT_NEAR(drawnas("flags/blue")[0].transparent, 0.65f, 1e-4f);
    // carried: above the carrier's head
    gameplayer *bob = ensureplayer(3);
    copytext(bob->team, "evil");
    bob->origin[0] = 420;
    bob->origin[1] = 500;
    // A player's origin is at the eyes, so adding eyelevel puts bob's feet on the floor.
    bob->origin[2] = FLOOR + bob->eyelevel;
    // Any nonzero time more than a second back means fully faded in.
    flagmodeview.flags[0].visiblesince = -1000;
    flagmodeview.flags[0].carrier = bob;
    renders.clear();
    flagmodeview.drawworld();
    ASSERT_EQ(drawnas("flags/blue").size(), 1u);
    EXPECT_FLOAT_EQ(drawnas("flags/blue")[0].z, bob->origin[2] + bob->headroom + 5);

    // hold: a neutral flag with its extra copy; nothing before the server places it
    clearentitylist();
    // Hold takes its spawn places from entities of type 24; the old list is cleared first so that
    // this is the only one.
    addgameentity(24, 400, 400, FLOOR, 0, 0);
    start(15);
    flagmodeview.drawworld();
    EXPECT_TRUE(renders.empty());
    // Until a spawn index and location are set, as done here by hand, the view draws nothing at
    // all.
    flagmodeview.flags[0].spawnindex = 0;
    memcpy(flagmodeview.flags[0].spawnlocation, flagmodeview.holdspawns[0].position, sizeof(float[3]));
    gamemillis = 20250;
    flagmodeview.drawworld();
    ASSERT_EQ(drawnas("flags/neutral").size(), 2u);
    // The translucent copy is recorded before the solid one, and the indices depend on that.
    EXPECT_NEAR(drawnas("flags/neutral")[0].transparent, 0.75f, 1e-4f);
    EXPECT_FLOAT_EQ(drawnas("flags/neutral")[1].transparent, 1);
}

TEST_F(ModeViewDraw, CollectBasesSkullsAndCarriersStacks)
{
    addgameentity(30, 300, 500, FLOOR, 0, 1);
    addgameentity(30, 700, 500, FLOOR, 0, 2);
    start(20);
    EXPECT_FLOAT_EQ(collectmodeview.bases[0].skullpos[2], FLOOR + 4 + 3);
    looseskull *own = dynarrayaddzero(collectmodeview.skulls);
    own->team = 1;
    own->position[0] = 450;
    looseskull *theirs = dynarrayaddzero(collectmodeview.skulls);
    theirs->team = -1; // matches every team but good
    theirs->position[0] = 460;
    // A theft one second ago still counts as recent, which halves the opacity of this base's skull
    // to 0.5.
    collectmodeview.bases[1].stealtime = gamemillis - 1000;
    gameplayer *bob = ensureplayer(3);
    copytext(bob->team, "evil");
    bob->lifestate = lifealive;
    bob->skullscarried = 3;
    bob->origin[0] = 600;
    bob->origin[1] = 500;
    bob->origin[2] = FLOOR + bob->eyelevel;
    collectmodeview.drawworld();
    ASSERT_EQ(drawnas("base/blue").size(), 1u);
    ASSERT_EQ(drawnas("base/red").size(), 1u);
    // each base's own skull, the robbed one faded for the empty-handed player,
    // the loose skulls by team, and bob's stack of three in the other colour
    std::vector<rendered> blue = drawnas("skull/blue"), red = drawnas("skull/red");
    // One skull on the base, one loose and three carried, recorded in that order; the indices
    // below follow it.
    ASSERT_EQ(blue.size(), 1u + 1u + 3u);
    EXPECT_FLOAT_EQ(blue[0].x, 300);
    EXPECT_FLOAT_EQ(blue[0].transparent, 1);
    EXPECT_FLOAT_EQ(blue[1].x, 450);
    for(int k = 0; k < 3; k++)
    {
        EXPECT_FLOAT_EQ(blue[2 + k].x, 600);
        // The stack starts 5 above bob's head and rises by 6 for each skull: 5, 11 and 17.
        EXPECT_FLOAT_EQ(blue[2 + k].z, bob->origin[2] + bob->headroom + 5 + 6 * k);
        EXPECT_FLOAT_EQ(blue[2 + k].yaw, bob->yaw + 90);
    }
    ASSERT_EQ(red.size(), 1u + 1u);
    EXPECT_FLOAT_EQ(red[0].x, 700);
    EXPECT_FLOAT_EQ(red[0].transparent, 0.5f);
    EXPECT_FLOAT_EQ(red[1].x, 460);
}

TEST(ModeModels, TheProjectsModelsReadWithTheirTops)
{
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    // Model names are looked up from the project's directory, wherever the test was started.
    workingdirectory here(PROJECT_SOURCE_DIR);
    struct row
    {
        const char *name;
        float top;
    } rows[] = {{"base/neutral", 4}, {"base/red", 4}, {"base/blue", 4}, {"flags/red", 28}, {"flags/blue", 28},
                {"flags/neutral", 28}, {"skull/red", 4.2f}, {"skull/blue", 4.2f}};
    for(const row &r : rows)
    {
        vec3 o = makevec3(0, 0, 0);
        // The call raises the point by the model's top; starting from zero, o.z is then the top
        // itself.
        addmodeltop(o, r.name);
        // the box grows by the models' small margin
        EXPECT_NEAR(o.z, r.top, 0.6f) << r.name;
        // The margin may only add height: a top of 4 passes from 3.99 to 4.6.
        EXPECT_GE(o.z, r.top - 0.01f) << r.name;
    }
    // and an outside reader agrees on the flag's stored size, four times the drawn one
    REQUIRE_TOOL("assimp");
    std::string info;
    ASSERT_TRUE(runcommand("assimp info " + shellquote(std::string(PROJECT_SOURCE_DIR) + "/packages/models/flags/red/tris.md3") + " 2>&1", info));
    // The second coordinate is the height here: 112 / 4 = 28, the top expected for the flags in
    // the table. The text must match to the last decimal.
    EXPECT_NE(info.find("Maximum point      (56.000000 112.000000 2.000000)"), std::string::npos) << info;
}
