// Tests of the shader table and definitions without a GL context (fixed-function path): lookups, deferred definitions, detail selection, variant rows, the definitions file and the GL set-up's read-only results.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/render/render.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"

namespace
{

// Whether any of the newest console lines holds the text.
bool consolecontains(const std::string &text, int n = 20)
{
    // Both bounds matter: the console may hold fewer than n lines, and text older than the newest
    // n counts as absent, so call this soon after the command under test.
    for(int i = 0; i < consolelines.count && i < n; i++)
        if(std::string(consolelines[i].text).find(text) != std::string::npos)
            return true;
    return false;
}

// Just a header and END. On path 0 the text is stored and not compiled, and a later test compares
// the stored vertex text with this constant.
const char *const ARBVS = "!!ARBvp1.0\nEND\n";
const char *const ARBPS = "!!ARBfp1.0\nEND\n";

// Defines an assembly shader on the fixed-function path.
void defineshader(const std::string &name)
{
    // Going through the script command means the definition also takes over whatever parameters
    // are pending. A name that is already defined is ignored, so tests use names of their own.
    runscript(("shader 0 " + name + " [" + ARBVS + "] [" + ARBPS + "]").c_str());
}

class Registry : public testing::Test
{
protected:
    // Path 0 records definitions without touching GL. The fixture does not empty the shader table,
    // so records, links and flags made by one test are still there in the next.
    void SetUp() override { renderpath = 0; }
};

TEST_F(Registry, DeferredNameIsFoundOnlyOnceClaimedAndItsScriptRunsOnce)
{
    // The counter sits inside the deferred body, so its value tells how often that body has run,
    // whoever caused it.
    runscript("deferruns = 0; defershader 0 deferok [deferruns = (+ $deferruns 1); shader 0 deferok [x] [y]]");
    runscript("defershader 0 deferbad [deferruns = (+ $deferruns 1)]");
    // Neither lookup may run the script: the counter must still be 0 when claimshader is called,
    // or the later check for 1 would fail.
    EXPECT_EQ(findshader("deferok"), nullptr);
    EXPECT_EQ(runscript("isshaderdefined deferok"), 0);
    shaderrecord *ok = claimshader("deferok");
    ASSERT_NE(ok, nullptr);
    EXPECT_NE(ok->detailshader, nullptr);
    EXPECT_EQ(findshader("deferok"), ok);
    EXPECT_EQ(runscript("result $deferruns"), 1);
    // A second claim returns the same record, and the counter stays at 1 because the name is now
    // defined.
    EXPECT_EQ(claimshader("deferok"), ok);
    EXPECT_EQ(runscript("result $deferruns"), 1);

    // This body counts its run but defines nothing. The claim still hands back a record, an
    // invalid one without a selection, and the counter goes from 1 to 2.
    shaderrecord *bad = claimshader("deferbad");
    ASSERT_NE(bad, nullptr);
    EXPECT_TRUE(bad->invalid());
    EXPECT_EQ(bad->detailshader, nullptr);
    EXPECT_EQ(findshader("deferbad"), nullptr);
    EXPECT_EQ(runscript("result $deferruns"), 2);
    // A name that was not registered at all gives null, unlike a failed deferred script, so
    // callers have two failure results to tell apart.
    EXPECT_EQ(claimshader("nosuchdeferred"), nullptr);
}

TEST_F(Registry, ForceshaderOnADefinedRecordOnlySetsForced)
{
    defineshader("forcebase");
    defineshader("forcefast");
    shaderrecord *base = findshader("forcebase"), *fast = findshader("forcefast");
    ASSERT_NE(base, nullptr);
    ASSERT_NE(fast, nullptr);
    // a link made behind the selection's back shows whether it runs again
    base->fastshader[0] = base->fastshader[1] = base->fastshader[2] = fast;
    // Cleared so that the 1 read below can come from the command alone. A selection that ran again
    // could follow the links and move detailshader from base to fast.
    base->forced = 0;
    runscript("forceshader forcebase");
    EXPECT_EQ(base->forced, 1);
    EXPECT_EQ(base->detailshader, base);
    // Has no expectation after it: the point is that an unknown name returns normally.
    runscript("forceshader nosuchname");
}

TEST_F(Registry, IsshadernativeReportsTheRecordsOwnFlag)
{
    defineshader("nativebase");
    defineshader("nativealt");
    shaderrecord *base = findshader("nativebase"), *alt = findshader("nativealt");
    ASSERT_NE(base, nullptr);
    // The selected record and the named one get opposite flags, first 0 and 1, so an answer taken
    // from detailshader would give the wrong number.
    alt->native = 0;
    base->detailshader = alt;
    EXPECT_EQ(runscript("isshadernative nativebase"), 1);
    base->native = 0;
    base->detailshader = base;
    EXPECT_EQ(runscript("isshadernative nativebase"), 0);
    // An unknown name answers 0, which a script cannot tell from a record that is not native.
    EXPECT_EQ(runscript("isshadernative nosuchname"), 0);
}

TEST_F(Registry, UnknownSetshaderKeepsTheSelectionAndEmptiesThePendingList)
{
    defineshader("selected");
    runscript("setshader selected");
    EXPECT_EQ(slotshader, lookupshader("selected"));
    // Gives the pending list one entry, so that the count of 0 after the failed setshader shows a
    // real change.
    runscript("setpixelparam 1 1 2 3 4");
    EXPECT_EQ(pendingparams.count, 1);
    // Path 1 covers this single command. It goes back to 0 before the next definition, which would
    // otherwise be handled as on a path with GL.
    renderpath = 1;
    runscript("setshader nosuchshader");
    renderpath = 0;
    EXPECT_TRUE(consolehas("no such shader: nosuchshader"));
    EXPECT_EQ(slotshader, lookupshader("selected"));
    EXPECT_EQ(pendingparams.count, 0);
    // an undefined but known name is selected all the same
    runscript("defershader 0 selecteddeferred [shader 0 selecteddeferred [a] [b]]");
    runscript("setshader selecteddeferred");
    EXPECT_EQ(slotshader, lookupshader("selecteddeferred"));
}

TEST_F(Registry, SecondDefinitionIsIgnoredAndItsParametersStayPending)
{
    defineshader("twice");
    shaderrecord *s = findshader("twice");
    ASSERT_NE(s, nullptr);
    // setshader empties the pending list first, so the single defpixelparam makes the count
    // exactly 1 whatever earlier tests left behind.
    runscript("setshader twice; defpixelparam colour 2 1 0 0 1");
    // The repeated name is turned away before the pending list is used: the first text stays and
    // the count is still 1.
    runscript("shader 0 twice [other] [other]");
    EXPECT_STREQ(s->vertextext, ARBVS);
    EXPECT_EQ(pendingparams.count, 1);
    // The next new name takes the waiting entry, so a parameter meant for an ignored definition
    // ends up in the following one.
    runscript("shader 0 twicenext [a] [b]");
    shaderrecord *next = findshader("twicenext");
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(next->paramdefs.count, 1);
    // Compares pointers, not characters: internparamname gives one address for equal names, and
    // the record must hold that address.
    EXPECT_EQ(next->paramdefs[0].name, internparamname("colour"));
    EXPECT_EQ(pendingparams.count, 0);
}

TEST_F(Registry, KindsThatDoNotFitThePathAreDroppedWithThePendingParameters)
{
    // Type 4 is the GLSL kind, which path 0 cannot use. No record is made, yet the parameters are
    // dropped, whereas a repeated definition leaves them pending.
    runscript("setshader twice; setvertexparam 0 1 1 1 1; shader 4 glslonpath0 [a] [b]");
    EXPECT_EQ(lookupshader("glslonpath0"), nullptr);
    EXPECT_EQ(pendingparams.count, 0);
}

TEST_F(Registry, FastLinksFollowTheirDetailAndShaderdetailPicksTheEntry)
{
    // Each row pairs the detail argument with the links it should make. Detail 1 fills entries 0
    // and 1, 9 is cut to the last entry and fills three, and -1 fills none.
    struct fastcase
    {
        const char *detail;
        bool set[3];
    } cases[] = {{"1", {true, true, false}}, {"9", {true, true, true}}, {"-1", {false, false, false}}};
    int n = 0;
    for(const fastcase &c : cases)
    {
        // The two declarators are evaluated in order, so both names get the same number and n
        // rises afterwards. Fresh names are needed because a second definition would be ignored.
        std::string base = "fastbase" + std::to_string(n), fast = "fastfast" + std::to_string(n++);
        defineshader(base);
        defineshader(fast);
        shaderrecord *b = findshader(base.c_str()), *f = findshader(fast.c_str());
        // Cleared so that a filled selection afterwards proves fastshader made it. The -1 case
        // depends on this, as it leaves no link to look at.
        b->detailshader = nullptr;
        runscript(("fastshader " + base + " " + fast + " " + c.detail).c_str());
        for(int i = 0; i < 3; i++)
            EXPECT_EQ(b->fastshader[i] == f, c.set[i]) << c.detail << " entry " << i;
        // the selection ran again, even with no link made
        EXPECT_EQ(b->detailshader, b) << c.detail;
    }
    // Case 0 linked entries 0 and 1. Detail 0 therefore follows entry 0 to the fast shader, while
    // 3 lies past the last entry and gives the record itself.
    shaderrecord *b = findshader("fastbase0"), *f = findshader("fastfast0");
    runscript("shaderdetail 0");
    EXPECT_EQ(b->detailshader, f);
    runscript("shaderdetail 3");
    EXPECT_EQ(b->detailshader, b);
}

TEST_F(Registry, NativeshadersPrefersANativeAlternative)
{
    defineshader("nonnative");
    defineshader("nativealternative");
    shaderrecord *s = findshader("nonnative"), *alt = findshader("nativealternative");
    // Must come before altshader, which selects at once: with the flag still 1 there would be no
    // reason to move to the alternative.
    s->native = 0;
    runscript("altshader nonnative nativealternative");
    EXPECT_EQ(s->detailshader, alt);
    // Changing the variable selects again for existing records. With 0 the record keeps itself
    // although it is not native, and with 1 it moves back to the alternative.
    runscript("nativeshaders 0");
    EXPECT_EQ(s->detailshader, s);
    runscript("nativeshaders 1");
    EXPECT_EQ(s->detailshader, alt);
}

TEST_F(Registry, AlternativeChainThatCyclesPastItsStartEnds)
{
    defineshader("cyclea");
    defineshader("cycleb");
    defineshader("cyclec");
    shaderrecord *a = findshader("cyclea"), *b = findshader("cycleb"), *c = findshader("cyclec");
    // With a native record in the chain the walk could stop there, and the cycle would not be
    // tested.
    a->native = b->native = c->native = 0;
    // The links give a to b to c to b. The start a is not met again, so a walk that ended only on
    // returning to its start would run forever.
    runscript("altshader cycleb cyclec; altshader cyclec cycleb; altshader cyclea cycleb");
    // no record is native: the last valid one met stays selected
    EXPECT_NE(a->detailshader, nullptr);
    // The records and their links outlive this test, so the flags go back to 1 for later
    // selections.
    a->native = b->native = c->native = 1;
}

TEST_F(Registry, VariantRowsAndReuseReferences)
{
    defineshader("variantbase");
    shaderrecord *base = findshader("variantbase");
    ASSERT_NE(base, nullptr);
    // a negative row is a plain definition
    runscript("variantshader 0 negativerow -1 [a] [b]");
    EXPECT_NE(findshader("negativerow"), nullptr);
    // Rows run from 0 to 4, so 5 is the first one past the end.
    runscript("variantshader 0 variantbase 5 [a] [b]");
    EXPECT_TRUE(consolecontains("variant row must be 0..4: 5"));
    // Row 1 gets two entries first because the references below point at them. In a generated name
    // such as <variant:0,1>, the first number is the index and the second the row.
    runscript("variantshader 0 variantbase 1 [r1e0] [f]");
    runscript("variantshader 0 variantbase 1 [r1e1] [f]");
    ASSERT_EQ(base->variants[1].count, 2);
    EXPECT_STREQ(base->variants[1][0]->name, "<variant:0,1>variantbase");
    runscript("variantshader 0 variantbase 0 [] [1]");
    // A text that is a number refers to another variant. A row alone takes that row's entry at the
    // new variant's own index, so [1] at index 0 gives variants[1][0]. With two numbers, [1, 1]
    // names variants[1][1], and [1, 7] finds nothing because row 1 has two entries.
    runscript("variantshader 0 variantbase 0 [1, 1] [1, 7]");
    runscript("variantshader 0 variantbase 0 [6] [f]");
    EXPECT_TRUE(consolecontains("variant row must be 0..4: 6"));
    // The bad row 6 is reported, but its variant is still added, which makes three.
    ASSERT_EQ(base->variants[0].count, 3);
    shaderrecord *first = base->variants[0][0], *second = base->variants[0][1];
    EXPECT_EQ(first->reusevertex, base);
    EXPECT_EQ(first->vertextext, nullptr);
    EXPECT_EQ(first->reusefragment, base->variants[1][0]);
    EXPECT_EQ(second->reusevertex, base->variants[1][1]);
    EXPECT_EQ(second->reusefragment, nullptr);
    EXPECT_EQ(second->fragmenttext, nullptr);
    EXPECT_EQ(second->variantof, base);
}

TEST_F(Registry, AShaderDeclaresAtMost32Parameters)
{
    // An unknown name empties the pending list, so the loop starts from 0 and ends at 33, one more
    // than a shader may declare.
    runscript("setshader nosuchmany");
    for(int i = 0; i < 33; i++)
        runscript(("setshaderparam p" + std::to_string(i) + " 1 2 3 4").c_str());
    ASSERT_EQ(pendingparams.count, 33);
    defineshader("manyparams");
    shaderrecord *s = findshader("manyparams");
    ASSERT_NE(s, nullptr);
    // The pending list has no such limit; the cut comes at the definition. Entries p0 to p31 are
    // kept, p32 is dropped, and the shader itself is still defined.
    EXPECT_EQ(s->paramdefs.count, 32);
    EXPECT_EQ(s->paramdefs[31].name, internparamname("p31"));
    EXPECT_TRUE(consolecontains("shader manyparams declares more than 32 parameters"));
}

TEST_F(Registry, GlslVariantWithoutGlslEntryPointsIsRefused)
{
    // The base is defined while the path is still 0, because a definition on path 1 would go on to
    // GL.
    defineshader("assemblybase");
    shaderrecord *base = findshader("assemblybase");
    ASSERT_NE(base, nullptr);
    // the assembly path of a context without GLSL: nothing may reach GL
    renderpath = 1;
    runscript("variantshader 4 assemblybase 0 [void main(void) {}] [void main(void) {}]");
    renderpath = 0;
    EXPECT_TRUE(consolecontains("GLSL variant of assemblybase needs a GLSL render path"));
    EXPECT_EQ(base->variants[0].count, 0);
}

TEST_F(Registry, ApplyvariantAndApplyshaderDoNothingOnTheFixedFunctionPath)
{
    defineshader("fixedapply");
    shaderrecord *s = findshader("fixedapply");
    // Starts from null, so any call below that selected a shader would show in the last check. A
    // null record must be accepted too.
    curshader = nullptr;
    applyshader(s);
    applyvariant(s, 0, 0, nullptr);
    applyshader(nullptr);
    EXPECT_EQ(curshader, nullptr);
}

// ---- the definitions file on the fixed-function path ----

class DefinitionsFile : public testing::Test
{
protected:
    void SetUp() override { renderpath = 0; }
    scratchdir dir;
};

TEST_F(DefinitionsFile, RepositoryFileRecordsTheAssemblyShadersWithoutCompiling)
{
    // The definitions are opened by a path relative to the current directory, and the named object
    // keeps that directory until the test ends.
    workingdirectory here(PROJECT_SOURCE_DIR);
    makefallbackshaders();
    readshaderdefs();
    for(const char *name : {"default", "stdworld", "rect", "cubemap", "notexture", "nocolor", "nocolorglsl", "fogged", "foggednotexture",
                            "notextureglsl", "foggednotextureglsl"})
    {
        shaderrecord *s = findshader(name);
        ASSERT_NE(s, nullptr) << name;
        // The names ending in glsl are checked too: on this path they also come from the assembly
        // file. A vertex program of 0 means that no GL object was made.
        EXPECT_FALSE(s->isglsl()) << name;
        EXPECT_EQ(s->vertexprogram, 0u) << name;
        EXPECT_TRUE(s->standard) << name;
    }
    EXPECT_EQ(defaultshader, findshader("default"));
    EXPECT_EQ(lineshader, findshader("notexture"));
    EXPECT_STREQ(shaderdefsfile(), "data/stdshader.cfg");
    // Path 2 is set just to ask for the file name; nothing is read or compiled while it is in
    // force.
    renderpath = 2;
    EXPECT_STREQ(shaderdefsfile(), "data/glsl.cfg");
    renderpath = 0;
}

// Runs readshaderdefs in a child whose standard output (the log) is kept;
// the child's exit status goes to status.
std::string readdefsinchild(int &status)
{
    // A missing definition ends the whole process, so the call runs in a forked child and the test
    // reads its log through a pipe.
    int out[2];
    // Leaves status as the caller set it. Both callers start with 0, so their check for exit
    // status 1 fails instead of passing by accident.
    if(pipe(out) != 0)
        return "";
    // Text still buffered here would be copied into the child and could turn up in the captured
    // log.
    fflush(stdout);
    pid_t pid = fork();
    if(pid == 0)
    {
        close(out[0]);
        dup2(out[1], 1);
        readshaderdefs();
        // Reached only when the definitions were accepted, so 0 stands apart from the fatal 1.
        // _exit also skips the exit handlers the child inherited from the test program.
        _exit(0);
    }
    // While the parent holds a write end, read does not report the end of the data and the loop
    // below would not finish.
    close(out[1]);
    std::string text;
    char buf[512];
    for(ssize_t n; (n = read(out[0], buf, sizeof(buf))) > 0;)
        text.append(buf, size_t(n));
    close(out[0]);
    // Waits only after the pipe is drained: a child blocked on a full pipe could not exit, and
    // both processes would hang.
    waitpid(pid, &status, 0);
    return text;
}

TEST_F(DefinitionsFile, WithoutStdworldTheProgramStops)
{
    std::filesystem::create_directories(dir.path / "data");
    // The file can be read and defines a shader, just not stdworld, so the stop comes from the
    // missing name and not from a failed read.
    dir.write("data/stdshader.cfg", "shader 0 default [a] [b]\n");
    workingdirectory here(dir.path.string());
    int status = 0;
    const std::string log = readdefsinchild(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(log.find("cannot find shader definitions"), std::string::npos) << log;
}

TEST_F(DefinitionsFile, MissingFileIsReportedThenTheProgramStops)
{
    workingdirectory here(dir.path.string());
    int status = 0;
    const std::string log = readdefsinchild(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    size_t unread = log.find("could not read \"data/stdshader.cfg\""), fatal = log.find("cannot find shader definitions");
    ASSERT_NE(unread, std::string::npos) << log;
    ASSERT_NE(fatal, std::string::npos) << log;
    // The position in the log proves the order: the unreadable file is named before the message
    // that ends the program.
    EXPECT_LT(unread, fatal);
}

} // namespace

// Results of the GL set-up defined with the shaders and textures that read
// them: the read-only ones have range 1..0, so scripts can read them but
// never set them; the driver bugs it records stay settable by hand.
TEST(GlResults, TheSetUpsResultsAndDriverBugsKeepTheirRangesAndFlags)
{
    // In most read-only rows the minimum is above the maximum. smoothshadowmappeel has 0 for both
    // and is recognised by its flag.
    const struct
    {
        const char *name;
        int minval, defval, maxval, flags;
    } rows[] = {
        {"renderpath", 1, 0, 0, IDF_READONLY},     {"useubo", 1, 0, 0, IDF_READONLY},
        {"usebue", 1, 0, 0, IDF_READONLY},         {"emulatefog", 1, 0, 0, IDF_READONLY},
        {"usetexcompress", 1, 0, 0, IDF_READONLY}, {"smoothshadowmappeel", 0, 0, 0, IDF_READONLY},
        {"ati_dph_bug", 0, 0, 1, 0},               {"ati_line_bug", 0, 0, 1, 0},
        {"apple_vp_bug", 0, 0, 1, 0},              {"ati_cubemap_bug", 0, 0, 1, 0},
    };
    for(const auto &r : rows)
    {
        identifier *id = findident(r.name);
        ASSERT_NE(id, nullptr) << r.name;
        ASSERT_EQ(id->kind, ID_INTVAR) << r.name;
        EXPECT_EQ(id->minint, r.minval) << r.name;
        EXPECT_EQ(id->maxint, r.maxval) << r.name;
        // Compares just these four bits, so other flags on the identifier do not matter.
        EXPECT_EQ(id->flags & (IDF_PERSIST | IDF_MAPSETTING | IDF_HEX | IDF_READONLY), r.flags) << r.name;
        EXPECT_EQ(*id->intstore, r.defval) << r.name;
        // Removes the messages of earlier rows, so a read-only line found below belongs to this
        // variable.
        clearconsole();
        runscript((std::string(r.name) + " 1").c_str());
        if(r.flags & IDF_READONLY)
        {
            EXPECT_EQ(*id->intstore, r.defval) << r.name;
            EXPECT_TRUE(consolecontains(std::string("variable ") + r.name + " is read-only")) << r.name;
        }
        else
            EXPECT_EQ(*id->intstore, 1) << r.name;
        *id->intstore = r.defval;
    }
}
