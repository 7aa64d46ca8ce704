// Tests of whole frames in the built client: a generated world with a wall, a pool and an alpha pane, seen on three render paths and read back with ImageMagick.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/paths.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "tests/support/clientrun.h"
#include "tests/support/outsidetool.h"
#include "tests/support/virtualdisplay.h"
#include "tests/support/worldgen.h"

namespace
{

const int SHOTW = 320, SHOTH = 240;

// Texture slots of the map's configuration, in order.
enum
{
    SKYSLOT = 0,
    FLOORSLOT,
    WALLSLOT,
    POOLSLOT,
    PANESLOT
};

cube *cellat(int x, int y, int z, int size)
{
    cube *block = octreeroot;
    int half = mapsize / 2, ox = 0, oy = 0, oz = 0;
    for(;;)
    {
        const int i = (x >= ox + half ? 1 : 0) | (y >= oy + half ? 2 : 0) | (z >= oz + half ? 4 : 0);
        cube *c = &block[i];
        ox += (i & 1) ? half : 0;
        oy += (i & 2) ? half : 0;
        oz += (i & 4) ? half : 0;
        if(half == size)
            return c;
        if(!c->children)
            splitcube(c, false, false);
        block = c->children;
        half /= 2;
    }
}

void textureall(cube *block, int texture)
{
    for(int i = 0; i < 8; i++)
    {
        for(int o = 0; o < 6; o++)
            block[i].texture[o] = uint16_t(texture);
        if(block[i].children)
            textureall(block[i].children, texture);
    }
}

void texturecell(cube *c, int texture, bool top)
{
    for(int o = 0; o < 6; o++)
        if(top || o != 5)
            c->texture[o] = uint16_t(texture);
}

// The world of 512 the player enters at its centre (256, 256) on the floor
// at 256, looking along +y: a red wall ahead to the right, a glass pane
// ahead to the left, and a water pool before the wall whose sides are blue.
void buildframeworld()
{
    resetworld(9);
    textureall(octreeroot, FLOORSLOT);
    for(int z = 256; z < 320; z += 32)
    {
        cube *wall = cellat(224, 320, z, 32);
        solidcube(wall);
        texturecell(wall, WALLSLOT, true);
    }
    cube *pane = cellat(256, 320, 256, 32);
    solidcube(pane);
    pane->material = MAT_ALPHA;
    texturecell(pane, PANESLOT, true);
    // the pit's walls are the faces of the cells around it
    for(int x = 192; x <= 256; x += 32)
        for(int y = 256; y <= 352; y += 32)
            texturecell(cellat(x, y, 224, 32), POOLSLOT, false);
    texturecell(cellat(224, 288, 192, 32), POOLSLOT, true);
    cube *pool = cellat(224, 288, 224, 32);
    emptycube(pool);
    pool->material = MAT_WATER;
}

std::string run(const std::string &command)
{
    std::string out;
    EXPECT_TRUE(runcommand(command, out)) << command << "\n" << out;
    return out;
}

// The mean colour of a region of a picture, as ImageMagick reads it.
struct namedregion
{
    const char *name;
    int x, y, w, h;
};

const namedregion REGIONS[] = {
    {"sky", 20, 5, 80, 30},
    {"lit floor", 20, 200, 50, 30},
    {"wall", 180, 60, 30, 60},
    {"water", 180, 156, 30, 14},
    {"alpha pane", 108, 90, 36, 20},
};

struct rgb
{
    int r = 0, g = 0, b = 0;
};

rgb regionmean(const std::string &file, const namedregion &region)
{
    rgb c;
    EXPECT_TRUE(regioncolour(file, region.x, region.y, region.w, region.h, c.r, c.g, c.b)) << region.name;
    return c;
}

void expectcolour(const rgb &got, int r, int g, int b, int tolerance, const std::string &what)
{
    EXPECT_NEAR(got.r, r, tolerance) << what << ": " << got.r << " " << got.g << " " << got.b;
    EXPECT_NEAR(got.g, g, tolerance) << what << ": " << got.r << " " << got.g << " " << got.b;
    EXPECT_NEAR(got.b, b, tolerance) << what << ": " << got.r << " " << got.g << " " << got.b;
}

TEST(FrameClient, TheGeneratedWorldShowsItsRegionsOnEveryPath)
{
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("compare");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;

    const struct
    {
        int path;
        const char *settings;
    } paths[] = {{0, "shaders 0"}, {2, "shaders -1; forceglsl -1"}, {3, "shaders -1; forceglsl 0"}};
    // the pool's reflection of the red wall is the water tests' concern: here
    // it shows its blue pit through the refraction
    const char *const watersettings = "waterreflect 0";
    std::string shots[3];
    scratchdir pictures;
    for(int i = 0; i < 3; i++)
    {
        clientrun client;
        // the map, its textures and configuration in the client's own home
        const std::string home = client.home.path.string();
        std::filesystem::create_directories(home + "/packages/base");
        std::filesystem::create_directories(home + "/packages/frametest");
        ASSERT_NE(sethomedirectory(home.c_str()), nullptr);
        buildframeworld();
        ASSERT_TRUE(savemapfile("frametest", true));
        const struct
        {
            const char *file, *colour;
        } textures[] = {{"sky", "rgb(0,0,0)"}, {"floor", "rgb(40,200,40)"}, {"wall", "rgb(200,40,40)"}, {"pool", "rgb(40,60,220)"}, {"pane", "rgb(40,40,220)"}};
        for(const auto &t : textures)
            run("convert -size 16x16 xc:'" + std::string(t.colour) + "' " + shellquote(home + "/packages/frametest/" + t.file + ".png"));
        // a sky box of the fog colour on every side
        for(const char *side : {"lf", "rt", "ft", "bk", "dn", "up"})
            run("convert -size 16x16 xc:'#8099B3' " + shellquote(home + "/packages/frametest/skybox_" + side + ".png"));
        std::ofstream cfg(home + "/packages/base/frametest.cfg");
        cfg << "skybox \"frametest/skybox\"\n";
        cfg << "texturereset\n";
        for(const auto &t : textures)
            cfg << "texture 0 \"frametest/" << t.file << ".png\"\n";
        cfg << "texalpha 0.5 0\n";
        cfg.close();
        std::ofstream init(home + "/init.cfg");
        init << paths[i].settings << "; " << watersettings << "\n";
        init.close();

        const std::string shotname = "frame" + std::to_string(paths[i].path) + ".png";
        shots[i] = client.homefile(shotname);
        // glare stays as the GL set-up chose it: the dim sky box adds nothing; the
        // first-person weapon is the game models' concern
        clientresult r = client.run({"-t0", "-w" + std::to_string(SHOTW), "-h" + std::to_string(SHOTH), "-lframetest",
                                     "-xconsize 0; mainmenu 0; hudgun 0; sleep 1500 [screenshot " + shotname + "]; sleep 2500 [quit]"});
        ASSERT_TRUE(r.exited) << r.out << r.err;
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const char *names[] = {"fixed-function", "", "GLSL shader", "assembly/GLSL shader"};
        EXPECT_TRUE(r.haslog(std::string("Rendering using the OpenGL ") + names[paths[i].path] + " path.")) << r.out;
        ASSERT_TRUE(std::filesystem::exists(shots[i])) << r.out << r.err;
        // the client's home goes with it: the picture is kept for the comparison
        const std::string kept = pictures.file(shotname);
        std::filesystem::copy_file(shots[i], kept);
        shots[i] = kept;

        const std::string on = " on path " + std::to_string(paths[i].path);
        // the sky box shows its colour
        expectcolour(regionmean(shots[i], REGIONS[0]), 0x80, 0x99, 0xB3, 8, std::string("sky") + on);
        expectcolour(regionmean(shots[i], REGIONS[1]), 40, 200, 40, 12, std::string("lit floor") + on);
        expectcolour(regionmean(shots[i], REGIONS[2]), 200, 40, 40, 12, std::string("wall") + on);
        // the pool is blue, through whatever surface the water shows
        const rgb water = regionmean(shots[i], REGIONS[3]);
        EXPECT_GT(water.b, water.r + 60) << "water" << on << ": " << water.r << " " << water.g << " " << water.b;
        EXPECT_GT(water.b, water.g + 60) << "water" << on << ": " << water.r << " " << water.g << " " << water.b;
        // half the pane's blue over the sky behind it
        expectcolour(regionmean(shots[i], REGIONS[4]), (40 + 0x80) / 2, (40 + 0x99) / 2, (220 + 0xB3) / 2, 14, std::string("alpha pane") + on);
    }
    // the paths draw the same view, not the same pixels
    for(int i = 1; i < 3; i++)
    {
        const std::string out = run("compare -metric RMSE " + shellquote(shots[0]) + " " + shellquote(shots[i]) + " null: 2>&1 || true");
        const size_t open = out.find('(');
        ASSERT_NE(open, std::string::npos) << out;
        const double difference = atof(out.c_str() + open + 1);
        EXPECT_LT(difference, 0.08) << "path " << paths[i].path << " against path 0";
        EXPECT_GT(difference, 0.0) << "path " << paths[i].path << " against path 0";
    }
}

// A map that names no sky box still gets the box, drawn with the fallback
// texture (the home's own flat one here), not the fog colour behind it.
TEST(FrameClient, WithoutASkyBoxTheBoxShowsTheFallbackTexture)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    const std::string home = client.home.path.string();
    std::filesystem::create_directories(home + "/packages/base");
    std::filesystem::create_directories(home + "/packages/frametest");
    std::filesystem::create_directories(home + "/packages/textures");
    ASSERT_NE(sethomedirectory(home.c_str()), nullptr);
    buildframeworld();
    ASSERT_TRUE(savemapfile("frametest", true));
    run("convert -size 64x64 xc:'rgb(200,40,200)' " + shellquote(home + "/packages/textures/notexture.png"));
    for(const char *file : {"sky", "floor", "wall", "pool", "pane"})
        run("convert -size 16x16 xc:'rgb(40,200,40)' " + shellquote(home + "/packages/frametest/" + file + ".png"));
    std::ofstream cfg(home + "/packages/base/frametest.cfg");
    cfg << "texturereset\n";
    for(const char *file : {"sky", "floor", "wall", "pool", "pane"})
        cfg << "texture 0 \"frametest/" << file << ".png\"\n";
    cfg.close();
    const std::string shotname = "nobox.png";
    clientresult r = client.run({"-t0", "-w" + std::to_string(SHOTW), "-h" + std::to_string(SHOTH), "-lframetest",
                                 "-xconsize 0; mainmenu 0; hudgun 0; glare 0; fogcolour 0x8099B3; sleep 1500 [screenshot " + shotname + "]; sleep 2500 [quit]"});
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(std::filesystem::exists(client.homefile(shotname))) << r.out << r.err;
    EXPECT_EQ(r.out.find("could not load side"), std::string::npos) << "no box was named, none was loaded";
    expectcolour(regionmean(client.homefile(shotname), REGIONS[0]), 200, 40, 200, 12, "sky");
}

} // namespace
