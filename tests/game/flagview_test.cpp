// The flag modes' client view: set-up from the map and from the server, flag touches, each flag event, and spawns near the hold flag.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "engine/world/entities.h"
#include "game/clientnet.h"
#include "game/flagview.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/gamesounds.h"
#include "tests/support/mapbytes.h"
#include "tests/support/modeviewclient.h"
#include "tests/support/outqueue.h"
#include "tests/support/outsidetool.h"

// These tests drive the flag mode view from both ends: map entities are placed and gamestarted()
// builds the flag list from them, then hand-built server messages or direct calls change it.
// Results are read back from flagmodeview, the console lines, the sounds and the queue of outgoing
// messages. All of these are globals, so a test clears the console or the queue before the step it
// wants to measure. Entities must be added before gamestarted(), and their order decides the flag
// indexes that the later messages use.
extern int32_t teamcolortext;

namespace
{

// The same code travels both ways: in the client's own queue it is a request to take a flag, from
// the server it is the news that somebody did.
int flagrequests()
{
    int n = 0;
    for(const queuedmessage &q : queuedmessages())
        n += q.code == msg_flagtaken;
    return n;
}

class FlagView : public modeviewclientfixture
{
protected:
    gameplayer *other = nullptr;

    void SetUp() override
    {
        modeviewclientfixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so this check keeps
        // the lines below from running on a half-made client.
        if(HasFatalFailure())
            return;
        other = ensureplayer(3);
        copytext(other->name, "bob");
        copytext(other->team, "evil");
        teamcolortext = 0;
        gamemode = 11;
        resetmap(10);
        // Whatever the set-up queued goes here, so that flagrequests() starts from nought in each
        // test.
        clearqueue();
        clearconsole();
    }
    // Own flag (good) at x 300, enemy flag (evil) at x 700, on the floor.
    void twoflags()
    {
        // The last argument is the team. Being added first makes this flag index 0 and the enemy's
        // index 1.
        addgameentity(30, 300, 500, 512, 90, 1);
        addgameentity(30, 700, 500, 512, 270, 2);
        gamestarted();
        clearconsole();
    }
    // The origin is at eye height, so the eye level is added to put the feet on the given floor.
    static void standat(gameplayer *d, float x, float y = 500, float floor = 512)
    {
        d->origin[0] = x;
        d->origin[1] = y;
        d->origin[2] = floor + d->eyelevel;
    }
};

} // namespace

TEST_F(FlagView, SetUpTakesFlagsOrHoldSpawnsWithinTheCaps)
{
    // 22 usable flags are more than the list takes, so the count must stop at MAXFLAGS; the teams
    // alternate 1, 2, 1, which gives flag 1 team 2.
    for(int i = 0; i < 22; i++)
        addgameentity(30, 100 + 10 * i, 500, 512, 0, 1 + i % 2);
    addgameentity(30, 400, 400, 512, 0, 0);
    addgameentity(30, 400, 400, 512, 0, 3);
    gamestarted();
    EXPECT_EQ(flagmodeview.flags.count, MAXFLAGS);
    EXPECT_EQ(flagmodeview.flags[19].flagid, 19);
    EXPECT_EQ(flagmodeview.flags[1].flagteam, 2);
    EXPECT_EQ(flagmodeview.flags[0].visiblesince, -1000);

    // hold without base entities: no flag at all
    gamemode = 15;
    // The list still holds the flags of the mode before, so a count of 0 also shows that each
    // start rebuilds it instead of adding to it.
    gamestarted();
    EXPECT_EQ(flagmodeview.flags.count, 0);
    for(int i = 0; i < 105; i++)
        addgameentity(24, 100 + i, 600, 512, 1, 0);
    gamestarted();
    EXPECT_EQ(flagmodeview.holdspawns.count, MAXHOLDSPAWNS);
    ASSERT_EQ(flagmodeview.flags.count, 1);
    // With hold spawns the flag exists but stands at none of them: -1 stays until the server names
    // a spawn.
    EXPECT_EQ(flagmodeview.flags[0].spawnindex, -1);

    // protect flags start hidden
    gamemode = 13;
    gamestarted();
    EXPECT_EQ(flagmodeview.flags[0].visiblesince, 0);
}

TEST_F(FlagView, WriteInitAndTheServersSetUp)
{
    twoflags();
    ENetPacket *packet = enet_packet_create(nullptr, 16, 0);
    packetbuffer p = makepacketbuffer(packet, 16);
    flagmodeview.writeinit(p);
    // The ints after the message code take 21 bytes (three for each coordinate), more than the 16
    // the packet begins with. Growing an ENet packet can move its data, so the pointer is read
    // only after writing.
    bytebuffer r = makebufferview(packet->data, p.len);
    std::vector<int> ints;
    while(r.remaining() > 0)
        ints.push_back(decint(r));
    // The packet was never handed to ENet for sending, so it is freed here, and only after the
    // last read because r looks into its bytes.
    enet_packet_destroy(packet);
    // After the code and the flag count come team, x, y and z for each flag, in sixteenths of a
    // unit: 300 * 16 = 4800 and 512 * 16 = 8192.
    const std::vector<int> expected = {msg_flagsetup, 2, 1, 4800, 8000, 8192, 2, 11200, 8000, 8192};
    EXPECT_EQ(ints, expected);

    // flag 0 carried by bob, flag 1 dropped above the floor, a third flag
    // past the list read and dropped
    wire m;
    // Two team scores and the flag count come first. Each flag then has its version, spawn index,
    // carrier and hidden mark; without a carrier a dropped mark follows, and three coordinates
    // only if that is 1.
    m.i(msg_flagsetup).i(4).i(6).i(3);
    m.i(5).i(-1).i(3).i(0);
    m.i(7).i(-1).i(-1).i(1).i(1).i(500 * 16).i(520 * 16).i(600 * 16);
    m.i(1).i(-1).i(-1).i(0).i(0);
    // This text is read properly only if the reader used up exactly the ints of all three flags,
    // including the one it has no place for.
    m.i(msg_servertext);
    m.s("still in step");
    readservermessages(m);
    EXPECT_EQ(flagmodeview.scoreofteam("good"), 4);
    EXPECT_EQ(flagmodeview.scoreofteam("evil"), 6);
    EXPECT_EQ(flagmodeview.flags[0].carrier, other);
    EXPECT_EQ(flagmodeview.flags[0].flagversion, 5);
    const ctfflag &f = flagmodeview.flags[1];
    EXPECT_TRUE(f.dropped);
    EXPECT_EQ(f.visiblesince, 0);
    EXPECT_NEAR(f.droplocation[0], 500, 0.01f);
    EXPECT_LT(f.droplocation[2], 520) << "settled onto the floor";
    EXPECT_TRUE(consolehas("still in step"));

    // in a capture mode the list is read and not applied
    gamemode = 9;
    wire c;
    c.i(msg_flagsetup).i(9).i(9).i(1).i(8).i(-1).i(-1).i(0).i(0);
    readservermessages(c);
    EXPECT_EQ(flagmodeview.scoreofteam("good"), 4);
    EXPECT_EQ(flagmodeview.flags[0].flagversion, 5);
}

TEST_F(FlagView, OneTakeRequestPerApproach)
{
    twoflags();
    standat(player, 700);
    flagmodeview.checkplayer(player);
    flagmodeview.checkplayer(player);
    EXPECT_EQ(flagrequests(), 1);
    const std::vector<queuedmessage> q = queuedmessages();
    ASSERT_FALSE(q.empty());
    // The request names flag 1 and the version the client knows, still 0 after set-up.
    EXPECT_EQ(q.back().ints, (std::vector<int>{1, 0}));
    // the server refused: nothing more until 16 units away
    standat(player, 710);
    flagmodeview.checkplayer(player);
    EXPECT_EQ(flagrequests(), 1);
    // 717 is 17 units from the flag at 700, past the limit of 16, so the next approach may ask
    // again; 710 was only 10 away.
    standat(player, 717);
    flagmodeview.checkplayer(player);
    standat(player, 700);
    flagmodeview.checkplayer(player);
    EXPECT_EQ(flagrequests(), 2);

    // a player spawning on a flag does not take it until it left
    clearqueue();
    standat(player, 300);
    flagmodeview.playerspawned(player);
    flagmodeview.checkplayer(player);
    EXPECT_EQ(flagrequests(), 0);
}

TEST_F(FlagView, TheDropperDoesNotAskAgainAndABadDropPlaceTakesNoPart)
{
    twoflags();
    wire t;
    // The ints are the client number, the flag index and the flag's new version.
    t.i(msg_flagtaken).i(0).i(1).i(1);
    readservermessages(t);
    EXPECT_EQ(lastconsoleline(), "you stole the enemy flag");
    EXPECT_EQ(flagmodeview.flags[1].carrier, player);
    standat(player, 400);
    wire d;
    // The drop is at the player's own x and y, 40 / 16 = 2.5 units above the floor, so the check
    // further down is made while standing on the flag.
    d.i(msg_flagdropped).i(0).i(1).i(2).i(400 * 16).i(500 * 16).i(512 * 16 + 40);
    readservermessages(d);
    EXPECT_EQ(lastconsoleline(), "you dropped the enemy flag");
    // A reference, not a copy: the checks after the second pair of messages read the same flag
    // again.
    const ctfflag &f = flagmodeview.flags[1];
    EXPECT_TRUE(f.dropped);
    EXPECT_EQ(f.carrier, nullptr);
    EXPECT_EQ(f.interptime, gamemillis);
    clearqueue();
    flagmodeview.checkplayer(player);
    EXPECT_EQ(flagrequests(), 0);

    // smoothing: half way after 250 ms, at rest after 500
    float at[3];
    float yaw = 0;
    flagmodeview.flagdisplayposition(f, at, yaw);
    EXPECT_NEAR(at[0], f.interpstart[0], 0.01f);
    gamemillis += 250;
    flagmodeview.flagdisplayposition(f, at, yaw);
    EXPECT_NEAR(at[0], (f.interpstart[0] + f.droplocation[0]) / 2, 0.01f);
    gamemillis += 300;
    flagmodeview.flagdisplayposition(f, at, yaw);
    EXPECT_NEAR(at[0], f.droplocation[0], 0.01f);

    // a drop outside the world has no place: untouched, unused
    wire out;
    // Bob takes and drops the flag within one packet; x = -50 lies outside the map. The drop must
    // replace the good place of the earlier one with -1 and stop its smoothing.
    out.i(msg_flagtaken).i(3).i(1).i(3).i(msg_flagdropped).i(3).i(1).i(4).i(-50 * 16).i(500 * 16).i(520 * 16);
    readservermessages(out);
    EXPECT_EQ(f.droplocation[0], -1);
    EXPECT_EQ(f.droplocation[2], -1);
    EXPECT_EQ(f.interptime, 0);
    float place[3];
    EXPECT_FALSE(flagmodeview.flagplace(f, place));
}

TEST_F(FlagView, EventTextsAndScores)
{
    twoflags();
    // One server message, the console line it must give in that mode, and the one sound of the six
    // that must be playing after it. The rows share their flags and scores, so the last rows
    // decide the totals checked after the loop.
    struct row
    {
        int mode;
        std::vector<int> message;
        const char *line;
        int sound;
    } rows[] = {
        {11, {msg_flagtaken, 3, 0, 1}, "bob stole your flag", 60},
        {11, {msg_flagreturned, 0, 0, 2}, "you returned your flag", 62},
        {11, {msg_flagreset, 1, 3, -1, 2, 5}, "the enemy flag reset", 64},
        {13, {msg_flagtaken, 3, 1, 4}, "bob picked up the enemy flag", 60},
        {13, {msg_flagdropped, 3, 1, 5, 600 * 16, 500 * 16, 520 * 16}, "bob dropped the enemy flag", 61},
        {11, {msg_flagscored, 3, 0, 5, 1, 6, -1, 2, 9, 4}, "bob scored for the enemy team", 69},
        {11, {msg_flagscored, 0, -1, 0, 1, 7, -1, 1, 10, 2}, "you scored for your team", 63},
    };
    for(const row &r : rows)
    {
        gamemode = r.mode;
        clearconsole();
        if(sounds)
            silencesounds();
        wire m;
        for(int v : r.message)
            m.i(v);
        readservermessages(m);
        EXPECT_TRUE(consolehas(r.line)) << r.line;
        if(!sounds)
            continue;
        // Checking all six sounds, not just the expected one, also catches a second sound started
        // by the same event.
        for(int n : {60, 61, 62, 63, 64, 69})
            EXPECT_EQ(soundsplaying(n), n == r.sound ? 1 : 0) << r.line << " sound " << n;
    }
    // a score of 9 only scores; 10 also tells the total
    EXPECT_TRUE(consolehas("your team captured 10 flags"));
    EXPECT_EQ(flagmodeview.scoreofteam("good"), 10);
    EXPECT_EQ(flagmodeview.scoreofteam("evil"), 9);
    EXPECT_EQ(other->flags, 4);
    EXPECT_EQ(player->flags, 2);

    clearconsole();
    wire nine;
    // The ints are scorer, relay flag and version, goal flag, version and spawn, team, team score
    // and the scorer's own flags. A relay index of -1 means that no carried flag goes home.
    nine.i(msg_flagscored).i(3).i(-1).i(0).i(1).i(8).i(-1).i(2).i(9).i(5);
    readservermessages(nine);
    EXPECT_EQ(consolelines.count, 1);

    // indices outside the list change no flag; scores still count
    const ctfflag before = flagmodeview.flags[0];
    clearconsole();
    wire bad;
    // Indexes 7 and -2 name no flag, yet the reset still sets team 1's score to 33. The score
    // message below does the same for team 2 with 44 and gives bob his 6 flags.
    bad.i(msg_flagtaken).i(3).i(7).i(9).i(msg_flagreset).i(-2).i(9).i(0).i(1).i(33);
    bad.i(msg_flagscored).i(3).i(20).i(9).i(21).i(9).i(0).i(2).i(44).i(6);
    bad.i(msg_flaghidden).i(99).i(1);
    readservermessages(bad);
    EXPECT_EQ(flagmodeview.flags[0].flagversion, before.flagversion);
    EXPECT_EQ(flagmodeview.scoreofteam("good"), 33);
    EXPECT_EQ(flagmodeview.scoreofteam("evil"), 44);
    EXPECT_EQ(other->flags, 6);
    EXPECT_TRUE(consolehas("bob scored for the enemy team"));

    // a relay index past the list: the goal part still applies
    flagmodeview.flags[1].carrier = other;
    // Relay 5 is skipped, so flag 1 keeps its carrier, while goal flag 0 takes version 11.
    flagmodeview.flagscored(other, 5, 3, 0, 11, -1, 2, 45, 7);
    EXPECT_EQ(flagmodeview.flags[0].flagversion, 11);
    EXPECT_EQ(flagmodeview.flags[1].carrier, other);
}

TEST_F(FlagView, HoldSpawnsNearTheFlagAndLeavingDropsIt)
{
    gamemode = 15;
    addgameentity(24, 300, 300, 512, 1, 0);
    addgameentity(24, 700, 700, 512, 1, 0);
    // the seven starts nearest the flag are the candidates, the far one never
    for(int k = 0; k < 7; k++)
        addgameentity(3, 640 + 20 * k, 700, 512, 0, 0);
    addgameentity(3, 200, 200, 512, 0, 0);
    gamestarted();
    clearconsole();
    wire m;
    // Spawn index 1 is the second base entity, so the flag goes to x = 700.
    m.i(msg_flagreset).i(0).i(1).i(1).i(0).i(0);
    readservermessages(m);
    EXPECT_EQ(consolelines.count, 0) << "the first placement is not announced";
    EXPECT_EQ(flagmodeview.flags[0].spawnlocation[0], 700);
    // at home the flag gives no candidates
    EXPECT_FALSE(flagmodeview.holdspawnnearflag(player));

    standat(other, 650, 650);
    flagmodeview.flagtaken(other, 0, 2);
    EXPECT_EQ(lastconsoleline(), "bob picked up the flag for the enemy team");
    for(int k = 0; k < 6; k++)
    {
        ASSERT_TRUE(flagmodeview.holdspawnnearflag(player));
        EXPECT_GT(player->origin[0], 600) << k;
    }
    // Removing the carrier drops the flag where he stood, at x = 650, without any message from the
    // server.
    removeplayer(3, false);
    // The player is gone from the table, so the fixture must not keep pointing at it.
    other = nullptr;
    const ctfflag &f = flagmodeview.flags[0];
    EXPECT_EQ(f.carrier, nullptr);
    EXPECT_TRUE(f.dropped);
    EXPECT_EQ(f.droplocation[0], 650);
}
