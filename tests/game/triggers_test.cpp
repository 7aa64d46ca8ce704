// Triggered map models: the state machine's timing, repeat and once-only kinds, solid doors, tags, the trigger command and the level-trigger aliases.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/world/entities.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/triggers.h"
#include "tests/support/outqueue.h"
#include "tests/support/scriptrun.h"

namespace
{

// The tests move the player on or off a door and let time pass with frame, which runs the state
// machine once per call. The states seen here are 0 at rest, 1 while opening, 2 open, 3 while
// closing and 4 gone.
struct triggers : testing::Test
{
    void SetUp() override
    {
        gamemode = -3; // classic single player
        setupgameclient();
        gamemillis = 10000;
        player->lifestate = lifealive;
        awayfrom();
    }
    void TearDown() override
    {
        clearentitylist();
        for(gameplayer *p : clientslots)
            delete p;
        // The players have just been deleted, so both lists are emptied to leave no pointer to
        // them behind.
        clientslots.count = 0;
        players.count = 0;
        gamemode = 0;
        gamemillis = 0;
    }
    static liveentity *door(int kind, int tag = 0)
    {
        liveentity *e = allocentity();
        e->type = ENT_MAPMODEL;
        e->o[0] = e->o[1] = e->o[2] = 500;
        e->attr3 = int16_t(kind);
        e->attr4 = int16_t(tag);
        dynarrayadd(gameentities(), e);
        // The entity is named by its index in the list, so this has to come after it has been
        // added.
        sendentityedit(gameentities().count - 1, false);
        return e;
    }
    static void onit()
    {
        player->origin[0] = player->origin[1] = 500;
        // The origin is at eye height. Adding eyelevel puts the feet at 500, the door's own
        // height.
        player->origin[2] = 500 + player->eyelevel;
    }
    static void awayfrom()
    {
        player->origin[0] = player->origin[1] = 100;
        player->origin[2] = 100;
    }
    static void frame(int ms)
    {
        // The clock moves first, so updatetriggers already sees the time at the end of the step.
        gamemillis += ms;
        updatetriggers();
    }
};

} // namespace

TEST_F(triggers, kindsmaptovaluesandflags)
{
    EXPECT_EQ(triggerkindvalue(0), -1);
    EXPECT_EQ(triggerkindvalue(1), 0);
    EXPECT_EQ(triggerkindvalue(14), 0x49);
    EXPECT_EQ(triggerkindvalue(15), -1);
    EXPECT_EQ(triggerkindvalue(29), 0xA8);
    EXPECT_EQ(triggerkindvalue(31), -1);
    // only the low five bits name the kind, whatever an editor sent
    EXPECT_EQ(triggerkindvalue(-32768), -1);
    // 41 has the low five bits of 9, so it gives the value of kind 9. In the same way -32768 has
    // none of them set and counts as kind 0.
    EXPECT_EQ(triggerkindvalue(32 + 9), 0x23);
    liveentity *plain = door(1);
    EXPECT_EQ(plain->entflags, ENTF_ANIMATED | ENTF_NOCOLLIDE);
    liveentity *solid = door(9);
    EXPECT_EQ(solid->entflags, ENTF_ANIMATED | ENTF_NOSHADOW);
    solid->trigstate = 1;
    // An opening solid door stops blocking once 500 ms have passed. At 499 ms it still blocks, as
    // the next pair of lines shows.
    solid->trigtime = gamemillis - 500;
    EXPECT_EQ(triggerflags(solid), ENTF_ANIMATED | ENTF_NOSHADOW | ENTF_NOCOLLIDE);
    solid->trigtime = gamemillis - 499;
    EXPECT_EQ(triggerflags(solid), ENTF_ANIMATED | ENTF_NOSHADOW);
    solid->trigstate = 4;
    EXPECT_EQ(triggerflags(solid), ENTF_ANIMATED | ENTF_NOSHADOW | ENTF_NODRAW | ENTF_NOCOLLIDE);
    liveentity *none = door(0);
    EXPECT_EQ(none->entflags, 0);
    // Both start at -1, so the check shows that a model without a kind is given no animation.
    int anim = -1, base = -1;
    mapmodelanimstate(none, anim, base);
    EXPECT_EQ(anim, -1);
    solid->trigstate = 3;
    solid->trigtime = 1234;
    mapmodelanimstate(solid, anim, base);
    EXPECT_EQ(anim, 0x425);
    EXPECT_EQ(base, 1234);
}

TEST_F(triggers, akindonedoorfiresoncepermap)
{
    liveentity *e = door(1);
    onit();
    frame(10);
    EXPECT_EQ(e->trigstate, 1);
    // The door started in the frame before and takes 1000 ms. It is still moving after 999 and
    // done with the next one.
    frame(999);
    EXPECT_EQ(e->trigstate, 1);
    frame(1);
    EXPECT_EQ(e->trigstate, 0);
    awayfrom();
    frame(10);
    // The player has left and come back, which would start a repeating door again, but this kind
    // stays at rest.
    onit();
    frame(10);
    EXPECT_EQ(e->trigstate, 0);
}

TEST_F(triggers, arepeatdoorfiresagainonlyaftertheplayerleft)
{
    liveentity *e = door(5); // repeat
    onit();
    frame(10);
    EXPECT_EQ(e->trigstate, 1);
    frame(1000);
    EXPECT_EQ(e->trigstate, 0);
    // The player still stands on the door after it has finished, and that alone must not start it
    // again.
    frame(10);
    EXPECT_EQ(e->trigstate, 0);
    awayfrom();
    frame(10);
    // A trigtime of zero marks the door as ready. It is cleared in the first frame that finds the
    // player away.
    EXPECT_EQ(e->trigtime, 0);
    onit();
    frame(10);
    EXPECT_EQ(e->trigstate, 1);
}

TEST_F(triggers, anautoresettoggleclosesafter6sandasoliddoorwaitsforbodies)
{
    liveentity *e = door(10); // 0x33: solid, toggle, auto-reset, rumble
    onit();
    frame(10);
    ASSERT_EQ(e->trigstate, 1);
    frame(1000);
    ASSERT_EQ(e->trigstate, 2);
    const int opened = e->trigtime;
    awayfrom();
    // The step is chosen so that the clock lands 5999 ms after the door opened, 1 ms before it may
    // close.
    frame(5999 - (gamemillis - opened));
    EXPECT_EQ(e->trigstate, 2);
    // a body within 20 of the door, its feet out of the trigger radius, keeps it open
    player->origin[0] = 515;
    player->origin[1] = 500;
    player->origin[2] = 490;
    // The clock is now at 6099 ms, past the 6 seconds, so only the body 15 units away can be what
    // keeps the door open.
    frame(100);
    EXPECT_EQ(e->trigstate, 2);
    awayfrom();
    frame(10);
    EXPECT_EQ(e->trigstate, 3);
    frame(1000);
    EXPECT_EQ(e->trigstate, 0);
}

TEST_F(triggers, lockedmodelsmovebytagsandtellthelevelaliases)
{
    // Each call of the alias appends one digit, triggerstate plus 2. A state of -1 gives 1, a
    // later state of 1 gives 3, and together they read 13.
    runscripttext("seen = 0; level_trigger_4 = [seen = (+ (* $seen 10) (+ $triggerstate 2))]");
    liveentity *locked = door(11, 4); // 0x63: locked toggle
    liveentity *key = door(3, 4);     // a plain toggle with the same tag
    // The key is moved 400 units away, so the player can touch one model without touching the
    // other.
    key->o[0] = 900;
    onit();
    frame(10);
    // Touching a locked model does not open it, but the time is noted.
    EXPECT_EQ(locked->trigstate, 0);
    EXPECT_EQ(locked->trigtime, gamemillis);
    player->origin[0] = 900;
    frame(10);
    EXPECT_EQ(key->trigstate, 1);
    frame(1000);
    // the key opened and passed its tag on
    EXPECT_EQ(key->trigstate, 2);
    EXPECT_EQ(locked->trigstate, 1);
    awayfrom();
    // The locked model is still moving, so this command changes nothing and the model ends up
    // open. The second one finds it open and starts closing it. The key has the same tag but is
    // not locked, and neither command moves it.
    runscripttext("trigger 4 0");
    frame(1000);
    EXPECT_EQ(locked->trigstate, 2);
    runscripttext("trigger 4 0");
    EXPECT_EQ(locked->trigstate, 3);
    // -1 when the locked one was touched, then 1 when the key opened
    EXPECT_EQ(runscripttext("result $seen").text, "13");
    player->origin[0] = 900;
    frame(1);
    // a toggle with the player on it and the time set waits until left
    EXPECT_EQ(key->trigstate, 2);
}

TEST_F(triggers, oldmapyawsareturnedandrounded)
{
    // Stored is the yaw as read from a map of the given version, and current is the yaw expected
    // after the upgrade.
    struct yawcase
    {
        // Version 30 turns by 180 and then rounds to steps of 15: 100 becomes 280 and then 285.
        // Version 31 only rounds, so 7 gives 0 and 8 gives 15. A yaw of -7 counts as 353 and
        // rounds to 360, which is not wrapped to 0. Version 32 is left as it is.
        int version, type, stored, current;
    } cases[] = {{30, ENT_BOX, 100, 285}, {31, ENT_BOX, 7, 0}, {31, ENT_BOX, 8, 15}, {31, ENT_ELEVATOR, -7, 360}, {32, ENT_BOX, 7, 7}};
    for(const yawcase &c : cases)
    {
        mapentity e = {};
        e.type = uint8_t(c.type);
        e.attr1 = int16_t(c.stored);
        upgradeentity(&e, nullptr, c.version);
        EXPECT_EQ(e.attr1, c.current) << "version " << c.version << " yaw " << c.stored;
    }
    EXPECT_STREQ(entitytypename(35), "");
    EXPECT_STREQ(entitytypename(34), "");
    EXPECT_STREQ(entitytypename(23), "jumppad");
}
