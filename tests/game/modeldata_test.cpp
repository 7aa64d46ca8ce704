// The game's own model files: every model the player, weapon, item, projectile and monster tables name loads from the repository's packages with the tags the game hangs things on, and assimp reads every mesh file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fixedtext.h"
#include "base/paths.h"
#include "engine/model/animmodel.h"
#include "engine/model/model.h"
#include "engine/world/entities.h"
#include "game/bots/monsters.h"
#include "game/items.h"
#include "game/playermodels.h"
#include "game/rules/gametables.h"
#include "tests/support/modelfiles.h"
#include "tests/support/outsidetool.h"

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
};

std::vector<wanted> tablemodels()
{
    std::vector<wanted> all;
    for(int i = 0; i < NUMPLAYERMODELS; i++)
    {
        const playermodelspec &row = playermodeltable[i];
        for(const char *body : {row.model, row.bluemodel, row.redmodel})
            all.push_back({body, {"tag_weapon", "tag_powerup", "tag_shield"}});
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
        EXPECT_EQ(m->type(), 1) << w.name << " is an md3 model";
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
        // the game's models are boxes; the mode views' bases, flags and skulls have their own shapes
        EXPECT_GT(c.faces, 0) << entry.path();
        for(int k = 0; k < 3; k++)
            EXPECT_LT(c.minimum[k], c.maximum[k]) << entry.path() << " axis " << k;
    }
    EXPECT_GT(files, 0);
}

} // namespace
