// Texture density of world faces in the built client: a 256-pixel and a 64-pixel checkerboard on one floor, on screen and in the OBJ export.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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
    COARSESLOT, // 256 x 256 pixels
    FINESLOT    // 64 x 64 pixels
};

void texturetree(cube *block, int x, int y, int z, int size)
{
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, x, y, z, size, co);
        cube &c = block[i];
        for(int o = 0; o < 6; o++)
            c.texture[o] = uint16_t(co[0] >= mapsize / 2 ? FINESLOT : COARSESLOT);
        if(c.children)
            texturetree(c.children, co[0], co[1], co[2], size / 2);
    }
}

// The world of 512 whose floor at 256 is split along x = 256: the coarse
// checkerboard where x is below 256, the fine one above. The player enters
// at (256, 256) looking along +y, so the split runs up the middle of the
// screen; +x is on its left.
void builddensityworld()
{
    resetworld(9);
    texturetree(octreeroot, 0, 0, 0, mapsize / 2);
}

std::string run(const std::string &command)
{
    std::string out;
    EXPECT_TRUE(runcommand(command, out)) << command << "\n" << out;
    return out;
}

// How often a row of the picture changes between dark and light within
// [x, x + w), summed over the rows y .. y + h - 1.
int checkerchanges(const std::string &shot, int x, int y, int w, int h)
{
    const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
    const std::string grey = run("convert " + shellquote(shot) + " -crop " + crop + " +repage -colorspace Gray -depth 8 gray:-");
    EXPECT_EQ(int(grey.size()), w * h);
    int changes = 0;
    for(int row = 0; row < h && size_t((row + 1) * w) <= grey.size(); row++)
        for(int i = 1; i < w; i++)
            changes += (uint8_t(grey[row * w + i]) >= 128) != (uint8_t(grey[row * w + i - 1]) >= 128);
    return changes;
}

// The OBJ file's floor read back: for each group, how far its u coordinate
// runs per world unit along the floor's x axis (the export's third axis).
std::map<std::string, std::vector<double>> floorrates(const std::string &obj)
{
    std::vector<std::vector<double>> positions, coords;
    std::map<std::string, std::vector<double>> rates;
    std::string group;
    std::istringstream in(obj);
    for(std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if(kind == "v")
        {
            double a = 0, b = 0, c = 0;
            words >> a >> b >> c;
            positions.push_back({a, b, c});
        }
        else if(kind == "vt")
        {
            double u = 0, v = 0;
            words >> u >> v;
            coords.push_back({u, v});
        }
        else if(kind == "g")
            words >> group;
        else if(kind == "f")
        {
            int p[3] = {0, 0, 0}, t[3] = {0, 0, 0};
            char slash = 0;
            for(int k = 0; k < 3; k++)
                words >> p[k] >> slash >> t[k];
            // only the level floor: every corner at the same height
            const std::vector<double> &a = positions.at(p[0] - 1), &b = positions.at(p[1] - 1), &c = positions.at(p[2] - 1);
            if(a[1] != b[1] || b[1] != c[1])
                continue;
            for(int k = 1; k < 3; k++)
            {
                const std::vector<double> &q = positions.at(p[k] - 1), &r = positions.at(p[0] - 1);
                if(q[2] != r[2])
                    rates[group].push_back((coords.at(t[k] - 1)[0] - coords.at(t[0] - 1)[0]) / (q[2] - r[2]));
            }
        }
    }
    return rates;
}

TEST(TextureDensity, EachSlotTilesByItsOwnTextureSizeOnScreenAndInTheExport)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;

    clientrun client;
    const std::string home = client.home.path.string();
    std::filesystem::create_directories(home + "/packages/base");
    std::filesystem::create_directories(home + "/packages/density");
    ASSERT_NE(sethomedirectory(home.c_str()), nullptr);
    builddensityworld();
    ASSERT_TRUE(savemapfile("density", true));
    // both boards have 4 x 4 squares: 64 texels each on the coarse one, 16 on the fine one
    run("convert -size 16x16 xc:'#8099B3' " + shellquote(home + "/packages/density/sky.png"));
    run("convert -size 4x4 xc:black -fx '(i+j)%2' -sample 256x256 -type TrueColor " + shellquote(home + "/packages/density/coarse.png"));
    run("convert -size 4x4 xc:black -fx '(i+j)%2' -sample 64x64 -type TrueColor " + shellquote(home + "/packages/density/fine.png"));
    EXPECT_EQ(run("identify -format '%w %h' " + shellquote(home + "/packages/density/coarse.png")), "256 256");
    std::ofstream cfg(home + "/packages/base/density.cfg");
    cfg << "texturereset\n";
    for(const char *name : {"sky", "coarse", "fine"})
        cfg << "texture 0 \"density/" << name << ".png\"\n";
    cfg.close();

    clientresult r = client.run({"-t0", "-w" + std::to_string(SHOTW), "-h" + std::to_string(SHOTH), "-ldensity",
                                 "-xconsize 0; mainmenu 0; hudgun 0; hidehud 1; writeobj density; "
                                 "sleep 1500 [screenshot density.png]; sleep 2500 [quit]"});
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string shot = client.homefile("density.png");
    ASSERT_TRUE(std::filesystem::exists(shot)) << r.out << r.err;

    // On screen: rows of the near floor, left (fine) and right (coarse) of
    // the split, at the same depth. One texel is an eighth of a unit on
    // both, so the fine squares are a quarter of the coarse ones' size (the
    // count of changes is about four times as high; partly seen squares at
    // the row ends move it a little).
    const int fine = checkerchanges(shot, 10, 200, 140, 30), coarse = checkerchanges(shot, 170, 200, 140, 30);
    EXPECT_GT(coarse, 0) << "the coarse board shows no squares";
    EXPECT_GT(fine, 3 * coarse) << "fine " << fine << ", coarse " << coarse;
    EXPECT_LT(fine, 6 * coarse) << "fine " << fine << ", coarse " << coarse;

    // In the export: u runs 8 / width per unit
    const std::map<std::string, std::vector<double>> rates = floorrates(readfilebytes(client.homefile("density.obj")));
    const struct
    {
        const char *group;
        double rate;
    } expected[] = {{"slot1", 8.0 / 256}, {"slot2", 8.0 / 64}};
    for(const auto &e : expected)
    {
        auto found = rates.find(e.group);
        ASSERT_NE(found, rates.end()) << e.group;
        ASSERT_FALSE(found->second.empty()) << e.group;
        for(double rate : found->second)
            EXPECT_NEAR(std::fabs(rate), e.rate, 1e-4) << e.group;
    }
    // and the material of each names the slot's own texture
    const std::string mtl = readfilebytes(client.homefile("density.mtl"));
    EXPECT_NE(mtl.find("newmtl slot1\nmap_Kd packages/density/coarse.png\n"), std::string::npos) << mtl;
    EXPECT_NE(mtl.find("newmtl slot2\nmap_Kd packages/density/fine.png\n"), std::string::npos) << mtl;
}

} // namespace
