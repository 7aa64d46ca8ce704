// Frames of water and of an explosion soft at the floor drawn by the assembly path and by the GLSL path, compared region by region with ImageMagick: the two paths' programs give about the same picture, and each shows the pool, the pillar and the explosion.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/core/clock.h"
#include "engine/edit/edit.h"
#include "engine/frame/renderframe.h"
#include "engine/particles/particles.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/water/water.h"
#include "engine/water/waterreflect.h"
#include "tests/support/imagetesting.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/waterscene.h"

namespace
{

const int W = 160, H = 120;
const char *const pathflag = "ASMSCREENS_PATH", *const dirflag = "ASMSCREENS_DIR";

void shoot(const std::string &file)
{
    for(int i = 0; i < 3; i++)
    {
        realmillis++;
        composeframe(W, H);
    }
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(writescreenppm(file, W, H));
}

// The child: both frames on the render path given, into the directory given.
// Disabled: only the comparison runs it.
TEST(AssemblyScreens, DISABLED_Child)
{
    const char *path = getenv(pathflag), *dir = getenv(dirflag);
    ASSERT_TRUE(path && dir) << "the comparison gives the path and the directory";
    shadercontext context;
    ASSERT_TRUE(context.open(atoi(path), W, H)) << context.failure;
    texturesready = true;
    {
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
    }
    runscript("oqwater 0; waterreflect 1; waterrefract 1; waterfade 1; vertwater 0; fullbright 1; fullbrightlevel 255; glare 0; "
              "shadowmap 0; fog 4000; fogcolour 0x000000");
    realmillis = 1000;

    // water: a pool ahead with a red pillar behind it
    waterscene scene;
    buildwaterscene(scene);
    resetworld(9);
    texturecells(octreeroot, scene.base.floor, scene.base.floor);
    for(int x = 256; x < 320; x += 16)
        for(int y = 128; y < 192; y += 16)
            fillmaterial(x, y, 240, 16, MAT_WATER);
    for(int z = 256; z < 320; z += 16)
    {
        cube *c = cellat(280, 200, z, 16);
        solidcube(c);
        for(int o = 0; o < 6; o++)
            c->texture[o] = uint16_t(scene.base.wall);
    }
    rebuildgeometry(true);
    scene.base.camera.origin[0] = 288;
    scene.base.camera.origin[1] = 100;
    scene.base.camera.origin[2] = 266;
    scene.base.camera.yaw = 0;
    scene.base.camera.pitch = -10;
    shoot(std::string(dir) + "/water.ppm");

    // an explosion half sunk into the floor, soft where the two meet
    resetworld(9);
    texturecells(octreeroot, scene.base.floor, scene.base.floor);
    rebuildgeometry(true);
    runscript("depthfx 1; depthfxscissor 2; debugparticles 0");
    scene.base.camera.origin[0] = 256;
    scene.base.camera.origin[1] = 176;
    scene.base.camera.origin[2] = 276;
    scene.base.camera.pitch = -14;
    gamemillis = 1000;
    setupparticles();
    resetparticles();
    fireballparticle(makevec3(256, 256, 256), 40, 10, 100000, 0xFFFFFF, 20);
    shoot(std::string(dir) + "/soft.ppm");
    resetparticles();
    releasereflections();
}

// ImageMagick's mean colour of a box, 0..255 per channel.
bool boxmean(const std::string &file, int x, int y, int w, int h, int rgb[3])
{
    std::string out;
    const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
    if(!runcommand("convert " + shellquote(file) + " -crop " + crop + " +repage -scale '1x1!' -depth 8 RGB:-", out) || out.size() != 3)
        return false;
    for(int i = 0; i < 3; i++)
        rgb[i] = (unsigned char)out[i];
    return true;
}

TEST(AssemblyScreens, WaterAndASoftExplosionLookAlikeOnTheAssemblyAndGlslPaths)
{
    REQUIRE_TOOL("convert");
    scratchdir dirs[2];
    const int paths[2] = {1, 2};
    for(int i = 0; i < 2; i++)
    {
        std::string out;
        const std::string command = std::string(pathflag) + "=" + std::to_string(paths[i]) + " " + dirflag + "=" + shellquote(dirs[i].path.string()) +
                                    " /proc/" + std::to_string(getpid()) + "/exe --gtest_also_run_disabled_tests --gtest_filter=AssemblyScreens.DISABLED_Child 2>&1";
        ASSERT_TRUE(runcommand(command, out)) << out;
        ASSERT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    }
    // below the console lines the frames must agree: region means closely,
    // and few pixels by more than a loose fuzz (the paths round and filter a
    // little differently; a missing reflection, refraction or explosion
    // moves hundreds)
    const int TOP = 36, CELLSX = 8, CELLSY = 4, cw = W / CELLSX, ch = (H - TOP) / CELLSY;
    const std::string below = "[" + std::to_string(W) + "x" + std::to_string(H - TOP) + "+0+" + std::to_string(TOP) + "]";
    for(const char *shot : {"water.ppm", "soft.ppm"})
    {
        for(int cy = 0; cy < CELLSY; cy++)
            for(int cx = 0; cx < CELLSX; cx++)
            {
                int a[3], b[3];
                ASSERT_TRUE(boxmean(dirs[0].file(shot), cx * cw, TOP + cy * ch, cw, ch, a)) << shot;
                ASSERT_TRUE(boxmean(dirs[1].file(shot), cx * cw, TOP + cy * ch, cw, ch, b)) << shot;
                for(int c = 0; c < 3; c++)
                    EXPECT_NEAR(a[c], b[c], 12) << shot << " cell " << cx << "," << cy << " channel " << c << ": assembly " << a[0] << ","
                                                << a[1] << "," << a[2] << " GLSL " << b[0] << "," << b[1] << "," << b[2];
            }
        std::string out;
        runcommand("compare -metric AE -fuzz 15% " + shellquote(dirs[0].file(shot) + below) + " " + shellquote(dirs[1].file(shot) + below) +
                       " null: 2>&1",
                   out);
        EXPECT_LT(atoi(out.c_str()), W * (H - TOP) / 100) << shot << ": " << out;
    }
    // and each picture shows what the scene holds, so that a fault the two
    // paths share (their water or particle code) cannot pass as agreement
    const struct
    {
        const char *shot, *what;
        int x, y, w, h;
        int low[3], high[3];
    } regions[] = {
        {"water.ppm", "the sky", 0, 10, 40, 10, {116, 116, 116}, {140, 140, 140}},
        {"water.ppm", "the floor before the pool", 60, 90, 30, 10, {68, 243, 68}, {92, 255, 92}},
        {"water.ppm", "the red pillar behind the pool", 80, 32, 12, 20, {230, 60, 60}, {255, 100, 100}},
        // the floor seen through the water, darker than around it
        {"water.ppm", "the pool", 30, 64, 20, 6, {50, 170, 50}, {90, 235, 100}},
        {"soft.ppm", "the floor away from the explosion", 10, 80, 20, 10, {68, 243, 68}, {92, 255, 92}},
        {"soft.ppm", "the explosion's bright middle", 76, 54, 8, 6, {160, 240, 160}, {255, 255, 255}},
        // fading into the floor where the two meet
        {"soft.ppm", "the explosion's soft foot", 76, 62, 8, 4, {85, 240, 85}, {150, 255, 150}},
    };
    for(int i = 0; i < 2; i++)
        for(const auto &r : regions)
        {
            int rgb[3];
            ASSERT_TRUE(boxmean(dirs[i].file(r.shot), r.x, r.y, r.w, r.h, rgb)) << r.shot;
            for(int c = 0; c < 3; c++)
            {
                EXPECT_GE(rgb[c], r.low[c]) << "path " << paths[i] << ", " << r.shot << ", " << r.what << ": " << rgb[0] << "," << rgb[1] << "," << rgb[2];
                EXPECT_LE(rgb[c], r.high[c]) << "path " << paths[i] << ", " << r.shot << ", " << r.what << ": " << rgb[0] << "," << rgb[1] << "," << rgb[2];
            }
        }
}

} // namespace
