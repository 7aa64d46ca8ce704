// Running script text and configuration files: result kinds, code kept past a run, exec with file and line in errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/charset.h"
#include "base/paths.h"
#include "engine/script/bytecode.h"
#include "engine/script/exec.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"

// ---- commands the tests call ---------------------------------------------------

static std::vector<std::string> calls;

static void rsnote(const char *text)
{
    calls.push_back(text);
}
SCRIPTCOMMAND(rsnote, "C");

// Keeps its code argument past the run, as a menu keeps an action.
static const uint32_t *keptcode = nullptr;
static void rskeep(const uint32_t *body)
{
    keepbytecode(body);
    keptcode = body;
}
SCRIPTCOMMAND(rskeep, "e");

// Moves its first value into the result: a literal text argument arrives as a
// text that lives inside the compiled code.
static void rsfirst(const char *, scriptvalue *args, int count)
{
    if(count > 0)
        returnmove(args[0]);
}
static void rsfirstcall(scriptvalue *args, int count)
{
    rsfirst(nullptr, args, count);
}
SCRIPTCOMMANDN(rsfirst, rsfirstcall, "sV");

static void rsfloat(float *f)
{
    returnfloat(*f);
}
SCRIPTCOMMAND(rsfloat, "f");

class RunScript : public testing::Test
{
protected:
    void SetUp() override
    {
        calls.clear();
        clearconsole();
    }
    void TearDown() override
    {
        EXPECT_EQ(rundepth, 0);
        EXPECT_EQ(sourcefile, nullptr);
        EXPECT_EQ(sourcetext, nullptr);
        homedirectory[0] = 0;
    }
};

// ---- text ------------------------------------------------------------------------

TEST_F(RunScript, ResultKinds)
{
    struct
    {
        const char *text;
        int32_t asint;
        bool astruth;
        const char *astext; // null: no result
    } cases[] = {
        {"+ 2 3", 5, true, "5"},
        {"rsfloat 3.75", 3, true, "3.75"},
        {"rsfloat -0.5", 0, true, "-0.5"},
        {"0x10", 16, true, "16"},
        {"rsfirst \"12abc\"", 12, true, "12abc"},
        {"rsfirst \"0.0\"", 0, false, "0.0"},
        {"rsfirst \"\"", 0, false, ""},
        {"rsnote nothing returned", 0, false, nullptr},
        {"", 0, false, nullptr},
    };
    for(const auto &c : cases)
    {
        EXPECT_EQ(runscript(c.text), c.asint) << c.text;
        EXPECT_EQ(runscriptbool(c.text), c.astruth) << c.text;
        char *s = runscriptstring(c.text);
        if(c.astext)
        {
            ASSERT_NE(s, nullptr) << c.text;
            EXPECT_STREQ(s, c.astext);
        }
        else
            EXPECT_EQ(s, nullptr) << c.text;
        memfree(s);
    }
}

TEST_F(RunScript, ResultTextOutlivesTheTemporaryCode)
{
    // the argument text lives in the compiled code, which is gone after the run
    scriptvalue v;
    runscriptvalue("rsfirst hello", v);
    ASSERT_TRUE(istexttype(v.type));
    EXPECT_EQ(v.type, VAL_TEXT);
    EXPECT_STREQ(v.p.cs, "hello");
    freevalue(v);
}

TEST_F(RunScript, CodeKeptDuringTheRunStaysValid)
{
    for(int entry = 0; entry < 2; entry++)
    {
        keptcode = nullptr;
        if(entry == 0)
            runscript("rskeep [rsnote kept one]");
        else
        {
            scriptvalue v;
            runscriptvalue("rskeep [rsnote kept two]; rsfloat 1", v);
            freevalue(v);
        }
        ASSERT_NE(keptcode, nullptr);
        // the holder runs and releases it long after the run that made it
        scriptvalue v;
        runbytecode(keptcode, v);
        freevalue(v);
        dropbytecode(keptcode);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"kept one", "kept two"}));
}

// ---- files -------------------------------------------------------------------------

TEST_F(RunScript, MissingFileIsReportedOnlyWhenAsked)
{
    scratchdir tmp;
    std::string missing = tmp.file("nosuch.cfg");
    EXPECT_FALSE(runcfgfile(missing.c_str(), false));
    EXPECT_EQ(consolelines.count, 0);

    // the message names the file as typed, before normalising
    std::string typed = tmp.path.string() + "/./nosuch.cfg";
    runscript(("exec " + typed).c_str());
    ASSERT_EQ(consolelines.count, 1);
    EXPECT_EQ(lastconsoleline(), "could not read \"" + typed + "\"");
    EXPECT_EQ(consolelines[0].type, CON_ERROR);
}

TEST_F(RunScript, EmptyFileRunsAsNothingAndTheFileAroundItGoesOn)
{
    scratchdir tmp;
    tmp.write("empty.cfg", "");
    tmp.write("mark.cfg", "\xEF\xBB\xBF");
    std::filesystem::create_directory(tmp.path / "dir.cfg");
    tmp.write("outer.cfg", "rsnote before\nexec " + tmp.file("empty.cfg") + "\nrsnote after\n");
    const struct
    {
        const char *name;
        bool runs;
    } cases[] = {
        {"empty.cfg", true},
        {"mark.cfg", true}, // a byte-order mark and nothing else
        {"dir.cfg", false},
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        clearconsole();
        const std::string path = tmp.file(c.name);
        EXPECT_EQ(runcfgfile(path.c_str(), true), c.runs);
        if(c.runs)
            EXPECT_EQ(consolelines.count, 0) << lastconsoleline();
        else
            EXPECT_EQ(lastconsoleline(), "could not read \"" + path + "\"");
    }

    clearconsole();
    runscript(("exec " + tmp.file("outer.cfg")).c_str());
    EXPECT_EQ(calls, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(consolelines.count, 0) << lastconsoleline();
}

TEST_F(RunScript, FileRunsFromTheDataSearchAsUtf8)
{
    scratchdir tmp;
    std::filesystem::create_directories(tmp.path / "data");
    // a byte-order mark is dropped and UTF-8 letters become internal bytes
    tmp.write("data/start.cfg", "\xEF\xBB\xBFrsnote first\nrsalias = \"\xC3\xA9t\xC3\xA9\"\n// a comment\nrsnote last");
    ASSERT_NE(sethomedirectory(tmp.path.string().c_str()), nullptr);

    EXPECT_TRUE(runcfgfile("data/./start.cfg", true));
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "last"}));
    uint8_t expected[8] = {};
    const uint8_t utf8[] = {0xC3, 0xA9, 't', 0xC3, 0xA9};
    int n = utf8tointernal(expected, sizeof(expected) - 1, utf8, sizeof(utf8), nullptr);
    EXPECT_EQ(std::string(aliastext("rsalias")), std::string((const char *)expected, size_t(n)));
    EXPECT_EQ(consolelines.count, 0);
}

TEST_F(RunScript, ErrorsInFilesNameFileAndLine)
{
    scratchdir tmp;
    std::string inner = tmp.file("inner.cfg"), outer = tmp.file("outer.cfg");
    tmp.write("inner.cfg", "rsnote inner\n\nrsnote a )\n");
    tmp.write("outer.cfg", "rsnote outer\nexec " + inner + "\nrsnote b ]\nrsnote done\n");

    runscript(("exec " + outer).c_str());
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner", "a", "b", "done"}));
    // the nested file reports its own lines, the outer file its own afterwards
    EXPECT_TRUE(consolehas(inner + ":3: unexpected \")\"")) << lastconsoleline();
    EXPECT_TRUE(consolehas(outer + ":3: unexpected \"]\"")) << lastconsoleline();

    // the same text run outside a file has no file prefix
    clearconsole();
    runscript("rsnote a )");
    EXPECT_EQ(lastconsoleline(), "unexpected \")\"");
}

TEST_F(RunScript, FileNameIsNoFormat)
{
    scratchdir tmp;
    std::string name = tmp.file("odd%s%d.cfg");
    tmp.write("odd%s%d.cfg", "rsnote x )");
    EXPECT_TRUE(runcfgfile(name.c_str(), true));
    EXPECT_EQ(lastconsoleline(), name + ":1: unexpected \")\"");
}
