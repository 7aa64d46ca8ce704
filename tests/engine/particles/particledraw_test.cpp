// Decals and particles drawn over a generated floor under the test's own Xvfb, read back and measured with ImageMagick; the draws of a wrapped decal ring counted by apitrace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/frame/renderframe.h"
#include "engine/particles/decals.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/texture/texture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

const int SHOTW = 160, SHOTH = 160;

// A white floor at z 256 seen straight from above.
class particledraw : public testing::Test
{
protected:
    shadercontext context;
    std::unique_ptr<workingdirectory> here;
    dynent camera;
    scratchdir scratch;

    void SetUp() override
    {
        if(!context.open(2, SHOTW, SHOTH))
            FAIL() << context.failure;
        texturesready = true;
        here = std::make_unique<workingdirectory>(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        runscript("fog 4000; fogcolour 0x000000");
        emptyslots();
        const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
        // slot 0 takes no decals: the floor is slot 1
        addtestslot(nullptr, {{0, solidtexture("test/black", 8, 8, 3, black)}});
        const int floor = addtestslot(nullptr, {{0, solidtexture("test/white", 16, 16, 3, white)}});
        resetworld(9);
        texturecells(octreeroot, floor, floor);
        rebuildgeometry(true);
        camera.origin[0] = 256, camera.origin[1] = 256, camera.origin[2] = 356;
        camera.yaw = 0;
        camera.pitch = -90;
        camerabody = &camera;
        gamemillis = 1000;
        setupparticles();
        setupdecals();
        resetparticles();
        resetdecals();
    }
    void TearDown() override { camerabody = nullptr; }

    // The frame with the effects over it, written as a picture.
    std::string shoot(const char *name)
    {
        composeframe(SHOTW, SHOTH);
        setperspective(view.fovy, view.curaspect, view.farplane, false, false, false, 1);
        setviewtransform();
        readmatrices();
        glEnable(GL_DEPTH_TEST);
        drawdecals(true);
        drawparticles(true);
        glDisable(GL_DEPTH_TEST);
        glFinish();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::string file = scratch.file(name);
        EXPECT_TRUE(writescreenppm(file, SHOTW, SHOTH));
        return file;
    }

    // Where a world point lands on the picture (rows top first).
    static void project(const vec3 &p, int &x, int &y) { pictureposition(p, SHOTW, SHOTH, x, y); }

    static bool mean(const std::string &file, int x, int y, int size, int rgb[3])
    {
        return regionmean(file, x - size / 2, y - size / 2, size, size, rgb);
    }
    static int brightness(const int *rgb) { return rgb[0] + rgb[1] + rgb[2]; }
};

TEST_F(particledraw, ascorchdarkensadiscofitsradius)
{
    const float c[3] = {256, 256, 256.5f}, n[3] = {0, 0, 1};
    const uint8_t white[3] = {255, 255, 255};
    spawndecal(0, c, n, 20, white, 0);
    ASSERT_EQ(decalcount(0), 1);
    // past the fade-in, so the scorch shows whole
    gamemillis += 600;
    drawdecals(true);
    const std::string shot = shoot("scorch.ppm");
    int centre = 0, edge = 0, inside[3], outside[3];
    project(makevec3(256, 256, 256), centre, edge);
    ASSERT_TRUE(mean(shot, centre, edge, 4, inside));
    int fx = 0, fy = 0;
    project(makevec3(256 + 40, 256, 256), fx, fy);
    ASSERT_TRUE(mean(shot, fx, fy, 4, outside));
    EXPECT_LT(brightness(inside) + 60, brightness(outside)) << "the scorch's centre is darker than the floor";
    // just inside the radius it is still darker than the bare floor, beyond it not
    int rx = 0, ry = 0, rim[3];
    project(makevec3(256 + 30, 256, 256), rx, ry);
    ASSERT_TRUE(mean(shot, rx, ry, 2, rim));
    EXPECT_EQ(brightness(rim), brightness(outside));
}

TEST_F(particledraw, blooddecalsshowthequarteroftheirinfo)
{
    // a 2 x 2 atlas: red, green / blue, yellow
    image img;
    initimage(img, 16, 16, 3);
    const uint8_t quarters[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    for(int y = 0; y < 16; y++)
        for(int x = 0; x < 16; x++)
            memcpy(img.pixels + (y * 16 + x) * 3, quarters[(x >= 8 ? 1 : 0) + (y >= 8 ? 2 : 0)], 3);
    decalsets[1].texture = maketextureentry(nullptr, "test/quarters", img, 3, true, false, false, -1);
    freeimage(img);
    const float n[3] = {0, 0, 1};
    const uint8_t white[3] = {255, 255, 255};
    const vec3 spots[4] = {makevec3(226, 226, 256.5f), makevec3(286, 226, 256.5f), makevec3(226, 286, 256.5f), makevec3(286, 286, 256.5f)};
    for(int i = 0; i < 4; i++)
    {
        const float c[3] = {spots[i].x, spots[i].y, spots[i].z};
        spawndecal(1, c, n, 10, white, i);
    }
    ASSERT_EQ(decalcount(1), 4);
    const std::string shot = shoot("blood.ppm");
    for(int i = 0; i < 4; i++)
    {
        int x = 0, y = 0, rgb[3];
        project(makevec3(spots[i].x, spots[i].y, 256), x, y);
        ASSERT_TRUE(mean(shot, x, y, 4, rgb));
        // the darkening blend leaves the floor's white less the quarter's colour
        for(int k = 0; k < 3; k++)
            EXPECT_NEAR(rgb[k], 255 - quarters[i][k], 24) << "decal " << i << " channel " << k;
    }
}

TEST_F(particledraw, sparksbrightenandbloodparticlesdarken)
{
    // a grey floor, so that both directions show
    const uint8_t grey[3] = {128, 128, 128};
    vslotlist[1]->slot->layers[0].tex = solidtexture("test/grey", 16, 16, 3, grey);
    const vec3 spark = makevec3(230, 256, 257), blood = makevec3(282, 256, 257);
    particlerenderers[12]->addparticle(spark, makevec3(0, 0, 1), 1000, 0xFFFFFF, 4, 0);
    // blood colours are given inverted: 0xFFFFFF darkens by the texture;
    // the lightest quarter of the blood atlas, whatever turn it was given
    particleinstance *b = particlerenderers[0]->addparticle(blood, makevec3(0, 0, 1), 1000, 0xFFFFFF, 4, 0);
    b->flags |= 0x60;
    const std::string shot = shoot("particles.ppm");
    int x = 0, y = 0, floor[3], lit[3], dark[3];
    project(makevec3(256, 256, 256), x, y);
    ASSERT_TRUE(mean(shot, x, y, 2, floor));
    project(spark, x, y);
    ASSERT_TRUE(mean(shot, x, y, 2, lit));
    project(blood, x, y);
    ASSERT_TRUE(mean(shot, x, y, 2, dark));
    EXPECT_GT(brightness(lit), brightness(floor) + 60);
    EXPECT_LT(brightness(dark) + 60, brightness(floor));
}

TEST_F(particledraw, aniconshowsthecellofitscolumnandrow)
{
    // a black floor under the added light of the icons
    const uint8_t black[3] = {0, 0, 0};
    vslotlist[1]->slot->layers[0].tex = solidtexture("test/iconfloor", 16, 16, 3, black);
    // a 4 x 4 atlas whose red grows with the column and green with the
    // row, over a blue that every cell shares: the drawn colour is scaled by
    // the kind's blend, so each cell is read against the blue
    const int ICONKIND = 18;
    ASSERT_TRUE(particlerenderers[ICONKIND]->kindflags & PT_ICON);
    image img;
    initimage(img, 64, 64, 3);
    for(int y = 0; y < 64; y++)
        for(int x = 0; x < 64; x++)
        {
            uint8_t *p = img.pixels + (y * 64 + x) * 3;
            p[0] = uint8_t(15 + 30 * (x / 16));
            p[1] = uint8_t(15 + 30 * (y / 16));
            p[2] = 60;
        }
    particlerenderers[ICONKIND]->texture = maketextureentry(nullptr, "test/iconatlas", img, 3, false, false, false, -1);
    freeimage(img);
    const struct
    {
        int column, row;
        float x, y;
    } icons[] = {{0, 0, 226, 226}, {3, 1, 286, 226}, {1, 2, 226, 286}, {2, 3, 286, 286}};
    for(const auto &i : icons)
        iconparticle(makevec3(i.x, i.y, 257), i.column, i.row, ICONKIND, 1000, 0xFFFFFF, 6, 0);
    ASSERT_EQ(particlerenderers[ICONKIND]->count(), 4);
    const std::string shot = shoot("icons.ppm");
    for(const auto &i : icons)
    {
        int x = 0, y = 0, rgb[3];
        project(makevec3(i.x, i.y, 257), x, y);
        ASSERT_TRUE(mean(shot, x, y, 2, rgb));
        ASSERT_GT(rgb[2], 60) << "no icon at column " << i.column << ", row " << i.row;
        const float column = (float(rgb[0]) * 60 / float(rgb[2]) - 15) / 30, row = (float(rgb[1]) * 60 / float(rgb[2]) - 15) / 30;
        EXPECT_NEAR(column, float(i.column), 0.25f) << "column " << i.column << ", row " << i.row << ": " << rgb[0] << "," << rgb[1] << "," << rgb[2];
        EXPECT_NEAR(row, float(i.row), 0.25f) << "column " << i.column << ", row " << i.row << ": " << rgb[0] << "," << rgb[1] << "," << rgb[2];
    }
}

TEST_F(particledraw, atapeshowsalongitsline)
{
    const uint8_t grey[3] = {100, 100, 100};
    vslotlist[1]->slot->layers[0].tex = solidtexture("test/grey", 16, 16, 3, grey);
    tapeparticle(makevec3(216, 236, 257), makevec3(296, 236, 257), 1000, 8, 0xFFFFFF, 2, nullptr);
    ASSERT_EQ(particlerenderers[8]->count(), 1);
    const std::string shot = shoot("tape.ppm");
    int x = 0, y = 0, floor[3];
    project(makevec3(256, 286, 256), x, y);
    ASSERT_TRUE(mean(shot, x, y, 2, floor));
    for(float along : {236.0f, 256.0f, 276.0f})
    {
        int on[3];
        project(makevec3(along, 236, 257), x, y);
        ASSERT_TRUE(mean(shot, x, y, 2, on));
        EXPECT_GT(brightness(on), brightness(floor) + 30) << along;
    }
}

// The child of awrappedsetdrawsintwoarraydraws: a set whose ring wraps,
// drawn once under apitrace.
TEST_F(particledraw, DISABLED_childdrawsawrappedset)
{
    runscript("maxdecaltris 8");
    const float n[3] = {0, 0, 1};
    const uint8_t white[3] = {255, 255, 255};
    // 24 free vertices, 6 a decal: the fifth wraps round
    for(int i = 0; i < 5; i++)
    {
        const float c[3] = {200 + 30 * float(i), 256, 256.5f};
        spawndecal(2, c, n, 4, white, 0);
    }
    const decalset &d = decalsets[2];
    ASSERT_LT(d.endvert, d.startvert) << "the ring should wrap";
    glFinish();
    // a marker the parent finds in the trace
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawdecals(false);
    glFinish();
}

TEST(particledrawtrace, awrappedsetdrawsintwoarraydraws)
{
    if(!havecommand("apitrace"))
        GTEST_SKIP() << "apitrace is not installed";
    scratchdir dir;
    const std::string trace = dir.file("decals.trace");
    const std::string self = std::string("/proc/") + std::to_string(getpid()) + "/exe";
    std::string own;
    {
        char buffer[4096] = {};
        const ssize_t n = readlink(self.c_str(), buffer, sizeof(buffer) - 1);
        ASSERT_GT(n, 0);
        own = buffer;
    }
    std::string out;
    // the tracer's library comes before the sanitiser's
    ASSERT_TRUE(runcommand("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 apitrace trace -o " + shellquote(trace) + " " + shellquote(own) +
                               " --gtest_also_run_disabled_tests --gtest_filter=particledraw.DISABLED_childdrawsawrappedset 2>&1",
                           out))
        << out;
    ASSERT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    std::string dump;
    ASSERT_TRUE(runcommand("apitrace dump --color=never " + shellquote(trace), dump));
    // the draws after the marker's clear
    const size_t marker = dump.find("glClearColor(red = 0.25");
    ASSERT_NE(marker, std::string::npos);
    int draws = 0;
    for(size_t at = dump.find("glDrawArrays(mode = GL_TRIANGLES", marker); at != std::string::npos;
        at = dump.find("glDrawArrays(mode = GL_TRIANGLES", at + 1))
        draws++;
    EXPECT_EQ(draws, 2) << dump.substr(marker, 4000);
}

} // namespace
