// The heightmap brush: brush points, settling corner heights, brush steps on terrain, exclusions, undo and refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/edit/editops.h"
#include "engine/script/console.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/world/world.h"
#include "tests/support/consolecapture.h"
#include "tests/support/editworld.h"
#include "tests/support/worldgen.h"

namespace
{

// Drives the heightmap brush through script commands and direct calls, then checks brush values,
// cell faces, undo and console output. The fixture puts the cursor on the top face of the ground
// cell at 512, 512, 480, so the surface lies at 512. Most tests define brush points first, run a
// step, and compare text snapshots of the cells taken before and after. Brush, selection and
// cursor are globals shared by all tests, so they are set up again before each fixture test.
class HeightmapBrush : public ::testing::Test
{
protected:
    void SetUp() override
    {
        starteditworld();
        // grid 32
        runscript("gridpower 5; clearbrush; hmapcancel");
        editsel = newselection();
        editsel.grid = 32;
        editsel.orient = 5;
        editsel.corner = 0;
        cursorcell[0] = cursorcell[1] = 512;
        cursorcell[2] = 480;
        cursorface = 5;
        hmapcursorok = true;
    }
    void TearDown() override
    {
        // These globals outlive the fixture, so a leftover undo step, remote-server flag or grid
        // size would leak into later tests.
        trimundos(0);
        simulatedremoteserver = false;
        runscript("gridpower 3; clearbrush; hmapcancel");
    }
    // The shapes of the 32-unit cells around the cursor, however the octree is split.
    static std::vector<std::string> snapshot()
    {
        std::vector<std::string> out;
        for(int x = 0; x < 1024; x += 32)
            for(int y = 0; y < 1024; y += 32)
                for(int z = 384; z < 640; z += 32)
                {
                    const cube *c = cellat(x, y, z);
                    char line[96];
                    // The coordinates lead each entry so that a failed comparison shows which cell
                    // differs. An entry is at most 39 characters, well inside the buffer.
                    snprintf(line, sizeof(line), "%d %d %d: %08x %08x %08x", x, y, z, c->faces[0], c->faces[1], c->faces[2]);
                    out.push_back(line);
                }
        return out;
    }
    static const cube *cellat(int x, int y, int z)
    {
        int32_t o[3], s = 0;
        return findcube(x, y, z, -32, o, &s);
    }
};

TEST_F(HeightmapBrush, BrushPointsLandRelativeToTheCursorCorner)
{
    runscript("brushvert 0 0 4");
    // Indices are shifted by one: offset 0 lands at 1 and offset 32 at 33.
    EXPECT_EQ(hmapbrush.values[1][1], 4);
    EXPECT_TRUE(hmapbrush.paint);
    runscript("brushvert 32 32 12; brushvert -40 0 3; brushvert 0 100 3");
    // The height 12 is stored as 8. The points at -40 and 100 are dropped, so the bounds stay one
    // cell outside the used indices: 1 - 1 = 0 and 33 + 1 = 34.
    EXPECT_EQ(hmapbrush.values[33][33], 8);
    EXPECT_EQ(hmapbrush.minx, 0);
    EXPECT_EQ(hmapbrush.maxx, 34);
    runscript("clearbrush; brushvert 5 5 0");
    EXPECT_FALSE(hmapbrush.paint);
}

TEST(HeightmapSettle, CornersArePulledWithinOneLayer)
{
    struct settlecase
    {
        int32_t in[4];
        bool raising;
        int32_t out[4];
        bool changed;
    };
    // Corners 0 and 3 are diagonal. Lowering pulls 30 down to 16, one 8-unit layer above the
    // lowest corner. Raising from 30 lifts the two neighbours to 24 and the far corner to 16, so a
    // diagonal may span two layers, as the unchanged 8, 16, 16, 24 shows.
    const settlecase cases[] = {
        {{8, 8, 8, 30}, false, {8, 8, 8, 16}, true},
        {{30, 8, 8, 8}, true, {30, 24, 24, 16}, true},
        {{16, 16, 16, 16}, false, {16, 16, 16, 16}, false},
        {{16, 16, 16, 16}, true, {16, 16, 16, 16}, false},
        {{8, 16, 16, 24}, false, {8, 16, 16, 24}, false},
    };
    // This test runs without the fixture, so it sets the map size itself.
    mapsize = 1024;
    for(const settlecase &c : cases)
    {
        int32_t v[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        // Settling writes through these pointers, so the results are read back from v.
        int32_t *o[4] = {&v[0], &v[1], &v[2], &v[3]};
        EXPECT_EQ(hmapsettlecorners(o, c.raising), c.changed) << c.in[0] << " " << c.in[3];
        for(int i = 0; i < 4; i++)
            EXPECT_EQ(v[i], c.out[i]) << c.in[0] << " " << c.in[3] << " corner " << i;
    }
}

TEST_F(HeightmapBrush, RaisingAndLoweringShapeTheGroundAndUndoAsOneStep)
{
    const std::vector<std::string> flat = snapshot();
    runscript("brushvert 32 32 8");
    // A direction of -1 raises the ground and 1 digs into it.
    hmapbrushedit(-1, 0);
    // the air above the cursor's corner now holds ground
    EXPECT_FALSE(isemptycube(cellat(512, 512, 512)));
    for(const leafref &l : worldleaves())
        EXPECT_TRUE(isemptycube(l.cell) || edgesvalid(l.cell));
    // The stroke leaves more than one undo entry, yet a single undo must restore all of it.
    EXPECT_GT(undocount(), 1);
    ASSERT_TRUE(undoedit());
    EXPECT_EQ(snapshot(), flat);

    hmapbrushedit(1, 0);
    const cube *dug = cellat(512, 512, 480);
    EXPECT_NE(dug->faces[2], FACE_SOLID);
}

TEST_F(HeightmapBrush, WithoutPaintTheStepSmooths)
{
    const std::vector<std::string> flat = snapshot();
    // smoothing flat ground changes nothing, whatever the brush box
    runscript("brushvert 32 32 0; brushvert 28 28 0; brushvert 36 36 0");
    // Zero-height points leave paint off but still widen the brush box, here to about 28 through
    // 38, which gives smoothing an area to work on.
    hmapbrushedit(1, 0);
    EXPECT_EQ(snapshot(), flat);
    // a bump is smoothed down
    runscript("clearbrush; brushvert 32 32 8");
    hmapbrushedit(-1, 0);
    const std::vector<std::string> bump = snapshot();
    runscript("clearbrush; brushvert 32 32 0; brushvert 28 28 0; brushvert 36 36 0");
    hmapbrushedit(1, 0);
    EXPECT_NE(snapshot(), bump);
}

TEST_F(HeightmapBrush, ASelectionWithANegativeModeSmoothsItsColumns)
{
    const std::vector<std::string> flat = snapshot();
    runscript("brushvert 32 32 8");
    selactive = true;
    editsel.origin[0] = editsel.origin[1] = 448;
    editsel.origin[2] = 480;
    editsel.size[0] = editsel.size[1] = 4;
    editsel.size[2] = 1;
    // Mode -1 smooths even though the brush holds a painted point, so flat ground stays flat. The
    // same call with mode 0 paints. The selection covers 448 to 576 on both axes, around the
    // cursor.
    hmapbrushedit(-1, -1);
    EXPECT_EQ(snapshot(), flat);
    hmapbrushedit(-1, 0);
    EXPECT_NE(snapshot(), flat);
}

TEST_F(HeightmapBrush, AFullColumnUnderASolidCellIsLeftAlone)
{
    // the ground is two cells higher in one column
    for(int z : {512, 544})
    {
        int32_t o[3], s = 0;
        // Must happen before the snapshot below, as it changes the terrain. The selected cell at
        // 480 is then buried under solid cells at 512 and 544.
        solidcube(findcube(512, 512, z, 32, o, &s));
    }
    const std::vector<std::string> before = snapshot();
    selactive = true;
    editsel.origin[0] = editsel.origin[1] = 512;
    editsel.origin[2] = 480;
    editsel.size[0] = editsel.size[1] = editsel.size[2] = 1;
    editsel.corner = 3;
    runscript("brushvert 32 32 8");
    hmapbrushedit(1, 0);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(HeightmapBrush, ExclusionsToggleAndMultiplayerRefuses)
{
    runscript("hmapselect");
    EXPECT_TRUE(hmapexcludes(1));
    runscript("hmapselect");
    EXPECT_FALSE(hmapexcludes(1));

    const std::vector<std::string> flat = snapshot();
    runscript("brushvert 32 32 8");
    simulatedremoteserver = true;
    nompedit = 1;
    // The guarded entry point makes the refusals; the other tests call hmapbrushedit directly.
    hmapbrushguarded(-1, 0);
    EXPECT_EQ(lastconsoleline(), "operation not available in multiplayer");
    EXPECT_EQ(snapshot(), flat);
    simulatedremoteserver = false;
    // With the remote flag cleared, only the invalid cursor can stop this second attempt.
    hmapcursorok = false;
    hmapbrushguarded(-1, 0);
    EXPECT_EQ(snapshot(), flat);
}

TEST_F(HeightmapBrush, TheProjectsBrushShapesLoad)
{
    // Asserted, since the checks below rely on the shapes this script sets up.
    ASSERT_TRUE(runcfgfile(PROJECT_SOURCE_DIR "/data/brush.cfg", true));
    EXPECT_TRUE(hmapbrush.paint);
    EXPECT_EQ(hmapbrush.values[33][33], 4);
    EXPECT_EQ(hmapbrush.values[30][33], 1);
    runscript("brushsmooth");
    EXPECT_FALSE(hmapbrush.paint);
    runscript("brushsquare");
    EXPECT_EQ(hmapbrush.values[31][31], 2);
    EXPECT_EQ(hmapbrush.values[36][36], 0);
}

} // namespace
