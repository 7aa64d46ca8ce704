// Tests of the world pass's models besides players: which items, markers, movables, rockets and bouncers are drawn, how, and what is preloaded in which mode.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/model/model.h"
#include "engine/model/modeldraw.h"
#include "engine/render/render.h"
#include "engine/script/console.h"
#include "engine/world/entities.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/movables.h"
#include "game/projectiles.h"
#include "game/rules/gametables.h"
#include "game/worldmodels.h"
#include "tests/support/boxmodel.h"
#include "tests/support/outsidetool.h"

namespace
{

// Fills the game's global entity, missile, bouncer and movable lists by hand, runs one planning or
// preloading function over them and compares the result with expected draws or model names. The
// clock stands at 1000 ms, so angles and bobbing have fixed values. Most tests look at planned
// draws without loading a model; the last one loads real models and reads the lit colours out of
// the batches. Tear-down empties the lists and forgets the models, since all of these are shared
// by the tests.
class WorldModels : public testing::Test
{
protected:
    void SetUp() override
    {
        gamemillis = 1000;
        gamemode = 0;
    }
    void TearDown() override
    {
        clearentitylist();
        clearmissiles();
        clearbounceobjects();
        // The list holds plain pointers to movables the tests made with new, so they are deleted
        // one by one before the count is reset.
        for(movable *m : movables)
            delete m;
        movables.count = 0;
        forgetmodels();
        gamemode = 0;
    }
    liveentity *addentity(int type, float x, float y, float z, int attr2 = 0)
    {
        liveentity *e = allocentity();
        e->type = uint8_t(type);
        e->o[0] = x;
        e->o[1] = y;
        e->o[2] = z;
        e->attr2 = int16_t(attr2);
        dynarrayadd(gameentities(), e);
        return e;
    }
    // Runs one planning function and copies its draws to a vector, so that the array can be freed
    // here. The copy is shallow: model, body and light still point to data owned elsewhere, so the
    // game's lists must stay unchanged while a test reads the draws.
    static std::vector<worldmodeldraw> planned(void (*plan)(dynarray<worldmodeldraw> &))
    {
        dynarray<worldmodeldraw> out;
        plan(out);
        std::vector<worldmodeldraw> v(out.buf, out.buf + out.count);
        dynarrayfree(out);
        return v;
    }
    // The names loadqueuedmodels reports, in queue order, with no model
    // files to find.
    static std::vector<std::string> queued()
    {
        scratchdir empty;
        // In an empty directory every queued model fails to load, and each failure leaves a
        // console line carrying the name.
        workingdirectory here(empty.path.string());
        const int before = consolelines.count;
        loadqueuedmodels(true);
        std::vector<std::string> names;
        const std::string prefix = "could not load model: ";
        // Index 0 is the newest console line, so counting down gives the order of loading. With 3
        // lines before and 5 after, it reads index 1 and then 0.
        for(int i = consolelines.count - before - 1; i >= 0; i--)
        {
            const std::string line = consolelines[i].text;
            if(line.compare(0, prefix.size(), prefix) == 0)
                names.push_back(line.substr(prefix.size()));
        }
        return names;
    }
};

TEST_F(WorldModels, ItemsWhileSpawnedTeleportsByTheirSlotAndMarkersSpinAtTheirRates)
{
    addmapmodelslot("", nullptr);
    // This becomes slot 1, since the slot added before it took 0; the teleport with attr2 1 below
    // draws this model.
    addmapmodelslot("pads/round", nullptr);
    liveentity *shells = addentity(ENT_SHELLS, 10, 20, 30);
    shells->spawned = 1;
    shells->lightcolour[0] = 0.5f;
    shells->lightdir[0] = 1;
    shells->lightdir[2] = 0;
    addentity(ENT_QUADDAMAGE, 0, 0, 0); // not spawned
    addentity(ENT_TELEPORT, 0, 0, 0, 0);
    addentity(ENT_TELEPORT, 0, 0, 0, -1);
    addentity(ENT_TELEPORT, 0, 0, 0, 1);
    addentity(ENT_TELEPORT, 0, 0, 0, 7); // no such slot
    addentity(ENT_CARROT, 0, 0, 0, 1);
    addentity(ENT_RESPAWNPOINT, 0, 0, 0, 0);
    // Marked as spawned, so that it is the type and not the flag that keeps this one and the light
    // out of the draws.
    addentity(ENT_TELEDEST, 0, 0, 0)->spawned = 1;
    addentity(ENT_LIGHT, 0, 0, 0)->spawned = 1;

    const std::vector<worldmodeldraw> draws = planned(planentitymodels);
    std::vector<std::string> names;
    for(const worldmodeldraw &d : draws)
        names.push_back(d.model);
    // The draws keep the order of the entity list. Of the four teleports only two draw anything.
    EXPECT_EQ(names, (std::vector<std::string>{"ammo/shells", "teleporter", "pads/round", "carrot", "checkpoint"}));
    ASSERT_EQ(draws.size(), 5u);
    const worldmodeldraw &item = draws[0];
    EXPECT_FLOAT_EQ(item.position.x, 10);
    // The item hovers 1 above its entity and bobs by at most 1/20 of a unit, with a phase taken
    // from time and place: sin(10 + 10 + 20) / 20 is about 0.037, so z is about 31.037.
    EXPECT_FLOAT_EQ(item.position.z, 30 + 1 + sinf(1000.0f / 100 + 10 + 20) / 20);
    // One degree per 10 ms: 1000 ms gives 100.
    EXPECT_FLOAT_EQ(item.yaw, 100);
    EXPECT_EQ(item.pitch, 0);
    EXPECT_EQ(item.flags, 0x17);
    EXPECT_EQ(item.body, nullptr);
    EXPECT_EQ(item.light, nullptr) << "an entity draws with its own light";
    EXPECT_FLOAT_EQ(item.ownlight.colour[0], 0.5f);
    EXPECT_FLOAT_EQ(item.ownlight.direction[0], 1);
    EXPECT_FLOAT_EQ(item.ownlight.direction[2], 0);
    EXPECT_EQ(item.transparent, 1);
    EXPECT_FLOAT_EQ(draws[1].yaw, 100);
    EXPECT_FLOAT_EQ(draws[3].yaw, 1000) << "a carrot with attr2 turns ten times as fast";
    EXPECT_FLOAT_EQ(draws[4].yaw, 100);
}

TEST_F(WorldModels, AliveMovablesWithAModelAreDrawnFromTheirFeet)
{
    addmapmodelslot("crate", nullptr);
    const struct
    {
        int slot, life;
        // Only slot 0 exists, so 3 and -1 fall outside the slots on either side; the second case
        // has a valid slot but is dead.
        bool drawn;
    } cases[] = {{0, lifealive, true}, {0, lifedead, false}, {3, lifealive, false}, {-1, lifealive, false}};
    for(const auto &c : cases)
    {
        movable *m = new movable;
        m->modelslot = c.slot;
        m->lifestate = uint8_t(c.life);
        m->origin[2] = 50;
        m->eyelevel = 6;
        m->yaw = 45;
        dynarrayadd(movables, m);
    }
    const std::vector<worldmodeldraw> draws = planned(planmovables);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_STREQ(draws[0].model, "crate");
    EXPECT_EQ(draws[0].body, movables[0]);
    EXPECT_EQ(draws[0].light, nullptr) << "lit as a body";
    // The origin is at eye height: 50 less the eye level of 6 gives 44.
    EXPECT_FLOAT_EQ(draws[0].position.z, 44);
    EXPECT_FLOAT_EQ(draws[0].yaw, 45);
    EXPECT_EQ(draws[0].flags, 0x57);
}

TEST_F(WorldModels, RocketsGlideFromTheGunOntoTheirPathAndFaceTheirTarget)
{
    missile m;
    m.gun = GUN_ROCKET;
    m.dir = makevec3(0, 1, 0);
    m.o = makevec3(0, 0, 0);
    m.to = makevec3(0, 100, 0);
    m.offset = makevec3(4, 0, 0);
    // The offset fades over 500 ms, so with 250 left half of it counts: 4 becomes 2 at the first
    // rocket.
    m.offsetmillis = 250;
    dynarrayadd(missiles, m);
    missile fireball = m;
    fireball.gun = GUN_ROCKET + 4; // a monster's missile is only particles
    dynarrayadd(missiles, fireball);
    // within the last 32 units the offset goes too; at the target the flight direction stays
    missile near = m;
    // 16 units short of the target the distance factor is 16 / 32, on top of the half from time,
    // so the offset of 4 shrinks to 1.
    near.o = makevec3(0, 84, 0);
    dynarrayadd(missiles, near);
    missile there = m;
    // No distance is left, so there is no direction to the target to compute; the rocket uses dir,
    // and 3 units ahead along y puts it at 103.
    there.o = there.to;
    dynarrayadd(missiles, there);

    const std::vector<worldmodeldraw> draws = planned(planmissiles);
    // Four missiles were added, but the fireball draws no model, so draws[1] and draws[2] belong
    // to the third and fourth missile.
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_STREQ(draws[0].model, "projectiles/rocket");
    EXPECT_EQ(draws[0].flags, 0x445);
    EXPECT_EQ(draws[0].light, &missiles[0].light);
    // drawn 3 units ahead of p = o + offset / 2, facing from p to the target
    const vec3 p = makevec3(2, 0, 0);
    // Distance from p to the target: 2 across and 100 along, about 100.02. The 3 units ahead
    // therefore move x from 2 to about 1.94 and y to about 2.9994.
    const float l = sqrtf(4 + 100 * 100);
    EXPECT_NEAR(draws[0].position.x, p.x - 3 * 2 / l, 1e-4f);
    EXPECT_NEAR(draws[0].position.y, 3 * 100 / l, 1e-4f);
    float yaw = 0, pitch = 0;
    dirtoyawpitch(makevec3(-2 / l, 100 / l, 0), yaw, pitch);
    // The drawn heading is a quarter turn on from the one dirtoyawpitch gives for the flight
    // direction.
    EXPECT_NEAR(draws[0].yaw, yaw + 90, 1e-3f);
    // 16 units from the target: p = o + offset * 0.5 * 250 / 500
    const float n = sqrtf(1 + 16 * 16);
    EXPECT_NEAR(draws[1].position.x, 1 - 3 / n, 1e-4f);
    EXPECT_NEAR(draws[1].position.y, 84 + 3 * 16 / n, 1e-4f);
    EXPECT_NEAR(draws[2].position.x, 0, 1e-5f);
    EXPECT_NEAR(draws[2].position.y, 103, 1e-4f);
}

TEST_F(WorldModels, BouncersByKindVariantSpeedAndLifetime)
{
    // Variants count from 0 and file names from 01, so variant 2 is gib03. Gibs and debris fade
    // over their last 250 ms: 100 left gives 0.4 and 125 gives 0.5. The grenade stays opaque with
    // 100 left.
    const struct
    {
        int kind, variant, lifetime;
        float speed;
        const char *model;
        int flags;
        float opacity;
    } cases[] = {
        {BOUNCE_GRENADE, 0, 100, 40, "projectiles/grenade", 0x465, 1},
        {BOUNCE_GIB, 2, 100, 40, "gibs/gib03", 0x467, 0.4f},
        {BOUNCE_DEBRIS, 3, 1000, 10, "debris/debris04", 7, 1},
        {BOUNCE_BARRELDEBRIS, 0, 125, 10, "barreldebris/debris01", 7, 0.5f},
        {BOUNCE_DEBRIS, 9, 1000, 10, "debris/debris01", 7, 1}, // a variant out of range
    };
    for(const auto &c : cases)
    {
        bounceobject *b = new bounceobject;
        b->bouncekind = c.kind;
        b->variant = c.variant;
        b->lifetime = c.lifetime;
        b->velocity[0] = c.speed;
        // A starting heading that differs from the one the velocity gives, so the checks can tell
        // a kept heading from a recomputed one.
        b->lastyaw = 7;
        b->spin = 30;
        b->origin[2] = 10;
        b->offset = makevec3(0, 0, 4);
        b->offsetmillis = 125;
        dynarrayadd(bounceobjects, b);
    }
    const std::vector<worldmodeldraw> draws = planned(planbouncers);
    // Each bouncer yields one draw in list order, which lets the loop below use one index for
    // cases, draws and bouncers.
    ASSERT_EQ(draws.size(), sizeof(cases) / sizeof(cases[0]));
    float fastyaw = 0, pitch = 0;
    dirtoyawpitch(makevec3(1, 0, 0), fastyaw, pitch);
    for(size_t i = 0; i < draws.size(); i++)
    {
        SCOPED_TRACE(cases[i].model);
        EXPECT_STREQ(draws[i].model, cases[i].model);
        EXPECT_EQ(draws[i].flags, cases[i].flags);
        EXPECT_FLOAT_EQ(draws[i].transparent, cases[i].opacity);
        EXPECT_EQ(draws[i].light, &bounceobjects[int(i)]->light);
        // 125 of 500 ms remain, so a quarter of the offset of 4 is added to the origin: 10 + 1.
        EXPECT_FLOAT_EQ(draws[i].position.z, 11);
        EXPECT_FLOAT_EQ(draws[i].pitch, -30);
        // faster than 25 units per second the heading follows the velocity and is kept
        const float yaw = cases[i].speed > 25 ? fastyaw + 90 : 7;
        EXPECT_FLOAT_EQ(draws[i].yaw, yaw);
        EXPECT_FLOAT_EQ(bounceobjects[int(i)]->lastyaw, yaw);
    }
}

TEST_F(WorldModels, PreloadsFollowTheirListsAndTheModesItems)
{
    preloadprojectiles();
    EXPECT_EQ(queued(), (std::vector<std::string>{"projectiles/grenade", "projectiles/rocket", "gibs/gib01", "gibs/gib02", "gibs/gib03",
                                                  "debris/debris01", "debris/debris02", "debris/debris03", "debris/debris04",
                                                  "barreldebris/debris01", "barreldebris/debris02", "barreldebris/debris03",
                                                  "barreldebris/debris04"}));

    const std::vector<std::string> ammo = {"ammo/shells", "ammo/bullets", "ammo/rockets", "ammo/rrounds", "ammo/grenades", "ammo/cartridges"};
    const std::vector<std::string> pickups = {"health", "boost", "armor/green", "armor/yellow", "quad"};
    auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for(const auto &p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    addmapmodelslot("", nullptr);
    addmapmodelslot("pads/round", nullptr);
    addentity(ENT_TELEPORT, 0, 0, 0, 1);
    // The negative slot adds no name to any of the lists below.
    addentity(ENT_TELEPORT, 0, 0, 0, -3);
    const struct
    {
        int mode;
        std::vector<std::string> names;
    } cases[] = {
        {0, join({ammo, pickups, {"teleporter", "pads/round"}})},                                     // ffa
        {-3, join({ammo, pickups, {"teleporter", "carrot", "checkpoint", "pads/round"}})},            // classic single player
        {3, {"teleporter", "pads/round"}},                                                             // instagib: no items
        {9, join({pickups, {"teleporter", "pads/round"}})},                                            // capture: no ammo
        {99, join({ammo, pickups, {"teleporter", "pads/round"}})},                                     // not a mode
    };
    for(const auto &c : cases)
    {
        gamemode = c.mode;
        preloadentitymodels();
        // Each case expects its full list and nothing left from the case before, so this call must
        // also empty the queue.
        EXPECT_EQ(queued(), c.names) << "mode " << c.mode;
    }
}

// The calls kept in the batch of the named model, or none.
std::vector<batchedmodel> batchedcalls(const char *name)
{
    // Returns a copy, so the calls can still be read after dropbatches has reset the batches. With
    // no window open numbatches is -1 and the loop does not run.
    for(int i = 0; i < numbatches; i++)
        if(std::string(modelbatches[i]->m->name()) == name)
            return std::vector<batchedmodel>(modelbatches[i]->batched.buf, modelbatches[i]->batched.buf + modelbatches[i]->batched.count);
    return {};
}

// Ends a batching window without drawing it.
void dropbatches()
{
    for(int i = 0; i < numbatches; i++)
    {
        // The model outlives the window, so its batch index must go back to -1 or it would still
        // refer to a batch of this window.
        modelbatches[i]->m->batch = -1;
        modelbatches[i]->batched.count = 0;
    }
    numbatches = -1;
}

TEST_F(WorldModels, RocketsAndGrenadesTakeTheirOwnLightsAndItemsTheirEntitysLight)
{
    // Here the models must really load to reach a batch, so the test runs from the source tree.
    workingdirectory here(PROJECT_SOURCE_DIR);
    const int savedpath = renderpath;
    renderpath = 2;
    missile m;
    m.gun = GUN_ROCKET;
    m.dir = makevec3(0, 1, 0);
    m.o = makevec3(100, 100, 100);
    m.to = makevec3(100, 400, 100);
    // With no offset time left the rocket is drawn on its path, exactly 3 units ahead of its
    // position.
    m.offsetmillis = 0;
    dynarrayadd(missiles, m);
    bounceobject *g = new bounceobject;
    g->bouncekind = BOUNCE_GRENADE;
    g->origin[0] = g->origin[1] = 300;
    g->origin[2] = 100;
    g->offsetmillis = 0;
    dynarrayadd(bounceobjects, g);
    liveentity *e = addentity(ENT_SHELLS, 300, 300, 100);
    e->spawned = 1;
    e->lightcolour[0] = 0.5f;
    e->lightcolour[1] = 0.6f;
    e->lightcolour[2] = 0.7f;
    // this frame's one-frame lights at the rocket and the grenade
    cleardynlights();
    // The lights were cleared just before, so the count of 2 below comes from this one rocket and
    // one grenade.
    agedynlights();
    ASSERT_EQ(dynlightcount(), 2);

    beginmodelbatches();
    drawentitymodels();
    drawbouncers();
    drawmissiles();
    const std::vector<batchedmodel> rockets = batchedcalls("projectiles/rocket"), grenades = batchedcalls("projectiles/grenade"),
                                     shells = batchedcalls("ammo/shells");
    // State is put back before the assertions, because a failing ASSERT leaves the test at once
    // and tear-down does not restore renderpath.
    dropbatches();
    renderpath = savedpath;
    cleardynlights();
    ASSERT_EQ(rockets.size(), 1u);
    ASSERT_EQ(grenades.size(), 1u);
    ASSERT_EQ(shells.size(), 1u);
    // without lightmaps the world's light is white; the rocket is drawn 3
    // units ahead of its light of radius 20, the grenade at the centre of its own
    const float rocketlight[3] = {1, 0.75f, 0.5f}, grenadelight[3] = {0.25f, 1, 1};
    for(int k = 0; k < 3; k++)
    {
        // The light falls off linearly: 3 of 20 units away leaves 0.85 of it, so the rocket's
        // colour is about 1.85, 1.64 and 1.43. The grenade gets its light in full: 1.25, 2 and 2.
        EXPECT_NEAR(vecaxis(rockets[0].colour, k), 1 + rocketlight[k] * (1 - 3.0f / 20), 0.01f) << k;
        EXPECT_NEAR(missiles[0].light.colour[k], vecaxis(rockets[0].colour, k), 1e-6f) << "the missile keeps its relit light";
        EXPECT_NEAR(vecaxis(grenades[0].colour, k), 1 + grenadelight[k], 0.01f) << k;
        // items take the light stored in their entity, the grenade's light beside them aside
        EXPECT_FLOAT_EQ(vecaxis(shells[0].colour, k), e->lightcolour[k]) << k;
    }
}

} // namespace
