// Saved configuration: its sections in order, the forms of each line, reading it back in a fresh engine, and the safe replacement of the old file.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>
#include <sys/resource.h>

#include "base/charset.h"
#include "base/paths.h"
#include "engine/frame/crosshair.h"
#include "engine/script/assign.h"
#include "engine/script/complete.h"
#include "engine/script/ident.h"
#include "engine/script/keymap.h"
#include "engine/script/runscript.h"
#include "engine/script/writecfg.h"
#include "engine/texture/texture.h"
#include "game/player.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"

INTVARP(wctestint, 0, 5, 100);
HEXVARP(wctesthex, 0, 0x102030, 0xFFFFFF);
FLOATVARP(wctestfloat, -10, 1, 10);
STRINGVARP(wcteststring, "plain");
INTVAR(wctesttransient, 0, 0, 100);

static const char *const header =
    "// automatically written on exit, DO NOT MODIFY\n"
    "// delete this file to have data/defaults.cfg overwrite these settings\n"
    "// modify settings in game, or put settings in autoexec.cfg to override anything\n"
    "\n";

// The keys both engines name before the configuration runs, as "data/keymap.cfg" would.
static const char *const keynames = "keymap 97 A; keymap 98 B; keymap 32 SPACE; keymap -1 MOUSE1";

static void resetengine()
{
    clearconsole();
    clearkeymap();
    identflagword = 0;
    homedirectory[0] = 0;
}

// Gives the engine state of every kind the configuration holds; the values
// differ from the defaults so that reading them back shows.
static void makestate()
{
    runscript(keynames);
    // a name the name command keeps as it is: no white space, 15 characters at most
    copytext(player->name, "Sam\"the\"^cat");
    runscript("wctestint 7; wctesthex 0xFF00FF; wctestfloat 0.25; wctesttransient 9");
    // a carriage return must not end the quoted text: what follows would run as a command
    setsvarbyname("wcteststring", "tab\tnew\nline \"q\" ^\rwctestint 99", false);
    runscript("bind A [say hi]; bind B \"echo x // not a comment\"; specbind SPACE [spectate]; editbind MOUSE1 [editdrag; onrelease [editdrag 0]]");
    identflagword = IDF_PERSIST;
    runscript("wcbrackets = [echo [nested] (+ 1 2)]; wcmacro = \"echo @x\"; wcnumber = 5; wcfloat = 2.5; wcempty = \"\"");
    setaliastext("wcquote", "say \"unclosed");
    setaliastext("wccr", "first\rwctestint 98");
    identflagword = IDF_PERSIST | IDF_OVERRIDDEN;
    runscript("wcmapalias = [from the map]");
    identflagword = 0;
    runscript("wcvolatile = [not kept]");
    runscript("listcomplete wcpick [red green]; listcomplete wcat \"a@b c\"; complete wcmap packages/base ogz; complete wcany \"data/\" \"*\"; complete wcoff data cfg; complete wcoff \"\" \"\"");
}

class WriteCfg : public testing::Test
{
protected:
    scratchdir home;

    void SetUp() override
    {
        resetengine();
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    }
    void TearDown() override { resetengine(); }
};

static std::vector<std::string> splitlines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for(std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(WriteCfg, WritesEverySectionInItsOrder)
{
    makestate();
    // the renderer's crosshair slot lines come right after the name
    textureentry hit;
    hit.name = (char *)"data/hit.png";
    crosshairs[1] = &hit;
    const bool written = writecfg("");
    crosshairs[1] = nullptr;
    ASSERT_TRUE(written);
    const std::string text = readfilebytes(home.file("config.cfg"));
    const std::string start = std::string(header) + "name \"Sam^\"the^\"^^cat\"\n\nloadcrosshair \"data/hit.png\" 1\n\n";
    ASSERT_EQ(text.substr(0, start.size()), start);

    // the rest: variables, binds, aliases and completions, each ended by a blank line
    std::vector<std::string> sections;
    std::string rest = text.substr(start.size());
    for(size_t end; (end = rest.find("\n\n")) != std::string::npos; rest = rest.substr(end + 2))
        sections.push_back(rest.substr(0, end + 1));
    sections.push_back(rest);
    ASSERT_EQ(sections.size(), 4u) << text;

    std::vector<std::string> vars = splitlines(sections[0]), names;
    for(const std::string &v : vars)
        names.push_back(v.substr(0, v.find(' ')));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << sections[0];
    for(const char *expected : {"wctestint 7", "wctesthex 16711935", "wctestfloat 0.25", "wcteststring \"tab^tnew^nline ^\"q^\" ^^^\rwctestint 99\"", "maxhistory 1000"})
        EXPECT_NE(std::find(vars.begin(), vars.end(), expected), vars.end()) << expected;
    EXPECT_EQ(std::find(names.begin(), names.end(), "wctesttransient"), names.end());

    EXPECT_EQ(sections[1], "bind \"A\" [say hi]\n"
                           "bind \"B\" \"echo x // not a comment\"\n"
                           "specbind \"SPACE\" [spectate]\n"
                           "editbind \"MOUSE1\" [editdrag; onrelease [editdrag 0]]\n");
    EXPECT_EQ(sections[2], "wcbrackets = [echo [nested] (+ 1 2)]\n"
                           "wccr = \"first^\rwctestint 98\"\n"
                           "wcfloat = [2.5]\n"
                           "wcmacro = \"echo @x\"\n"
                           "wcnumber = [5]\n"
                           "wcquote = \"say ^\"unclosed\"\n");
    EXPECT_EQ(sections[3], "complete wcany \"data\" \"*\"\n"
                           "listcomplete wcat \"a@b c\"\n"
                           "complete wcmap \"packages/base\" \"ogz\"\n"
                           "listcomplete wcpick [red green]\n");
}

TEST_F(WriteCfg, WritingTwiceGivesTheSameBytes)
{
    makestate();
    ASSERT_TRUE(writecfg("first.cfg"));
    ASSERT_TRUE(writecfg("second.cfg"));
    const std::string first = readfilebytes(home.file("first.cfg"));
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, readfilebytes(home.file("second.cfg")));
}

TEST_F(WriteCfg, NonAsciiTextIsWrittenAsUtf8)
{
    runscript(keynames);
    char action[] = "say caf?";
    action[7] = char(codepointtointernal(0xE9));
    bindkey("A", action, 0);
    ASSERT_TRUE(writecfg("utf8.cfg"));
    EXPECT_NE(readfilebytes(home.file("utf8.cfg")).find("bind \"A\" [say caf\xC3\xA9]\n"), std::string::npos);
}

// Run as a child process by ReadingItBackRestoresTheState: a fresh engine
// reads the configuration and writes it again.
TEST(WriteCfgReadBack, DISABLED_FreshEngineRunsTheConfiguration)
{
    const char *dir = getenv("WRITECFG_READBACK_HOME");
    ASSERT_NE(dir, nullptr) << "ReadingItBackRestoresTheState gives the home directory";
    ASSERT_NE(sethomedirectory(dir), nullptr);
    runscript(keynames);
    // as the start-up sequence runs "config.cfg"
    identflagword = IDF_PERSIST;
    ASSERT_TRUE(runcfgfile("config.cfg", true));
    identflagword = 0;
    for(int i = 0; i < consolelines.count; i++)
        EXPECT_EQ(consolelines[i].type & CON_ERROR, 0) << consolelines[i].text;
    EXPECT_EQ(wctestint, 7);
    EXPECT_STREQ(player->name, "Sam\"the\"^cat");
    ASSERT_TRUE(writecfg("again.cfg"));
}

TEST_F(WriteCfg, ReadingItBackRestoresTheState)
{
    makestate();
    ASSERT_TRUE(writecfg(""));
    std::string output;
    const std::string child = "WRITECFG_READBACK_HOME=" + shellquote(home.path.string()) + " /proc/" + std::to_string(getpid()) +
                              "/exe --gtest_also_run_disabled_tests --gtest_filter=WriteCfgReadBack.DISABLED_FreshEngineRunsTheConfiguration 2>&1";
    EXPECT_TRUE(runcommand(child, output)) << output;
    EXPECT_EQ(readfilebytes(home.file("again.cfg")), readfilebytes(home.file("config.cfg")));
}

// A name that begins with '$' reads as a lookup unless it is quoted: the
// line would define the alias named by the looked-up value instead.
TEST_F(WriteCfg, AliasNamedLikeALookupReadsBack)
{
    identflagword = IDF_PERSIST;
    runscript("wclookup = [other]");
    setaliastext("$wclookup", "kept");
    identflagword = 0;
    ASSERT_TRUE(writecfg(""));
    setaliastext("$wclookup", "gone");
    clearconsole();
    identflagword = IDF_PERSIST;
    ASSERT_TRUE(runcfgfile("config.cfg", true));
    identflagword = 0;
    for(int i = 0; i < consolelines.count; i++)
        EXPECT_EQ(consolelines[i].type & CON_ERROR, 0) << consolelines[i].text;
    EXPECT_STREQ(aliastext("$wclookup"), "kept");
    EXPECT_STREQ(aliastext("other"), "");
}

TEST_F(WriteCfg, FailedWriteKeepsThePreviousConfiguration)
{
    const std::string previous = "// the previous configuration\nwctestint 3\n";
    home.write("config.cfg", previous);
    makestate();

    // a full disk: writes beyond a small size limit fail
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*oldhandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = writecfg("");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldhandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(lastconsoleline(), "could not write \"config.cfg\"");
    EXPECT_EQ(consolelines[0].type, CON_ERROR);
    EXPECT_EQ(readfilebytes(home.file("config.cfg")), previous);
    EXPECT_FALSE(std::filesystem::exists(home.file("config.cfg.tmp")));

    // a file that cannot be made at all
    std::filesystem::create_directories(home.path / "locked.cfg.tmp");
    EXPECT_FALSE(writecfg("locked.cfg"));
    EXPECT_EQ(lastconsoleline(), "could not write \"locked.cfg\"");

    ASSERT_TRUE(writecfg(""));
    EXPECT_NE(readfilebytes(home.file("config.cfg")), previous);
    EXPECT_FALSE(std::filesystem::exists(home.file("config.cfg.tmp")));
}

// A map's scripts and the player's own lines alike, called or typed.
TEST_F(WriteCfg, WritesOnlyInsideTheHomeDirectory)
{
    scratchdir outside;
    const std::string absolute = outside.file("stolen.cfg");
    // a home one folder down the scratch directory: an escaped file still
    // lands in it
    const std::filesystem::path inner = home.path / "inner";
    std::filesystem::create_directories(inner);
    ASSERT_NE(sethomedirectory(inner.string().c_str()), nullptr);
    for(int32_t flags : {int32_t(IDF_OVERRIDDEN), int32_t(0)})
    {
        identflagword = flags;
        for(const std::string &name : {std::string("../escaped.cfg"), std::string("maps/../../escaped.cfg"), absolute})
        {
            EXPECT_FALSE(writecfg(name.c_str())) << name;
            EXPECT_EQ(lastconsoleline(), "cannot write \"" + name + "\" outside the home directory");
            clearconsole();
            runscript(("writecfg \"" + name + "\"").c_str());
            // the command writes nothing at all for a map's scripts
            EXPECT_EQ(lastconsoleline(), flags ? "writecfg: a map's configuration may not write files"
                                               : "cannot write \"" + name + "\" outside the home directory");
        }
        EXPECT_FALSE(std::filesystem::exists(home.path / "escaped.cfg")) << flags;
        EXPECT_FALSE(std::filesystem::exists(absolute)) << flags;
        EXPECT_TRUE(writecfg("maps/own.cfg"));
        EXPECT_TRUE(std::filesystem::exists(inner / "maps/own.cfg"));
    }
    identflagword = 0;
}
