// The game's own model files: every model the player, weapon, item, projectile and monster tables name loads from the repository's packages with the tags the game hangs things on, the weapons with their idle and shot frames, the items, projectiles and mode models shaped and small, the data scripts remake them byte for byte, and assimp reads every mesh file as the game does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/fixedtext.h"
#include "base/paths.h"
#include "engine/model/animmodel.h"
#include "engine/model/model.h"
#include "engine/model/vertmodel.h"
#include "engine/world/entities.h"
#include "game/bots/monsters.h"
#include "game/items.h"
#include "game/playermodels.h"
#include "game/rules/gametables.h"
#include "tests/support/modelfiles.h"
#include "tests/support/outsidetool.h"
#include "tests/support/consolecapture.h"
#include "tests/support/imagetesting.h"
#include "tests/support/vertexframes.h"

namespace
{

// The tags of the model's first part that the drawing looks for.
bool hastag(model *m, const char *tag)
{
    animatedmodel *a = static_cast<animatedmodel *>(m);
    return !a->parts.empty() && a->parts[0]->meshes && a->parts[0]->meshes->findtag(tag) >= 0;
}

struct wanted
{
    std::string name;
    std::vector<const char *> tags;
    int type = 1; // md3, or 5 for the players' iqm bodies
};

std::vector<wanted> tablemodels()
{
    std::vector<wanted> all;
    for(int i = 0; i < NUMPLAYERMODELS; i++)
    {
        const playermodelspec &row = playermodeltable[i];
        for(const char *body : {row.model, row.bluemodel, row.redmodel})
            all.push_back({body, {"tag_weapon", "tag_powerup", "tag_shield", "tag_muzzle"}, 5});
        all.push_back({row.powerup, {}});
        for(const char *armour : row.armour)
            all.push_back({armour, {}});
        for(int w = 0; w < NUMGUNS; w++)
        {
            const char *dir = weapontable[w].modeldir;
            if(!dir)
                continue;
            for(const char *suffix : {"", "/blue", "/red"})
                all.push_back({std::string(row.hudguns) + "/" + dir + suffix, {"tag_muzzle"}});
            all.push_back({std::string("vwep/") + dir, {"tag_muzzle"}});
        }
    }
    for(int type = ENT_GAMESPECIFIC; type < 31; type++)
        if(const char *name = entitymodelbytype(type))
            all.push_back({name, {}});
    for(const char *name : {"projectiles/grenade", "projectiles/rocket", "gibs/gib01", "gibs/gib02", "gibs/gib03", "debris/debris01",
                            "debris/debris02", "debris/debris03", "debris/debris04", "barreldebris/debris01", "barreldebris/debris02",
                            "barreldebris/debris03", "barreldebris/debris04"})
        all.push_back({name, {}});
    // the monsters hold their weapons at the players' tag
    for(const monsterkind &k : monsterkinds)
    {
        all.push_back({k.modeldir, {"tag_weapon"}});
        if(k.weaponmodel)
            all.push_back({k.weaponmodel, {"tag_muzzle"}});
    }
    return all;
}

TEST(ModelData, EveryModelTheTablesNameLoadsWithItsTags)
{
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    workingdirectory here(PROJECT_SOURCE_DIR);
    for(const wanted &w : tablemodels())
    {
        model *m = loadmodelbyname(w.name.c_str(), false);
        ASSERT_NE(m, nullptr) << w.name;
        EXPECT_EQ(m->type(), w.type) << w.name << " is of the format the game's data gives it";
        for(const char *tag : w.tags)
            EXPECT_TRUE(hastag(m, tag)) << w.name << " has no " << tag;
        float centre[3], radius[3];
        m->boundbox(0, centre, radius);
        EXPECT_GT(radius[0] * radius[1] * radius[2], 0) << w.name << " has a volume";
    }
}

TEST(ModelData, AssimpReadsEveryMeshFile)
{
    REQUIRE_TOOL("assimp");
    int files = 0;
    for(const auto &entry : std::filesystem::recursive_directory_iterator(std::string(PROJECT_SOURCE_DIR) + "/packages/models"))
    {
        if(entry.path().filename() != "tris.md3")
            continue;
        files++;
        const assimpcounts c = assimpinfo(entry.path().string());
        ASSERT_TRUE(c.ok) << entry.path();
        EXPECT_GT(c.faces, 0) << entry.path();
        for(int k = 0; k < 3; k++)
            EXPECT_LT(c.minimum[k], c.maximum[k]) << entry.path() << " axis " << k;
    }
    EXPECT_GT(files, 0);
}

// Every first-person and held weapon model the game names, and the
// animations it asks of it ("gun idle"/"gun shoot" or "vwep idle"/"vwep shoot").
struct weaponmodel
{
    std::string name;
    int idle, shoot;
    bool fist;
};

std::vector<weaponmodel> weaponmodels()
{
    std::vector<weaponmodel> all;
    std::set<std::string> seen;
    for(int i = 0; i < NUMPLAYERMODELS; i++)
        for(int w = 0; w < NUMGUNS; w++)
        {
            const char *dir = weapontable[w].modeldir;
            if(!dir)
                continue;
            for(const char *suffix : {"", "/blue", "/red"})
            {
                const std::string name = std::string(playermodeltable[i].hudguns) + "/" + dir + suffix;
                if(seen.insert(name).second)
                    all.push_back({name, 30, 31, w == GUN_FIST});
            }
            const std::string held = std::string("vwep/") + dir;
            if(seen.insert(held).second)
                all.push_back({held, 32, 33, w == GUN_FIST});
        }
    return all;
}

TEST(ModelData, EveryWeaponKicksThroughItsShotAndComesBackToRest)
{
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    workingdirectory here(PROJECT_SOURCE_DIR);
    for(const weaponmodel &w : weaponmodels())
    {
        SCOPED_TRACE(w.name);
        model *m = loadmodelbyname(w.name.c_str(), false);
        ASSERT_NE(m, nullptr);
        vertexmeshgroup *g = meshesof(m);
        ASSERT_NE(g, nullptr);
        // its md3.cfg names the idle pose and the eight frames of the shot
        ASSERT_EQ(g->totalframes(), 9);
        const animspec idle = variantof(m, w.idle), shoot = variantof(m, w.shoot);
        EXPECT_EQ(idle.frame, 0);
        EXPECT_EQ(idle.range, 1);
        EXPECT_EQ(shoot.frame, 1);
        EXPECT_EQ(shoot.range, 8);
        // no complaint: the script's mesh, skin and frame ranges are all there
        for(int i = 0; i < consolelines.count; i++)
            EXPECT_EQ(strstr(consolelines[i].text, "could not"), nullptr) << consolelines[i].text;
        for(int i = 0; i < consolelines.count; i++)
            EXPECT_EQ(strstr(consolelines[i].text, "invalid"), nullptr) << consolelines[i].text;

        // the shot's first frame throws the gun back (the fist punches
        // forward), the muzzle with it; its last frame is the idle pose
        const int tag = g->findtag("tag_muzzle");
        ASSERT_GE(tag, 0);
        const float rest = g->tags[tag].matrix.a.w, kicked = g->tags[g->numtags + tag].matrix.a.w;
        if(w.fist)
            EXPECT_GT(kicked, rest + 0.5f);
        else
            EXPECT_LT(kicked, rest - 0.1f);
        EXPECT_NE(framepositions(g, 1), framepositions(g, 0));
        EXPECT_EQ(framepositions(g, 8), framepositions(g, 0));
        EXPECT_FLOAT_EQ(g->tags[8 * g->numtags + tag].matrix.a.w, rest);
    }
}

// assimp reads the weapons' files as the game does: the same faces, the
// first frame's bounds (its axes are x, z, y of the game's) and our tags.
TEST(ModelData, AssimpReadsTheWeaponsAsTheGameDoes)
{
    REQUIRE_TOOL("assimp");
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    workingdirectory here(PROJECT_SOURCE_DIR);
    for(const weaponmodel &w : weaponmodels())
    {
        if(w.name.size() > 5 && (w.name.compare(w.name.size() - 5, 5, "/blue") == 0 || w.name.compare(w.name.size() - 4, 4, "/red") == 0))
            continue; // the team colours share their parent's file
        SCOPED_TRACE(w.name);
        model *m = loadmodelbyname(w.name.c_str(), false);
        ASSERT_NE(m, nullptr);
        vertexmeshgroup *g = meshesof(m);
        ASSERT_NE(g, nullptr);
        const std::vector<std::string> ours = expectassimpreadsasthegame(g, std::string(PROJECT_SOURCE_DIR) + "/packages/models/" + w.name + "/tris.md3");
        EXPECT_EQ(ours, std::vector<std::string>{"tag_muzzle"});
    }
}

// The weapons' files are tools/makemodeldata.py's: run again, it writes
// every mesh, skin and script of them byte for byte.
TEST(ModelData, TheModelScriptRemakesTheWeaponsByteForByte)
{
    if(!havecommand("/usr/bin/python3"))
        GTEST_SKIP() << "python3 is needed";
    namespace fs = std::filesystem;
    scratchdir out;
    const fs::path root = PROJECT_SOURCE_DIR;
    ASSERT_TRUE(runsilently("/usr/bin/python3 " + shellquote((root / "tools/makemodeldata.py").string()) + " " + shellquote(out.path.string())));
    int files = 0;
    for(const weaponmodel &w : weaponmodels())
    {
        const fs::path committed = root / "packages/models" / w.name;
        files += expectremadefiles(committed, out.path / "packages/models" / w.name);
        EXPECT_TRUE(fs::exists(committed / "md3.cfg")) << w.name;
    }
    EXPECT_GT(files, 0);
}

// The items, markers, projectiles, gibs and debris the game names, and the
// mode views' bases, flags and skulls.
std::vector<std::string> thingmodels()
{
    std::vector<std::string> all;
    for(int type = ENT_GAMESPECIFIC; type < 31; type++)
        if(const char *name = entitymodelbytype(type))
            all.push_back(name);
    for(const char *name : {"projectiles/grenade", "projectiles/rocket", "gibs/gib01", "gibs/gib02", "gibs/gib03", "debris/debris01",
                            "debris/debris02", "debris/debris03", "debris/debris04", "barreldebris/debris01", "barreldebris/debris02",
                            "barreldebris/debris03", "barreldebris/debris04"})
        all.push_back(name);
    return all;
}

const char *const MODEMODELS[] = {"base/neutral", "base/red", "base/blue", "flags/neutral", "flags/red", "flags/blue", "skull/red", "skull/blue"};

// The models' files are tools/makemodeldata.py's and tools/makemodedata.py's:
// run again, they write every mesh and skin of them byte for byte.
TEST(ModelData, TheModelScriptsRemakeTheItemsProjectilesAndModeModelsByteForByte)
{
    if(!havecommand("/usr/bin/python3"))
        GTEST_SKIP() << "python3 is needed";
    namespace fs = std::filesystem;
    scratchdir out;
    const fs::path root = PROJECT_SOURCE_DIR;
    for(const char *script : {"tools/makemodeldata.py", "tools/makemodedata.py"})
        ASSERT_TRUE(runsilently("/usr/bin/python3 " + shellquote((root / script).string()) + " " + shellquote(out.path.string()))) << script;
    std::vector<std::string> names = thingmodels();
    names.insert(names.end(), std::begin(MODEMODELS), std::end(MODEMODELS));
    for(const std::string &name : names)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(expectremadefiles(root / "packages/models" / name, out.path / "packages/models" / name), 2) << "a mesh and its skin";
    }
}

// Each of them is a shape of its own rather than a box or two: a few dozen
// to a few hundred triangles, some faces turned other ways than a box's
// six, and a skin of several colours; every file stays small.
TEST(ModelData, TheItemsProjectilesAndModeModelsAreShapedAndSmall)
{
    REQUIRE_TOOL("convert");
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    workingdirectory here(PROJECT_SOURCE_DIR);
    std::vector<std::string> names = thingmodels();
    names.insert(names.end(), std::begin(MODEMODELS), std::end(MODEMODELS));
    for(const std::string &name : names)
    {
        SCOPED_TRACE(name);
        model *m = loadmodelbyname(name.c_str(), false);
        ASSERT_NE(m, nullptr);
        vertexmeshgroup *g = meshesof(m);
        ASSERT_NE(g, nullptr);
        int tris = 0, slanted = 0;
        for(mesh *me : g->meshes)
        {
            const vertexmesh *v = static_cast<const vertexmesh *>(me);
            tris += v->numtris;
            for(int i = 0; i < v->numverts; i++)
            {
                const float *n = v->verts[i].norm;
                const float most = std::max({fabsf(n[0]), fabsf(n[1]), fabsf(n[2])});
                slanted += most < 0.98f;
            }
        }
        EXPECT_GE(tris, 20);
        EXPECT_LE(tris, 600);
        EXPECT_GT(slanted, 0) << "every face square to the axes";
        const std::string path = std::string(PROJECT_SOURCE_DIR) + "/packages/models/" + name;
        EXPECT_LT(std::filesystem::file_size(path + "/tris.md3"), 100000u);
        EXPECT_LT(std::filesystem::file_size(path + "/skin.png"), 20000u);
        const std::string skin = magickdecode(path + "/skin.png", "rgb");
        std::set<int> colours;
        for(size_t i = 0; i + 2 < skin.size(); i += 3)
            colours.insert(uint8_t(skin[i]) << 16 | uint8_t(skin[i + 1]) << 8 | uint8_t(skin[i + 2]));
        EXPECT_GE(colours.size(), 2u) << "a flat colour";
    }
}

} // namespace
