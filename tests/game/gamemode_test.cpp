// The client's mode tests and mode commands: every flag test over the whole range, the next mode in and out of multiplayer, the time left and the master mode names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "engine/shell/shell.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "tests/support/consolecapture.h"
#include "tests/support/scriptrun.h"

namespace
{

// The tests run the mode commands as script text and compare the text they return, with the game's
// globals set directly in place of a server. The mode, clock, connection and pause variables
// outlive a test, so SetUp gives them known values and TearDown puts back those that would make
// later tests believe they are connected, paused or in a timed game. A test of multiplayer
// behaviour only has to set simulatedremoteserver or the two connection marks.
class GameModes : public testing::Test
{
protected:
    void SetUp() override
    {
        setupgameclient();
        clearconsole();
        simulatedremoteserver = false;
        gamemode = nextmode = 0;
        mapendtime = -1;
    }
    void TearDown() override
    {
        simulatedremoteserver = false;
        clientnet.connected = clientnet.remote = false;
        clientnet.mastermode = 0;
        paused = 0;
        mapendtime = -1;
    }
};

// The mode numbers each test holds for, within -3..22.
struct modetestcase
{
    const char *command;
    std::vector<int> modes;
};

TEST_F(GameModes, EveryTestHoldsForItsModesOnlyAndNeverOutsideTheTable)
{
    const modetestcase cases[] = {
        {"m_noitems", {3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 17, 18, 19, 21, 22}},
        // capture has no items of ammunition but others
        {"m_noammo", {3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 17, 18, 19, 21, 22}},
        {"m_insta", {3, 4, 12, 14, 16, 21}},
        {"m_tactics", {7, 8, 9}},
        {"m_efficiency", {5, 6, 17, 18, 19, 22}},
        {"m_capture", {9, 10}},
        {"m_regencapture", {10}},
        // protect and hold are flag modes too
        {"m_ctf", {11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {"m_protect", {13, 14, 18}},
        {"m_hold", {15, 16, 19}},
        {"m_collect", {20, 21, 22}},
        {"m_teammode", {2, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
        {"m_demo", {-1}},
        {"m_edit", {1}},
        {"m_lobby", {0}},
        {"m_sp", {-3, -2}},
        {"m_dmsp", {-2}},
        {"m_classicsp", {-3}},
    };
    for(const modetestcase &c : cases)
    {
        // The sweep goes two past each end of the table, so -5, -4, 23 and 24 must give 0 for
        // every command.
        for(int m = -5; m <= 24; m++)
        {
            bool expected = false;
            for(int listed : c.modes)
                expected = expected || listed == m;
            const std::string script = std::string(c.command) + " " + std::to_string(m);
            EXPECT_EQ(runscripttext(script.c_str()).text, expected ? "1" : "0") << script;
        }
        // The extreme ints catch a range check that first shifts the number to a table index,
        // since that sum can overflow and land inside the table.
        for(const char *huge : {" 2147483647", " -2147483648"})
            EXPECT_EQ(runscripttext((std::string(c.command) + huge).c_str()).text, "0") << c.command << huge;
    }
}

TEST_F(GameModes, ALocalOnlyModeIsRefusedInMultiplayerAndTakenOffline)
{
    simulatedremoteserver = true;
    EXPECT_EQ(runscripttext("mode -3").text, "0");
    EXPECT_EQ(lastconsoleline(), "mode SP (-3) not supported in multiplayer");
    EXPECT_EQ(consolelines[0].type, CON_ERROR);
    EXPECT_EQ(runscripttext("mode 40").text, "0");
    EXPECT_EQ(lastconsoleline(), "mode unknown (40) not supported in multiplayer");
    // Both refusals, of a known mode and of an unknown one, leave the mode chosen for the next map
    // as it was.
    EXPECT_EQ(nextmode, 0);
    EXPECT_EQ(runscripttext("mode 11").text, "1");
    EXPECT_EQ(nextmode, 11);

    simulatedremoteserver = false;
    clearconsole();
    // The same request succeeds once the client is no longer in multiplayer, and it prints
    // nothing.
    EXPECT_EQ(runscripttext("mode -3").text, "1");
    EXPECT_EQ(nextmode, -3);
    EXPECT_EQ(consolelines.count, 0);
    gamemode = 13;
    EXPECT_EQ(runscripttext("getmode").text, "13");
}

TEST_F(GameModes, TimeRemainingAsSecondsOrMinutesAndSeconds)
{
    gamemillis = 10000;
    mapendtime = 85000;
    // 85000 - 10000 leaves 75000 ms, which is 75 seconds or 1:15; the argument picks between the
    // two forms.
    expectresulttexts({{"timeremaining 1", "1:15"}, {"timeremaining 0", "75"}});
    // past the end it stays at nought
    mapendtime = 9000;
    expectresulttexts({{"timeremaining 1", "0:00"}, {"timeremaining 0", "0"}});
    // -1 is the value SetUp gives for no end time, and it reads as no time left rather than as a
    // negative number.
    mapendtime = -1;
    expectresulttexts({{"timeremaining 1", "0:00"}, {"timeremaining 0", "0"}});
    // the largest limit still formats
    gamemillis = 0;
    mapendtime = INT32_MAX;
    // 2147483647 ms is 2147483 whole seconds, or 35791 minutes and 23 seconds. Rounding is
    // downward; adding to the milliseconds first to round up would overflow.
    EXPECT_EQ(runscripttext("timeremaining 1").text, "35791:23");
}

TEST_F(GameModes, MasterModeNamesAndTheClientsCopy)
{
    // The names run from -1 to 4, and a number on either side gives an empty text instead of an
    // error.
    expectresulttexts({{"mastermodename -1", "auth"},
                       {"mastermodename 0", "open"},
                       {"mastermodename 3", "private"},
                       {"mastermodename 4", "password"},
                       {"mastermodename 5", ""},
                       {"mastermodename -2", ""}});
    clientnet.mastermode = 2;
    // The command gives the number the client holds, not its name.
    EXPECT_EQ(runscripttext("getmastermode").text, "2");
}

TEST_F(GameModes, MouseLookStopsOnlyWhileARemoteServerPausesAGameOutsideEditing)
{
    paused = 1;
    // Paused but not connected: the pause alone does not stop the mouse.
    EXPECT_TRUE(mouselookok());
    clientnet.connected = clientnet.remote = true;
    gamemode = 0;
    EXPECT_FALSE(mouselookok());
    gamemode = MODE_COOPEDIT;
    EXPECT_TRUE(mouselookok());
    gamemode = MODE_NONE;
    EXPECT_FALSE(mouselookok());
    paused = 0;
    // With the connection and the mode unchanged, ending the pause is enough to free the mouse
    // again.
    EXPECT_TRUE(mouselookok());
}

} // namespace
