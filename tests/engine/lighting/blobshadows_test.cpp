// Blob shadows: the geometry laid on upward faces, its fade heights, the kept blobs and their cache, the ring budgets, and a blob darkening a drawn floor.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/frame/renderframe.h"
#include "engine/lighting/blobshadows.h"
#include "engine/lighting/lighting.h"
#include "engine/physics/physics.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/shader/shader.h"
#include "engine/texture/texture.h"
#include "engine/world/world.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldgen.h"
#include "tests/support/worldscene.h"

namespace
{

const int SHOTW = 320, SHOTH = 240;

// Every vertex of the records of a renderer's live blobs.
std::vector<blobvertex> livevertices(const blobpass &p)
{
    std::vector<blobvertex> out;
    for(int i = p.startentry; i != p.endentry; i = (i + 1) % p.maxblobentries)
        for(int v = p.blobentries[i].firstvertex; v < p.blobentries[i].lastvertex; v++)
            out.push_back(p.blobvertices[v]);
    return out;
}

// A GL context on the shader path and a world of 1024 whose lower half is
// solid: the floor at z 512, every face textured with slot 1.
class blobshadows : public testing::Test
{
protected:
    shadercontext context;

    void SetUp() override
    {
        if(!context.open(2, SHOTW, SHOTH))
            FAIL() << context.failure;
        texturesready = true;
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        resetworld(10);
        settextures(1);
        classifyleaves(worldleaves());
        runscripttext("blobs 1; blobintensity 60; blobheight 32; blobfadelow 8; blobfadehigh 8; blobmargin 1");
        realmillis = 1000;
        staleblobs();
        realmillis = 2000;
    }
    void TearDown() override { endblobs(); }

    static void settextures(int slot)
    {
        for(const leafref &l : worldleaves())
            for(int o = 0; o < 6; o++)
                l.cell->texture[o] = uint16_t(slot);
    }
    static void cast(int kind, float x, float y, float z, float r, float fade = 1)
    {
        castblob(kind, makevec3(x, y, z), r, fade);
        endblobs();
    }
};

TEST_F(blobshadows, floorsreceiveafadedquadandotherfacesnothing)
{
    // the floor lies within the full-strength band
    cast(1, 512, 512, 530, 10);
    blobpass &p = blobrenderer(1);
    ASSERT_NE(p.blobentries, nullptr);
    std::vector<blobvertex> v = livevertices(p);
    ASSERT_GE(v.size(), 3u);
    for(const blobvertex &b : v)
    {
        EXPECT_FLOAT_EQ(b.position[2], 512);
        EXPECT_EQ(b.colour[3], 153) << "60 % of 255";
        EXPECT_EQ(b.colour[0], 255);
        EXPECT_GE(b.s, 0);
        EXPECT_LE(b.s, 1);
        EXPECT_GE(b.position[0], 512 - 11);
        EXPECT_LE(b.position[0], 512 + 11);
    }
    // in the low fade band: alpha grows with the height above the box floor
    cast(1, 600, 600, 545, 10);
    v = livevertices(p);
    bool found = false;
    for(const blobvertex &b : v)
        if(b.position[0] > 580)
        {
            found = true;
            EXPECT_EQ(b.colour[3], int(7 * 153.0f / 8));
        }
    EXPECT_TRUE(found);
}

TEST_F(blobshadows, alphaisclampedratherthanwrapped)
{
    // 60 % at twice the strength is 306: full, not 50
    cast(1, 512, 512, 530, 10, 2);
    for(const blobvertex &b : livevertices(blobrenderer(1)))
        EXPECT_EQ(b.colour[3], 255);
}

TEST_F(blobshadows, skyfacesceilingsandopenairgetnone)
{
    // a blob over open air: kept, but empty
    cast(0, 512, 512, 900, 10);
    blobpass &p = blobrenderer(0);
    EXPECT_EQ(liveblobentries(p), 1);
    EXPECT_TRUE(livevertices(p).empty());
    // the floor in the sky slot
    settextures(0);
    cast(0, 400, 400, 530, 10);
    EXPECT_TRUE(livevertices(p).empty());
    settextures(1);
    // a solid cell above the floor: its top receives, its sides and its
    // downward face (inside the box too) never do
    int32_t origin[3] = {0, 0, 0}, size = 0;
    cube *block = findcube(512, 512, 540, 16, origin, &size);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(size, 16);
    ASSERT_EQ(origin[2], 528);
    solidcube(block);
    settextures(1);
    classifyleaves(worldleaves());
    const int before = int(livevertices(p).size());
    cast(0, 520, 520, 560, 10);
    const std::vector<blobvertex> v = livevertices(p);
    ASSERT_GT(int(v.size()), before);
    for(size_t i = size_t(before); i < v.size(); i++)
        EXPECT_FLOAT_EQ(v[i].position[2], 544);
}

TEST_F(blobshadows, keptblobsarereusedwhilepositionandradiusmatch)
{
    blobpass &p = blobrenderer(0);
    cast(0, 512, 512, 530, 10);
    const int made = liveblobentries(p);
    cast(0, 512, 512, 530, 10);
    EXPECT_EQ(liveblobentries(p), made) << "an unmoved blob was made again";
    // re-faded once per millisecond; drawn at full strength it keeps that fade
    cast(0, 512, 512, 530, 10, 0.5f);
    EXPECT_EQ(livevertices(p)[0].colour[3], 153) << "re-faded in the millisecond it was made";
    realmillis++;
    cast(0, 512, 512, 530, 10, 0.5f);
    EXPECT_EQ(livevertices(p)[0].colour[3], 76);
    cast(0, 512, 512, 530, 10, 1);
    EXPECT_EQ(livevertices(p)[0].colour[3], 76);
    EXPECT_EQ(liveblobentries(p), made);
    // same x and radius, another y: they share the cache slot
    cast(0, 512, 700, 530, 10);
    EXPECT_EQ(liveblobentries(p), made + 1);
    cast(0, 512, 512, 530, 10);
    EXPECT_EQ(liveblobentries(p), made + 2);
    // stale after an edit
    realmillis++;
    staleblobs();
    realmillis++;
    cast(0, 512, 512, 530, 10);
    EXPECT_EQ(liveblobentries(p), made + 3);
}

TEST_F(blobshadows, budgetsboundtherings)
{
    runscripttext("blobstattris 100");
    EXPECT_EQ(blobstattris, 128);
    runscripttext("blobstattris 100000");
    EXPECT_EQ(blobstattris, 65536);
    runscripttext("blobstattris 4096");
    cast(0, 512, 512, 530, 4);
    blobpass &p = blobrenderer(0);
    EXPECT_EQ(p.maxblobentries, 2048);
    EXPECT_EQ(p.maxblobvertices, 6145);
    EXPECT_EQ(p.maxblobindices, 12291);
    // many distinct blobs: the oldest give way
    for(int i = 0; i < 3000; i++)
        cast(0, 100 + float(i % 60) * 13, 100 + float(i / 60) * 13, 530, 4);
    EXPECT_LE(liveblobentries(p), 2047);
    EXPECT_GE(p.freevertices, 0);
    EXPECT_GE(p.freeindices, 0);
    EXPECT_LE(int(livevertices(p).size()), 6144);
    int indices = 0;
    for(int i = p.startentry; i != p.endentry; i = (i + 1) % p.maxblobentries)
        indices += p.blobentries[i].lastindex - p.blobentries[i].firstindex;
    EXPECT_LE(indices / 3, 4096);
    // a blob bigger than the whole ring is neither kept nor drawn
    runscripttext("blobstattris 128");
    EXPECT_EQ(p.maxblobentries, 64);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(blobshadows, blobsoffmakesnobuffers)
{
    runscripttext("blobs 0");
    for(int kind = 0; kind < 2; kind++)
    {
        cast(kind, 512, 512, 530, 10);
        EXPECT_EQ(blobrenderer(kind).blobentries, nullptr);
    }
    // a budget change while off leaves the renderer without buffers
    runscripttext("blobdyntris 2048; blobs 1");
    EXPECT_EQ(blobrenderer(1).blobentries, nullptr);
    cast(1, 512, 512, 530, 10);
    EXPECT_NE(blobrenderer(0).blobentries, nullptr);
    EXPECT_EQ(blobrenderer(1).maxblobentries, 1024);
    runscripttext("blobdyntris 4096");
}

// The floor of the scene, drawn, then a blob in the middle of the view.
TEST_F(blobshadows, ablobdarkensaroundregionofthefloor)
{
    // the blob texture loads at the first blob
    workingdirectory here(PROJECT_SOURCE_DIR);
    worldscene scene;
    runscript("fog 3000");
    buildworldscene(scene);
    rebuildgeometry(true);
    const float target[3] = {300, 140, 256};
    auto frame = [&](bool withblob) {
        composeframe(SHOTW, SHOTH);
        if(withblob)
        {
            glMatrixMode(GL_PROJECTION);
            glLoadMatrixf(view.projmatrix);
            glMatrixMode(GL_MODELVIEW);
            glLoadMatrixf(view.mvmatrix);
            glViewport(0, 0, SHOTW, SHOTH);
            glEnable(GL_DEPTH_TEST);
            glEnable(GL_TEXTURE_2D);
            glDisable(GL_FOG);
            castblob(1, makevec3(target[0], target[1], target[2] + 4), 16, 1);
            endblobs();
            glDisable(GL_DEPTH_TEST);
        }
        glFinish();
        std::vector<uint8_t> px(size_t(SHOTW) * SHOTH * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, SHOTW, SHOTH, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        return px;
    };
    const std::vector<uint8_t> plain = frame(false), shadowed = frame(true);
    // where the blob's centre lands on screen
    const float *m = view.mvpmatrix;
    float c[4];
    for(int r = 0; r < 4; r++)
        c[r] = m[r] * target[0] + m[r + 4] * target[1] + m[r + 8] * target[2] + m[r + 12];
    const int sx = int((c[0] / c[3] + 1) / 2 * SHOTW), sy = int((c[1] / c[3] + 1) / 2 * SHOTH);
    ASSERT_TRUE(sx > 10 && sx < SHOTW - 10 && sy > 10 && sy < SHOTH - 10) << sx << " " << sy;
    const size_t at = (size_t(sy) * SHOTW + size_t(sx)) * 3;
    ASSERT_GT(plain[at + 1], 60) << "the floor is not lit green there";
    // centre: the blob texture is black, 60 % strong
    EXPECT_NEAR(float(shadowed[at + 1]), plain[at + 1] * 0.4f, plain[at + 1] * 0.1f);
    // far from it nothing changes
    const size_t corner = (size_t(5) * SHOTW + 5) * 3;
    EXPECT_EQ(shadowed[corner + 1], plain[corner + 1]);
    // without blobs nothing changes anywhere
    runscripttext("blobs 0");
    const std::vector<uint8_t> off = frame(true);
    EXPECT_EQ(off[at + 1], plain[at + 1]);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
