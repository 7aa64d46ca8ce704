// The mode views' choice at game start and the capture view: set-up from the map, the server's base messages, ammunition requests and spawns.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "engine/world/entities.h"
#include "game/captureview.h"
#include "game/clientnet.h"
#include "game/collectview.h"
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
#include "tests/support/scriptrun.h"

// Drives the client's capture view through the calls and server messages a game gives it, then
// checks its base list, console lines, sounds, queued messages and chosen spawns. Most tests place
// base entities, start a game so that the view builds its list from them, and then change that
// list by wire messages or by hand. The view objects, the player, the game mode and the console
// settings are globals shared by the tests, so entities must be placed before the game starts and
// the settings put back before each test.
extern int32_t basenumbers, autorepammo, teamcolortext;

namespace
{

class CaptureView : public modeviewclientfixture
{
protected:

    void SetUp() override
    {
        // A fatal assertion leaves only the function it stands in, so the base class's failure has
        // to be asked for here before any of the map or client state is touched.
        modeviewclientfixture::SetUp();
        if(HasFatalFailure())
            return;
        gamemode = 9;
        resetmap(10);
        clearqueue();
        clearconsole();
        // These settings change the text and the requests the tests compare: base names without
        // numbers, ammunition requests on, team names in console lines uncoloured. A test that
        // changes one relies on this reset for the next.
        basenumbers = 0;
        autorepammo = 1;
        teamcolortext = 0;
    }
    // Three bases: ammo kinds 1, 0 (inert) and 3; the first is named.
    void threebases()
    {
        // The alias must exist before the game starts, since set-up looks the name up by the
        // entity's last number, 7 here. The third base has number 2 and no base_2 alias, so it
        // goes by its place in the list, "base 3".
        runscripttext("base_7 = \"the yard\"");
        addgameentity(24, 500, 500, 520, 1, 7);
        addgameentity(24, 600, 500, 520, 0, 0);
        addgameentity(24, 700, 500, 520, 3, 2);
        gamestarted();
        // Drops whatever the start of the game printed, so that line counts in the tests begin at
        // zero.
        clearconsole();
    }
};

} // namespace

TEST_F(CaptureView, TheViewFollowsTheModeBitsAndKeepsOldListsUntouched)
{
    struct row
    {
        int mode;
        modeview *view;
    } rows[] = {{9, &capturemodeview}, {10, &capturemodeview}, {11, &flagmodeview}, {13, &flagmodeview}, {15, &flagmodeview},
                {2, nullptr},          {0, nullptr},           {20, &collectmodeview}, {-4, nullptr}, {23, nullptr}};
    // Only the choice is asked for here; no game starts, so the current view and the lists stay as
    // they are.
    for(const row &r : rows)
        EXPECT_EQ(modeviewformode(r.mode), r.view) << r.mode;

    // team deathmatch: no view, the console keeps its width
    gamemode = 2;
    gamestarted();
    EXPECT_EQ(currentmodeview, nullptr);
    EXPECT_EQ(modeclipconsole(1200, 800), 0);

    // One base and one flag share the map, so each start below shows that a view collects its own
    // kind of entity and passes over the other.
    addgameentity(24, 500, 500, 520, 1, 0);
    addgameentity(30, 400, 400, 520, 0, 1);
    gamemode = 11;
    gamestarted();
    ASSERT_EQ(currentmodeview, &flagmodeview);
    EXPECT_EQ(flagmodeview.flags.count, 1);
    // The flag view takes 12/40 of the height from the console: 800 * 12 / 40 = 240.
    EXPECT_EQ(modeclipconsole(1200, 800), 800 * 12 / 40);
    gamemode = 9;
    gamestarted();
    EXPECT_EQ(currentmodeview, &capturemodeview);
    EXPECT_EQ(capturemodeview.bases.count, 1);
    // the flag view's list stays as it was
    EXPECT_EQ(flagmodeview.flags.count, 1);
}

TEST_F(CaptureView, SpawnDelaysAndTheFiveSecondRule)
{
    // Damage 1.5 s ago leaves 3.5 s of a five-second wait, which is reported as 4 whole seconds.
    // After 7 s the wait is over and the result stops at 0 instead of going negative.
    player->lastdamagetime = gamemillis - 1500;
    struct row
    {
        int mode;
        int expected;
    } rows[] = {{9, 4}, {10, -1}, {11, 4}, {13, 0}, {14, 0}, {18, 4}};
    for(const row &r : rows)
    {
        gamemode = r.mode;
        // The result of the lookup is used without a null check, so a mode added to the table must
        // have a view.
        EXPECT_EQ(modeviewformode(r.mode)->spawndelay(player), r.expected) << r.mode;
    }
    gamemode = 9;
    player->lastdamagetime = gamemillis - 7000;
    EXPECT_EQ(capturemodeview.spawndelay(player), 0);
}

TEST_F(CaptureView, SetUpListsEveryBaseAndWritesItsCoordinates)
{
    threebases();
    ASSERT_EQ(capturemodeview.bases.count, 3);
    EXPECT_STREQ(capturemodeview.bases[0].name, "the yard");
    EXPECT_STREQ(capturemodeview.bases[1].name, "");
    EXPECT_FALSE(validbase(capturemodeview.bases[1]));
    // After the count come four numbers a base: its ammo kind and its coordinates times 16, so 500
    // becomes 8000 and 520 becomes 8320. The inert base is sent too, which keeps the later indices
    // the same on both sides.
    const std::vector<int> expected = {msg_basesetup, 3, 1, 8000, 8000, 8320, 0, 9600, 8000, 8320, 3, 11200, 8000, 8320};
    EXPECT_EQ(writtenints(capturemodeview), expected);

    // the server's answer replaces the state; a list longer than the bases is read whole
    wire m;
    // Each entry is ammo kind, owner, converting team, conversion progress and stored packs. The
    // fourth entry has no base to go to but must still be consumed, or the text message behind it
    // would be read from the wrong place.
    m.i(msg_basesetup).i(4);
    m.i(2).s("evil").s("").i(0).i(5);
    m.i(0).s("").s("good").i(3).i(0);
    m.i(3).s("good").s("evil").i(20).i(2);
    m.i(4).s("good").s("").i(0).i(1);
    m.i(msg_servertext).s("after the list");
    readservermessages(m);
    EXPECT_EQ(capturemodeview.bases[0].ammotype, 2);
    EXPECT_STREQ(capturemodeview.bases[0].owner, "evil");
    EXPECT_EQ(capturemodeview.bases[0].storedammo, 5);
    EXPECT_STREQ(capturemodeview.bases[1].enemy, "good");
    EXPECT_EQ(capturemodeview.bases[2].converted, 20);
    EXPECT_TRUE(consolehas("after the list"));
    EXPECT_EQ(consolelines.count, 1) << "set-up is silent";
}

TEST_F(CaptureView, BaseStateMessagesInTheirThreeNameForms)
{
    // The rows run in order on the same three bases, and each builds on the owner and ammunition
    // left by those before it: the second is silent only because the first already made "evil" the
    // owner.
    threebases();
    struct row
    {
        int index;
        const char *owner;
        int numbers;
        int ammo;
        const char *line; // null: nothing printed
        int sound;        // -1: none
    } rows[] = {
        {2, "evil", 0, 0, "evil captured base 3", -1},
        {2, "evil", 0, 0, nullptr, -1}, // unchanged owner
        {2, "evil", 0, 2, nullptr, 13}, // unchanged owner, more ammunition
        {0, "good", 0, 0, "good captured the yard", 52},
        {0, "", 0, 0, "good lost the yard", 53},
        {0, "evil", 1, 0, "evil captured the yard (1)", -1},
        {2, "", 1, 2, "evil lost base 3", -1},
        {7, "evil", 0, 5, nullptr, -1}, // outside the list
        {-1, "evil", 0, 5, nullptr, -1},
    };
    for(const row &r : rows)
    {
        // Console and sounds are emptied for each row, so a sound still playing from an earlier
        // row is not counted for this one.
        clearconsole();
        if(sounds)
            silencesounds();
        basenumbers = r.numbers;
        wire m;
        m.i(msg_basestate).i(r.index).s(r.owner).s("").i(0).i(r.ammo);
        readservermessages(m);
        if(r.line)
            EXPECT_EQ(lastconsoleline(), r.line) << r.index << r.owner;
        else
            EXPECT_EQ(consolelines.count, 0) << r.index << r.owner;
        // Without a sound system the sound checks are skipped, but the console checks above have
        // already run.
        if(!sounds)
            continue;
        // All three sounds are looked at in every row, so a wrong sound fails as well as a missing
        // one.
        for(int n : {13, 52, 53})
            EXPECT_EQ(soundsplaying(n), n == r.sound ? 1 : 0) << r.index << r.owner << " sound " << n;
    }
    EXPECT_STREQ(capturemodeview.bases[2].owner, "");
    EXPECT_STREQ(capturemodeview.bases[0].owner, "evil");

    // a long team name is cut to 259 characters
    const std::string longname(300, 'x');
    capturemodeview.basestateupdate(1, longname.c_str(), longname.c_str(), 3, 4);
    EXPECT_EQ(std::string(capturemodeview.bases[1].owner), longname.substr(0, 259));
    EXPECT_EQ(std::string(capturemodeview.bases[1].enemy), longname.substr(0, 259));

    // outside a capture mode the message is read and ignored
    gamemode = 11;
    wire m;
    m.i(msg_basestate).i(0).s("good").s("").i(0).i(0).i(msg_servertext).s("next");
    readservermessages(m);
    EXPECT_STREQ(capturemodeview.bases[0].owner, "evil");
    EXPECT_TRUE(consolehas("next"));
}

TEST_F(CaptureView, TheServersStoredAmmunitionIsHeldToWhatABaseHolds)
{
    // every stored pack is drawn at its base each frame: a count past the
    // server's five would never finish drawing
    threebases();
    const struct
    {
        int ammo, held;
    } cases[] = {{0, 0}, {5, 5}, {6, 5}, {100000, 5}, {INT_MAX, 5}, {-1, 0}, {INT_MIN, 0}};
    for(const auto &c : cases)
    {
        // Both messages carry a stored count, so the limit has to hold on each path; the set-up
        // entry differs by the ammo kind in front of the owner.
        wire state;
        state.i(msg_basestate).i(0).s("good").s("").i(0).i(c.ammo);
        readservermessages(state);
        EXPECT_EQ(capturemodeview.bases[0].storedammo, c.held) << c.ammo;
        wire setup;
        setup.i(msg_basesetup).i(1).i(1).s("good").s("").i(0).i(c.ammo);
        readservermessages(setup);
        EXPECT_EQ(capturemodeview.bases[0].storedammo, c.held) << c.ammo;
    }
}

TEST_F(CaptureView, TeamScoresAndTheEndOfAGame)
{
    threebases();
    // Scores belong to teams, so an index outside the list still counts. The number sent is the
    // new total, not an addition: 12 followed by 14 gives 14.
    capturemodeview.basescoreupdate(-1, "evil", 12);
    capturemodeview.basescoreupdate(9, "good", 3);
    capturemodeview.basescoreupdate(0, "evil", 14);
    EXPECT_EQ(capturemodeview.scoreofteam("evil"), 14);
    EXPECT_EQ(capturemodeview.scoreofteam("good"), 3);
    EXPECT_EQ(capturemodeview.scoreofteam("nobody"), 0);
    dynarray<teamscorepair> list;
    capturemodeview.teamscorelist(list);
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list[0].team, "evil");
    EXPECT_EQ(list[1].score, 3);
    // The caller owns the list it had filled and has to free it.
    dynarrayfree(list);
    EXPECT_EQ(consolelines.count, 0);

    wire m;
    // A score of 10000 marks the capture of all bases and is announced; the ordinary scores above
    // print nothing.
    m.i(msg_basepoints).i(-1).s("evil").i(10000);
    readservermessages(m);
    EXPECT_EQ(lastconsoleline(), "evil captured all bases");
    EXPECT_EQ(capturemodeview.scoreofteam("evil"), 10000);
}

TEST_F(CaptureView, OneAmmunitionRequestPerVisitToAnOwnBase)
{
    threebases();
    for(capturebase &b : capturemodeview.bases)
    {
        copytext(b.owner, "good");
        b.storedammo = 3;
    }
    auto standat = [](float x) {
        player->origin[0] = x;
        player->origin[1] = 500;
        // The origin is at the eyes, so the eye height is added to put the feet at the base's own
        // height of 520.
        player->origin[2] = 520 + player->eyelevel;
    };
    auto requests = []() {
        int n = 0;
        for(const queuedmessage &q : queuedmessages())
            n += q.code == msg_ammorefill;
        return n;
    };
    player->ammo[1] = 0;
    // Ammo kinds count from 1 and item kinds from FIRSTITEM, so kind 3 is the item at FIRSTITEM +
    // 2.
    player->ammo[3] = itemspecof(FIRSTITEM + 2)->max; // full of rockets
    standat(500);
    capturemodeview.checkplayer(player);
    capturemodeview.checkplayer(player);
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(player->lastrefillbase, 0);
    // the inert base and the full one ask for nothing
    standat(600);
    capturemodeview.checkplayer(player);
    EXPECT_EQ(player->lastrefillbase, -1);
    standat(700);
    capturemodeview.checkplayer(player);
    EXPECT_EQ(requests(), 1);
    // The base is remembered even though nothing was needed from it; the inert base before it
    // cleared the memory to -1.
    EXPECT_EQ(player->lastrefillbase, 2);
    // leaving and coming back asks again
    standat(300);
    capturemodeview.checkplayer(player);
    standat(500);
    capturemodeview.checkplayer(player);
    EXPECT_EQ(requests(), 2);
    // regen capture and other players never ask
    clearqueue();
    // With the last base forgotten, the player at 500 would ask again in plain capture, so an
    // empty queue shows that the mode prevents it.
    player->lastrefillbase = -1;
    gamemode = 10;
    capturemodeview.checkplayer(player);
    EXPECT_EQ(requests(), 0);
}

TEST_F(CaptureView, SpawnsNearTheChosenBase)
{
    addgameentity(24, 200, 200, 520, 1, 0);
    addgameentity(24, 800, 800, 520, 2, 0);
    addgameentity(24, 820, 200, 520, 0, 0);
    addgameentity(3, 210, 200, 520, 0, 0);
    addgameentity(3, 190, 200, 520, 0, 0);
    addgameentity(3, 790, 800, 520, 0, 0);
    addgameentity(3, 810, 800, 520, 0, 0);
    addgameentity(3, 500, 500, 520, 1, 0); // a team start: never taken
    gamestarted();
    // Taken after the start of the game, because set-up fills the list and may move its storage.
    capturebase *b = capturemodeview.bases.buf;
    // capture without an enemy-owned base: the first own base being converted
    copytext(b[0].owner, "good");
    copytext(b[1].owner, "good");
    copytext(b[1].enemy, "evil");
    // Two starts lie near the chosen base, at 790 and 810, and either may be picked. Repeating the
    // call gives a wrong choice, at 190, 210 or 500, more chances to show.
    for(int k = 0; k < 8; k++)
    {
        capturemodeview.choosespawn(player);
        EXPECT_GT(player->origin[0], 700) << k;
    }
    // regen capture: the first own unconverted base
    gamemode = 10;
    capturemodeview.choosespawn(player);
    EXPECT_LT(player->origin[0], 300);
}

TEST_F(CaptureView, LabelsAndMetersFollowOwnerAndConverter)
{
    threebases();
    // The number in brackets is added to named bases only. Meter 21 is a neutral base being
    // converted, with the converter's name and colour throughout; meter 22 is an owned one, with
    // the converter's colour over a fill in the owner's.
    struct row
    {
        int index;
        const char *owner, *enemy;
        int numbers;
        const char *label;
        int meter, colour, fill;
    } rows[] = {
        {2, "", "", 0, "base 3", 0, 0, 0},
        {0, "", "", 0, "the yard", 0, 0, 0},
        {0, "", "", 1, "the yard (1)", 0, 0, 0},
        {2, "", "evil", 0, "base 3: evil", 21, 0xFF1932, 0xFF1932},
        {0, "good", "", 0, "the yard: good", 0, 0, 0},
        {0, "good", "evil", 1, "the yard (1): good", 22, 0xFF1932, 0x3219FF},
        {2, "evil", "good", 0, "base 3: evil", 22, 0x3219FF, 0xFF1932},
    };
    for(const row &r : rows)
    {
        basenumbers = r.numbers;
        capturebase &b = capturemodeview.bases[r.index];
        copytext(b.owner, r.owner);
        copytext(b.enemy, r.enemy);
        // Starting at -1 shows that the call really writes a meter of 0 when nobody is converting
        // the base. The colours are compared only where there is a meter.
        int kind = -1, colour = -1, fill = -1, text = -1;
        capturemodeview.baselabel(r.index, kind, colour, fill, text);
        EXPECT_STREQ(b.info, r.label);
        EXPECT_EQ(kind, r.meter) << r.label;
        if(r.meter)
        {
            EXPECT_EQ(colour, r.colour) << r.label;
            EXPECT_EQ(fill, r.fill) << r.label;
        }
    }
}
