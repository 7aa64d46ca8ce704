// Virtual-slot edits of the selected faces: the values each command sets, relative edits, shared variants and compaction.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/clock.h"
#include "engine/edit/editops.h"
#include "engine/script/console.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/texture/slots.h"
#include "engine/texture/vslots.h"
#include "engine/world/world.h"
#include "tests/support/consolecapture.h"
#include "tests/support/worldgen.h"

namespace
{

// Fixture for edits of two neighbouring top faces that start on the same vslot, so that a test can
// tell whether both end on one shared variant.
class VslotEdits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        emptyslots();
        resetworld(10);
        dynarrayshrink(recenttextures, 0);
        // With automatic compaction off, vslot indices change only where a test calls packvslots
        // itself.
        autocompactvslots = 0;
        editmodeon = true;
        undomegs = 5;
        realmillis = 1000;
        trimundos(0);
        cancelsel();
        clearconsole();
        allfaces = 0;
        rememberedtex = -1;
        runscript("texture c a.png; texture c b.png; texture c c.png; texture c d.png");
        // two cells of the ground on the top face, both on vslot 1
        editsel = newselection();
        editsel.origin[2] = 448;
        editsel.size[0] = 2;
        editsel.size[1] = editsel.size[2] = 1;
        editsel.grid = 64;
        editsel.orient = 5;
    }
    void TearDown() override
    {
        trimundos(0);
        // The copied cells hold vslot indices, so they are released before the slots are emptied.
        releaseeditcopy(localcopy);
        simulatedremoteserver = false;
        autocompactvslots = 256;
        editmodeon = false;
        emptyslots();
        dynarrayshrink(recenttextures, 0);
    }
    // The wanted size of 64 splits the larger ground leaf where needed, so x 0 and x 64 give two
    // separate cells, each with textures of its own.
    static cube *cellat(int x)
    {
        int32_t o[3], s = 0;
        return findcube(x, 0, 448, 64, o, &s);
    }
    // Follows the cell's current index on each call. Compaction renumbers vslots, so a reference
    // kept across it may no longer belong to the face.
    static const vslot &face(int x) { return *vslotlist[cellat(x)->texture[5]]; }
};

TEST_F(VslotEdits, EachCommandSetsItsClampedValueOnOneSharedVariant)
{
    struct vcase
    {
        std::string command;
        int mask;
        float a, b;
    };
    // Scales of 0, below 0 and 0/0 all give 1, while 20 stops at 8. Rotation 7 stops at 5 and
    // offset -4 at 0. Scroll is given in thousandths, so 500 is 0.5. A layer past the last vslot
    // falls back to 0, and alpha 2 and -1 become 1 and 0.
    const vcase cases[] = {
        {"vscale 0", VSLOT_SCALE, 1, 0},
        {"vscale -3", VSLOT_SCALE, 1, 0},
        {"vscale 20", VSLOT_SCALE, 8, 0},
        {"vscale (divf 0 0)", VSLOT_SCALE, 1, 0},
        {"vrotate 7", VSLOT_ROTATION, 5, 0},
        {"voffset -4 3", VSLOT_OFFSET, 0, 3},
        {"vscroll 1000 500", VSLOT_SCROLL, 1, 0.5f},
        {"vlayer %d", VSLOT_LAYER, 0, 0},
        {"vlayer 3", VSLOT_LAYER, 3, 0},
        {"valpha 2 -1", VSLOT_ALPHA, 1, 0},
    };
    for(const vcase &c : cases)
    {
        // Puts the faces back on vslot 1, so no case builds on the one before. The slots are not
        // reset, so variants from earlier cases remain.
        resetworld(10);
        const int before = vslotlist.count;
        // "%d": the vslot count, one past the last vslot
        char command[64];
        // Commands without a "%d" leave the extra argument unused, which C allows.
        snprintf(command, sizeof(command), c.command.c_str(), vslotlist.count);
        runscript(command);
        const vslot &v = face(0);
        EXPECT_EQ(cellat(64)->texture[5], v.index) << c.command;
        EXPECT_EQ(v.slot, slotlist[1]) << c.command;
        // At most one, not exactly one: vscale -3 ends at the same scale as vscale 0 and can reuse
        // what is already there.
        EXPECT_LE(vslotlist.count, before + 1) << c.command;
        float a = 0, b = 0;
        switch(c.mask)
        {
        case VSLOT_SCALE: a = v.scale; break;
        case VSLOT_ROTATION: a = float(v.rotation); break;
        case VSLOT_OFFSET: a = float(v.xoffset); b = float(v.yoffset); break;
        case VSLOT_SCROLL: a = v.scrolls; b = v.scrollt; break;
        case VSLOT_LAYER: a = float(v.layer); break;
        case VSLOT_ALPHA: a = v.alphafront; b = v.alphaback; break;
        }
        EXPECT_FLOAT_EQ(a, c.a) << c.command;
        EXPECT_FLOAT_EQ(b, c.b) << c.command;
        EXPECT_EQ(lasttexapplied, v.index) << c.command;
        EXPECT_EQ(recenttextures[recentindex], v.index) << c.command;
    }
}

TEST_F(VslotEdits, RelativeEditsInsideVdeltaAndReset)
{
    // Inside vdelta a scale multiplies: 4 * 20 = 80, clamped to 8. The next step halves the stored
    // 8 to 4, so the clamped value is what counts. Offsets add: 2 + 1 = 3 and 2 + 3 = 5.
    runscript("vscale 4; vdelta [vscale 20]");
    EXPECT_FLOAT_EQ(face(0).scale, 8);
    runscript("vdelta [vscale 0.5]");
    EXPECT_FLOAT_EQ(face(0).scale, 4);
    runscript("voffset 2 2; vdelta [voffset 1 3]");
    EXPECT_EQ(face(0).xoffset, 3);
    EXPECT_EQ(face(0).yoffset, 5);
    EXPECT_EQ(usevdelta, 0);
    // back to the slot's base, whatever variants the faces were on
    cellat(64)->texture[5] = uint16_t(derivevslot(*slotlist[1]->variants, face(0))->index);
    runscript("vreset");
    EXPECT_EQ(cellat(0)->texture[5], 1);
    EXPECT_EQ(cellat(64)->texture[5], 1);
    // vslot 0 is never edited
    cellat(0)->texture[5] = 0;
    runscript("vscale 2");
    EXPECT_EQ(cellat(0)->texture[5], 0);
}

TEST_F(VslotEdits, RefusedInMultiplayer)
{
    simulatedremoteserver = true;
    nompedit = 1;
    runscript("vscale 2");
    EXPECT_EQ(lastconsoleline(), "operation not available in multiplayer");
    EXPECT_EQ(cellat(0)->texture[5], 1);
    nompedit = 0;
    runscript("vscale 2");
    EXPECT_NE(cellat(0)->texture[5], 1);
    // TearDown does not reset nompedit, so the test does.
    nompedit = 1;
}

TEST_F(VslotEdits, CompactionRenumbersCopiesAndUndoRecords)
{
    // a variant that nothing keeps, one an undo record keeps, and the one the faces keep
    runscript("vscale 5; vscale 3");
    // The selection stays the same, so without this the next vscale would share the first
    // snapshot, and no undo record would hold the variant of scale 3.
    forgetundosel();
    // a later undo step
    realmillis = 2000;
    runscript("vscale 2");
    const int kept = cellat(0)->texture[5];
    EXPECT_EQ(face(0).scale, 2);
    docopy(localcopy, editsel, false);
    ASSERT_NE(localcopy->copy, nullptr);
    EXPECT_EQ(blockcells(localcopy->copy)[0].texture[5], kept);
    const int count = vslotlist.count;
    packvslots();
    // the variant of scale 5 went
    EXPECT_EQ(vslotlist.count, count - 1);
    const int now = cellat(0)->texture[5];
    // The dropped variant was made before this one, so the index moves down. Faces and copied
    // cells must move together, or a later paste would show another vslot.
    EXPECT_LT(now, kept);
    EXPECT_FLOAT_EQ(face(0).scale, 2);
    EXPECT_EQ(blockcells(localcopy->copy)[0].texture[5], now);
    // the undo of the last edit brings back the renumbered variant of scale 3
    ASSERT_TRUE(undoedit());
    EXPECT_FLOAT_EQ(face(0).scale, 3);
    // The record was renumbered too: an old index could lie past the end of the shortened list.
    EXPECT_LT(cellat(0)->texture[5], vslotlist.count);
}

} // namespace
