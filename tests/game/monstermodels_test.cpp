// The monsters' models: each kind of the monster table loads through the game's loader with the animations its drawing asks for, of several frames that move, standing on the floor at about its table height; assimp reads the files as the game does; tools/makemonstermodels.py remakes them byte for byte, all small.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/model/animmodel.h"
#include "engine/model/model.h"
#include "engine/model/vertmodel.h"
#include "game/bots/monsters.h"
#include "tests/support/consolecapture.h"
#include "tests/support/modelfiles.h"
#include "tests/support/outsidetool.h"
#include "tests/support/vertexframes.h"

namespace
{

// The lowest and highest z of a frame, in world units (models are drawn at a quarter).
void framespan(vertexmeshgroup *g, int frame, float &low, float &high)
{
    const std::vector<float> p = framepositions(g, frame);
    low = 1e9f;
    high = -1e9f;
    for(size_t i = 2; i < p.size(); i += 3)
    {
        low = std::min(low, p[i] / 4);
        high = std::max(high, p[i] / 4);
    }
}

// The animation numbers the monsters' drawing asks for, and whether each moves through frames of its own.
struct wantedanim
{
    int number;
    const char *name;
    bool moves;
};
const wantedanim MONSTERANIMS[] = {
    {0, "dead", false},  {1, "dying", true}, {2, "idle", true},  {3, "forward", true}, {14, "attack 1", true},
    {21, "pain", true}, {22, "jump", false}, {23, "sink", true}, {24, "swim", true},
};

// The two-legged kinds stand at the table's height (1.5 x size / 10 of 15 at size 10).
bool standsup(const monsterkind &k)
{
    for(const char *dir : {"dava", "monster/knight", "monster/goblin", "monster/bauul"})
        if(!strcmp(k.modeldir, dir))
            return true;
    return false;
}

TEST(MonsterModels, EveryKindLoadsWithTheAnimationsItsDrawingAsksFor)
{
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    workingdirectory here(PROJECT_SOURCE_DIR);
    for(const monsterkind &k : monsterkinds)
    {
        SCOPED_TRACE(k.modeldir);
        consolelines.count = 0;
        model *m = loadmodelbyname(k.modeldir, false);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->type(), 1) << "an md3 model";
        vertexmeshgroup *g = meshesof(m);
        ASSERT_NE(g, nullptr);
        const int total = g->totalframes();
        EXPECT_GT(total, 15);
        for(int i = 0; i < consolelines.count; i++)
        {
            EXPECT_EQ(strstr(consolelines[i].text, "could not"), nullptr) << consolelines[i].text;
            EXPECT_EQ(strstr(consolelines[i].text, "invalid"), nullptr) << consolelines[i].text;
        }
        for(const wantedanim &w : MONSTERANIMS)
        {
            SCOPED_TRACE(w.name);
            const animspec a = variantof(m, w.number);
            ASSERT_GE(a.frame, 0) << "not in its md3.cfg";
            EXPECT_LE(a.frame + a.range, total);
            if(!w.moves)
                continue;
            // several frames, each a pose of its own
            EXPECT_GE(a.range, 3);
            for(int f = a.frame; f + 1 < a.frame + a.range; f++)
                EXPECT_NE(framepositions(g, f), framepositions(g, f + 1)) << "frame " << f;
        }
        // the dying ends in the dead pose, lying lower than it stood
        const animspec dying = variantof(m, 1), dead = variantof(m, 0);
        EXPECT_EQ(dead.frame, dying.frame + dying.range - 1);
        EXPECT_EQ(dead.range, 1);
        float low = 0, high = 0, deadlow = 0, deadhigh = 0;
        framespan(g, 0, low, high);
        framespan(g, dead.frame, deadlow, deadhigh);
        const float tableheight = 1.5f * float(k.size);
        EXPECT_NEAR(low, 0, 0.03f * tableheight) << "standing on the floor";
        EXPECT_NEAR(deadlow, 0, 0.1f) << "lying on the floor";
        EXPECT_LT(high, tableheight * 1.15f);
        EXPECT_GT(high, tableheight * (standsup(k) ? 0.8f : 0.45f));
        // the two-legged lie at less than 0.6 of their height, the beasts on their sides (the
        // spider on its back, its legs curled up)
        const float lying = standsup(k) ? 0.6f : (strcmp(k.modeldir, "monster/spider") ? 0.9f : 1.2f);
        EXPECT_LT(deadhigh, high * lying) << "the dead lie low";
        EXPECT_GE(g->findtag("tag_weapon"), 0);
    }
}

// assimp reads every monster's mesh and held weapon as the game does: the
// same faces, the first frame's bounds (its axes x, z, y of the game's) and the tags.
TEST(MonsterModels, AssimpReadsThemAsTheGameDoes)
{
    REQUIRE_TOOL("assimp");
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    workingdirectory here(PROJECT_SOURCE_DIR);
    std::vector<std::string> names;
    for(const monsterkind &k : monsterkinds)
    {
        names.push_back(k.modeldir);
        if(k.weaponmodel)
            names.push_back(k.weaponmodel);
    }
    for(const std::string &name : names)
    {
        SCOPED_TRACE(name);
        model *m = loadmodelbyname(name.c_str(), false);
        ASSERT_NE(m, nullptr);
        vertexmeshgroup *g = meshesof(m);
        ASSERT_NE(g, nullptr);
        expectassimpreadsasthegame(g, std::string(PROJECT_SOURCE_DIR) + "/packages/models/" + name + "/tris.md3");
    }
}

// The monsters' files are tools/makemonstermodels.py's: run again, it
// writes every mesh, skin and script of them byte for byte; all of them
// together stay well under a megabyte.
TEST(MonsterModels, TheScriptRemakesThemByteForByte)
{
    if(!havecommand("/usr/bin/python3"))
        GTEST_SKIP() << "python3 is needed";
    namespace fs = std::filesystem;
    scratchdir out;
    const fs::path root = PROJECT_SOURCE_DIR;
    ASSERT_TRUE(runsilently("/usr/bin/python3 " + shellquote((root / "tools/makemonstermodels.py").string()) + " " + shellquote(out.path.string())));
    size_t bytes = 0;
    for(const monsterkind &k : monsterkinds)
        for(const char *dir : {k.modeldir, k.weaponmodel})
        {
            if(!dir)
                continue;
            SCOPED_TRACE(dir);
            const fs::path committed = root / "packages/models" / dir;
            const int files = expectremadefiles(committed, out.path / "packages/models" / dir, &bytes);
            EXPECT_GE(files, 2) << "a mesh and its skin";
            if(dir == k.modeldir)
            {
                EXPECT_TRUE(fs::exists(committed / "md3.cfg"));
            }
        }
    EXPECT_LT(bytes, size_t(700000));
}

} // namespace
