// Entities: creation for the editor and for other players' edits, links into octree cells and entsoutside, mapmodel boxes, and attachments.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/gameseam.h"
#include "engine/model/model.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "tests/support/vertexarrays.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"
#include "engine/world/world.h"
#include "tests/support/boxmodel.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapbytes.h"
#include "tests/support/scriptrun.h"

class Entities : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetmap(10);
        octaentsize = 128;
        entselradius = 2;
        attachradius = 100;
    }
    void TearDown() override
    {
        resetmap(10);
        dynarrayfree(mapmodelslots);
    }
    // An entity at index, as another player's edit makes it (not linked).
    liveentity *place(int index, float x, float y, float z, int type = ENT_LIGHT, int attr1 = 0, int attr2 = 0)
    {
        const float o[3] = {x, y, z};
        int at = index;
        return createentity(false, o, type, attr1, attr2, 0, 0, 0, at);
    }
    // The box model in mapmodel slot 0, and the cell at (256, 256, 0) of size
    // 256 given a vertex array of its own, the world's only and outermost.
    vertexarray *boxmodelcell(boxmodel &box, cube *&cell)
    {
        mapmodelslot slot = {"box", &box};
        dynarrayadd(mapmodelslots, slot);
        cell = cellat(256, 256, 0, 256);
        freeallvertexarrays(octreeroot);
        vertexarray *va = nestedvertexarray(nullptr);
        growcubeextra(cell, 0, false)->vertexarray = va;
        va->bbmin[0] = 0;
        return va;
    }
    // The cell of exactly that origin and size (the tree is split there).
    cube *cellat(int x, int y, int z, int size)
    {
        int32_t origin[3], got;
        cube *c = findcube(x, y, z, size, origin, &got);
        EXPECT_EQ(got, size);
        return c;
    }
    static bool holds(const cube *c, int index)
    {
        if(!c->ext || !c->ext->entities)
            return false;
        const entlinkrecord *r = c->ext->entities;
        return std::count(r->others.begin(), r->others.end(), index) + std::count(r->mapmodels.begin(), r->mapmodels.end(), index) > 0;
    }
    // How many link records in the world hold the index.
    static int countlinks(const cube *block, int index)
    {
        int n = 0;
        for(int i = 0; i < 8; i++)
        {
            if(holds(&block[i], index))
                n++;
            if(block[i].children)
                n += countlinks(block[i].children, index);
        }
        return n;
    }
};

TEST_F(Entities, LocalCreationReusesEmptySlotsAndStopsAtTheLimit)
{
    for(int i = 0; i < 20; i++)
        place(i, 10, 10, 10 + float(i));
    gameentities()[5]->type = ENT_EMPTY;
    const float o[3] = {1, 2, 3};
    int index = -7;
    liveentity *e = createentity(true, o, ENT_LIGHT, 64, 255, 128, 0, 0, index);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(gameentities()[5], e);
    EXPECT_EQ(e->attr1, 64);
    EXPECT_EQ(e->linked, 0);
    EXPECT_EQ(e->reserved, 0);
    // with no empty slot the list grows
    e = createentity(true, o, ENT_LIGHT, 1, 0, 0, 0, 0, index);
    EXPECT_EQ(index, 20);

    while(gameentities().count < MAXENTS)
        place(gameentities().count, 5, 5, 5);
    e = createentity(true, o, ENT_LIGHT, 1, 0, 0, 0, 0, index);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(lastconsoleline(), "too many entities");
    EXPECT_EQ(gameentities().count, MAXENTS);
    // an empty slot still takes one
    gameentities()[9000]->type = ENT_EMPTY;
    e = createentity(true, o, ENT_LIGHT, 1, 0, 0, 0, 0, index);
    EXPECT_NE(e, nullptr);
    EXPECT_EQ(index, 9000);
}

TEST_F(Entities, NetworkCreationFillsTheListUpToItsIndex)
{
    for(int i = 0; i < 10; i++)
        place(i, 1, 1, 1);
    liveentity *e = place(12, 7, 8, 9, ENT_SOUND, 3, 4);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(gameentities().count, 13);
    EXPECT_EQ(gameentities()[10]->type, ENT_EMPTY);
    EXPECT_EQ(gameentities()[11]->type, ENT_EMPTY);
    EXPECT_EQ(gameentities()[12], e);
    // the given attributes are kept as they are, without the editor's yaw
    EXPECT_EQ(e->attr1, 3);
    EXPECT_EQ(e->attr2, 4);
    // an index outside the map's range makes nothing
    EXPECT_EQ(place(MAXENTS, 1, 1, 1), nullptr);
    EXPECT_EQ(place(-1, 1, 1, 1), nullptr);
}

TEST_F(Entities, EditorMapmodelsAndPlayerStartsFaceTheCamera)
{
    camerabody->yaw = 45.9f;
    const float o[3] = {1, 2, 3};
    int index = 0;
    liveentity *e = createentity(true, o, ENT_MAPMODEL, 7, 2, 3, 4, 5, index);
    EXPECT_EQ(e->attr1, 45);
    EXPECT_EQ(e->attr2, 7);
    EXPECT_EQ(e->attr3, 2);
    EXPECT_EQ(e->attr4, 3);
    EXPECT_EQ(e->attr5, 4);
    e = createentity(true, o, ENT_LIGHT, 7, 2, 3, 4, 5, index);
    EXPECT_EQ(e->attr1, 7);
    EXPECT_EQ(e->attr5, 5);
    camerabody->yaw = 0;
}

TEST_F(Entities, LeafSizeRuleDecidesTheCellsAnEntityIsLinkedInto)
{
    // split the low corner down to cells of 64 so that 128-cells have children
    for(int x = 0; x < 512; x += 64)
        cellat(x, 0, 0, 64);
    struct linkcase
    {
        float x;
        std::vector<int> cellsx; // origins on x of the cells holding it
        int cellsize;
    };
    const linkcase cases[] = {
        {100, {0}, 128},        // the box stays inside one 128-cell
        {128, {0}, 256},        // crosses 128 but not 256: one cell of 256
        {256, {128, 256}, 128}, // crosses 256: both 128-cells beside it
    };
    for(const linkcase &c : cases)
    {
        liveentity *e = place(0, c.x, 10, 10);
        EXPECT_TRUE(modifyentlink(LINK_ADD, 0, e));
        EXPECT_EQ(e->linked, 1);
        EXPECT_EQ(countlinks(octreeroot, 0), int(c.cellsx.size())) << c.x;
        for(int x : c.cellsx)
            EXPECT_TRUE(holds(cellat(x, 0, 0, c.cellsize), 0)) << c.x << " in " << x;
        EXPECT_TRUE(modifyentlink(LINK_BEFOREEDIT, 0, e));
        EXPECT_EQ(countlinks(octreeroot, 0), 0);
        EXPECT_EQ(e->linked, 0);
    }
    // where the tree is shallower the entity goes into the leaf above
    liveentity *e = place(0, 700, 700, 700);
    modifyentlink(LINK_ADD, 0, e);
    EXPECT_TRUE(holds(&octreeroot[7], 0));
}

TEST_F(Entities, LinkingTwiceOrUnlinkingTwiceChangesNothing)
{
    liveentity *e = place(0, 300, 300, 300);
    EXPECT_TRUE(modifyentlink(LINK_ADD, 0, e));
    EXPECT_FALSE(modifyentlink(LINK_ADD, 0, e));
    EXPECT_EQ(countlinks(octreeroot, 0), 1);
    EXPECT_TRUE(modifyentlink(LINK_BEFOREEDIT, 0, e));
    EXPECT_FALSE(modifyentlink(LINK_BEFOREEDIT, 0, e));
    EXPECT_EQ(countlinks(octreeroot, 0), 0);
    EXPECT_EQ(e->linked, 0);
    // no record is left behind once its lists are empty
    EXPECT_EQ(octreeroot[0].ext ? octreeroot[0].ext->entities : nullptr, nullptr);
    // an empty entity is never linked
    e->type = ENT_EMPTY;
    EXPECT_FALSE(modifyentlink(LINK_ADD, 0, e));
    EXPECT_EQ(e->linked, 0);
}

TEST_F(Entities, EntitiesOutsideTheWorldAreKeptApart)
{
    const float positions[][3] = {{1024, 5, 5}, {5, -0.5f, 5}, {5, 5, 5000}, {0, 0, 0}};
    for(int i = 0; i < 4; i++)
    {
        liveentity *e = place(i, positions[i][0], positions[i][1], positions[i][2]);
        modifyentlink(LINK_ADD, i, e);
    }
    // exactly mapsize is outside, 0 inside
    ASSERT_EQ(entsoutside.count, 3);
    EXPECT_EQ(countlinks(octreeroot, 3), 1);
    modifyentlink(LINK_BEFOREEDIT, 0, gameentities()[0]);
    ASSERT_EQ(entsoutside.count, 2);
    // the last entry fills the gap
    EXPECT_EQ(entsoutside[0], 2);
    EXPECT_EQ(entsoutside[1], 1);
    // positions no world reaches are outside too and link without trouble
    liveentity *far = place(4, 3e38f, -3e38f, 1e30f);
    EXPECT_TRUE(modifyentlink(LINK_ADD, 4, far));
    EXPECT_EQ(entsoutside.count, 3);
}

TEST_F(Entities, LoadedMapmodelsAreLinkedApartWithTheirBox)
{
    boxmodel box(0, 0, 10, 20, 5, 10);
    cube *cell = nullptr;
    vertexarray *va = boxmodelcell(box, cell);

    liveentity *e = place(0, 300, 300, 20, ENT_MAPMODEL, 0, 0);
    int32_t bo[3], br[3];
    ASSERT_TRUE(entlinkbounds(e, bo, br));
    EXPECT_EQ(box.boundcalls, 1);
    // radius 20, 5, 10 widened by one unit; the centre is raised by 10
    EXPECT_EQ(br[0], 42);
    EXPECT_EQ(br[1], 12);
    EXPECT_EQ(br[2], 22);
    EXPECT_EQ(bo[0], 279);
    EXPECT_EQ(bo[1], 294);
    EXPECT_EQ(bo[2], 19);
    // a quarter turn exchanges the box's x and y
    e->attr1 = 90;
    entlinkbounds(e, bo, br);
    EXPECT_EQ(br[0], 12);
    EXPECT_EQ(br[1], 42);
    e->attr1 = 0;

    ASSERT_TRUE(modifyentlink(LINK_AFTEREDIT, 0, e));
    entlinkrecord *record = cell->ext->entities;
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->mapmodels.count, 1);
    EXPECT_EQ(record->others.count, 0);
    EXPECT_EQ(record->bbmin[0], 279);
    EXPECT_EQ(record->bbmax[0], 321);
    EXPECT_EQ(record->bbmin[2], 19);
    EXPECT_EQ(record->bbmax[2], 41);
    ASSERT_EQ(va->mapmodels.count, 1);
    EXPECT_EQ(va->mapmodels[0], record);
    // an outermost array's box is recomputed at once by mode 7
    EXPECT_EQ(va->bbmin[0], 279);

    ASSERT_TRUE(modifyentlink(LINK_BEFOREEDIT, 0, e));
    EXPECT_EQ(cell->ext->entities, nullptr);
    EXPECT_EQ(va->mapmodels.count, 0);

    // without a loadable model a mapmodel counts as a plain entity
    e->attr2 = 5;
    modifyentlink(LINK_ADD, 0, e);
    ASSERT_NE(cell->ext->entities, nullptr);
    EXPECT_EQ(cell->ext->entities->mapmodels.count, 0);
    EXPECT_EQ(cell->ext->entities->others.count, 1);
    modifyentlink(LINK_BEFOREEDIT, 0, e);
    freevertexarray(va, false);
    cell->ext->vertexarray = nullptr;
}

// An edit over a cell (another player's rotate, say) unlinks its entities
// through the cell: the mapmodel's record goes from every vertex array that
// lists it, also one the walk does not pass (the array of a cell above it,
// which takes a freed array's records) and when the walk misses the cell,
// as their boxes are recomputed from the records they still list.
TEST_F(Entities, UnlinkingACellTakesItsMapmodelRecordOutOfTheVertexArray)
{
    boxmodel box(0, 0, 10, 20, 5, 10);
    cube *cell = nullptr;
    vertexarray *va = boxmodelcell(box, cell);
    struct
    {
        int models;        // mapmodels in the cell
        bool plain;        // and a light
        bool listedapart; // the record is in the list of the array above too
        bool modelgone;   // linked 30 units west of the cell, its model then dropped
    } cases[] = {{1, false, false, false}, {2, false, false, false}, {1, true, false, false}, {1, false, true, false}, {1, false, false, true}};
    cube *above = cellat(0, 0, 0, 512);
    vertexarray *apart = nestedvertexarray(nullptr);
    growcubeextra(above, 0, false)->vertexarray = apart;
    int base = 0; // each case's entities take indices of their own
    for(const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.models << " mapmodels" << (c.plain ? " and a light" : "")
                                        << (c.listedapart ? ", listed apart" : "") << (c.modelgone ? ", model gone" : ""));
        std::vector<liveentity *> linked;
        for(int i = 0; i < c.models; i++)
            linked.push_back(place(base + i, (c.modelgone ? 250 : 300) + 10 * i, 300, 20, ENT_MAPMODEL, 0, 0));
        if(c.plain)
            linked.push_back(place(base + c.models, 280, 280, 10));
        for(int i = 0; i < int(linked.size()); i++)
        {
            ASSERT_NE(linked[i], nullptr);
            ASSERT_TRUE(modifyentlink(LINK_AFTEREDIT, base + i, linked[i]));
        }
        ASSERT_EQ(va->mapmodels.count, 1);
        if(c.listedapart)
            dynarrayadd(apart->mapmodels, cell->ext->entities);
        if(c.modelgone)
        {
            // unlinked over the small box of a plain entity, west of the cell
            mapmodelslots[0].m = nullptr;
            mapmodelslots[0].name[0] = '\0';
            ASSERT_TRUE(modifyentlink(LINK_BEFOREEDIT, base, linked[0]));
            ASSERT_NE(cell->ext->entities, nullptr);
        }

        unlinkcubeents(cell);
        EXPECT_EQ(cell->ext->entities, nullptr);
        EXPECT_EQ(va->mapmodels.count, 0);
        EXPECT_EQ(apart->mapmodels.count, 0);
        for(liveentity *e : linked)
            EXPECT_EQ(e->linked, 0);
        base += 10;
    }
    freevertexarray(apart, false);
    above->ext->vertexarray = nullptr;
    freevertexarray(va, false);
    cell->ext->vertexarray = nullptr;
}

TEST_F(Entities, FreeingCellsUnlinksTheirEntitiesEverywhere)
{
    for(int x = 0; x < 512; x += 128)
        cellat(x, 0, 0, 128);
    // straddles x 256, so it is linked on both sides
    liveentity *e = place(0, 256, 10, 10);
    liveentity *other = place(1, 10, 10, 10);
    modifyentlink(LINK_ADD, 0, e);
    modifyentlink(LINK_ADD, 1, other);
    ASSERT_EQ(countlinks(octreeroot, 0), 2);
    // dropping one of the two cells takes the link away on both sides
    cube *left = cellat(128, 0, 0, 128);
    ASSERT_TRUE(holds(left, 0));
    dropchildren(left, false, 0);
    EXPECT_EQ(e->linked, 0);
    EXPECT_EQ(countlinks(octreeroot, 0), 0);
    EXPECT_EQ(other->linked, 1);
    freecubes(octreeroot);
    octreeroot = alloccubes(FACE_SOLID, MAT_AIR);
    EXPECT_EQ(other->linked, 0);
}

TEST_F(Entities, LeafSizeCannotBeSetWhereLinkingWouldNeverEnd)
{
    runscripttext("octaentsize 0");
    EXPECT_EQ(octaentsize, 1);
    liveentity *e = place(0, 100, 100, 100);
    EXPECT_TRUE(modifyentlink(LINK_ADD, 0, e));
    EXPECT_GE(countlinks(octreeroot, 0), 1);
    runscripttext("octaentsize 128");
    EXPECT_EQ(octaentsize, 128);
}

TEST_F(Entities, SpotlightsAttachToTheNearestFreeLightInRange)
{
    place(0, 100, 100, 100, ENT_LIGHT);
    liveentity *far = place(1, 250, 100, 100, ENT_SPOTLIGHT);
    attachentity(far);
    EXPECT_EQ(far->attached, nullptr);
    liveentity *near = place(2, 200, 100, 100, ENT_SPOTLIGHT);
    attachentity(near);
    ASSERT_EQ(near->attached, gameentities()[0]);
    EXPECT_EQ(gameentities()[0]->attached, near);
    // a light already taken is passed over
    place(3, 180, 100, 100, ENT_SPOTLIGHT);
    attachallents();
    EXPECT_EQ(gameentities()[3]->attached, nullptr);
    detachentity(near);
    EXPECT_EQ(near->attached, nullptr);
    EXPECT_EQ(gameentities()[0]->attached, nullptr);
    // a light is no spotlight and attaches to nothing
    attachentity(gameentities()[0]);
    EXPECT_EQ(gameentities()[0]->attached, nullptr);
}
