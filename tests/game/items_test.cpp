// The game's items, teleports and jump pads: pickup requests and their effects, teleporting, jump-pad launches, spawn states and bad indexes.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/world/entities.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/items.h"
#include "game/player.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outqueue.h"
#include "tests/support/placedentity.h"
#include "tests/support/scriptrun.h"

namespace
{

// Places entities in the live list, touches them with the local player and checks the player, the
// outgoing queue and the console. A pickup has two steps that the tests run separately: touchitems
// or attemptpickup queues a request, and itempickupeffects applies the gain once it is confirmed.
// Teleports and jump pads act at once in the first step. Time moves only when a test changes
// gamemillis, so the waiting limits can be checked to the millisecond.
struct items : testing::Test
{
    void SetUp() override
    {
        gamemode = 0;
        setupgameclient();
        // Starting at 10000 leaves the clock further from 0 than the 300 and 500 ms waits tested
        // below.
        gamemillis = realmillis = 10000;
        clientnet.connected = true;
        clearqueue();
        clearconsole();
        gamestarted();
        player->lifestate = lifealive;
        player->clientnum = -1;
        // Forgets the last pickup, so that a teleport or pad used in one test cannot hold back the
        // first touch in the next.
        player->lastpickuptype = -1;
        player->lastpickuptime = 0;
    }
    void TearDown() override
    {
        clearentitylist();
        // The slots are used to free the players, and both counts are then zeroed so that neither
        // list keeps dangling pointers. Deleting a null slot does nothing.
        for(gameplayer *p : clientslots)
            delete p;
        clientslots.count = 0;
        players.count = 0;
        gamemode = 0;
        gamemillis = realmillis = 0;
        clearqueue();
        clientnet.connected = false;
    }
    // Takes the height of the feet: origin is at the eyes, so eyelevel is added to z.
    static void standat(float x, float y, float z)
    {
        player->origin[0] = x;
        player->origin[1] = y;
        player->origin[2] = z + player->eyelevel;
    }
};

} // namespace

TEST_F(items, ammunitionisaskedforonlywhenitwouldhelpandcountsafterconfirmation)
{
    const int shells = placegameentity(ENT_SHELLS, 100, 100, 100);
    gameentities()[shells]->spawned = 1;
    standat(100, 100, 100);
    // At 30 shells the pickup would add nothing, so no request goes out and the item stays in
    // place.
    player->ammo[GUN_SHOTGUN] = 30;
    touchitems(player);
    EXPECT_TRUE(queuedwithcode(msg_itempickup).empty());
    EXPECT_TRUE(gameentities()[shells]->spawned);

    player->ammo[GUN_SHOTGUN] = 25;
    touchitems(player);
    std::vector<queuedmessage> asked = queuedwithcode(msg_itempickup);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].ints.back(), shells);
    // The item is taken away as soon as it is asked for, while the ammunition stays at 25 until
    // the effects run and add 5.
    EXPECT_FALSE(gameentities()[shells]->spawned);
    EXPECT_EQ(player->ammo[GUN_SHOTGUN], 25);
    itempickupeffects(shells, player);
    EXPECT_EQ(player->ammo[GUN_SHOTGUN], 30);
}

TEST_F(items, armourhealthboostandquadfollowtheirrules)
{
    const int green = placegameentity(ENT_GREENARMOUR, 0, 0, 0);
    // Calling attemptpickup directly leaves distance out, so only the armour rule decides: 100 of
    // kind 0 may be replaced by green armour, 150 of kind 2 may not.
    player->armourkind = 0;
    player->armour = 100;
    attemptpickup(green, player);
    EXPECT_EQ(queuedwithcode(msg_itempickup).size(), 1u);
    // Emptied so that the next check sees only what the second attempt queues.
    clearqueue();
    player->armourkind = 2;
    player->armour = 150;
    attemptpickup(green, player);
    EXPECT_TRUE(queuedwithcode(msg_itempickup).empty());

    const int boost = placegameentity(ENT_HEALTHBOOST, 0, 0, 0);
    // The boost of 10 would lift the limit to 1005, but it stops at 1000.
    player->healthlimit = 995;
    player->health = 990;
    itempickupeffects(boost, player);
    EXPECT_EQ(player->healthlimit, 1000);
    EXPECT_EQ(player->health, 1000);
    EXPECT_TRUE(consolehas("\f2you have a permanent +10 health bonus! (1000)"));

    const int quad = placegameentity(ENT_QUADDAMAGE, 0, 0, 0);
    player->quadtimeleft = 15000;
    itempickupeffects(quad, player);
    EXPECT_EQ(player->quadtimeleft, 30000);
    EXPECT_TRUE(consolehas("\f2you got the quad!"));
    // Leaves 1 ms, so the quad is still running. The next call takes 5 and must end at 0, not at
    // -4, with the closing message.
    quadtimer(29999, player);
    EXPECT_EQ(player->quadtimeleft, 1);
    quadtimer(5, player);
    EXPECT_EQ(player->quadtimeleft, 0);
    EXPECT_TRUE(consolehas("\f2quad damage is over"));
}

TEST_F(items, indexesandtypesfromthenetworkarechecked)
{
    const int light = placegameentity(ENT_LIGHT, 0, 0, 0);
    const int health = placegameentity(ENT_HEALTH, 0, 0, 0);
    // Two entities exist, so 2 is the first index past the end. The light has a valid index but is
    // not an item, teleport or pad, so its type must be refused as well.
    const int bad[] = {-1, 2, 100000, light};
    for(int i : bad)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(itemname(i), nullptr);
        EXPECT_EQ(itemicon(i), -1);
        itempickupeffects(i, player);
        markitemspawned(i, true);
        showteleport(player, i, i, true);
        showjumppad(player, i, true);
    }
    // The markitemspawned call in the loop must not have marked the light as an item.
    EXPECT_FALSE(gameentities()[light]->spawned);
    EXPECT_STREQ(itemname(health), "H");
    EXPECT_EQ(itemicon(health), 3);
    const int before = player->ammo[GUN_ROCKET];
    // A real type that carries no ammunition and two numbers outside the type range must all leave
    // the rockets unchanged.
    addbaseammo(player, ENT_HEALTH, false);
    addbaseammo(player, 200, false);
    addbaseammo(player, -5, false);
    EXPECT_EQ(player->ammo[GUN_ROCKET], before);
    addbaseammo(player, ENT_ROCKETS, false);
    EXPECT_EQ(player->ammo[GUN_ROCKET], before + 5);
}

TEST_F(items, teleportsmovetothefirstmatchingteledestonceper500ms)
{
    // A teleport has its tag in the first attribute, 7 here. A destination has its yaw first and
    // its tag second, so the one with tag 6 is passed over and the earlier of the two with tag 7
    // wins.
    const int tp = placegameentity(ENT_TELEPORT, 100, 100, 100, 7);
    placegameentity(ENT_TELEDEST, 300, 300, 300, 0, 6);
    const int first = placegameentity(ENT_TELEDEST, 400, 400, 300, 90, 7, 1);
    placegameentity(ENT_TELEDEST, 500, 500, 300, 180, 7);
    (void)first;
    standat(100, 100, 100);
    player->velocity[0] = 30;
    player->velocity[1] = 40;
    player->velocity[2] = 5;
    touchitems(player);
    EXPECT_NEAR(player->origin[0], 400, 1e-3f);
    EXPECT_NEAR(player->origin[1], 400, 1e-3f);
    EXPECT_FLOAT_EQ(player->yaw, 90);
    // the speed of 50 now points along yaw 90 (towards -x)
    EXPECT_NEAR(player->velocity[0], -50, 1e-3f);
    EXPECT_NEAR(player->velocity[1], 0, 1e-3f);
    EXPECT_FLOAT_EQ(player->velocity[2], 5);

    standat(100, 100, 100);
    // At 499 ms after the first jump the touch is still ignored; one more millisecond makes 500
    // and it works.
    gamemillis += 499;
    touchitems(player);
    EXPECT_NEAR(player->origin[0], 100, 1e-3f);
    gamemillis += 1;
    attemptpickup(tp, player);
    EXPECT_NEAR(player->origin[0], 400, 1e-3f);
}

TEST_F(items, teleportconditionsandmissingdestinations)
{
    const int guarded = placegameentity(ENT_TELEPORT, 100, 100, 100, 7, 0, 5);
    placegameentity(ENT_TELEDEST, 400, 400, 300, 0, 7);
    // The teleport's third attribute, 5, selects the script can_teleport_5, and a result of 0
    // refuses the jump.
    runscripttext("can_teleport_5 = [result 0]");
    standat(100, 100, 100);
    attemptpickup(guarded, player);
    EXPECT_NEAR(player->origin[0], 100, 1e-3f);
    runscripttext("can_teleport_5 = [result 1]");
    // Works without moving the clock, so a refused attempt does not start the 500 ms wait.
    attemptpickup(guarded, player);
    EXPECT_NEAR(player->origin[0], 400, 1e-3f);

    const int lost = placegameentity(ENT_TELEPORT, 100, 100, 100, 9);
    standat(100, 100, 100);
    player->velocity[0] = 10;
    // Moves past the wait from the jump above, so that the missing destination is what stops this
    // one. Position and speed must stay as they were.
    gamemillis += 1000;
    attemptpickup(lost, player);
    EXPECT_TRUE(consolehas("no teleport destination for tag 9"));
    EXPECT_NEAR(player->origin[0], 100, 1e-3f);
    EXPECT_FLOAT_EQ(player->velocity[0], 10);
}

TEST_F(items, jumppadslaunchbysignedbytesatmostevery300ms)
{
    // attr3 0x1FE is -2 in its low byte, attr2 0x0105 is 5
    const int pad = placegameentity(ENT_JUMPPAD, 100, 100, 100, 20, 0x0105, 0x1FE);
    attemptpickup(pad, player);
    // Sideways attributes count tenfold: the low byte 0xFE is -2 and gives -20, and the low byte
    // 0x05 gives 50. The high bytes are ignored.
    EXPECT_FLOAT_EQ(player->velocity[0], -20);
    EXPECT_FLOAT_EQ(player->velocity[1], 50);
    EXPECT_FLOAT_EQ(player->velocity[2], 250);
    EXPECT_EQ(player->motionstate, motionfall);
    EXPECT_EQ(player->airtime, 1);
    // Zeroed so that a second launch would show; at 299 ms it stays 0, and at 300 the pad fires
    // again.
    player->velocity[2] = 0;
    gamemillis += 299;
    attemptpickup(pad, player);
    EXPECT_FLOAT_EQ(player->velocity[2], 0);
    gamemillis += 1;
    attemptpickup(pad, player);
    EXPECT_FLOAT_EQ(player->velocity[2], 250);
}

TEST_F(items, spawnstatesandtheitemlistfollowthemode)
{
    placegameentity(ENT_SHELLS, 0, 0, 0);
    placegameentity(ENT_LIGHT, 0, 0, 0);
    placegameentity(ENT_GREENARMOUR, 0, 0, 0);
    placegameentity(ENT_QUADDAMAGE, 0, 0, 0);
    placegameentity(ENT_HEALTH, 0, 0, 0);
    // Lists the spawned flags in placing order: shells, light, green armour, quad, health.
    auto spawned = [] {
        std::vector<int> s;
        for(liveentity *e : gameentities())
            s.push_back(e->spawned);
        return s;
    };
    gamemode = 0;
    setspawnstate(false);
    // In mode 0 armour and quad are held back at the start, and passing true brings them out too.
    // The light stays at 0 in each case.
    EXPECT_EQ(spawned(), (std::vector<int>{1, 0, 0, 0, 1}));
    // Clears the flags so that the next result does not rest on the previous one.
    clearitemspawns();
    setspawnstate(true);
    EXPECT_EQ(spawned(), (std::vector<int>{1, 0, 1, 1, 1}));
    clearitemspawns();
    gamemode = -2; // DMSP: every item from the start
    setspawnstate(false);
    EXPECT_EQ(spawned(), (std::vector<int>{1, 0, 1, 1, 1}));

    // a mode without ammunition leaves shells out of the list
    int noammo = -100;
    for(int m = FIRSTMODE; m <= LASTMODE; m++)
        if((modeflags(m) & (M_NOITEMS | M_NOAMMO)) == M_NOAMMO)
        {
            noammo = m;
            break;
        }
    ASSERT_NE(noammo, -100);
    uint8_t buf[256];
    packetbuffer p;
    // Points the packet's buffer part at the local array, so that the written bytes can be read
    // back from buf.
    static_cast<bytebuffer &>(p) = makebufferview(buf, int(sizeof(buf)));
    gamemode = noammo;
    writeitemlist(p);
    // The view ends at p.len, so unused bytes of the array are not decoded.
    bytebuffer b = makebufferview(buf, p.len);
    std::vector<int> ints;
    while(b.remaining() > 0)
        ints.push_back(decint(b));
    // After the message code come pairs of entity index and type, closed by -1. Indexes 0 and 1,
    // the shells and the light, are left out, and the others keep their original numbers.
    EXPECT_EQ(ints, (std::vector<int>{msg_items, 2, ENT_GREENARMOUR, 3, ENT_QUADDAMAGE, 4, ENT_HEALTH, -1}));
}
