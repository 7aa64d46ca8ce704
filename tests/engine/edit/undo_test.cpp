// Cell undo and redo, the edit frame (relay, snapshot, change marking) and replaying relayed edits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/edit/editops.h"
#include "engine/script/console.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "game/gamemode.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapbytes.h"
#include "tests/support/mapworld.h"
#include "tests/support/outqueue.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

namespace
{

// One call of the change-marking trace hook, kept by value so that a test can check order and
// boxes after the edit has returned. A step that passes no box has zeros in lo and hi, so zeros
// alone do not prove that a box at the origin was given.
struct tracedstep
{
    std::string step;
    int lo[3], hi[3];
};
// Kept at namespace scope because the hook is a plain function pointer and can not reach a
// fixture. SetUp empties it, and tests empty it again to count from a later point.
std::vector<tracedstep> traced;
// The relayed face pushes queued when the first invalidation ran.
int queuedatinvalidate = -1;

// Either box pointer may be null; the step is then still logged, with zeros in place of that
// corner.
void tracestep(const char *step, const int *lo, const int *hi)
{
    tracedstep t;
    t.step = step;
    for(int k = 0; k < 3; k++)
    {
        t.lo[k] = lo ? lo[k] : 0;
        t.hi[k] = hi ? hi[k] : 0;
    }
    traced.push_back(t);
}

int countsteps(const char *step)
{
    int n = 0;
    for(const tracedstep &t : traced)
        n += t.step == step;
    return n;
}

class CellUndo : public ::testing::Test
{
protected:
    // Puts the edit globals into a known state before each test. They outlive the fixture, so
    // whatever a test changes and neither SetUp nor TearDown sets would carry over.
    void SetUp() override
    {
        resetworld(10);
        editmodeon = true;
        undomegs = 5;
        nompedit = 1;
        // The clock moves only when a test moves it. That matters because records stamped with the
        // same millisecond are undone as one step.
        realmillis = 1000;
        trimundos(0);
        cancelsel();
        clearconsole();
        traced.clear();
        editchangetrace = tracestep;
        // the relayed edits are read back from the outqueue, which fills only while connected
        clientnet.connected = true;
        gamemode = MODE_COOPEDIT;
        clearqueue();
    }
    void TearDown() override
    {
        // Unhooked first, so the rest of the cleanup adds nothing to the log.
        editchangetrace = nullptr;
        trimundos(0);
        editmodeon = false;
        gamemode = 0;
        clientnet.connected = false;
        clearqueue();
    }
    // Replaces the whole global selection, so fields not given here have the values of
    // newselection(). The grid is the cell size in world units, and the size counts cells of that
    // grid.
    static void select(int x, int y, int z, int sx, int sy, int sz, int grid, int orient)
    {
        selection &s = editsel;
        s = newselection();
        s.origin[0] = x;
        s.origin[1] = y;
        s.origin[2] = z;
        s.size[0] = sx;
        s.size[1] = sy;
        s.size[2] = sz;
        s.grid = grid;
        s.orient = orient;
        // Two orientations share each axis, so the shift gives the axis: 5 >> 1 is 2 (z) and 1 >>
        // 1 is 0 (x). The corner span is counted in half cells along the other two axes, so a face
        // of 1 by 1 cells gives cxs = cys = 2.
        const int d = orient >> 1;
        s.cxs = 2 * s.size[crossr(d)];
        s.cys = 2 * s.size[crossc(d)];
    }
    // Looks up with a wanted size of 0, which takes the leaf as it is and splits nothing. The
    // optional size shows how large that leaf is. Edits can split or merge cells, so look the leaf
    // up again after each one and do not keep the pointer.
    static const cube *leafat(int x, int y, int z, int32_t *size = nullptr)
    {
        int32_t o[3], s = 0;
        const cube *c = findcube(x, y, z, 0, o, &s);
        if(size)
            *size = s;
        return c;
    }
};

// The clock advances between the pushes, so it is the unchanged selection, not the time, that
// makes them share a snapshot. One undo therefore takes back all three.
TEST_F(CellUndo, RepeatedPushesOfOneFaceShareOneSnapshot)
{
    select(64, 64, 504, 1, 1, 1, 8, 5);
    for(int i = 0; i < 3; i++)
    {
        realmillis += 10;
        runscripttext("editface 1 0");
    }
    EXPECT_EQ(undocount(), 1);
    // Each push takes 0x10 from every byte: two pushes leave 0x60 in the edit frame test below,
    // and the third leaves 0x50.
    EXPECT_EQ(leafat(64, 64, 504)->faces[2], 0x50505050u);
    runscripttext("undo");
    EXPECT_TRUE(issolidcube(leafat(64, 64, 504)));
    EXPECT_EQ(redocount(), 1);
    runscripttext("redo");
    EXPECT_EQ(leafat(64, 64, 504)->faces[2], 0x50505050u);
    // the budget holds what the lists hold: one cell and its cube
    EXPECT_EQ(undocharge, 4 + 36);
}

TEST_F(CellUndo, UndoInsideALargeLeafRestoresTheWholeLeaf)
{
    int32_t o[3], s = 0;
    // Asking for size 64 splits the world down to a 64 leaf at z 448 to 512. The block count is
    // read after this, so these splits belong to the baseline.
    findcube(0, 0, 448, 64, o, &s);
    const int blocks = allocatedblocks;
    select(0, 0, 504, 1, 1, 1, 8, 5);
    runscripttext("editface 1 0");
    // The pushed cell is 8 units wide, so the 64 leaf had to be split through 32 and 16 to reach
    // it.
    EXPECT_GT(allocatedblocks, blocks);
    runscripttext("undo");
    int32_t size = 0;
    const cube *leaf = leafat(0, 0, 504, &size);
    // Restoring only the 8 cell would leave a solid but split leaf. The size and the block count
    // show that the split itself was undone.
    EXPECT_EQ(size, 64);
    EXPECT_TRUE(issolidcube(leaf));
    EXPECT_EQ(allocatedblocks, blocks);
}

TEST_F(CellUndo, RecordsOfOneMillisecondUndoTogether)
{
    select(0, 0, 504, 1, 1, 1, 8, 5);
    runscripttext("editface 1 0");
    select(64, 0, 504, 1, 1, 1, 8, 5);
    runscripttext("delcube");
    // The selection moved, so there are two records, but the clock did not, so both carry
    // millisecond 1000 and one undo takes them both, the newer at x 64 first.
    EXPECT_EQ(undocount(), 2);
    runscripttext("undo");
    EXPECT_EQ(undocount(), 0);
    EXPECT_TRUE(issolidcube(leafat(0, 0, 504)));
    EXPECT_TRUE(issolidcube(leafat(64, 0, 504)));
    // the selection is the box of the last record restored, facing the cursor
    EXPECT_EQ(editsel.origin[0], 0);
    EXPECT_EQ(lastundosel.orient, -1);
}

// Two limits are checked apart: the undo budget, which can refuse a record for any edit, and the
// cell cap, which holds for every block.
TEST_F(CellUndo, BudgetAndBlockCapDecideWhetherARecordIsMade)
{
    undomegs = 0;
    select(0, 0, 504, 1, 1, 1, 8, 5);
    runscripttext("delcube");
    EXPECT_EQ(undocount(), 0);
    undomegs = 100;
    // The cap is the largest block that fits in 100 MB, 104857600 bytes. At the cap 8 bytes are
    // left; one more cell costs 36 and overshoots by 28.
    EXPECT_EQ(blockbytes(MAXBLOCKCELLS), 104857592);
    EXPECT_EQ(blockbytes(MAXBLOCKCELLS + 1), 104857628);
    // 2,912,711 cells can not be made, 2,912,710 can
    selection over = newselection();
    over.size[0] = 1;
    over.size[1] = 1;
    over.size[2] = 2912711;
    over.grid = 1;
    EXPECT_EQ(makecubeundo(over), nullptr);
    EXPECT_EQ(newcubeblock(over, -1), nullptr);
    // 2 * 5 * 291271 = 2912710 cells, exactly the cap, so the last valid cell index is 2912709.
    selection cap = newselection();
    cap.size[0] = 2;
    cap.size[1] = 5;
    cap.size[2] = 291271;
    cap.grid = 1;
    const int blocks = allocatedblocks;
    undorecord *r = makecubeundo(cap);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(blockcellcount(*undoblock(r)), 2912710);
    // made without splitting the world: every cell remembers the 512 leaf
    EXPECT_EQ(undocelllengths(r)[2912709], 512);
    EXPECT_EQ(allocatedblocks, blocks);
    // The record came straight from makecubeundo and not through an edit command, so the test has
    // to free it.
    freeundorecord(r);
}

TEST_F(CellUndo, NothingMoreToUndoOrRedo)
{
    select(0, 0, 504, 1, 1, 1, 8, 5);
    runscripttext("delcube");
    runscripttext("clearundos");
    runscripttext("undo");
    EXPECT_EQ(lastconsoleline(), "nothing more to undo");
    realmillis += 5;
    // The selection is the one already snapshotted before clearundos, yet a new record is made:
    // clearing the lists also forgets that selection.
    runscripttext("delcube");
    runscripttext("undo");
    EXPECT_EQ(redocount(), 1);
    realmillis += 5;
    select(64, 0, 504, 1, 1, 1, 8, 5);
    // A new edit with its own snapshot drops the redo list, so the redo below finds nothing
    // although one was waiting a moment ago.
    runscripttext("delcube");
    runscripttext("redo");
    EXPECT_EQ(lastconsoleline(), "nothing more to redo");
    // outside edit mode neither runs
    editmodeon = false;
    runscripttext("undo");
    EXPECT_EQ(lastconsoleline(), "operation only allowed in edit mode");
    // The record of the last delcube is still there: the refused undo did not use it up.
    EXPECT_EQ(undocount(), 1);
}

TEST_F(CellUndo, AnEditInvalidatesItsBoxAcrossEachFaceThenFlushesInOrder)
{
    select(64, 64, 64, 1, 1, 1, 8, 1);
    runscripttext("delcube");
    std::vector<std::string> steps;
    for(const tracedstep &t : traced)
        steps.push_back(t.step);
    const std::vector<std::string> expected = {"invalidate", "invalidate", "invalidate", "resetclipcache", "linkallents",
                                               "buildvertexarrays", "preparematerialsurfaces", "skiprendertargetsonce",
                                               "recomputeallvaboxes", "staleblobs"};
    EXPECT_EQ(steps, expected);
    // Stops the test here if steps are missing, since the loop below indexes the first three
    // entries.
    ASSERT_GE(traced.size(), 3u);
    // The cell spans 64 to 72. Each pass widens the box by one unit on both sides of a single
    // axis, so pass 0 covers x 63 to 73 and leaves y and z alone. That reaches the six face
    // neighbours but not the diagonal ones.
    const int boxes[3][6] = {{63, 64, 64, 73, 72, 72}, {64, 63, 64, 72, 73, 72}, {64, 64, 63, 72, 72, 73}};
    for(int i = 0; i < 3; i++)
        for(int k = 0; k < 3; k++)
        {
            EXPECT_EQ(traced[i].lo[k], boxes[i][k]) << "pass " << i;
            EXPECT_EQ(traced[i].hi[k], boxes[i][3 + k]) << "pass " << i;
        }
}

TEST_F(CellUndo, TheEditFrameRelaysSnapshotsAndMarks)
{
    select(64, 64, 504, 1, 1, 1, 8, 5);
    for(int i = 0; i < 2; i++)
        runscripttext("editface 1 0");
    // one message per edit, the selection in wire order, then its arguments
    std::vector<queuedmessage> faces = queuedwithcode(msg_editface);
    ASSERT_EQ(faces.size(), 2u);
    // In order: origin 64 64 504, size 1 1 1, grid 8, orient 5, then cx 0, cxs 2, cy 0, cys 2,
    // corner 0, and last the command's arguments 1 and 0. The replay test at the end reads
    // messages by these positions.
    EXPECT_EQ(faces[0].ints, (std::vector<int>{64, 64, 504, 1, 1, 1, 8, 5, 0, 2, 0, 2, 0, 1, 0}));
    // one snapshot for the unchanged selection, one flush per edit
    EXPECT_EQ(undocount(), 1);
    // resetclipcache runs once per flush while invalidate runs three times, so it is the step to
    // count edits by.
    EXPECT_EQ(countsteps("resetclipcache"), 2);
    // the snapshot was taken before the first push changed the cell
    EXPECT_EQ(leafat(64, 64, 504)->faces[2], 0x60606060u);
    runscripttext("undo");
    EXPECT_TRUE(issolidcube(leafat(64, 64, 504)));
    // the relay went out before the change was marked
    clearqueue();
    traced.clear();
    queuedatinvalidate = -1;
    // The lambda captures nothing, as it must to convert to the hook's function pointer, and so
    // writes to a namespace variable. Only the first invalidate is sampled; later ones find a
    // value of 0 or more.
    editchangetrace = [](const char *step, const int *, const int *) {
        if(queuedatinvalidate < 0 && !strcmp(step, "invalidate"))
            queuedatinvalidate = int(queuedwithcode(msg_editface).size());
    };
    runscripttext("editface 1 0");
    // 0 would mean that marking came before the relay, and -1 that no invalidate ran at all.
    EXPECT_EQ(queuedatinvalidate, 1);
    editchangetrace = tracestep;

    // a received edit neither relays nor records
    clearqueue();
    traced.clear();
    selection received = editsel;
    // Moved away from the last snapshotted selection. Otherwise a missing record could be put down
    // to the unchanged selection and not to the false argument.
    received.origin[0] = 128;
    doeditface(1, 0, received, false);
    dodelcube(received, false);
    EXPECT_TRUE(queuedmessages().empty());
    EXPECT_EQ(undocount(), 1);
    // Received edits still mark and flush their changes, once each.
    EXPECT_EQ(countsteps("resetclipcache"), 2);

    // an empty selection is never snapshotted or marked
    traced.clear();
    trimundos(0);
    editsel.size[0] = editsel.size[1] = editsel.size[2] = 0;
    // Without this the selection rule could be what keeps undocount() at 0, and the check below
    // would prove nothing about empty selections.
    forgetundosel();
    runscripttext("delcube");
    runscripttext("editface 1 0");
    EXPECT_EQ(undocount(), 0);
    EXPECT_EQ(countsteps("invalidate"), 0);
}

// Map files saved under a private home, compared after gunzip.
class SavedEdits : public CellUndo
{
protected:
    // gtest builds a new fixture object for each test, so each test gets a directory of its own.
    scratchdir home;
    // A failed ASSERT here makes gtest skip the test body, so no edits run on a map that was not
    // saved or loaded.
    void SetUp() override
    {
        CellUndo::SetUp();
        ASSERT_FALSE(home.path.empty());
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        generateterrain(10, 8, 11);
        // the map as a player finds it: saved and loaded again
        ASSERT_TRUE(savemapfile("terrain", false));
        ASSERT_TRUE(loadmap("terrain", nullptr));
        // every face unlit, as edits leave the faces they touch: an undo
        // record keeps cells, not their lighting
        cubeblock world = {{0, 0, 0}, {1, 1, 1}, mapsize, 0};
        // The block is a single cell of size mapsize, so it covers the whole map. Without this
        // step the first save would hold lighting that undo can not bring back, and the byte
        // comparison would fail.
        markeditchanged(world, true);
        editmodeon = true;
    }
    std::string saved(const char *name)
    {
        // EXPECT and not ASSERT, because gtest's fatal checks need a function that returns void.
        EXPECT_TRUE(savemapfile(name, false));
        return readgzipbytes(home.path.string() + "/packages/base/" + name + ".ogz");
    }
    // pushes, a carve, an add and a deletion on the terrain
    static void edits()
    {
        const int spots[4][2] = {{128, 128}, {320, 200}, {600, 640}, {900, 96}};
        for(int i = 0; i < 4; i++)
        {
            // The clock moves before each new group, so every group is an undo step of its own.
            // The two pushes below share both selection and millisecond.
            realmillis += 10;
            select(spots[i][0], spots[i][1], 480, 2, 2, 8, 8, 5);
            runscripttext("editface 1 0");
            runscripttext("editface 1 2");
            realmillis += 10;
            runscripttext(i & 1 ? "editface 1 1" : "editface -1 1");
            realmillis += 10;
            select(spots[i][0] + 32, spots[i][1], 400, 3, 2, 4, 4, 2);
            runscripttext("delcube");
        }
    }
};

TEST_F(SavedEdits, UndoAndRedoGiveBackTheSavedBytes)
{
    const std::string before = saved("before");
    const std::vector<cellsnap> cellsbefore = snapshotworld();
    edits();
    const std::string after = saved("after");
    // Guards the rest of the test: if the edits changed nothing, undo and redo would match
    // trivially.
    ASSERT_NE(before, after);
    while(undocount())
    {
        realmillis += 10;
        runscripttext("undo");
    }
    EXPECT_EQ(comparesnapshots(cellsbefore, snapshotworld(), false), "");
    // Compared inside EXPECT_TRUE so that a failure does not print two whole map files.
    EXPECT_TRUE(saved("undone") == before);
    while(redocount())
    {
        realmillis += 10;
        runscripttext("redo");
    }
    EXPECT_TRUE(saved("redone") == after);
}

TEST_F(SavedEdits, RelayedEditsReplayedOnTheStartMapGiveTheSameMap)
{
    ASSERT_TRUE(savemapfile("start", false));
    edits();
    const std::string local = saved("local");
    // Copied before the start map is loaded, so the replay does not depend on what loading does to
    // the queue.
    std::vector<queuedmessage> relayed = queuedmessages();
    ASSERT_TRUE(loadmap("start", nullptr));
    int replayed = 0;
    for(const queuedmessage &m : relayed)
    {
        // The queue may hold other messages; only the two kinds of edit that edits() makes are
        // replayed.
        if(m.code != msg_editface && m.code != msg_editdelcube)
            continue;
        ASSERT_GE(m.ints.size(), 13u);
        selection s = newselection();
        for(int k = 0; k < 3; k++)
        {
            s.origin[k] = m.ints[k];
            s.size[k] = m.ints[3 + k];
        }
        s.grid = m.ints[6];
        s.orient = m.ints[7];
        s.cx = m.ints[8];
        s.cxs = m.ints[9];
        s.cy = m.ints[10];
        s.cys = m.ints[11];
        s.corner = m.ints[12];
        // A face edit carries its two arguments right after the 13 selection values; a deletion
        // has none.
        if(m.code == msg_editface)
            doeditface(m.ints[13], m.ints[14], s, false);
        else
            dodelcube(s, false);
        replayed++;
    }
    // Four spots with three editface commands and one delcube each. The count shows that no edit
    // was lost between relay and replay.
    EXPECT_EQ(replayed, 16);
    EXPECT_TRUE(saved("replayed") == local);
}

} // namespace
