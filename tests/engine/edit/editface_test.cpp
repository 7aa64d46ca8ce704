// Face pushing and cell deletion: edge steps, corner and whole-cell pushes, materials, the shape guard and emptying a selection.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/edit/editops.h"
#include "engine/core/glcaps.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/script/console.h"
#include "engine/shell/shell.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapworld.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

namespace
{

class FacePush : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 1024 units, solid below z 512
        resetworld(10);
        invalidcubeguard = 1;
        undomegs = 5;
        trimundos(0);
    }
    void TearDown() override
    {
        trimundos(0);
        simulatedremoteserver = false;
    }
    static selection box(int x, int y, int z, int sx, int sy, int sz, int grid, int orient)
    {
        selection s = newselection();
        s.origin[0] = x;
        s.origin[1] = y;
        s.origin[2] = z;
        s.size[0] = sx;
        s.size[1] = sy;
        s.size[2] = sz;
        s.grid = grid;
        s.orient = orient;
        const int d = orient >> 1;
        s.cxs = 2 * s.size[crossr(d)];
        s.cys = 2 * s.size[crossc(d)];
        return s;
    }
    // the cell of that size at a point, split out of the world
    static cube *cellat(int x, int y, int z, int size)
    {
        int32_t o[3], s = 0;
        cube *c = findcube(x, y, z, size, o, &s);
        EXPECT_EQ(s, size);
        return c;
    }
    static void expectsameshape(const cube *a, const cube *b)
    {
        for(int d = 0; d < 3; d++)
            EXPECT_EQ(a->faces[d], b->faces[d]) << "axis " << d;
    }
};

TEST(StepEdge, MovedEndsClampAndCarryTheOtherEnd)
{
    struct stepcase
    {
        uint8_t edge;
        int step, side;
        uint8_t result;
    };
    const stepcase cases[] = {
        {0x43, 2, 0, 0x55},  // the start passes the end: carried along
        {0x43, -5, 1, 0x00}, // the end passes the start, both clamp at 0
        {0x80, -1, 0, 0x80}, // a solid edge pulled out stays
        {0x80, 1, 1, 0x80},
        {0x80, 3, 0, 0x83},
        {0x43, 9, 1, 0x83},  // clamped at 8
    };
    for(const stepcase &c : cases)
        EXPECT_EQ(stepedge(c.edge, c.step, c.side), c.result) << int(c.edge) << " " << c.step << " " << c.side;
    EXPECT_EQ(clampeighth(-3), 0);
    EXPECT_EQ(clampeighth(12), 8);
}

TEST_F(FacePush, CornerPushesMoveTheSelectedFaceAndShrinkTheSelection)
{
    // the top face of a 2 x 1 x 2 box of solid cells under z 512
    selection s = box(0, 0, 496, 2, 1, 2, 8, 5);
    doeditface(1, 0, s, false);
    // only the top layer, pushed down by an eighth
    EXPECT_EQ(s.origin[2], 504);
    EXPECT_EQ(s.size[2], 1);
    for(int x = 0; x < 16; x += 8)
    {
        const cube *top = cellat(x, 0, 504, 8);
        EXPECT_EQ(top->faces[2], 0x70707070u);
        EXPECT_TRUE(issolidcube(cellat(x, 0, 496, 8)));
    }
    // pulling a solid face outward changes nothing
    selection t = box(32, 0, 504, 1, 1, 1, 8, 5);
    doeditface(-1, 0, t, false);
    EXPECT_TRUE(issolidcube(cellat(32, 0, 504, 8)));

    // mode 2: only the named corner and what coincides with it
    selection u = box(64, 0, 504, 1, 1, 1, 8, 5);
    u.corner = 3;
    doeditface(1, 2, u, false);
    EXPECT_EQ(cellat(64, 0, 504, 8)->faces[2], 0x70808080u);
}

TEST_F(FacePush, ThinCellsBecomeEmptyAndMaterialsFollowTheLeaves)
{
    // pushing the low face of an empty cell makes it thin: empty again
    selection s = box(0, 0, 600, 1, 1, 1, 8, 4);
    doeditface(1, 0, s, false);
    EXPECT_TRUE(isemptycube(cellat(0, 0, 600, 8)));

    // a cell split into water leaves keeps water; mixed leaves become air
    for(int mixed = 0; mixed < 2; mixed++)
    {
        const int x = 64 * (mixed + 1);
        cube *c = cellat(x, 0, 496, 16);
        cellat(x, 0, 496, 8);
        ASSERT_NE(c->children, nullptr);
        for(int i = 0; i < 8; i++)
            c->children[i].material = MAT_WATER;
        if(mixed)
            c->children[2].material = MAT_GLASS;
        selection t = box(x, 0, 496, 1, 1, 1, 16, 5);
        doeditface(1, 0, t, false);
        EXPECT_EQ(c->children, nullptr);
        EXPECT_EQ(c->material, mixed ? MAT_AIR : MAT_WATER);
        EXPECT_EQ(c->faces[2], 0x70707070u);
    }
}

// Two wheel steps on each face of empty cells in the air, pulling out and
// pushing in, whole faces and single corners: an empty cell has no face to
// move, and the world saves and loads back cell for cell.
TEST_F(FacePush, WheelStepsOnEmptyCellsLeaveThemEmptyInTheSavedMap)
{
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    editmodeon = true;
    memset(&frustum, 0, sizeof(frustum));
    int n = 0;
    for(int orient = 0; orient < 6; orient++)
        for(const char *step : {"editface -1 0", "editface 1 0", "editface -1 2", "editface 1 2"})
        {
            editsel = box(16 * (n % 16), 16 * (n / 16), 640, 1, 1, 1, 8, orient);
            editsel.corner = n % 4;
            n++;
            runscripttext(step);
            runscripttext(step);
            EXPECT_TRUE(isemptycube(cellat(editsel.origin[0], editsel.origin[1], 640, 8))) << orient << " " << step;
        }
    cancelsel();
    editmodeon = false;
    const std::vector<cellsnap> pulled = snapshotworld();
    ASSERT_TRUE(savemapfile("pulled", false));
    ASSERT_TRUE(loadmap("pulled", nullptr));
    EXPECT_EQ(comparesnapshots(pulled, snapshotworld(), false), "");
    homedirectory[0] = '\0';
}

TEST_F(FacePush, WholeCellModeCarvesAndAddsLayers)
{
    // carving the top cell empties it and moves the selection inward
    selection s = box(0, 0, 504, 1, 1, 1, 8, 5);
    doeditface(1, 1, s, false);
    EXPECT_TRUE(isemptycube(cellat(0, 0, 504, 8)));
    EXPECT_EQ(s.origin[2], 496);

    // adding grows a solid cell in front of the face with the textures behind it
    cube *behind = cellat(32, 0, 504, 8);
    for(int o = 0; o < 6; o++)
        behind->texture[o] = uint16_t(10 + o);
    selection t = box(32, 0, 504, 1, 1, 1, 8, 5);
    doeditface(-1, 1, t, false);
    EXPECT_EQ(t.origin[2], 512);
    cube *grown = cellat(32, 0, 512, 8);
    EXPECT_TRUE(issolidcube(grown));
    for(int o = 0; o < 6; o++)
        EXPECT_EQ(grown->texture[o], 10 + o);

    // adding at origin 0 on a low face is at the world's border: nothing
    selection u = box(0, 64, 64, 1, 1, 1, 8, 0);
    doeditface(-1, 1, u, false);
    EXPECT_EQ(u.origin[0], 0);
    EXPECT_EQ(u.size[0], 1);
    EXPECT_TRUE(issolidcube(cellat(0, 64, 64, 8)));

    // a selection starting at a half cell pushes corners as mode 0 does
    selection half = box(128, 0, 504, 2, 1, 1, 8, 5);
    half.cx = 1;
    half.cxs = 3;
    selection plain = half;
    plain.origin[1] = 64;
    doeditface(1, 1, half, false);
    doeditface(1, 0, plain, false);
    expectsameshape(cellat(128, 0, 504, 8), cellat(128, 64, 504, 8));
    expectsameshape(cellat(136, 0, 504, 8), cellat(136, 64, 504, 8));
    EXPECT_EQ(cellat(128, 0, 504, 8)->faces[2], 0x70807080u);
}

TEST_F(FacePush, TheShapeGuardKeepsEveryPushedCellValid)
{
    // random corner pushes of random faces of a small box of cells
    terrainrandom rnd = {12345};
    int invalid[2] = {0, 0};
    for(int guard = 1; guard >= 0; guard--)
    {
        resetworld(10);
        invalidcubeguard = guard;
        for(int i = 0; i < 3000; i++)
        {
            const int x = 8 * rnd.below(3), y = 8 * rnd.below(3), z = 488 + 8 * rnd.below(3);
            selection s = box(x, y, z, 1, 1, 1, 8, rnd.below(6));
            s.corner = rnd.below(4);
            const int mode = rnd.below(2) ? 2 : 0;
            doeditface(rnd.below(2) ? 1 : -1, mode, s, false);
            // against the planes of every face
            cube probe = *cellat(x, y, z, 8);
            probe.ext = nullptr;
            probe.vismask = 0x3F;
            if(!cubeshapevalid(&probe))
                invalid[guard]++;
        }
    }
    EXPECT_EQ(invalid[1], 0);
    // without the guard such pushes do make invalid cells
    EXPECT_GT(invalid[0], 0);
}

TEST_F(FacePush, DeletingEmptiesEveryCellAndItsMaterial)
{
    for(int i = 0; i < 8; i++)
        cellat(8 * (i & 1), 8 * ((i >> 1) & 1), 496 + 8 * (i >> 2), 8)->material = MAT_WATER;
    // a deformed cell with children inside too
    cellat(0, 0, 496, 4)->faces[0] = 0x71717171u;
    selection s = box(0, 0, 496, 2, 2, 2, 8, 3);
    dodelcube(s, false);
    for(int i = 0; i < 8; i++)
    {
        const cube *c = cellat(8 * (i & 1), 8 * ((i >> 1) & 1), 496 + 8 * (i >> 2), 8);
        EXPECT_TRUE(isemptycube(c));
        EXPECT_EQ(c->children, nullptr);
        EXPECT_EQ(c->material, MAT_AIR);
    }
    EXPECT_TRUE(issolidcube(cellat(16, 0, 496, 8)));
}

TEST_F(FacePush, ReceivedDirectionsAndModesOfAnyValueAreTakenSafely)
{
    const int dirs[] = {INT32_MIN, -9, -1, 0, 1, 9, INT32_MAX};
    const int modes[] = {INT32_MIN, -1, 0, 1, 2, 3, INT32_MAX};
    for(int dir : dirs)
        for(int mode : modes)
            for(int orient = 0; orient < 6; orient++)
            {
                selection s = box(64, 64, 496, 2, 2, 2, 8, orient);
                doeditface(dir, mode, s, false);
                // the selection stays a one-layer box
                EXPECT_EQ(s.size[orient >> 1], 1) << dir << " " << mode;
            }
    // a push of any size moves an end at most to the cell's side
    selection s = box(0, 0, 504, 1, 1, 1, 8, 5);
    doeditface(INT32_MAX, 0, s, false);
    EXPECT_TRUE(isemptycube(cellat(0, 0, 504, 8)));
    // an orientation outside 0..5 changes nothing
    selection bad = box(128, 0, 504, 1, 1, 1, 8, 5);
    bad.orient = 6;
    doeditface(1, 0, bad, false);
    dodelcube(bad, false);
    EXPECT_TRUE(issolidcube(cellat(128, 0, 504, 8)));
}

// A box moved past the world's border (pushsel, or dragged with the middle
// button) and extended back to the cursor reaches cells that do not exist:
// the wheel's push and the delete change only the cells inside the world,
// each once, however far the box reaches.
TEST_F(FacePush, BoxesReachingPastTheBorderEditOnlyTheCellsInTheWorld)
{
    editmodeon = true;
    // no frustum planes: every box is in view
    memset(&frustum, 0, sizeof(frustum));
    struct reach
    {
        int push;       // pushsel count out of the low x side
        int cursorx;    // where selextend brings it back to
        int inworld;    // cells of the box inside the world along x
    };
    // two cells out, and as far as an int goes (2^28 cells of 8)
    const reach cases[] = {{2, 0, 1}, {INT32_MAX, 8, 2}};
    for(const reach &r : cases)
    {
        resetworld(10);
        editsel = box(0, 64, 504, 1, 1, 1, 8, 5);
        cursorface = 1;
        runscripttext(("pushsel " + std::to_string(r.push)).c_str());
        cursorcell[0] = r.cursorx;
        cursorcell[1] = 64;
        cursorcell[2] = 504;
        runscripttext("selextend");
        ASSERT_LT(editsel.origin[0], 0);
        // the top face pushed down by one eighth, as one wheel step does
        runscripttext("editface 1 0");
        for(int i = 0; i < r.inworld + 1; i++)
        {
            const cube *c = cellat(8 * i, 64, 504, 8);
            if(i < r.inworld)
                EXPECT_EQ(c->faces[2], 0x70707070u) << r.push << " cell " << i;
            else
                EXPECT_TRUE(issolidcube(c)) << r.push << " cell " << i;
        }
        runscripttext("delcube");
        for(int i = 0; i < r.inworld; i++)
            EXPECT_TRUE(isemptycube(cellat(8 * i, 64, 504, 8))) << r.push << " cell " << i;
        EXPECT_TRUE(issolidcube(cellat(8 * r.inworld, 64, 504, 8)));
    }
    cancelsel();
    editmodeon = false;
}

TEST_F(FacePush, ReceivedEditsAboveTheBlockCapAreRefused)
{
    resetworld(16);
    // 2048 x 2048 x 1 cells of one unit: more than a block may hold
    selection big = box(0, 0, 0, 2048, 2048, 1, 1, 5);
    clearconsole();
    dodelcube(big, false);
    EXPECT_EQ(lastconsoleline(), "edit of 4194304 cells refused (at most 2912710)");
    EXPECT_EQ(allocatedblocks, 1);
    doeditface(1, 0, big, false);
    EXPECT_EQ(allocatedblocks, 1);
    // a local edit of the same size is refused only with other players
    simulatedremoteserver = true;
    selection local = box(0, 0, 0, 2048, 2048, 1, 1, 5);
    clearconsole();
    doeditface(1, 0, local, true);
    EXPECT_EQ(lastconsoleline(), "edit of 4194304 cells refused (at most 2912710)");
    EXPECT_EQ(allocatedblocks, 1);
}

// The height of the world's exported model as assimp reads it (exported
// axes are (-y, z, x), so the world's z is the model's y).
bool exportedheight(const scratchdir &home, const std::string &name, float &height)
{
    runscripttext(("writeobj " + name).c_str());
    std::string out;
    if(!runcommand("assimp info " + shellquote(home.file(name + ".obj")) + " 2>&1", out))
        return false;
    std::istringstream lines(out);
    std::string line;
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool found = false;
    while(std::getline(lines, line))
    {
        sscanf(line.c_str(), "Minimum point (%f %f %f)", &lo[0], &lo[1], &lo[2]);
        if(sscanf(line.c_str(), "Maximum point (%f %f %f)", &hi[0], &hi[1], &hi[2]) == 3)
            found = true;
    }
    height = hi[1] - lo[1];
    return found;
}

TEST(FacePushExport, TheExportedBoundsMoveByThePushedEighths)
{
    REQUIRE_TOOL("assimp");
    scratchdir home;
    ASSERT_FALSE(home.path.empty());
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    glcaps.hasvbo = false;
    renderpath = 2;
    // one solid block of 64 standing on the solid lower half (whose top,
    // the lowest exported point, stays at 512)
    resetworld(10);
    freeallvertexarrays(octreeroot);
    resetgeometrycollection();
    int32_t o[3], size = 0;
    solidcube(findcube(256, 256, 512, 64, o, &size));
    rebuildgeometry(false);
    float before = 0, after = 0;
    ASSERT_TRUE(exportedheight(home, "block", before)) << lastconsoleline();
    EXPECT_NEAR(before, 64, 0.001f);
    // its top face at grid 8: pushed in by one eighth, then two more
    selection top = newselection();
    top.origin[0] = top.origin[1] = 256;
    top.origin[2] = 568;
    top.size[0] = top.size[1] = 8;
    top.size[2] = 1;
    top.grid = 8;
    top.orient = 5;
    top.cxs = top.cys = 16;
    doeditface(1, 0, top, false);
    ASSERT_TRUE(exportedheight(home, "pushed", after));
    EXPECT_NEAR(after, 63, 0.001f);
    doeditface(1, 0, top, false);
    doeditface(1, 0, top, false);
    ASSERT_TRUE(exportedheight(home, "pushed3", after));
    EXPECT_NEAR(after, 61, 0.001f);
    // pulled back out past the cell: the top is whole again, no higher
    for(int i = 0; i < 5; i++)
        doeditface(-1, 0, top, false);
    ASSERT_TRUE(exportedheight(home, "pulled", after));
    EXPECT_NEAR(after, 64, 0.001f);
    freeallvertexarrays(octreeroot);
    while(worldvertexarrays.count)
        freevertexarray(worldvertexarrays.last(), false);
    freegeometrycollection();
    homedirectory[0] = 0;
}

} // namespace
