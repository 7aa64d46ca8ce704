// Preparing material surfaces: water plane groups with their depth and light, the ends of liquid sides, glass environment maps and run lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/memory.h"
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/render/matsurfaces.h"
#include "engine/shader/shader.h"
#include "engine/world/entities.h"
#include "tests/support/mapbytes.h"
#include "tests/support/materialworld.h"
#include "tests/support/scriptrun.h"
#include "tests/support/vertexarrays.h"

namespace
{

std::vector<std::string> claimed;

shaderrecord *recordclaim(const char *name)
{
    claimed.push_back(name);
    return nullptr;
}

// A world of 1024 whose lower half is solid (ground at z = G), no sun.
const int G = 512;

class MaterialPreparation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        optmats = 1;
        vertwater = 1;
        resetmap(10);
        runscripttext("sunlight 0; skylight 0");
        emptylightcache();
        claimed.clear();
        materialshaderclaim = recordclaim;
    }
    void TearDown() override
    {
        materialshaderclaim = claimshader;
        clearentitylist();
        emptylightcache();
        freematerialworld();
        resetmap(10);
    }

    // A block of water cells of edge cell filling the box.
    static void waterbox(int x1, int y1, int z1, int x2, int y2, int z2, int cell, uint16_t material = MAT_WATER)
    {
        for(int x = x1; x < x2; x += cell)
            for(int y = y1; y < y2; y += cell)
                for(int z = z1; z < z2; z += cell)
                    setmaterialcell(x, y, z, cell, false, material);
    }

    static void solidbox(int x1, int y1, int z1, int x2, int y2, int z2, int cell)
    {
        for(int x = x1; x < x2; x += cell)
            for(int y = y1; y < y2; y += cell)
                for(int z = z1; z < z2; z += cell)
                    setmaterialcell(x, y, z, cell, true, MAT_AIR);
    }

    static liveentity *addlight(float x, float y, float z, int radius)
    {
        const float o[3] = {x, y, z};
        int index = gameentities().count;
        liveentity *e = createentity(false, o, ENT_LIGHT, radius, 255, 255, 255, 0, index);
        EXPECT_NE(e, nullptr);
        droplightcache(index);
        return e;
    }

    // The water top whose rectangle holds the point (x, y).
    static const materialquad *topat(const std::vector<materialquad> &quads, int x, int y)
    {
        for(const materialquad &q : quads)
            if((q.material & MATF_VOLUME) == MAT_WATER && q.orient == 5 && q.origin[0] <= x && x < q.origin[0] + q.csize &&
               q.origin[1] <= y && y < q.origin[1] + q.rsize)
                return &q;
        return nullptr;
    }

    static std::vector<materialquad> quads;
    static const materialquad &keeptop(int x, int y)
    {
        quads = allmaterialquads();
        const materialquad *q = topat(quads, x, y);
        EXPECT_NE(q, nullptr) << x << " " << y;
        static materialquad none = {};
        return q ? *q : none;
    }
};

std::vector<materialquad> MaterialPreparation::quads;

} // namespace

TEST_F(MaterialPreparation, PlaneGroupsShareTheAreaWeightedDepth)
{
    // a 16 x 16 pool 10.9 deep beside an 8 x 8 one 38.9 deep: one group
    waterbox(0, 0, G - 8, 16, 16, G, 8);
    waterbox(0, 0, G - 12, 16, 16, G - 8, 4);
    waterbox(16, 0, G - 40, 24, 8, G, 8);
    // touching only at a corner: two groups, 6.9 and 14.9 deep
    waterbox(64, 64, G - 8, 72, 72, G, 8);
    waterbox(72, 72, G - 16, 80, 80, G, 8);
    // water beside water2: two groups however they touch
    waterbox(96, 64, G - 8, 104, 72, G, 8, MAT_WATER);
    waterbox(104, 64, G - 16, 112, 72, G, 8, MAT_WATER + 1);
    buildmaterialworld();

    const materialquad &big = keeptop(8, 8);
    EXPECT_EQ(big.rsize, 16);
    EXPECT_EQ(big.csize, 16);
    // (10.9 * 256 + 38.9 * 64) / 320 = 16.5
    EXPECT_EQ(big.depth, 16);
    EXPECT_EQ(keeptop(20, 4).depth, 16);
    EXPECT_EQ(keeptop(68, 68).depth, 6);
    EXPECT_EQ(keeptop(76, 76).depth, 14);
    EXPECT_EQ(keeptop(100, 68).depth, 6);
    EXPECT_EQ(keeptop(108, 68).depth, 14);
    // water present: the water shaders are claimed from now on
    EXPECT_TRUE(watershadersused);
    ASSERT_FALSE(claimed.empty());
    EXPECT_EQ(claimed[0], "waterglare");
}

TEST_F(MaterialPreparation, AGroupTakesTheWidestLightOfItsTops)
{
    // two joined tops with a wall above their border, so that each sees only
    // the light above it; the group keeps the unlimited light, else the wider
    const int radii[2][2] = {{100, 0}, {100, 200}};
    for(const auto &r : radii)
    {
        clearentitylist();
        emptylightcache();
        resetmap(10);
        waterbox(0, 0, G - 8, 16, 8, G, 8);
        solidbox(8, 0, G, 10, 8, G + 32, 2);
        liveentity *left = addlight(4, 4, G + 12, r[0]);
        liveentity *right = addlight(13, 4, G + 22, r[1]);
        buildmaterialworld();
        // each top alone would see only its own light
        EXPECT_EQ(strongestlight(makevec3(4, 4, G - 1.1f), makevec3(0, 0, 1)), left);
        EXPECT_EQ(strongestlight(makevec3(12, 4, G - 1.1f), makevec3(0, 0, 1)), right);
        EXPECT_EQ(keeptop(4, 4).light, right) << r[1];
        EXPECT_EQ(keeptop(12, 4).light, right) << r[1];
    }
}

TEST_F(MaterialPreparation, SideEndsMarkPoolsBelowAndSurfacesAbove)
{
    // a falling cell on a pool, and a closed box whose top is solid
    waterbox(184, 184, G, 224, 224, G + 8, 8);
    waterbox(200, 200, G + 8, 208, 208, G + 16, 8);
    waterbox(40, 200, G + 8, 48, 208, G + 16, 8);
    solidbox(40, 200, G + 16, 48, 208, G + 24, 8);
    buildmaterialworld();
    int fall = 0, pool = 0, box = 0;
    for(const materialquad &q : allmaterialquads())
    {
        if((q.material & MATF_VOLUME) != MAT_WATER || q.orient >= 4)
            continue;
        if(q.origin[2] == G + 8 && q.origin[0] >= 200 && q.origin[0] <= 208 && q.origin[1] >= 200 && q.origin[1] <= 208)
        {
            EXPECT_EQ(q.ends, MATENDS_BELOW | MATENDS_TOP) << int(q.orient);
            fall++;
        }
        else if(q.origin[2] == G)
        {
            EXPECT_EQ(q.ends, MATENDS_TOP) << int(q.orient);
            pool++;
        }
        else if(q.origin[0] <= 48 && q.origin[0] >= 40)
        {
            EXPECT_EQ(q.ends, 0) << int(q.orient);
            box++;
        }
    }
    EXPECT_EQ(fall, 4);
    EXPECT_EQ(pool, 4);
    EXPECT_EQ(box, 4);
}

TEST_F(MaterialPreparation, GlassTakesAnEnvironmentMapOnlyWhereItCanDrawOne)
{
    waterbox(64, 64, G + 8, 72, 72, G + 16, 8, MAT_GLASS);
    buildmaterialworld();
    const glcapabilities saved = glcaps;
    const struct
    {
        int path;
        bool cubemaps, combine;
        bool envmap;
    } cases[] = {{2, true, false, true}, {0, true, true, true}, {0, true, false, false}, {2, false, true, false}};
    for(const auto &c : cases)
    {
        renderpath = c.path;
        glcaps.hascubemap = c.cubemaps;
        glcaps.hastexenvcombine = c.combine;
        claimed.clear();
        preparematerialsurfaces(0, 0);
        int glass = 0;
        for(const materialquad &q : allmaterialquads())
            if(q.material == MAT_GLASS)
            {
                // no environment-map entity: the sky's
                EXPECT_EQ(q.envmap, c.envmap ? 2 : 0) << c.path << c.cubemaps << c.combine;
                glass++;
            }
        EXPECT_EQ(glass, 6);
        EXPECT_EQ(claimed, std::vector<std::string>{"glass"});
    }
    glcaps = saved;
    renderpath = 2;
}

TEST_F(MaterialPreparation, RunsOfEqualSurfacesAreCappedAt65536)
{
    vertexarray *va = nestedvertexarray(nullptr);
    const int n = 70000;
    va->materialquads = (materialquad *)memalloc(sizeof(materialquad) * n);
    memset((void *)va->materialquads, 0, sizeof(materialquad) * n);
    va->materialquadcount = n;
    for(int i = 0; i < n; i++)
    {
        va->materialquads[i].material = MAT_CLIP;
        va->materialquads[i].orient = 2;
        va->materialquads[i].skip = 7;
    }
    // a different surface ends the run
    va->materialquads[n - 1].orient = 3;
    int index = worldvertexarrays.count - 1;
    preparematerialsurfaces(index, index + 1);
    EXPECT_EQ(va->materialquads[0].skip, 65535);
    EXPECT_EQ(va->materialquads[1].skip, 0);
    EXPECT_EQ(va->materialquads[65536].skip, n - 1 - 65536 - 1);
    EXPECT_EQ(va->materialquads[n - 1].skip, 0);
    EXPECT_TRUE(claimed.empty());
    freevertexarray(va, false);
}
