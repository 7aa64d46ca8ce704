// Flip and rotate seen through the OBJ export: the exported geometry of an edited block is the mirrored or turned geometry, read by python3 and assimp.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "base/paths.h"
#include "engine/edit/edit.h"
#include "engine/edit/editops.h"
#include "engine/core/glcaps.h"
#include "engine/render/render.h"
#include "engine/render/vertexbuffer.h"
#include "engine/world/world.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/vertexarrays.h"
#include "tests/support/worldgen.h"

namespace
{

// Reads the "v" lines of two exports and says whether the second's points
// are the first's under the named transform of the exported axes (each set
// taken from its own lowest corner, as the export places it): "negN"
// mirrors axis N, "turnNM" turns axis N into M and M into -N.
const char *COMPARE = "import sys\n"
                      "def points(path):\n"
                      "    p = [tuple(float(x) for x in l.split()[1:4]) for l in open(path) if l.startswith('v ')]\n"
                      "    return p\n"
                      "def placed(p):\n"
                      "    low = [min(v[k] for v in p) for k in range(3)]\n"
                      "    return sorted(set(tuple(round(v[k] - low[k], 3) for k in range(3)) for v in p))\n"
                      "a, b, how = points(sys.argv[1]), points(sys.argv[2]), sys.argv[3]\n"
                      "def moved(v):\n"
                      "    v = list(v)\n"
                      "    if how.startswith('neg'):\n"
                      "        v[int(how[3])] = -v[int(how[3])]\n"
                      "    else:\n"
                      "        n, m = int(how[4]), int(how[5])\n"
                      "        v[n], v[m] = -v[m], v[n]\n"
                      "    return tuple(v)\n"
                      "same = placed([moved(v) for v in a]) == placed(b)\n"
                      "print(len(a), len(b), 'same' if same else 'different')\n";

struct bounds
{
    float minimum[3] = {}, maximum[3] = {};
};

bool assimpbounds(const std::string &file, bounds &b)
{
    std::string out;
    if(!runcommand("assimp info " + shellquote(file) + " 2>&1", out))
        return false;
    std::istringstream lines(out);
    std::string line;
    int found = 0;
    while(std::getline(lines, line))
    {
        found += sscanf(line.c_str(), "Minimum point (%f %f %f)", &b.minimum[0], &b.minimum[1], &b.minimum[2]) == 3;
        found += sscanf(line.c_str(), "Maximum point (%f %f %f)", &b.maximum[0], &b.maximum[1], &b.maximum[2]) == 3;
    }
    return found == 2;
}

class EditExport : public ::testing::Test
{
protected:
    scratchdir home;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        glcaps.hasvbo = false;
        renderpath = 2;
        resetworld(10);
        freeallvertexarrays(octreeroot);
        resetgeometrycollection();
        editmodeon = true;
        // an empty world but for an uneven block of cells of 32 in the box
        // 256..384 on every axis: an L of cells, one of them sloped
        for(int i = 0; i < 8; i++)
            emptycube(&octreeroot[i]);
        const int cells[][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 0, 1}, {3, 3, 3}};
        int32_t o[3], size;
        for(const auto &c : cells)
            solidcube(findcube(256 + 32 * c[0], 256 + 32 * c[1], 256 + 32 * c[2], 32, o, &size));
        // the top of the cell at the far end of the L slopes
        findcube(320, 256, 256, 32, o, &size)->edges[8] = 0x40;
    }
    void TearDown() override
    {
        freeallvertexarrays(octreeroot);
        while(worldvertexarrays.count)
            freevertexarray(worldvertexarrays.last(), false);
        freegeometrycollection();
        editmodeon = false;
        homedirectory[0] = 0;
    }

    std::string exportworld(const std::string &name)
    {
        rebuildgeometry(false);
        runscripttext(("writeobj " + name).c_str());
        return home.file(name + ".obj");
    }

    std::string compare(const std::string &a, const std::string &b, const char *how)
    {
        const std::string py = home.write("compare.py", COMPARE);
        std::string out;
        if(!runcommand("/usr/bin/python3 " + shellquote(py) + " " + shellquote(a) + " " + shellquote(b) + " " + how, out))
            return "python3 failed: " + out;
        return out.substr(out.rfind(' ') + 1);
    }

    static selection block(int orient)
    {
        selection s = newselection();
        for(int k = 0; k < 3; k++)
        {
            s.origin[k] = 256;
            s.size[k] = 4;
        }
        s.grid = 32;
        s.orient = orient;
        return s;
    }
};

} // namespace

TEST_F(EditExport, AFlippedBlockExportsItsMirrorImage)
{
    REQUIRE_TOOL("assimp");
    const std::string before = exportworld("before");
    bounds was;
    ASSERT_TRUE(assimpbounds(before, was));
    // exported axes are (-y, z, x): a flip across x mirrors the third, one
    // across z the second
    struct
    {
        int orient;
        const char *mirror;
        const char *other;
    } cases[] = {{0, "neg2", "neg0"}, {5, "neg1", "neg2"}};
    for(const auto &c : cases)
    {
        doflip(block(c.orient), false);
        const std::string flipped = exportworld("flipped");
        EXPECT_EQ(compare(before, flipped, c.mirror), "same\n") << "orient " << c.orient;
        // and not by accident: the shape is not symmetric
        EXPECT_EQ(compare(before, flipped, c.other), "different\n") << "orient " << c.orient;
        bounds now;
        ASSERT_TRUE(assimpbounds(flipped, now));
        for(int k = 0; k < 3; k++)
            EXPECT_NEAR(now.maximum[k] - now.minimum[k], was.maximum[k] - was.minimum[k], 0.01f) << "axis " << k;
        doflip(block(c.orient), false);
    }
}

TEST_F(EditExport, ARotatedBlockExportsItsQuarterTurn)
{
    REQUIRE_TOOL("assimp");
    const std::string before = exportworld("before");
    // turning about z turns the exported first and third axes into each
    // other; the two directions are the two quarter turns
    selection s = block(5);
    dorotate(1, s, false);
    const std::string forwards = exportworld("forwards");
    const std::string onequarter = compare(before, forwards, "turn02"), otherquarter = compare(before, forwards, "turn20");
    EXPECT_NE(onequarter, otherquarter) << "the turned block matches both quarter turns";
    EXPECT_TRUE(onequarter == "same\n" || otherquarter == "same\n") << onequarter << otherquarter;
    dorotate(-1, s, false);
    dorotate(-1, s, false);
    const std::string backwards = exportworld("backwards");
    EXPECT_EQ(compare(before, backwards, onequarter == "same\n" ? "turn20" : "turn02"), "same\n");
    bounds was, now;
    ASSERT_TRUE(assimpbounds(before, was));
    ASSERT_TRUE(assimpbounds(forwards, now));
    // the extents across the turn swap, the height stays
    EXPECT_NEAR(now.maximum[0] - now.minimum[0], was.maximum[2] - was.minimum[2], 0.01f);
    EXPECT_NEAR(now.maximum[2] - now.minimum[2], was.maximum[0] - was.minimum[0], 0.01f);
    EXPECT_NEAR(now.maximum[1] - now.minimum[1], was.maximum[1] - was.minimum[1], 0.01f);
}
