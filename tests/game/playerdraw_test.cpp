// Which bodies a pass draws and how: skips, labels, animations and attachments, corpses and their fade, the first-person weapon and preloading.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/frame/renderframe.h"
#include "engine/gameseam.h"
#include "engine/model/model.h"
#include "engine/model/ragdoll.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/render/render.h"
#include "engine/shell/sound.h"
#include "engine/ui/menus.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playerdraw.h"
#include "game/playermodels.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"
#include "game/spectate.h"
#include "game/worldmodels.h"
#include "tests/support/consolecapture.h"
#include "tests/support/gamesounds.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

namespace
{

// a bare state the corpse code only passes around and frees
ragdollstate *fakeragdoll()
{
    return new ragdollstate;
}

// The local player is client 0 and six remote players, named p1 to p6, have the numbers 1 to 6.
// With the camera on the local player its own body is not drawn, so an untouched pass holds the
// six remote bodies in order of their numbers.
struct playerdraw : testing::Test
{
    void SetUp() override
    {
        setupgameclient();
        gamemillis = 100000;
        gamemode = 0; // free for all
        camerabody = player;
        player->clientnum = 0;
        player->lifestate = lifealive;
        copytext(player->team, "good");
        for(int cn = 1; cn <= 6; cn++)
        {
            gameplayer *p = ensureplayer(cn);
            p->lifestate = lifealive;
            // A player whose lifenumber is -1 is left out of the pass, so the remote players need
            // another value to be drawn at all.
            p->lifenumber = 1;
            formattext(p->name, "p%d", cn);
        }
        // Tests change these script variables and do not all put them back; setting them here
        // keeps one test's hidedead or testteam out of the next.
        runscripttext("ragdollmillis 10000; ragdollfade 1000; hidedead 0; testteam 0; teamskins 0; playermodel 0");
    }
    void TearDown() override
    {
        clearcorpses();
        removeallplayers(false);
        // Otherwise the slots would keep their old count after the players have been removed.
        clientslots.count = 0;
        followcn = -1;
        intermission = false;
        gamemode = MODE_NONE;
        gamemillis = 0;
        camerabody = localplayer;
    }
    // Gives the bodies in drawing order. The pointers belong to the players and corpses, so a
    // result may only be used while those exist.
    std::vector<const gameplayer *> planned()
    {
        dynarray<bodydraw> out;
        plangameworld(out);
        std::vector<const gameplayer *> v;
        for(const bodydraw &b : out)
            v.push_back(b.body);
        dynarrayfree(out);
        return v;
    }
};

TEST_F(playerdraw, PassSkipsBodiesThatAreNotShown)
{
    // Players 1, 2 and 3 each drop out for a different reason, and 5 because the camera looks
    // through its eyes. That leaves 4, which is dead but shown while hidedead is 0, and 6.
    clientslots[1]->lifestate = lifespectator;
    clientslots[2]->lifestate = lifespawning;
    clientslots[3]->lifenumber = -1;
    clientslots[4]->lifestate = lifedead;
    // the local player spectating and following 5: its eyes are the camera
    player->lifestate = lifespectator;
    followcn = 5;
    EXPECT_EQ(planned(), (std::vector<const gameplayer *>{clientslots[4], clientslots[6]}));
    runscripttext("hidedead 1");
    EXPECT_EQ(planned(), (std::vector<const gameplayer *>{clientslots[6]}));

    // the own body is shown (detached camera): the followed one is drawn too,
    // the local player only when nobody is followed
    player->lifestate = lifealive;
    followcn = -1;
    // A camera on any body but the local player's counts as detached. The local player then joins
    // the pass, after the remote ones.
    camerabody = clientslots[6];
    EXPECT_EQ(planned(), (std::vector<const gameplayer *>{clientslots[5], clientslots[6], player}));
    player->lifestate = lifedead;
    // hidedead is still 1 here, so it hides the local player's dead body as it does those of
    // others.
    EXPECT_EQ(planned(), (std::vector<const gameplayer *>{clientslots[5], clientslots[6]}));
    runscripttext("hidedead 0");
    EXPECT_EQ(planned().back(), player);
}

TEST_F(playerdraw, LabelsCarryExtraHealthAndOnlyLivingBodiesShowThem)
{
    // A limit above 100 is shown as the difference: 150 gives +50.
    clientslots[1]->healthlimit = 150;
    clientslots[2]->lifestate = lifedead;
    // a long name full of colour codes stays within the buffer
    std::string longname;
    // Three bytes are added at a time, which ends at 261, so the name is cut to 259 afterwards.
    // The health limit of 250 asks for a suffix on top of that.
    while(longname.size() < 259)
        longname += "\f3x";
    longname.resize(259);
    copytext(clientslots[3]->name, longname.c_str());
    clientslots[3]->healthlimit = 250;
    dynarray<bodydraw> out;
    plangameworld(out);
    // The pass writes the label text into the player itself, while out only says whether to show
    // it and in which colour. That is why the dead player 2 has a text but its entry has no label.
    ASSERT_EQ(out.count, 6);
    EXPECT_STREQ(clientslots[1]->label, "p1 +50");
    EXPECT_TRUE(out[0].label);
    EXPECT_EQ(out[0].labelcolour, 0x1EC850);
    EXPECT_STREQ(clientslots[2]->label, "p2");
    EXPECT_FALSE(out[1].label);
    EXPECT_LT(strlen(clientslots[3]->label), sizeof(clientslots[3]->label));
    dynarrayfree(out);

    // team modes colour by the local player's team
    gamemode = 2;
    ASSERT_TRUE(modeflags(gamemode) & M_TEAM);
    // SetUp put the local player in the same team, so player 1 counts as team 1, the own side.
    copytext(clientslots[1]->team, "good");
    copytext(clientslots[4]->team, "evil");
    plangameworld(out);
    EXPECT_EQ(out[0].team, 1);
    EXPECT_EQ(out[0].labelcolour, 0x6496FF);
    EXPECT_EQ(out[2].team, 2);
    EXPECT_EQ(out[2].labelcolour, 0xFF4B19);
    dynarrayfree(out);
}

TEST_F(playerdraw, HeldWeaponsAnimationsAndAttachments)
{
    gameplayer *d = clientslots[1];
    playerdrawplan plan;
    d->activeweapon = GUN_PISTOL;
    // The fifth argument decides whether the muzzle is tracked: true adds a tag_muzzle attachment,
    // false leaves it out, as in the calls below.
    planplayer(d, &playermodeltable[0], 0, 1, true, plan);
    EXPECT_EQ(plan.hold, 0);
    EXPECT_EQ(plan.attack, 14 + GUN_PISTOL);
    EXPECT_STREQ(plan.model, "varodiv");
    ASSERT_EQ(plan.numattachments, 2);
    EXPECT_STREQ(plan.attachments[0].name, "vwep/pistol");
    EXPECT_STREQ(plan.attachments[1].tag, "tag_muzzle");
    // The attachment points into the player itself, so the plan must not outlive the player.
    EXPECT_EQ(plan.attachments[1].pos, d->muzzle);
    // A null tag after the last used attachment ends the list.
    EXPECT_EQ(plan.attachments[2].tag, nullptr);

    d->activeweapon = GUN_FIST;
    // Quad time brings the wings and armour brings the shield, so with the weapon there are three
    // attachments. Kind 7 is past the last one and is shown as yellow.
    d->quadtimeleft = 1000;
    d->armour = 50;
    d->armourkind = 7; // from the network: clamped
    // Team 2 adds /red to the model's name.
    planplayer(d, &playermodeltable[1], 2, 0.5f, false, plan);
    EXPECT_EQ(plan.hold, 7 | 0x80);
    EXPECT_STREQ(plan.model, "rizudi10d/red");
    EXPECT_FLOAT_EQ(plan.fade, 0.5f);
    const char *tags[] = {"tag_weapon", "tag_powerup", "tag_shield"};
    const char *names[] = {"vwep/fist", "rizudi10d/wings", "rizudi10d/armor/yellow"};
    const int anims[] = {32 | 0x80, 35 | 0x80, 34 | 0x80};
    ASSERT_EQ(plan.numattachments, 3);
    for(int i = 0; i < 3; i++)
    {
        EXPECT_STREQ(plan.attachments[i].tag, tags[i]);
        EXPECT_STREQ(plan.attachments[i].name, names[i]);
        EXPECT_EQ(plan.attachments[i].anim, anims[i]);
    }

    // a shot within the attack time shows the vwep shot
    d->lastshottime = gamemillis - 10;
    d->lastshotweapon = GUN_FIST;
    planplayer(d, &playermodeltable[1], 0, 1, false, plan);
    // While the shot lasts the weapon has another animation, and its basetime is the moment of the
    // shot, so that it plays from its beginning.
    EXPECT_EQ(plan.attachments[0].anim, 33);
    EXPECT_EQ(plan.attachments[0].basetime, d->lastshottime);

    // testteam 1 forces the plain model in a team mode
    gamemode = 2;
    runscripttext("testteam 1");
    planplayer(d, &playermodeltable[1], 1, 1, false, plan);
    EXPECT_STREQ(plan.model, "rizudi10d");
}

TEST_F(playerdraw, IntermissionWinAndLose)
{
    gameplayer *a = clientslots[1], *b = clientslots[2], *c = clientslots[3], *dead = clientslots[4];
    // Two players share the highest score, and both have to be shown as winners.
    a->frags = b->frags = 5;
    c->frags = 1;
    dead->frags = 0;
    dead->lifestate = lifedead;
    dead->lastdamagetime = gamemillis - 500;
    intermission = true;
    dynarray<bodydraw> out;
    // The planned bodies are thrown away: the call is made for the state it leaves behind, which
    // planplayer then reads to tell winners from losers.
    plangameworld(out);
    dynarrayfree(out);
    playerdrawplan plan;
    for(gameplayer *winner : {a, b})
    {
        planplayer(winner, &playermodeltable[0], 0, 1, false, plan);
        EXPECT_EQ(plan.hold, 28 | 0x80);
        EXPECT_EQ(plan.attack, 28 | 0x80);
        EXPECT_EQ(plan.paintime, 0);
    }
    planplayer(c, &playermodeltable[0], 0, 1, false, plan);
    EXPECT_EQ(plan.hold, 29 | 0x80);
    // the dead keep their animations and pain time
    planplayer(dead, &playermodeltable[0], 0, 1, false, plan);
    EXPECT_EQ(plan.attack, 14 + dead->activeweapon);
    EXPECT_EQ(plan.paintime, dead->lastdamagetime);
}

TEST_F(playerdraw, CorpsesKeepTheirRagdollAndFade)
{
    gameplayer *d = clientslots[1];
    const int death = gamemillis;
    d->lifestate = lifedead;
    d->lastdamagetime = death;

    // no ragdoll or ragdollmillis 0: nothing kept
    keepcorpse(d);
    d->ragdoll = fakeragdoll();
    runscripttext("ragdollmillis 0");
    keepcorpse(d);
    EXPECT_EQ(corpses.count, 0);
    runscripttext("ragdollmillis 10000");

    // respawned 3 s after death: opaque until 9 s, fades in the tenth, gone
    gamemillis = death + 3000;
    // The ragdoll moves to the corpse and is not copied. The player's pointer must end up null, or
    // both would free the same state.
    const ragdollstate *kept = d->ragdoll;
    keepcorpse(d);
    ASSERT_EQ(corpses.count, 1);
    EXPECT_EQ(d->ragdoll, nullptr);
    EXPECT_EQ(corpses[0]->ragdoll, kept);
    // Age counts from the death, not from the respawn. The last 1000 of the 10000 ms are the fade,
    // so 9500 leaves (10000 - 9500) / 1000 = 0.5 and 9999 leaves 0.001.
    const struct
    {
        int at;
        float fade;
    } early[] = {{3000, 1}, {9000, 1}, {9500, 0.5f}, {9999, 0.001f}};
    for(const auto &c : early)
    {
        gamemillis = death + c.at;
        updatecorpses();
        ASSERT_EQ(corpses.count, 1) << c.at;
        EXPECT_NEAR(corpsefade(corpses[0]), c.fade, 1e-3f) << c.at;
    }
    gamemillis = death + 10001;
    updatecorpses();
    EXPECT_EQ(corpses.count, 0);

    // respawned 20 s after death: fades at once and is gone 1000 ms later
    d->ragdoll = fakeragdoll();
    // The player was dead for longer than a corpse lasts, so counting from the death would remove
    // the corpse at once. Its fade starts at the moment it is kept instead: half is left after 500
    // ms.
    gamemillis = death + 20000;
    keepcorpse(d);
    ASSERT_EQ(corpses.count, 1);
    EXPECT_NEAR(corpsefade(corpses[0]), 1, 1e-3f);
    gamemillis += 500;
    EXPECT_NEAR(corpsefade(corpses[0]), 0.5f, 1e-3f);
    gamemillis += 500;
    // At exactly 1000 ms the corpse has faded out but is still in the list; the next millisecond
    // removes it.
    updatecorpses();
    EXPECT_EQ(corpses.count, 1);
    gamemillis += 1;
    updatecorpses();
    EXPECT_EQ(corpses.count, 0);

    // without a fade a late corpse is not kept at all
    runscripttext("ragdollfade 0");
    d->ragdoll = fakeragdoll();
    keepcorpse(d);
    EXPECT_EQ(corpses.count, 0);
    // No corpse took the ragdoll over, so it still belongs to the player and has to be freed here.
    freeragdoll(d);
}

TEST_F(playerdraw, CorpsesAreDrawnAfterPlayersAndOwnNothing)
{
    gameplayer *d = clientslots[2];
    d->lifestate = lifedead;
    d->lastdamagetime = gamemillis;
    d->ragdoll = fakeragdoll();
    // A channel other than -1 shows that the corpse does not take over the player's looping sound.
    // If it did, two bodies would hold the same channel.
    d->attackloopchannel = 3;
    keepcorpse(d);
    ASSERT_EQ(corpses.count, 1);
    EXPECT_EQ(corpses[0]->attackloopchannel, -1);
    EXPECT_EQ(corpses[0]->botrecord, nullptr);
    std::vector<const gameplayer *> v = planned();
    // Six remote players, the dead one included since hidedead is 0, and the corpse as the last.
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(v.back(), corpses[0]);
    // the player may leave while its corpse lies
    removeplayer(2, false);
    // Five players and the corpse remain. The corpse is a body of its own, so it is still drawn
    // when its player is gone.
    EXPECT_EQ(planned().size(), 6u);
}

TEST_F(playerdraw, FirstPersonWeapon)
{
    viewweaponplan plan;
    player->activeweapon = GUN_SHOTGUN;
    ASSERT_TRUE(planviewweapon(plan));
    EXPECT_STREQ(plan.model, "varodiv/hudguns/shotg");
    EXPECT_EQ(plan.anim, 30 | 0x80);
    EXPECT_FALSE(plan.animbody);

    player->lastshottime = gamemillis - 10;
    player->lastshotweapon = GUN_SHOTGUN;
    ASSERT_TRUE(planviewweapon(plan));
    EXPECT_EQ(plan.anim, 0x1000001F);
    EXPECT_EQ(plan.basetime, player->lastshottime);
    // Adding 16 before dividing by 17 rounds up: a delay of 34 would give 2 and one of 35 would
    // give 3.
    EXPECT_EQ(plan.basetime2, (weapontable[GUN_SHOTGUN].shotdelay + 16) / 17);

    // the chainsaw loops on its own body; team colours add a suffix
    player->activeweapon = GUN_FIST;
    // Mode 2 has teams, and the local player's own side is blue whatever the team is called.
    gamemode = 2;
    runscripttext("hudgunsdir custom");
    ASSERT_TRUE(planviewweapon(plan));
    EXPECT_STREQ(plan.model, "custom/fist/blue");
    EXPECT_TRUE(plan.animbody);
    EXPECT_TRUE(plan.anim & 0x80);
    // The shot of 10 ms ago does not count here: it was fired with the shotgun, and the looping
    // chainsaw keeps a basetime of 0.
    EXPECT_EQ(plan.basetime, 0);
    runscripttext("hudgunsdir \"\"");

    // none while spectating or with hudgun off, and the muzzles are cleared
    player->muzzle[0] = 5;
    runscripttext("hudgun 0");
    EXPECT_FALSE(planviewweapon(plan));
    EXPECT_EQ(player->muzzle[0], -1);
    // SetUp does not set hudgun, so it has to be switched on again for the tests that follow.
    runscripttext("hudgun 1");
}

TEST_F(playerdraw, ShotOriginWithAndWithoutTheHudGun)
{
    // With -1 no muzzle position is known, and shotorigin has to work one out from the shot and
    // the camera.
    player->muzzle[0] = -1;
    const float right[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    // The camera's axes are set by hand, so that a change in x is a step to the right and a change
    // in z a step up or down.
    memcpy(camright, right, sizeof(right));
    memcpy(camup, up, sizeof(up));
    const vec3 from = makevec3(10, 10, 10), to = makevec3(10, 110, 10);
    runscripttext("hudgun 0");
    // The shot runs along y, and the origin moves 2 units that way in both cases. Without the hud
    // gun it also sinks by 0.8, from 10 to 9.2; with it, it goes 0.8 to the right and 1 down.
    vec3 o = shotorigin(GUN_PISTOL, from, to, player);
    EXPECT_NEAR(o.x, 10, 1e-4f);
    EXPECT_NEAR(o.y, 12, 1e-4f);
    EXPECT_NEAR(o.z, 9.2f, 1e-4f);
    runscripttext("hudgun 1");
    o = shotorigin(GUN_PISTOL, from, to, player);
    EXPECT_NEAR(o.x, 10.8f, 1e-4f);
    EXPECT_NEAR(o.y, 12, 1e-4f);
    EXPECT_NEAR(o.z, 9, 1e-4f);
}

TEST_F(playerdraw, PreloadQueuesInOrder)
{
    // Playermodel 1 makes rizudi10d the source of the expected names. teamhudguns is on, but the
    // mode is free for all, so no name gets a team suffix.
    runscripttext("playermodel 1; forceplayermodels 0; teamhudguns 1; teamskins 0");
    // the names loadqueuedmodels reports (nothing loads here), in queue order
    auto queued = [] {
        loadqueuedmodels(true);
        std::vector<std::string> failed;
        // The console holds its newest line first, so reading it from the end gives the names in
        // the order they were queued.
        for(int i = consolelines.count - 1; i >= 0; i--)
        {
            const std::string line = consolelines[i].text;
            const std::string prefix = "could not load model: ";
            if(!line.compare(0, prefix.size(), prefix))
                failed.push_back(line.substr(prefix.size()));
        }
        // Emptied so that the next call returns only the names reported after this one.
        clearconsole();
        return failed;
    };
    // the entity kinds' models of this mode come last (their rules have tests of their own)
    clearconsole();
    // Run once by itself to learn which entity models this mode has; the same names must then come
    // at the end of the full preload.
    preloadentitymodels();
    const std::vector<std::string> entitymodels = queued();
    preloadgame();
    std::vector<std::string> failed = queued();
    std::vector<std::string> expected;
    // Each weapon queues its first-person model and then the one others see in the player's hands.
    // A weapon without a modeldir queues neither.
    for(int w = 0; w < NUMGUNS; w++)
        if(weapontable[w].modeldir)
        {
            expected.push_back(std::string("rizudi10d/hudguns/") + weapontable[w].modeldir);
            expected.push_back(std::string("vwep/") + weapontable[w].modeldir);
        }
    for(const char *m : {"projectiles/grenade", "projectiles/rocket", "gibs/gib01", "gibs/gib02", "gibs/gib03", "debris/debris01",
                         "debris/debris02", "debris/debris03", "debris/debris04", "barreldebris/debris01", "barreldebris/debris02",
                         "barreldebris/debris03", "barreldebris/debris04"})
        expected.push_back(m);
    for(const char *m : {"rizudi10d", "rizudi10d/wings", "rizudi10d/armor/blue", "rizudi10d/armor/green", "rizudi10d/armor/yellow"})
        expected.push_back(m);
    EXPECT_FALSE(entitymodels.empty());
    expected.insert(expected.end(), entitymodels.begin(), entitymodels.end());
    EXPECT_EQ(failed, expected);
    runscripttext("playermodel 0");
}

TEST_F(playerdraw, ModelIndexesFromTheNetwork)
{
    // The number is cut to 16 bits before it is taken modulo the five models: -1 becomes 65535,
    // which gives 0, and 65536 + 7 becomes 7, which gives 2.
    EXPECT_EQ(playermodelindex(-1), int((65535u) % 5));
    EXPECT_EQ(playermodelindex(65536 + 7), 2);
    // No wrapping here: an index outside 0 to 4 gives null.
    EXPECT_EQ(playermodelbyindex(5), nullptr);
    EXPECT_EQ(playermodelbyindex(-1), nullptr);
    gameplayer *d = clientslots[1];
    // 1000 is outside the table, so the player is shown with the model the local player has
    // chosen, here 3. A valid number such as 2 wins over that choice.
    d->playermodel = 1000;
    runscripttext("playermodel 3");
    EXPECT_EQ(playermodelfor(d), &playermodeltable[3]);
    d->playermodel = 2;
    EXPECT_EQ(playermodelfor(d), &playermodeltable[2]);
    EXPECT_STREQ(playermodelfor(d)->icon, "dava");
    runscripttext("playermodel 0");
}

TEST_F(playerdraw, LabelParticlesKeepTheirOwnTextPastTheirPlayer)
{
    resetworld(10);
    runscripttext("maxparticles 4000; particletext 1; maxparticletextdistance 10000");
    setupparticles();
    resetparticles();
    bodiesdrawn = false;
    for(int cn = 1; cn <= 6; cn++)
    {
        gameplayer *p = clientslots[cn];
        p->origin[0] = p->origin[1] = 500 + 5 * cn;
        p->origin[2] = 600;
    }
    clientslots[2]->lifestate = lifedead;
    dynarray<bodydraw> out;
    plangameworld(out);
    spawnlabels(out);
    dynarrayfree(out);
    // The cast holds only as long as entry 20 is a renderer that keeps its particles in a list.
    const listparticlerenderer *r = static_cast<const listparticlerenderer *>(particlerenderers[20]);
    EXPECT_EQ(r->count(), 5) << "the dead player's label shows no particle";
    // the leaving players' labels stay readable: ASan sees any freed buffer
    removeallplayers(false);
    clientslots.count = 0;
    std::vector<std::string> texts;
    for(const listparticle *p = r->list; p; p = p->next)
        texts.push_back(p->text);
    // Sorted because the order of the particles in the list is not what is tested. p2 is missing,
    // being dead.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"p1", "p3", "p4", "p5", "p6"}));
    resetparticles();
}

TEST(playerdrawsounds, PreloadLoadsTheGameSoundsInOrder)
{
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    // A build machine without a usable audio driver ends the test here, with the console's last
    // line as the reason.
    if(!openmissingsounds())
        FAIL() << "no audio through SDL's dummy driver: " << lastconsoleline();
    clearconsole();
    preloadgamesounds();
    // None of the sound files exist, so each load fails, and the list of failures shows what was
    // asked for and in which order.
    const std::vector<int> loaded = failedsamples();
    std::vector<int> expected;
    for(int i = 0; i <= 28; i++)
        expected.push_back(i);
    for(int i : {50, 51, 55, 56, 57, 58, 65, 66, 67, 68})
        expected.push_back(i);
    EXPECT_EQ(loaded, expected);
    closegamesounds();
}

} // namespace
