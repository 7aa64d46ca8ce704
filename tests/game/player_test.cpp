// The game client's players and frame: players by client number, loadouts by mode, respawning, remote players' lag and smoothing, regeneration and the end of a game.
#include <cstdarg>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/positions.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outqueue.h"

// What the game queued for the server, by message code, read back from the
// client's outqueue.
static std::vector<int> queuedcodelist()
{
    std::vector<int> codes;
    for(const queuedmessage &m : queuedmessages())
        codes.push_back(m.code);
    return codes;
}

namespace
{

// Everything under test lives in global state, so SetUp puts the variables the tests lean on at
// known values and TearDown takes away the players a test has made. Both clocks start at 10000 ms
// with a frame time of 0; the times in the tests below are reckoned from there.
struct playerstate : testing::Test
{
    void SetUp() override
    {
        gamemode = 0;
        setupgameclient();
        gamemillis = realmillis = 10000;
        framemillis = 0;
        spawnwait = 0;
        slowmosp = 0;
        smoothmove = 75;
        clientnet.connected = true;
        // The queue and the console are emptied before gamestarted runs, so what the start of the
        // game prints can still be read by a test.
        clearqueue();
        clearconsole();
        gamestarted();
    }
    void TearDown() override
    {
        // A slot is null where a client number was skipped, which delete accepts. The local player
        // is not in the slots and so survives. players still points at the freed bodies until its
        // count is zeroed below.
        for(gameplayer *p : clientslots)
            delete p;
        clientslots.count = 0;
        players.count = 0;
        gamemode = 0;
        gamemillis = realmillis = framemillis = 0;
        clearqueue();
        clientnet.connected = false;
    }
    int queued(int code) const
    {
        int n = 0;
        for(int c : queuedcodelist())
            n += c == code;
        return n;
    }
};

} // namespace

TEST_F(playerstate, playersbyclientnumberaremadeonceandbadnumbersareillegal)
{
    EXPECT_EQ(playerbynum(3), nullptr);
    gameplayer *p = ensureplayer(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ensureplayer(3), p);
    EXPECT_EQ(playerbynum(3), p);
    EXPECT_EQ(p->clientnum, 3);
    EXPECT_EQ(p->health, 100);
    EXPECT_EQ(p->activeweapon, 6);
    EXPECT_EQ(p->ammo[0], 1);
    EXPECT_EQ(p->ammo[6], 0);
    EXPECT_EQ(p->blendstart, -1);
    EXPECT_EQ(p->lifestate, lifealive);
    // players is packed, with the local player first, while clientslots is indexed by client
    // number. Making number 3 alone therefore gives two players but four slots, with null in a gap
    // such as 2.
    ASSERT_EQ(players.count, 2);
    EXPECT_EQ(players[0], player);
    EXPECT_EQ(players[1], p);
    EXPECT_EQ(clientslots.count, 4);
    EXPECT_EQ(clientslots[2], nullptr);
    EXPECT_EQ(playerbynum(2), nullptr);
    // the local player by its own number, never in the slots
    player->clientnum = 7;
    // Asking for 7 must find the local player and not grow the slots to eight, or the same client
    // would have two bodies.
    EXPECT_EQ(ensureplayer(7), player);
    EXPECT_EQ(clientslots.count, 4);
    // the physics sees the players first, then the other bodies
    EXPECT_EQ(dynentcount(), 2 + otherbodies.count);
    EXPECT_EQ(dynentat(0), static_cast<dynent *>(player));
    EXPECT_EQ(dynentat(1), static_cast<dynent *>(p));
    // Valid indexes end at dynentcount() - 1; the index just past them gives null.
    EXPECT_EQ(dynentat(dynentcount()), nullptr);

    for(int bad : {256, -1, 100000})
    {
        // Emptied for each number, so the message found below must come from this one and not from
        // the number before it.
        clearconsole();
        EXPECT_EQ(ensureplayer(bad), nullptr) << bad;
        EXPECT_TRUE(consolehas("\f3illegal network message (clientnum)")) << bad << lastconsoleline();
    }
    EXPECT_EQ(players.count, 2);
}

struct loadoutcase
{
    int mode;
    int health, armour, armourkind, weapon;
    std::vector<int> ammo; // indexes 0..6
};

TEST_F(playerstate, eachmodegivesitsstartingequipment)
{
    // The ammo list runs by weapon number: in the efficiency row weapons 1, 2 and 5 get 20,
    // weapons 3 and 4 get 10 and weapon 6 none. A mode that does not exist, 99, ends up with the
    // free for all equipment.
    const std::vector<loadoutcase> cases = {
        {99, 100, 25, 0, 6, {1, 0, 0, 0, 0, 1, 40}},   // not a valid mode
        {-1, 100, 0, 0, 0, {1, 0, 0, 0, 0, 0, 0}},     // demo
        {3, 1, 0, 0, 4, {1, 0, 0, 0, 100, 0, 0}},      // instagib
        {10, 100, 25, 0, 6, {1, 0, 0, 0, 0, 1, 40}},   // regen capture
        {5, 100, 100, 1, 2, {1, 20, 20, 10, 10, 20, 0}}, // efficiency
        {11, 100, 50, 0, 6, {1, 0, 0, 0, 0, 1, 40}},   // ctf
        {20, 100, 50, 0, 6, {1, 0, 0, 0, 0, 1, 40}},   // skull collector
        {-2, 100, 25, 0, 6, {1, 0, 0, 0, 0, 1, 80}},   // invasion single player
        {-3, 100, 0, 0, 6, {1, 0, 0, 0, 0, 1, 80}},    // classic single player
        {0, 100, 25, 0, 6, {1, 0, 0, 0, 0, 1, 40}},    // free for all
    };
    for(const loadoutcase &c : cases)
    {
        gamemode = c.mode;
        // Leftovers that match no row, so loadout has to overwrite them: an armour of 77 or an
        // ammo[3] of 9 would show up if it only added to or skipped a field.
        player->armour = 77;
        player->ammo[3] = 9;
        player->quadtimeleft = 500;
        loadout(player);
        EXPECT_EQ(player->health, c.health) << c.mode;
        EXPECT_EQ(player->armour, c.armour) << c.mode;
        EXPECT_EQ(player->armourkind, c.armourkind) << c.mode;
        EXPECT_EQ(player->activeweapon, c.weapon) << c.mode;
        EXPECT_EQ(player->quadtimeleft, 0) << c.mode;
        for(int i = 0; i < 7; i++)
            EXPECT_EQ(player->ammo[i], c.ammo[i]) << c.mode << " weapon " << i;
        // The instagib row leaves the player with 1 health. Putting back 100 keeps that from
        // reaching the next row.
        player->health = player->healthlimit = 100;
    }
}

// The pair may be any two of weapons 1 to 5, so the test first finds out which were given, then
// checks their amounts. Forty rounds for each mode let many pairs come up.
TEST_F(playerstate, tacticsgivestwodifferentweaponswithdoubleammunitionwithoutitems)
{
    // capture is tactics with items, tactics itself has none
    for(int mode : {9, 7})
        for(int round = 0; round < 40; round++)
        {
            gamemode = mode;
            loadout(player);
            const int times = mode == 7 ? 2 : 1;
            std::vector<int> armed;
            // In mode 7 weapon 5 holds one grenade even when it is not chosen, so it counts as
            // chosen only above 1. Chosen it holds 10 * 2 + 1 = 21; in mode 9 it holds 10 when
            // chosen and 0 otherwise.
            for(int w = 1; w <= 5; w++)
                if(player->ammo[w] > (w == 5 && mode == 7 ? 1 : 0))
                    armed.push_back(w);
            ASSERT_EQ(armed.size(), 2u) << mode;
            EXPECT_TRUE(player->activeweapon == armed[0] || player->activeweapon == armed[1]);
            const int amounts[6] = {0, 10, 20, 5, 5, 10};
            for(int w : armed)
                EXPECT_EQ(player->ammo[w], amounts[w] * times + (w == 5 && mode == 7 ? 1 : 0)) << mode << " " << w;
            const bool grenades = player->ammo[5] > 0;
            if(mode == 7 && !grenades)
                ADD_FAILURE() << "no-items tactics always has a grenade";
            EXPECT_EQ(player->armour, 100);
            EXPECT_EQ(player->armourkind, 1);
            EXPECT_EQ(player->ammo[6], 40);
        }
}

TEST_F(playerstate, classicsingleplayerrespawngivesbackathirdoflargeammunition)
{
    gamemode = -3;
    player->lifestate = lifedead;
    player->lastdamagetime = gamemillis - 5000;
    // A third is given back, but a larger amount never drops below 5: 30 becomes 10 and 6 becomes
    // 5 rather than 2. The 4 is small enough to stay whole. Weapon 6 ignores its saved 200 and
    // keeps the 80 of the mode's loadout.
    savedammo[3] = 30;
    savedammo[5] = 4;
    savedammo[6] = 200;
    savedammo[1] = 6;
    attackorrespawn(true);
    EXPECT_EQ(player->lifestate, lifealive);
    EXPECT_EQ(player->ammo[3], 10);
    EXPECT_EQ(player->ammo[5], 4);
    EXPECT_EQ(player->ammo[1], 5);
    EXPECT_EQ(player->ammo[6], 80);
    EXPECT_FALSE(player->attacking);
    EXPECT_TRUE(consolehas("\f2You wasted another life! The monsters stole your armour and some ammo..."));
    // The fixture does not reset savedammo, so the amounts would otherwise reach a later test that
    // respawns in this mode.
    for(int &a : savedammo)
        a = 0;
}

TEST_F(playerstate, thefirstframeofagameonlymarksitsstart)
{
    player->velocity[0] = 200;
    player->origin[0] = player->origin[1] = player->origin[2] = 512;
    player->lifestate = lifealive;
    // With a velocity and a 30 ms frame, any physics run in this frame would move the player away
    // from 512. A mapstarttime of 0 is what marks the frame as the first.
    framemillis = 30;
    EXPECT_EQ(mapstarttime, 0);
    updategame();
    EXPECT_EQ(mapstarttime, 10000);
    EXPECT_FLOAT_EQ(player->origin[0], 512);
    EXPECT_TRUE(queuedcodelist().empty());
}

TEST_F(playerstate, presseswhiledeadinonegamesecondaskonceforaspawn)
{
    // The request goes to the server only when the mode is not local. In a local mode the player
    // comes back at once and nothing is queued.
    ASSERT_FALSE(modeflags(gamemode) & M_LOCAL);
    player->lifestate = lifedead;
    player->lifenumber = 2;
    player->lastdamagetime = gamemillis - 3000;
    // Requests are held back by whole seconds of game time, not by the time since the last one:
    // 10100 and 10900 both fall in second 10 and send one request between them. At 11000, only 100
    // ms later, second 11 begins and a press asks again.
    gamemillis = 10100;
    attackorrespawn(true);
    attackorrespawn(false);
    gamemillis = 10900;
    attackorrespawn(true);
    EXPECT_EQ(queued(msg_spawnrequest), 1);
    EXPECT_EQ(player->lifestate, lifedead) << "the server's spawn brings the player back";
    gamemillis = 11000;
    // False because the player is still dead: the press has only sent a request.
    EXPECT_FALSE(jumporrespawn());
    EXPECT_EQ(queued(msg_spawnrequest), 2);
    // a new life may ask again within the same second
    player->lifenumber = 3;
    tryrespawn();
    EXPECT_EQ(queued(msg_spawnrequest), 3);
}

TEST_F(playerstate, spawnwaitholdsadeadplayeruntilitspasses)
{
    gamemode = -3; // local only; a death in the invasion mode starts the map again instead
    spawnwait = 1000;
    player->lifestate = lifedead;
    player->lastdamagetime = 20000;
    // Only 100 of the 1000 ms have passed since the death at 20000, so the press neither respawns
    // nor counts as an attack. At 21000 the wait is exactly over and that is enough.
    gamemillis = 20100;
    attackorrespawn(true);
    EXPECT_EQ(player->lifestate, lifedead);
    EXPECT_FALSE(player->attacking);
    gamemillis = 21000;
    EXPECT_TRUE(jumporrespawn());
    EXPECT_EQ(player->lifestate, lifealive);
    EXPECT_TRUE(queuedcodelist().empty());
    // during intermission nothing respawns and nothing attacks
    player->lifestate = lifedead;
    startintermission(0);
    EXPECT_FALSE(jumporrespawn());
    attackorrespawn(true);
    EXPECT_FALSE(player->attacking);
    EXPECT_EQ(player->lifestate, lifedead);
}

TEST_F(playerstate, aremoteplayerwithoutupdatesformorethanasecondislagged)
{
    gameplayer *p = ensureplayer(4);
    ASSERT_NE(p, nullptr);
    // The age of the last update is measured on realmillis; gamemillis stands still through this
    // test.
    p->lastpositiontime = realmillis;
    updateremoteplayers(16);
    EXPECT_EQ(p->lifestate, lifealive) << "an update of this frame";
    // An age of exactly 1000 ms is still in time; the state changes at 1001.
    realmillis += 1000;
    updateremoteplayers(16);
    EXPECT_EQ(p->lifestate, lifealive);
    realmillis += 1;
    updateremoteplayers(16);
    EXPECT_EQ(p->lifestate, lifelagged);
}

TEST_F(playerstate, asmoothedremoteplayerisdrawnalongwhatisleftofitsblend)
{
    gameplayer *p = ensureplayer(4);
    ASSERT_NE(p, nullptr);
    // The target plus the offset gives the shown position, 100 - 20 = 80. The yaw works the same
    // way, 350 + 20 = 370, which wraps to 10.
    p->targetpos[0] = 100;
    p->smoothoffset[0] = -20; // it was shown at 80
    p->targetyaw = 350;
    p->blendyaw = 20; // shown at 10, across the wrap
    p->blendstart = gamemillis;
    extrapolateplayer(p, false);
    EXPECT_FLOAT_EQ(p->origin[0], 80);
    EXPECT_FLOAT_EQ(p->yaw, 10);
    // After 37 of the 75 ms of smoothmove about 0.507 of the offset is left, which draws the
    // player near 89.87.
    gamemillis += 37;
    extrapolateplayer(p, false);
    EXPECT_NEAR(p->origin[0], 100 - 20 * (1 - 37.0f / 75), 0.001f);
    gamemillis += 38;
    extrapolateplayer(p, false);
    EXPECT_FLOAT_EQ(p->origin[0], 100);
    EXPECT_FLOAT_EQ(p->yaw, 350);
    // The share left must stop at zero. Carried on to 175 ms it would be 1 - 175 / 75, about
    // -1.33, and push the player past its target to about 126.7.
    gamemillis += 100;
    extrapolateplayer(p, false);
    EXPECT_FLOAT_EQ(p->origin[0], 100);
}

TEST_F(playerstate, singleplayerregenerationwaitshalfthesquareofhealth)
{
    gamemode = -3;
    slowmosp = 1;
    struct regencase
    {
        // The wait is health * health / 2 in milliseconds: 10 * 10 / 2 = 50 and 90 * 90 / 2 =
        // 4050.
        int health, wait;
    } cases[] = {{10, 50}, {90, 4050}};
    for(const regencase &c : cases)
    {
        player->health = c.health;
        // With lastregen at 0 the wait counts from the start of the map. Counted from 0 instead,
        // 10 health would already regenerate at 1050, where the first check expects no change.
        mapstarttime = 1000;
        lastregen = 0;
        gamemillis = 1000 + c.wait;
        spslowmo();
        EXPECT_EQ(player->health, c.health) << c.health;
        // The wait has to be exceeded, so the point comes one millisecond after it is reached.
        gamemillis++;
        spslowmo();
        EXPECT_EQ(player->health, c.health + 1) << c.health;
        EXPECT_EQ(lastregen, gamemillis);
        // at most one point a frame and none right after
        spslowmo();
        EXPECT_EQ(player->health, c.health + 1) << c.health;
    }
    slowmosp = 0;
}

TEST_F(playerstate, intermissionendsthegameandprintstheaccuracy)
{
    // The argument is the time left in seconds: 30 only sets the end to 10000 + 30000, while 0
    // starts the intermission at once.
    startintermission(30);
    EXPECT_FALSE(intermission);
    EXPECT_EQ(mapendtime, 10000 + 30000);
    player->frags = 3;
    player->deaths = 2;
    player->attacking = true;
    startintermission(0);
    EXPECT_TRUE(intermission);
    EXPECT_FALSE(player->attacking);
    EXPECT_TRUE(consolehas("\f2player frags: 3, deaths: 2"));
    // No damage has been dealt, and the accuracy is then printed as 0.
    EXPECT_TRUE(consolehas("\f2player total damage dealt: 0, damage wasted: 0, accuracy(%): 0"));
    gamestarted();
    EXPECT_FALSE(intermission);
    EXPECT_EQ(mapendtime, -1);
    EXPECT_EQ(player->frags, 0);
    EXPECT_EQ(player->spawnrequest, -2);
    EXPECT_EQ(player->lifenumber, -1);
    EXPECT_TRUE(consolehas("\f2game mode is ffa"));
}

TEST_F(playerstate, enteringamapkeepsitsnameandthemodetitle)
{
    const std::string longname(300, 'm');
    // A name of 300 letters is cut to its first 259, and a null name is taken as an empty one.
    mapentered(longname.c_str());
    EXPECT_EQ(std::string(curmapname()), std::string(259, 'm'));
    mapentered(nullptr);
    EXPECT_STREQ(curmapname(), "");
    gamemode = 3;
    ASSERT_NE(loadingmodetitle(), nullptr);
    EXPECT_EQ(std::string(loadingmodetitle()).find("Instagib:"), 0u);
    // The title is null in two cases: when showmodeinfo is off, even in a valid mode, and when the
    // mode does not exist, even with showmodeinfo on.
    showmodeinfo = 0;
    EXPECT_EQ(loadingmodetitle(), nullptr);
    showmodeinfo = 1;
    gamemode = 99;
    EXPECT_EQ(loadingmodetitle(), nullptr);
}

TEST_F(playerstate, aplayerstandsstillforasecondafteritstaunt)
{
    EXPECT_TRUE(maymove(player));
    player->lasttaunttime = gamemillis;
    // The taunt is at 10000, so 10999 still holds the player and 11000 lets it go.
    gamemillis += 999;
    EXPECT_FALSE(maymove(player));
    gamemillis += 1;
    EXPECT_TRUE(maymove(player));
    dynent rock;
    // A body that is not a player is not held by a taunt.
    rock.bodytype = bodymonster;
    EXPECT_TRUE(maymove(&rock));
}

TEST_F(playerstate, thelocalplayersjumpsandlandingsaretoldtotheserver)
{
    motionsound(player, true, 1, 0, 0);
    motionsound(player, true, -1, 0, 0);
    EXPECT_EQ(queued(msg_sound), 2);
    // a remote human makes no sound of its own here
    gameplayer *p = ensureplayer(2);
    ASSERT_NE(p, nullptr);
    motionsound(p, false, 1, 0, 0);
    EXPECT_EQ(queued(msg_sound), 2);
    // A null body stands for the local player, so this sound is sent like its own; the same sound
    // on a remote body is not.
    bodysound(5, nullptr);
    EXPECT_EQ(queued(msg_sound), 3);
    bodysound(5, p);
    EXPECT_EQ(queued(msg_sound), 3);
}

TEST_F(playerstate, adeadlocalplayerslidestorestfortwosecondsonly)
{
    // Anything but 0, so that updategame does not take this for the first frame of the game and
    // stop after marking the start.
    mapstarttime = 1;
    framemillis = 16;
    player->lifestate = lifedead;
    // One millisecond short of the two seconds: the update still runs for the body and clears the
    // movement keys. At exactly 2000 ms it no longer touches them.
    player->lastdamagetime = gamemillis - 1999;
    player->forwardmove = 1;
    player->sidemove = -1;
    updategame();
    EXPECT_EQ(player->forwardmove, 0);
    EXPECT_EQ(player->sidemove, 0);
    player->lastdamagetime = gamemillis - 2000;
    player->forwardmove = 1;
    updategame();
    EXPECT_EQ(player->forwardmove, 1) << "at rest: the body is left alone";
    // the quad runs down while alive and not in intermission only
    player->lifestate = lifealive;
    // Each update takes off the frame time of 16 ms: 20 leaves 4, and the next step stops at 0
    // instead of going to -12.
    player->quadtimeleft = 20;
    updategame();
    EXPECT_EQ(player->quadtimeleft, 4);
    updategame();
    EXPECT_EQ(player->quadtimeleft, 0);
    player->quadtimeleft = 20;
    framemillis = 0; // paused
    updategame();
    EXPECT_EQ(player->quadtimeleft, 20);
}
