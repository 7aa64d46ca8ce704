// The model registry: formats tried in order, map-model slots and their commands, preloading, clearing, animation names and smd animations.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/model/model.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelregistry.h"
#include "engine/model/skelmodel.h"
#include "engine/physics/raycast.h"
#include "engine/script/ident.h"
#include "engine/shell/shell.h"
#include "engine/world/entities.h"
#include "tests/support/boxmodel.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/testmeshes.h"

namespace
{

// Files in a model directory that no format reads.
void writejunkfiles(const scratchdir &home)
{
    const std::filesystem::path d = home.path / "packages" / "models" / "junk";
    // no obj: any text reads as an obj, one without geometry
    for(const char *f : {"tris.md2", "tris.md3", "junk.md5mesh", "junk.smd", "junk.iqm"})
        std::ofstream(d / f) << "not a model\n";
}

// What the test factories saw: which positions made a model, which loads
// found themselves in loadingmodel, and how many candidates were destroyed.
struct factorylog
{
    // Positions are recorded in the order the makers are called, including candidates whose load
    // then fails.
    std::vector<int> made;
    int loadingseen = 0;
    int destroyed = 0;
    int succeed = -1; // the position whose load works; -1 none
};
// One log shared by the makers, the candidates and the tests. SetUp replaces it with a fresh one,
// and a test may do the same halfway to start counting again, which also puts succeed back to -1.
factorylog flog;

// A box model whose load result is decided by flog.succeed, so a test can choose which position in
// the format order reads the file without having any files.
class candidatemodel : public boxmodel
{
public:
    int position;
    candidatemodel(const char *name, int at) : boxmodel(0, 0, 0, 1, 1, 1), position(at) { copytext(label, name); }
    ~candidatemodel() override { flog.destroyed++; }
    bool load() override
    {
        if(loadingmodel == this)
            flog.loadingseen++;
        // a model's script cannot load a second model
        EXPECT_EQ(loadmodelbyname("second/model", false), nullptr);
        // With succeed at 3, the candidates at 0, 1 and 2 fail and the one at 3 loads; with -1 no
        // position matches and every candidate fails.
        return position == flog.succeed;
    }
};

// The position is a template argument because a maker is handed nothing but the model's name. Each
// N gives a separate function that knows its own place in the table.
template<int N>
model *makecandidate(const char *name)
{
    flog.made.push_back(N);
    return new candidatemodel(name, N);
}

// Swaps the makers of the real format table for logging ones and puts the table back afterwards.
// It also resets the global state these tests touch, since the registry, the slots and the console
// are shared by the whole process.
class ModelRegistry : public testing::Test
{
protected:
    // Holds whole entries, not just the makers, so TearDown can restore them and the first test
    // can still examine the real table.
    modelfactory saved[NUMMODELFACTORIES];
    void SetUp() override
    {
        for(int i = 0; i < NUMMODELFACTORIES; i++)
            saved[i] = modelfactories[i];
        // One maker per table position. If NUMMODELFACTORIES grows, the new entries at the end
        // would be null here, so this list has to grow with it.
        const modelmaker makers[NUMMODELFACTORIES] = {makecandidate<0>, makecandidate<1>, makecandidate<2>,
                                                      makecandidate<3>, makecandidate<4>, makecandidate<5>};
        // Only make is replaced; type keeps the real value, so each position still stands for its
        // own format.
        for(int i = 0; i < NUMMODELFACTORIES; i++)
            modelfactories[i].make = makers[i];
        flog = factorylog();
        activelightworkers = 0;
        clearconsole();
    }
    void TearDown() override
    {
        for(int i = 0; i < NUMMODELFACTORIES; i++)
            modelfactories[i] = saved[i];
        dynarray<liveentity *> &ents = gameentities();
        // The entities are freed first and the count is zeroed after, so the list does not carry
        // pointers to freed entities into the next test.
        for(liveentity *e : ents)
            freeentity(e);
        ents.count = 0;
        destroymodels();
        activelightworkers = 0;
        // SlotCommands sets the override flag here, and later scripts must not run with it.
        identflagword = 0;
    }
    // Adds an entity that refers to a map-model slot through attr2. The number is narrowed to 16
    // bits, so only values from -32768 to 32767 arrive unchanged.
    void addmapmodelentity(int slot)
    {
        liveentity *e = allocentity();
        e->type = ENT_MAPMODEL;
        e->attr2 = int16_t(slot);
        dynarrayadd(gameentities(), e);
    }
    // Counts lines equal to the whole text, not lines containing it as a part, so a message
    // printed twice gives 2 and a longer message gives 0.
    int linescontaining(const std::string &text)
    {
        int n = 0;
        for(const consoleline &l : consolelines)
            n += text == l.text;
        return n;
    }
};

TEST_F(ModelRegistry, FormatsAreTriedInOrderAndFailedCandidatesDestroyed)
{
    // The expected order of the real formats, compared with the entries SetUp saved, because the
    // live table already holds the test makers.
    const modelmaker formats[NUMMODELFACTORIES] = {newmd2model, newmd3model, newmd5model, newobjmodel, newsmdmodel, newiqmmodel};
    for(int i = 0; i < NUMMODELFACTORIES; i++)
    {
        EXPECT_EQ(saved[i].type, i);
        EXPECT_EQ(saved[i].make, formats[i]) << i;
    }
    // Position 3 loads, so 0 to 3 are made, the three before it are destroyed, and 4 and 5 are
    // never asked.
    flog.succeed = 3;
    model *m = loadmodelbyname("crate", false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(flog.made, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(flog.loadingseen, 4) << "every candidate loads as loadingmodel";
    EXPECT_EQ(flog.destroyed, 3);
    EXPECT_EQ(loadingmodel, nullptr);
    EXPECT_EQ(loadmodelbyname("crate", false), m) << "the second lookup finds the registry's";
    EXPECT_EQ(flog.made.size(), 4u);

    // The fresh log has succeed at -1, so all six formats are tried and all six candidates
    // destroyed.
    flog = factorylog();
    EXPECT_EQ(loadmodelbyname("nothing/reads/this", false), nullptr);
    EXPECT_EQ(flog.made, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(flog.destroyed, 6);
    // A name that failed must leave no entry, or later lookups would find a model that never
    // loaded.
    EXPECT_EQ(chainedtablefind(modelregistry, "nothing/reads/this"), nullptr);
    EXPECT_EQ(loadmodelbyname(nullptr, false), nullptr);
    EXPECT_EQ(loadmodelbyname("", false), nullptr);
    EXPECT_EQ(consolelines.count, 0) << "the lookups print nothing";
}

// Global because the progress callback has no argument through which a test could pass its own
// list.
std::vector<std::string> captions;
void recordprogress(float, const char *caption, uint32_t, bool)
{
    captions.push_back(caption);
}

TEST_F(ModelRegistry, ALoadWithProgressShowsTheModelsPath)
{
    flog.succeed = 0;
    progressdrawer = recordprogress;
    captions.clear();
    ASSERT_NE(loadmodelbyname("crate", true), nullptr);
    // This call is answered from the registry and the next one passes false for progress, so
    // neither adds a caption to the first.
    loadmodelbyname("crate", true);
    loadmodelbyname("other/one", false);
    progressdrawer = nullptr;
    EXPECT_EQ(captions, (std::vector<std::string>{"packages/models/crate"})) << "only a load shows progress";
}

TEST_F(ModelRegistry, LoadsAreRefusedWhileAnotherLoadsOrWorkersRun)
{
    flog.succeed = 0;
    // Any model in loadingmodel marks a load as under way; this one is never loaded itself.
    boxmodel busy(0, 0, 0, 1, 1, 1);
    loadingmodel = &busy;
    EXPECT_EQ(loadmodelbyname("crate", false), nullptr);
    loadingmodel = nullptr;
    activelightworkers = 2;
    EXPECT_EQ(loadmodelbyname("crate", false), nullptr);
    // Both refusals came before any maker was called, so no candidate had to be cleaned up.
    EXPECT_TRUE(flog.made.empty());
    activelightworkers = 1;
    EXPECT_NE(loadmodelbyname("crate", false), nullptr) << "one worker: the main thread does the work";
}

TEST_F(ModelRegistry, SlotsCacheTheirFirstModelOnly)
{
    flog.succeed = 0;
    boxmodel other(0, 0, 0, 1, 1, 1);
    registermodel(other, "other");
    // The slot's name and its cached model disagree on purpose: a result of &other shows the cache
    // was used, and any other model shows the name was looked up.
    addmapmodelslot("crate", &other);
    addmapmodelslot("", nullptr);
    model *crate = loadmodelorslot("crate", 0, false);
    ASSERT_NE(crate, nullptr);
    EXPECT_NE(crate, &other);
    EXPECT_EQ(mapmodelslots[0].m, &other) << "a hit leaves another slot's cache alone";
    // Without a name the slot decides. Slot 0 answers from its cache, and slot 1 has neither a
    // name nor a model to offer.
    EXPECT_EQ(loadmodelorslot(nullptr, 0, false), &other);
    EXPECT_EQ(loadmodelorslot(nullptr, 1, false), nullptr);
    // With two slots, 2 is the first number past the end; the others test far below and far above
    // the range.
    for(int slot : {-5, 2, 2147483647})
        EXPECT_EQ(loadmodelorslot(nullptr, slot, false), nullptr) << slot;
    EXPECT_EQ(loadmodelorslot("crate", 1, false), crate);
    EXPECT_EQ(mapmodelslots[1].m, crate) << "an empty slot caches the named model";
    EXPECT_EQ(mapmodelentry(1), mapmodelslotname(1));
    EXPECT_EQ(mapmodelentry(2), nullptr);
    // The model is a local variable, so its entry has to go before the function returns. Otherwise
    // the registry would still point to it when TearDown calls destroymodels.
    chainedtableremove(modelregistry, "other");
}

TEST_F(ModelRegistry, MapModelsWarnOncePerSlotNumber)
{
    // succeed is still -1 from SetUp, so this name fails in every format.
    addmapmodelslot("broken", nullptr);
    addmapmodelslot("", nullptr);
    // 7 has no slot, 0 fails to load, 1 has an empty name and -1 is no slot number. 7, 0 and 1
    // occur twice to show that a repeated number adds no second line.
    for(int slot : {7, 0, 1, 7, 0, -1, 1})
        addmapmodelentity(slot);
    loadmapmodels(true, false);
    EXPECT_EQ(linescontaining("could not find map model: 7"), 1);
    EXPECT_EQ(linescontaining("could not load model: broken"), 1);
    EXPECT_EQ(consolelines.count, 2) << "the empty slot and the negative number are silent";
    EXPECT_EQ(loadprogress, 0);
    clearconsole();
    // The same entities and slots with both flags turned round: the failures remain but nothing is
    // printed.
    loadmapmodels(false, true);
    EXPECT_EQ(consolelines.count, 0);
}

TEST_F(ModelRegistry, QueuedNamesLoadOnce)
{
    flog.succeed = 0;
    // Five requests hold only two usable names: the second "crate" is a duplicate, and the empty
    // and null names are ignored.
    queuemodelpreload("crate");
    queuemodelpreload("crate");
    queuemodelpreload("");
    queuemodelpreload(nullptr);
    queuemodelpreload("gone");
    flog.succeed = 0;
    loadqueuedmodels(true);
    // "crate" once, "gone" tried with every format ("gone" succeeds as crate did: position 0)
    EXPECT_EQ(flog.made, (std::vector<int>{0, 0}));
    EXPECT_EQ(loadprogress, 0);
    // succeed is now -1, so if "crate" were queued and tried again, all six makers would appear in
    // the log.
    flog = factorylog();
    queuemodelpreload("crate");
    loadqueuedmodels(true);
    EXPECT_TRUE(flog.made.empty()) << "a loaded name is not queued";
    flog.succeed = -1;
    queuemodelpreload("missing");
    loadqueuedmodels(true);
    EXPECT_EQ(linescontaining("could not load model: missing"), 1);
}

TEST_F(ModelRegistry, SlotCommands)
{
    // Both commands append a slot. mapmodel takes its name from the fourth argument, so
    // "dir/model" becomes slot 1.
    runscripttext("mmodel first; mapmodel 0 0 0 dir/model x");
    EXPECT_EQ(runscripttext("nummapmodels").text, "2");
    EXPECT_EQ(runscripttext("mapmodelname 1").text, "dir/model");
    for(const char *n : {"2", "-5", "2147483647"})
        EXPECT_EQ(runscripttext((std::string("mapmodelname ") + n).c_str()).text, "") << n;
    const std::string longname(300, 'n');
    runscripttext(("mmodel " + longname).c_str());
    // An overlong name is cut to its first 259 characters; the slot is still added.
    EXPECT_EQ(std::string(mapmodelslots[2].name), longname.substr(0, 259));

    struct resetcase
    {
        const char *script;
        // The cases run one after another on the same three slots, so their order matters: 5 and 3
        // cut nothing, 1 leaves one slot, and -1 counts as 0 and removes the last.
        int count;
    } cases[] = {{"mapmodelreset 5", 3}, {"mapmodelreset 3", 3}, {"mapmodelreset 1", 1}, {"mapmodelreset -1", 0}};
    // With this flag set the script counts as map code, and the resets below work without asking
    // allowedittoggle.
    identflagword = IDF_OVERRIDDEN;
    for(const resetcase &c : cases)
    {
        runscripttext(c.script);
        EXPECT_EQ(mapmodelslots.count, c.count) << c.script;
    }
    for(const char *reset : {"mapmodelreset 0", "mapmodelreset"})
    {
        runscripttext("mmodel a; mmodel b");
        runscripttext(reset);
        EXPECT_EQ(mapmodelslots.count, 0) << reset;
    }
    // outside map code the game must allow editing
    identflagword = 0;
    // The script replaces allowedittoggle with a version that refuses, so the reset must leave
    // slot "a" in place until the answer becomes 1.
    runscripttext("mmodel a; allowedittoggle = [result 0]");
    runscripttext("mapmodelreset");
    EXPECT_EQ(mapmodelslots.count, 1);
    runscripttext("allowedittoggle = [result 1]");
    runscripttext("mapmodelreset");
    EXPECT_EQ(mapmodelslots.count, 0);
}

TEST_F(ModelRegistry, ClearModelForgetsTheModelAndTheSlotsLookAgain)
{
    flog.succeed = 2;
    addmapmodelslot("crate", nullptr);
    // Fills the slot's cache first; otherwise finding it null after clearmodel would prove
    // nothing.
    ASSERT_NE(loadmodelorslot(nullptr, 0, false), nullptr);
    runscripttext("clearmodel crate");
    EXPECT_TRUE(consolehas("cleared model crate"));
    EXPECT_EQ(mapmodelslots[0].m, nullptr);
    EXPECT_EQ(chainedtablefind(modelregistry, "crate"), nullptr);
    // Only the list is emptied. succeed stays at 2, so the reload again goes through positions 0,
    // 1 and 2.
    flog.made.clear();
    EXPECT_NE(loadmodelorslot(nullptr, 0, false), nullptr);
    EXPECT_EQ(flog.made, (std::vector<int>{0, 1, 2})) << "loaded again from its files";
    runscripttext("clearmodel nosuch");
    EXPECT_EQ(lastconsoleline(), "model nosuch is not loaded");
}

// Counts how often it is asked to prepare its shaders, which shows from outside whether a switch
// reached the registered models.
class shadercountingmodel : public boxmodel
{
public:
    int preloads = 0;
    shadercountingmodel() : boxmodel(0, 0, 0, 1, 1, 1) {}
    void preloadshaders() override { preloads++; }
};

TEST_F(ModelRegistry, TheFourSwitchesReclaimShadersOutsideStartUp)
{
    shadercountingmodel m;
    registermodel(m, "counted");
    // Saved because the test moves the phase both ways, and other tests must find it as it was.
    const int32_t savedphase = startupphase;
    startupphase = 0;
    for(const char *set : {"lightmodels 0", "envmapmodels 0", "glowmodels 0", "bumpmodels 0"})
        runscripttext(set);
    // Four switches with one registered counter give four calls, one for each command.
    EXPECT_EQ(m.preloads, 4);
    startupphase = 1;
    runscripttext("lightmodels 1; envmapmodels 1; glowmodels 1; bumpmodels 1");
    EXPECT_EQ(m.preloads, 4) << "nothing during start-up";
    startupphase = savedphase;
    // The counter is a local, so its entry must be gone before it is destroyed.
    chainedtableremove(modelregistry, "counted");
}

// Does not use the ModelRegistry fixture, so the real format readers run here against real files.
TEST(ModelFormats, NamesNoFormatReadsGiveNullAndLeaveNothing)
{
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    std::filesystem::create_directories(home.path / "packages" / "models" / "junk");
    writejunkfiles(home);
    // Of the two long names, one is far over the length a slot name keeps and the other is exactly
    // 259 characters.
    const std::string longname(300, 'q');
    for(const std::string &name : {std::string("junk"), std::string("nothing/here"), longname, longname.substr(0, 259)})
    {
        EXPECT_EQ(loadmodelbyname(name.c_str(), false), nullptr) << name.size();
        EXPECT_EQ(chainedtablefind(modelregistry, name.c_str()), nullptr);
        EXPECT_EQ(loadingmodel, nullptr);
    }
    // This counts the whole registry, so it also relies on earlier tests having removed their
    // models.
    EXPECT_EQ(modelregistry.count, 0);
}

TEST(AnimationNames, FindAnimsMatchesWholeNamesWithoutCrossingBlanks)
{
    // A star stands for characters within one word, so "*" skips names such as those "hold *"
    // finds, and "hold*" finds none of them. Results come in index order, not pattern order:
    // "idle|dead" gives 0 for dead before 2 for idle. Case matters, and an empty alternative
    // matches nothing.
    const scripttextcase cases[] = {
        {"findanims [hold *]", "7 8 9 10 11 12 13"},
        {"findanims *", "0 1 2 3 4 5 6 21 22 23 24 25 26 27 28 29 34 35 36 37"},
        {"findanims [idle|dead]", "0 2"},
        {"findanims [hold*]", ""},
        {"findanims []", ""},
        {"findanims [gun *|vwep idle]", "30 31 32"},
        {"findanims [Idle]", ""},
        {"findanims [|idle]", "2"},
    };
    expectresulttexts(cases);
    // The name comes first and the pattern second. The blank in the pattern must be present in the
    // name, so "attack" alone does not match.
    EXPECT_TRUE(matchanim("attack 3", "attack *"));
    EXPECT_FALSE(matchanim("attack", "attack *"));
    EXPECT_FALSE(matchanim("idle", "idl"));
}

TEST(AnimationNames, RangesMustEndWithinTheFrames)
{
    testmeshgroup g;
    g.numframes = 10;
    // A range may end exactly at the frame count: 5 + 5 is 10 and passes, while 5 + 6 is 11 and
    // does not.
    EXPECT_TRUE(animrangevalid(&g, 5, 5));
    EXPECT_TRUE(animrangevalid(&g, 0, 10));
    EXPECT_FALSE(animrangevalid(&g, 5, 6));
    EXPECT_FALSE(animrangevalid(&g, 2147483647, 1)) << "no overflow into a small sum";
}

// ---- smd animations ----------------------------------------------------------------------------

class SmdAnimation : public testing::Test
{
protected:
    scratchdir dir;
    skeletalmeshgroup group;
    void SetUp() override
    {
        // a private skeleton of two bones, freed with the group
        shareskeleton(&group, nullptr);
        group.skel->bones = new bonerecord[2];
        // Must agree with the length of the array above and with the node count of the files; a
        // file with three nodes is refused.
        group.skel->numbones = 2;
    }
    // Builds an smd text in which each bone hangs from the one before: bone 0 has parent -1 and
    // bone 1 has parent 0. The triangles section comes before the skeleton, so the reader has to
    // get past it to reach the frames.
    std::string smd(int version, int nodes, int frames)
    {
        std::string s = "// made by the test\nversion " + std::to_string(version) + "\nnodes\n";
        for(int i = 0; i < nodes; i++)
            s += std::to_string(i) + " \"bone" + std::to_string(i) + "\" " + std::to_string(i - 1) + "\n";
        s += "end\ntriangles\nskin.png\n0 0 0 0 0 0 1 0 0\nend\nskeleton\n";
        for(int f = 0; f < frames; f++)
        {
            s += "time " + std::to_string(f) + "\n";
            // Every bone has the same pose in every frame, so a test can work out any entry by
            // hand: moved by (1, 2, 3) and turned by 1.5708 radians about z.
            for(int b = 0; b < nodes; b++)
                s += "  " + std::to_string(b) + " 1.0 2.0 3.0 0.0 0.0 1.5708\n";
        }
        return s + "end\n";
    }
};

TEST_F(SmdAnimation, FramesAreAppendedAfterTheOldOnes)
{
    const std::string walk = dir.write("walk.smd", smd(1, 2, 3));
    animationrange *a = loadsmdanim(&group, walk.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->frame, 0);
    EXPECT_EQ(a->range, 3);
    EXPECT_STREQ(a->name, walk.c_str());
    const std::string run = dir.write("run.smd", smd(1, 2, 2));
    a = loadsmdanim(&group, run.c_str());
    ASSERT_NE(a, nullptr);
    // The first file filled frames 0 to 2, so the second starts at 3 and the total becomes 5.
    EXPECT_EQ(a->frame, 3);
    EXPECT_EQ(a->range, 2);
    EXPECT_EQ(group.skel->numframes, 5);
    // bone 1 of the last frame: turned a quarter about z, moved by (1, 2, 3), seen with y mirrored
    const vec3 p = dualquattransform(group.skel->framebones[4 * 2 + 1], makevec3(1, 0, 0));
    EXPECT_NEAR(p.x, 1, 1e-3f);
    EXPECT_NEAR(p.y, -3, 1e-3f);
    EXPECT_NEAR(p.z, 3, 1e-3f);
    EXPECT_EQ(findanimationrange(group.skel, run.c_str(), false), &group.skel->anims[1]);
}

TEST_F(SmdAnimation, WrongVersionsNodeCountsAndCutFilesAddNothingBad)
{
    EXPECT_EQ(loadsmdanim(&group, dir.write("v2.smd", smd(2, 2, 3)).c_str()), nullptr);
    EXPECT_EQ(loadsmdanim(&group, dir.write("three.smd", smd(1, 3, 3)).c_str()), nullptr);
    EXPECT_EQ(loadsmdanim(&group, dir.file("absent.smd").c_str()), nullptr);
    // Refused files must leave the skeleton as it was, with no frames added and no animation
    // registered.
    EXPECT_EQ(group.skel->numframes, 0);
    EXPECT_TRUE(group.skel->anims.empty());
    const std::string whole = smd(1, 2, 3);
    // Tries every shorter beginning of the file, from empty to one byte missing. Either result is
    // accepted, but a cut file must not claim more than the three frames of the whole one. Those
    // that load pile up in the same group, so only the range is checked.
    for(size_t cut = 0; cut < whole.size(); cut++)
    {
        animationrange *a = loadsmdanim(&group, dir.write("cut.smd", whole.substr(0, cut)).c_str());
        if(a)
        {
            EXPECT_LE(a->range, 3) << cut;
        }
    }
}

} // namespace
