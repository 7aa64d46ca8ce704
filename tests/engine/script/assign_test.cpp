// Variable assignment: ranges, read-only and hex variables, echo, overriding and restoring, map settings between editors.
#include <gtest/gtest.h>

#include <string>

#include "engine/edit/edit.h"
#include "engine/script/assign.h"
#include "engine/script/ident.h"
#include "engine/script/sleep.h"
#include "engine/shell/shell.h"
#include "game/gamemode.h"
#include "tests/support/outqueue.h"
#include "tests/support/consolecapture.h"
#include "tests/support/scriptrun.h"

static int hookruns = 0;
static void countinghook()
{
    hookruns++;
}

INTVARF(arange, 0, 50, 100, countinghook);
INTVARX(ahexcolour, IDF_HEX, 0, 0, 0xFFFFFF, nullptr);
INTVARX(ahexhigh, IDF_HEX, 0x100, 0x100, 0xFFFF, nullptr);
INTVARX(aplainhex, IDF_HEX, 0, 0, 0xFFFF, nullptr);
INTVARR(areadonly, 5);
FLOATVARF(afloat, 0.5f, 1.5f, 4.0f, countinghook);
STRINGVARF(astring, "start", countinghook);
INTVARP(apersist, 0, 1, 10);
INTVARX(amapint, IDF_MAPSETTING, 0, 10, 100, countinghook);
FLOATVARX(amapfloat, IDF_MAPSETTING, 0, 1.0f, 2.0f, nullptr);
STRINGVARX(amapstring, IDF_MAPSETTING, "map", nullptr);
INTVARX(amapreadonly, IDF_MAPSETTING, 5, 7, 0, nullptr);

class Assignment : public testing::Test
{
protected:
    void SetUp() override
    {
        clearconsole();
        hookruns = 0;
        identflagword = 0;
        editmodeon = false;
        simulatedremoteserver = false;
        gamemode = 0;
        // the relayed changes are read back from the outqueue, which fills only while connected
        clientnet.connected = true;
        // each test starts from the defaults
        arange = 50;
        afloat = 1.5f;
        setsvarbyname("astring", "start", false);
        hookruns = 0;
    }
    void TearDown() override
    {
        identflagword = 0;
        editmodeon = false;
        simulatedremoteserver = false;
        gamemode = 0;
        restoreoverridden();
        clearqueue();
    }
};

// ---- checked assignment -------------------------------------------------------------

TEST_F(Assignment, RangesClampWithTheirMessages)
{
    struct
    {
        const char *text;
        int32_t *variable;
        int32_t stored;
        const char *message;
    } cases[] = {
        {"arange 150", &arange, 100, "valid range for arange is 0..100"},
        {"arange -3", &arange, 0, "valid range for arange is 0..100"},
        {"ahexcolour -1", &ahexcolour, 0, "valid range for ahexcolour is 0..0xFFFFFF"},
        {"ahexhigh 5", &ahexhigh, 0x100, "valid range for ahexhigh is 0x100..0xFFFF"},
        {"arange 42", &arange, 42, nullptr},
    };
    for(auto &c : cases)
    {
        clearconsole();
        runscripttext(c.text);
        EXPECT_EQ(*c.variable, c.stored) << c.text;
        if(c.message)
            EXPECT_EQ(lastconsoleline(), c.message) << c.text;
        else
            EXPECT_EQ(consolelines.count, 0) << c.text;
    }
    runscripttext("afloat 9");
    EXPECT_FLOAT_EQ(afloat, 4.0f);
    EXPECT_EQ(lastconsoleline(), "valid range for afloat is 0.5..4.0");
    // the clamped value is stored and the hook still runs
    EXPECT_EQ(hookruns, 4);
}

// NaN compares false with both bounds, yet lies in no range: typed or
// computed, it is reported and takes the minimum, and the hook
// sees that (one fed NaN to a cast into a light's attribute).
TEST_F(Assignment, NaNIsOutsideEveryFloatRange)
{
    const char *const cases[] = {"afloat nan", "afloat -nan", "afloat (sqrt -1)"};
    for(const char *c : cases)
    {
        afloat = 1.5f;
        hookruns = 0;
        clearconsole();
        runscripttext(c);
        EXPECT_EQ(afloat, 0.5f) << c;
        EXPECT_EQ(hookruns, 1) << c;
        EXPECT_EQ(lastconsoleline(), "valid range for afloat is 0.5..4.0") << c;
    }
}

TEST_F(Assignment, ReadOnlyVariablesRefuse)
{
    runscripttext("areadonly 3");
    EXPECT_EQ(areadonly, 5);
    EXPECT_EQ(lastconsoleline(), "variable areadonly is read-only");
    runscripttext("numargs 3");
    EXPECT_EQ(lastconsoleline(), "variable numargs is read-only");
    runscripttext("resetvar areadonly");
    EXPECT_EQ(lastconsoleline(), "variable areadonly is read-only");
}

TEST_F(Assignment, EchoFormats)
{
    struct
    {
        const char *set;
        const char *echo;
        const char *line;
    } cases[] = {
        {"ahexcolour 16 32 48", "ahexcolour", "ahexcolour = 0x102030 (16, 32, 48)"},
        {"aplainhex 0xAB", "aplainhex", "aplainhex = 0xAB"},
        {"arange 7", "arange", "arange = 7"},
        {"afloat 2", "afloat", "afloat = 2.0"},
        {"afloat 0.75", "afloat", "afloat = 0.75"},
        {"astring plain", "astring", "astring = \"plain\""},
        {"astring [say \"hi\"]", "astring", "astring = [say \"hi\"]"},
    };
    for(auto &c : cases)
    {
        runscripttext(c.set);
        runscripttext(c.echo);
        EXPECT_EQ(lastconsoleline(), c.line) << c.set;
    }
    // a negative hex value echoes in decimal
    ahexcolour = -1;
    runscripttext("ahexcolour");
    EXPECT_EQ(lastconsoleline(), "ahexcolour = -1");
}

// ---- assignment by name -------------------------------------------------------------

TEST_F(Assignment, ByNameIsSilentAndClampsOnRequest)
{
    setivarbyname("arange", 150, true, true);
    EXPECT_EQ(arange, 100);
    setivarbyname("arange", 150, false, false);
    EXPECT_EQ(arange, 150);
    EXPECT_EQ(hookruns, 1);
    setfvarbyname("afloat", -1.0f, false, true);
    EXPECT_FLOAT_EQ(afloat, 0.5f);
    setsvarbyname("astring", "named", true);
    EXPECT_STREQ(astring, "named");
    // read-only variables are set by name (the world's own variables are)
    setivarbyname("areadonly", 6, false, false);
    EXPECT_EQ(areadonly, 6);
    // absent names and other kinds change nothing
    setivarbyname("afloat", 3, true, true);
    setivarbyname("nosuchvariable", 3, true, true);
    EXPECT_FLOAT_EQ(afloat, 0.5f);
    EXPECT_EQ(consolelines.count, 0);
    areadonly = 5;
}

TEST_F(Assignment, MapSettingsFromOtherPlayersAreChecked)
{
    // not a map setting, read-only, or another kind: refused
    EXPECT_FALSE(setmapivarbyname("arange", 1));
    EXPECT_EQ(arange, 50);
    EXPECT_FALSE(setmapivarbyname("amapreadonly", 1));
    EXPECT_EQ(amapreadonly, 7);
    EXPECT_FALSE(setmapivarbyname("amapfloat", 1));
    EXPECT_FALSE(setmapfvarbyname("afloat", 1.0f));
    EXPECT_FALSE(setmapsvarbyname("astring", "x"));
    EXPECT_STREQ(astring, "start");
    EXPECT_FALSE(setmapivarbyname("nosuchvariable", 1));

    // a map setting changes, clamped to its range, with its hook
    EXPECT_TRUE(setmapivarbyname("amapint", 1000));
    EXPECT_EQ(amapint, 100);
    EXPECT_EQ(hookruns, 1);
    EXPECT_TRUE(setmapfvarbyname("amapfloat", -5.0f));
    EXPECT_FLOAT_EQ(amapfloat, 0.0f);
    EXPECT_TRUE(setmapsvarbyname("amapstring", "remote"));
    EXPECT_STREQ(amapstring, "remote");
    // nothing goes back out, and the next map change restores them
    EXPECT_EQ(int(queuedmapvars().size()), 0);
    restoreoverridden();
    EXPECT_EQ(amapint, 10);
    EXPECT_FLOAT_EQ(amapfloat, 1.0f);
    EXPECT_STREQ(amapstring, "map");
}

// ---- overriding ------------------------------------------------------------------------

TEST_F(Assignment, OverridingCodeSavesTheFirstValue)
{
    identflagword = IDF_OVERRIDDEN;
    runscripttext("apersist 5");
    EXPECT_EQ(apersist, 1);
    EXPECT_EQ(lastconsoleline(), "cannot override persistent variable apersist");

    runscripttext("arange 60; arange 70; astring one; astring two");
    EXPECT_EQ(arange, 70);
    EXPECT_TRUE(findident("arange")->flags & IDF_OVERRIDDEN);
    identflagword = 0;
    hookruns = 0;
    runscripttext("resetvar arange");
    EXPECT_EQ(arange, 50);
    EXPECT_EQ(hookruns, 1);
    EXPECT_FALSE(findident("arange")->flags & IDF_OVERRIDDEN);
    // resetting what is not overridden does nothing
    runscripttext("resetvar arange; resetvar nosuchvariable");
    EXPECT_EQ(hookruns, 1);

    restoreoverridden();
    EXPECT_STREQ(astring, "start");
}

TEST_F(Assignment, OrdinaryCodeDropsTheSavedValue)
{
    identflagword = IDF_OVERRIDDEN;
    runscripttext("astring mapvalue");
    identflagword = 0;
    runscripttext("astring mine");
    EXPECT_FALSE(findident("astring")->flags & IDF_OVERRIDDEN);
    restoreoverridden();
    EXPECT_STREQ(astring, "mine");
}

TEST_F(Assignment, AliasesOfOverridingCodeEmptyAtTheNextMap)
{
    identflagword = IDF_OVERRIDDEN;
    runscripttext("amapalias = [something]; aemptyalias = []");
    identflagword = 0;
    identifier *a = findident("amapalias");
    identifier *e = findident("aemptyalias");
    EXPECT_TRUE(a->flags & IDF_OVERRIDDEN);
    restoreoverridden();
    EXPECT_STREQ(aliastext("amapalias"), "");
    EXPECT_FALSE(a->flags & IDF_OVERRIDDEN);
    EXPECT_FALSE(e->flags & IDF_OVERRIDDEN);

    // an alias defined by overriding code runs as overriding code
    identflagword = IDF_OVERRIDDEN;
    runscripttext("amapscript = [arange 80]");
    identflagword = 0;
    runscripttext("amapscript");
    EXPECT_EQ(identflagword, 0);
    EXPECT_TRUE(findident("arange")->flags & IDF_OVERRIDDEN);
    restoreoverridden();
    EXPECT_EQ(arange, 50);
}

// ---- map settings ------------------------------------------------------------------------

TEST_F(Assignment, MapSettingsNeedEditPermission)
{
    // a multiplayer game whose mode does not allow editing
    simulatedremoteserver = true;
    runscripttext("amapint 20");
    EXPECT_EQ(amapint, 10);
    EXPECT_EQ(lastconsoleline(), "editing in multiplayer requires coop edit mode (1)");
    // in edit mode it is allowed
    editmodeon = true;
    runscripttext("amapint 20");
    EXPECT_EQ(amapint, 20);
    editmodeon = false;
    restoreoverridden();

    // outside multiplayer the scripts may veto it
    simulatedremoteserver = false;
    runscripttext("allowedittoggle = [xvetoed 0]");
    runscripttext("allowedittoggle = 0");
    runscripttext("amapint 30");
    EXPECT_EQ(amapint, 10);
    runscripttext("allowedittoggle = 1");
    runscripttext("amapint 30");
    EXPECT_EQ(amapint, 30);
    // overriding code needs no permission
    runscripttext("allowedittoggle = 0");
    identflagword = IDF_OVERRIDDEN;
    runscripttext("amapint 40");
    EXPECT_EQ(amapint, 40);
    identflagword = 0;
    runscripttext("allowedittoggle = 1");
}

TEST_F(Assignment, MapSettingChangesReachTheOtherEditors)
{
    // not in cooperative editing: nothing is sent, the change is still kept for restoring
    runscripttext("amapint 20");
    EXPECT_EQ(int(queuedmapvars().size()), 0);
    EXPECT_TRUE(findident("amapint")->flags & IDF_OVERRIDDEN);

    gamemode = MODE_COOPEDIT;
    simulatedremoteserver = true;
    runscripttext("amapint 30; amapfloat 1.25; amapstring shared");
    ASSERT_EQ(int(queuedmapvars().size()), 3);
    EXPECT_EQ(queuedmapvars()[0].kind, ID_INTVAR);
    EXPECT_STREQ(queuedmapvars()[0].name.c_str(), "amapint");
    EXPECT_EQ(queuedmapvars()[0].value.i, 30);
    EXPECT_EQ(queuedmapvars()[1].kind, ID_FLOATVAR);
    EXPECT_FLOAT_EQ(queuedmapvars()[1].value.f, 1.25f);
    EXPECT_EQ(queuedmapvars()[2].kind, ID_STRINGVAR);
    EXPECT_STREQ(queuedmapvars()[2].value.s.c_str(), "shared");
    EXPECT_EQ(lastconsoleline(), "unnamed set map var \"amapstring\" to \"shared\"");

    // overriding code (the map's own settings) sends nothing
    identflagword = IDF_OVERRIDDEN;
    runscripttext("amapint 50");
    EXPECT_EQ(int(queuedmapvars().size()), 3);
    identflagword = 0;

    // the value before the first change returns at the next map change
    restoreoverridden();
    EXPECT_EQ(amapint, 10);
    EXPECT_STREQ(amapstring, "map");
}

// ---- sleeps ----------------------------------------------------------------------------------

static void addsleep(const char *command, int32_t flags)
{
    sleepentry s = {1, 0, flags, dupstring(command)};
    dynarrayadd(sleeplist, s);
}

TEST_F(Assignment, ClearsleepInOverridingCodeKeepsOtherSleeps)
{
    struct
    {
        int32_t flagword;
        const char *command;
        int left;
    } cases[] = {
        {0, "clearsleep", 0},
        {0, "clearsleep 1", 1},
        {IDF_OVERRIDDEN, "clearsleep", 1},
        {IDF_OVERRIDDEN, "clearsleep 0", 1},
    };
    for(auto &c : cases)
    {
        addsleep("mine", 0);
        addsleep("map", IDF_OVERRIDDEN);
        addsleep("mine too", IDF_PERSIST);
        identflagword = c.flagword;
        runscripttext(c.command);
        identflagword = 0;
        if(c.left)
        {
            ASSERT_EQ(sleeplist.count, 2) << c.command;
            EXPECT_STREQ(sleeplist[0].command, "mine");
            EXPECT_STREQ(sleeplist[1].command, "mine too");
        }
        else
            EXPECT_EQ(sleeplist.count, 0) << c.command;
        dropsleeps(false);
    }
    dynarrayfree(sleeplist);
}
