// Texture, replace, material, flip and rotate edits on a small world.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/edit/editops.h"
#include "engine/gameseam.h"
#include "engine/model/model.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/script/console.h"
#include "engine/texture/vslots.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "tests/support/boxmodel.h"
#include "tests/support/consolecapture.h"
#include "tests/support/editworld.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

namespace
{

class CellEdits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        starteditworld();
        allfaces = 0;
        rememberedtex = -1;
        recentindex = -1;
        rememberedsel = newselection();
        dynarrayshrink(recenttextures, 0);
    }
    void TearDown() override
    {
        trimundos(0);
        freevslots();
        dynarrayshrink(recenttextures, 0);
    }
    // Every leaf of the world with its place, shape, textures and material.
    static std::vector<std::string> snapshot()
    {
        std::vector<std::string> out;
        for(const leafref &l : worldleaves())
        {
            char line[160];
            const cube *c = l.cell;
            snprintf(line, sizeof(line), "%d %d %d %d: %08x %08x %08x m%x t%d %d %d %d %d %d", l.origin[0], l.origin[1], l.origin[2], l.size, c->faces[0],
                     c->faces[1], c->faces[2], c->material, c->texture[0], c->texture[1], c->texture[2], c->texture[3], c->texture[4], c->texture[5]);
            out.push_back(line);
        }
        return out;
    }
    // A 4 x 4 patch of distinct cells at grid 64 in the top solid layer.
    static void patterned()
    {
        for(int x = 0; x < 4; x++)
            for(int y = 0; y < 4; y++)
            {
                cube *c = cellat(64 * x, 64 * y, 448, 64);
                c->texture[0] = uint16_t(10 + x);
                c->texture[2] = uint16_t(20 + y);
                c->texture[4] = uint16_t(30 + x + 4 * y);
                c->material = uint16_t(x + 4 * y);
                // a sloped top, different per cell
                c->edges[8 + ((x + y) & 3)] = 0x40;
            }
    }
};

TEST(FaceWords, TransformsOfEdgeBytes)
{
    EXPECT_EQ(faceworddepthflip(0u), 0u);
    EXPECT_EQ(faceworddepthflip(FACE_SOLID), FACE_SOLID);
    // an edge 2..6 (0x62) becomes 8-6 .. 8-2 = 2..6; 0..4 (0x40) becomes 4..8 (0x84)
    EXPECT_EQ(faceworddepthflip(0x80804062u), 0x80808462u);
    EXPECT_EQ(facewordpairswap(0x44332211u), 0x33441122u);
    EXPECT_EQ(facewordhalfswap(0x44332211u), 0x22114433u);
    EXPECT_EQ(facewordmidswap(0x44332211u), 0x44223311u);
}

TEST_F(CellEdits, FlipMirrorsEveryCellAndExchangesOuterLayers)
{
    const selection s = editbox(0, 0, 320, 1, 1, 3, 64, 5);
    cube *layer[3];
    for(int z = 0; z < 3; z++)
    {
        layer[z] = cellat(0, 0, 448 - 64 * z, 64);
        layer[z]->material = uint16_t(z + 1);
        layer[z]->texture[4] = uint16_t(40 + z);
        layer[z]->edges[8] = 0x40;
    }
    const cube before[3] = {*layer[0], *layer[1], *layer[2]};
    doflip(s, false);
    const int from[3] = {2, 1, 0};
    for(int z = 0; z < 3; z++)
    {
        const cube *c = cellat(0, 0, 448 - 64 * z, 64);
        const cube &was = before[from[z]];
        EXPECT_EQ(c->material, was.material) << "layer " << z;
        EXPECT_EQ(c->texture[5], was.texture[4]) << "layer " << z;
        EXPECT_EQ(c->faces[2], faceworddepthflip(was.faces[2])) << "layer " << z;
        EXPECT_EQ(c->faces[1], facewordpairswap(was.faces[1])) << "layer " << z;
        EXPECT_EQ(c->faces[0], facewordhalfswap(was.faces[0])) << "layer " << z;
    }
    // mirrored twice is the world it was
    const std::vector<std::string> once = snapshot();
    doflip(s, false);
    doflip(s, false);
    EXPECT_EQ(snapshot(), once);
}

TEST_F(CellEdits, RotateSquaresTheSelectionAndTurnsBackAfterFour)
{
    patterned();
    selection s = editbox(0, 0, 448, 2, 4, 1, 64, 5);
    const std::vector<std::string> start = snapshot();
    dorotate(1, s, false);
    EXPECT_EQ(s.size[0], 4);
    EXPECT_EQ(s.size[1], 4);
    EXPECT_EQ(s.size[2], 1);
    EXPECT_NE(snapshot(), start);
    for(const leafref &l : worldleaves())
        EXPECT_TRUE(isemptycube(l.cell) || edgesvalid(l.cell));
    for(int i = 0; i < 3; i++)
        dorotate(1, s, false);
    EXPECT_EQ(snapshot(), start);
    // one turn back undoes one turn
    dorotate(1, s, false);
    dorotate(-1, s, false);
    EXPECT_EQ(snapshot(), start);
}

// The mirror and the turn (O, P and I) of a box moved past the border and
// extended back to the cursor take the box's part inside the world, as the
// other editors take the message: the look-ups used to clamp the cells out
// there onto the border ones, and a box brought back from as far as an int
// goes was walked without end.
TEST_F(CellEdits, FlipsAndTurnsOfABoxReachingPastTheBorderTakeItsPartInTheWorld)
{
    // no frustum planes: every box is in view
    memset(&frustum, 0, sizeof(frustum));
    for(int push : {1, INT32_MAX})
        for(const char *op : {"flip", "rotate 1", "rotate -1"})
        {
            starteditworld();
            patterned();
            const std::vector<std::string> start = snapshot();
            editsel = editbox(0, 0, 448, 2, 2, 1, 64, 5);
            cursorface = 1;
            runscripttext(("pushsel " + std::to_string(push)).c_str());
            cursorcell[0] = 64;
            cursorcell[1] = 0;
            cursorcell[2] = 448;
            runscripttext("selextend");
            ASSERT_LT(editsel.origin[0], 0);
            runscripttext(op);
            const std::vector<std::string> edited = snapshot();
            EXPECT_NE(edited, start) << op << " " << push;
            // the same edit as received, of the two cells in the world
            starteditworld();
            patterned();
            selection inworld = editbox(0, 0, 448, 2, 2, 1, 64, 5);
            if(op[0] == 'f')
                doflip(inworld, false);
            else
                dorotate(op[7] == '-' ? -1 : 1, inworld, false);
            EXPECT_EQ(edited, snapshot()) << op << " " << push;
        }
    cancelsel();
}

TEST_F(CellEdits, RotateBackwardsOnAnEvenFaceEqualsForwardsOnTheOddOne)
{
    patterned();
    selection even = editbox(0, 0, 448, 4, 4, 1, 64, 4);
    dorotate(-1, even, false);
    const std::vector<std::string> turned = snapshot();
    resetworld(10);
    patterned();
    selection odd = editbox(0, 0, 448, 4, 4, 1, 64, 5);
    dorotate(1, odd, false);
    EXPECT_EQ(snapshot(), turned);
}

TEST_F(CellEdits, MaterialEditsFollowTheMaskAndFilters)
{
    struct matcase
    {
        const char *name, *filter;
        uint16_t start;
        bool empty;
        uint16_t result;
    };
    const matcase cases[] = {
        {"water", "", MAT_CLIP, false, MAT_WATER},
        {"clip", "", MAT_WATER, false, MAT_WATER | MAT_CLIP},
        {"", "water", MAT_WATER | MAT_DEATH, false, MAT_AIR},
        {"", "water", 5, false, 5},
        {"air", "empty", MAT_WATER, true, MAT_AIR},
        {"air", "empty", MAT_WATER, false, MAT_WATER},
        {"glass", "", MAT_AIR, false, MAT_GLASS | MAT_CLIP},
        {"lava", "notsolid", MAT_AIR, true, MAT_LAVA | MAT_DEATH},
        {"lava", "notsolid", MAT_AIR, false, MAT_AIR},
        {"death", "", MAT_WATER, false, MAT_WATER | MAT_DEATH},
    };
    for(const matcase &m : cases)
    {
        resetworld(10);
        cube *c = cellat(512, 512, 448, 64);
        c->material = m.start;
        if(m.empty)
            emptycube(c);
        editsel = editbox(512, 512, 448, 1, 1, 1, 64, 5);
        runscripttext((std::string("editmat \"") + m.name + "\" \"" + m.filter + "\"").c_str());
        EXPECT_EQ(cellat(512, 512, 448, 64)->material, m.result) << m.name << " / " << m.filter;
    }
    clearconsole();
    runscripttext("editmat bogus");
    EXPECT_EQ(lastconsoleline(), "unknown material \"bogus\"");
    runscripttext("editmat water bogus");
    EXPECT_EQ(lastconsoleline(), "unknown material \"bogus\"");
}

TEST_F(CellEdits, TextureEditsRememberTheFirstOldTextureForReplace)
{
    for(int i = 0; i < 8; i++)
        appendvslot();
    editsel = editbox(0, 0, 448, 1, 1, 1, 64, 5);
    // from no current entry, step 1 applies the first entry, and the strip
    // of recent textures shows for five seconds
    texstriptimer = 0;
    runscripttext("edittex 1");
    EXPECT_EQ(texstriptimer, 5000);
    EXPECT_EQ(recenttextures.count, 8);
    EXPECT_EQ(recentindex, 0);
    EXPECT_EQ(cellat(0, 0, 448, 64)->texture[5], 0);
    EXPECT_EQ(rememberedtex, 1);
    // a second edit of the same box keeps what the first found
    runscripttext("edittex 2");
    EXPECT_EQ(cellat(0, 0, 448, 64)->texture[5], 2);
    EXPECT_EQ(rememberedtex, 1);
    EXPECT_EQ(runscripttext("getreptex").text, "1");
    EXPECT_EQ(runscripttext("getseltex").text, "2");
    EXPECT_EQ(runscripttext("getcurtex").text, "2");
    // replace: every texture 1 of the world becomes 2
    runscripttext("replace");
    const cube *far = cellat(700, 700, 320, 64);
    for(int i = 0; i < 6; i++)
        EXPECT_EQ(far->texture[i], 2);
    // all faces forget the remembered texture
    runscripttext("allfaces 1; edittex 1");
    EXPECT_EQ(rememberedtex, -1);
    clearconsole();
    runscripttext("replacesel");
    EXPECT_EQ(lastconsoleline(), "can only replace after a texture edit");
}

TEST_F(CellEdits, ReplaceInsideTheSelectionOnly)
{
    editsel = editbox(0, 0, 448, 2, 2, 1, 64, 5);
    rememberedtex = 1;
    lasttexapplied = 7;
    runscripttext("replacesel");
    EXPECT_EQ(cellat(64, 64, 448, 64)->texture[3], 7);
    EXPECT_EQ(cellat(128, 0, 448, 64)->texture[3], 1);
}

// What is bound to a cell's place, found in the world: a link record whose
// origin is not its cell's, an array not at its cell, and (between edits)
// an array listing a record that is gone or that the linking walks reach
// through another array.
struct placefaults
{
    std::string out;
    std::map<const entlinkrecord *, const vertexarray *> reached;

    void walk(const cube *block, const int *co, int size, const vertexarray *va)
    {
        for(int i = 0; i < 8; i++)
        {
            const cube *c = &block[i];
            int ci[3];
            childorigin(i, co[0], co[1], co[2], size, ci);
            const vertexarray *cva = va;
            char line[160];
            if(c->ext && c->ext->vertexarray)
            {
                cva = c->ext->vertexarray;
                if(memcmp(cva->origin, ci, sizeof(ci)) || cva->size != size)
                {
                    snprintf(line, sizeof(line), "array of %d %d %d at %d %d %d\n", cva->origin[0], cva->origin[1], cva->origin[2], ci[0], ci[1], ci[2]);
                    out += line;
                }
            }
            if(const entlinkrecord *r = c->ext ? c->ext->entities : nullptr)
            {
                reached[r] = cva;
                if(memcmp(r->origin, ci, sizeof(ci)) || r->size != size)
                {
                    snprintf(line, sizeof(line), "record of %d %d %d at %d %d %d\n", r->origin[0], r->origin[1], r->origin[2], ci[0], ci[1], ci[2]);
                    out += line;
                }
            }
            if(c->children)
                walk(c->children, ci, size / 2, cva);
        }
    }

    placefaults(bool lists)
    {
        const int origin[3] = {0, 0, 0};
        walk(octreeroot, origin, mapsize / 2, nullptr);
        if(!lists)
            return;
        for(const vertexarray *va : worldvertexarrays)
            for(const entlinkrecord *r : va->mapmodels)
            {
                auto at = reached.find(r);
                if(at == reached.end())
                    out += "an array lists a freed record\n";
                else if(at->second != va)
                    out += "an array lists a record reached through another\n";
            }
    }
};

std::string faultsduringedit;
void checkbeforeinvalidating(const char *step, const int *, const int *)
{
    if(!strcmp(step, "invalidate"))
        faultsduringedit += placefaults(false).out;
}

// A flip or turn moves whole cells, but a cell's entity links and vertex
// array belong to its place. A link record carried off was freed by the
// edit where no walk of its entities passes, while the array at its old
// place still listed it and had its box recomputed by the next walk
// (another player's turns on a listen server's host read it freed).
TEST_F(CellEdits, MovedCellsLeaveTheirEntityLinksAndArraysBehind)
{
    boxmodel box(0, 0, 0, 3, 3, 3);
    const struct
    {
        const char *what;
        int op; // the turn's direction, 0 for a flip
        selection s;
        int cell; // of the mapmodel's link, at (448, 448, 512)
    } cases[] = {
        {"turn of four cells", 1, editbox(448, 448, 512, 2, 2, 1, 64, 5), 64},
        {"turn back", -1, editbox(448, 448, 512, 2, 2, 1, 64, 5), 64},
        {"flip of two cells", 0, editbox(448, 448, 512, 2, 1, 1, 64, 1), 64},
        {"turn of the larger cells around it", 1, editbox(384, 384, 512, 2, 2, 1, 128, 5), 64},
        // another player's box need not lie on its grid: the cells moved are
        // those holding its corners
        {"flip of a box off its grid", 0, editbox(490, 448, 512, 2, 1, 1, 64, 1), 32},
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        clearentitylist();
        starteditworld();
        mapmodelslot slot = {"box", &box};
        dynarrayadd(mapmodelslots, slot);
        octaentsize = c.cell;
        cellat(448, 448, 512, c.cell);
        const float o[3] = {448.0f + c.cell / 2, 448.0f + c.cell / 2, 512.0f + c.cell / 2};
        int index = gameentities().count;
        liveentity *e = createentity(false, o, ENT_MAPMODEL, 0, 0, 0, 0, 0, index);
        ASSERT_NE(e, nullptr);
        rebuildgeometry(false);
        const cube *linked = cellat(448, 448, 512, c.cell);
        ASSERT_TRUE(e->linked);
        ASSERT_TRUE(linked->ext && linked->ext->entities && linked->ext->entities->mapmodels.count == 1);
        ASSERT_EQ(placefaults(true).out, "");

        faultsduringedit.clear();
        editchangetrace = checkbeforeinvalidating;
        selection s = c.s;
        if(c.op)
            dorotate(c.op, s, false);
        else
            doflip(s, false);
        editchangetrace = nullptr;
        EXPECT_EQ(faultsduringedit, "");
        EXPECT_TRUE(e->linked);
        EXPECT_EQ(placefaults(true).out, "");
        dynarrayshrink(mapmodelslots, 0);
    }
    octaentsize = 128;
    clearentitylist();
    starteditworld();
}

// Another player's flips and turns of boxes of every grid around the
// mapmodels of a shipped map, the crypt's carrot and a hundred more: no edit
// leaves a link record or array away from its place, nor an array listing a
// record it should not (seeded, every run the same edits).
TEST_F(CellEdits, SeededFlipsAndTurnsOnAShippedMapKeepEveryLinkInPlace)
{
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    ASSERT_NE(addpackagedirectory(PROJECT_SOURCE_DIR), nullptr);
    ASSERT_TRUE(loadmap("crypt", nullptr));
    dynarray<liveentity *> &ents = gameentities();
    std::mt19937 rng(20261230);
    std::vector<int> mapmodels;
    for(int i = 0; i < ents.count; i++)
        if(ents[i]->type == ENT_MAPMODEL)
            mapmodels.push_back(i);
    ASSERT_EQ(mapmodels.size(), 1u);
    ASSERT_NE(loadmodelorslot(nullptr, ents[mapmodels[0]]->attr2, 0), nullptr);
    for(int i = 0; i < 100; i++)
    {
        const float o[3] = {float(rng() % mapsize), float(rng() % mapsize), float(rng() % mapsize)};
        int index = ents.count;
        ASSERT_NE(createentity(false, o, ENT_MAPMODEL, int(rng() % 360), ents[mapmodels[0]]->attr2, 0, 0, 0, index), nullptr);
        mapmodels.push_back(index);
    }
    rebuildgeometry(false);
    ASSERT_EQ(placefaults(true).out, "");
    editchangetrace = checkbeforeinvalidating;
    for(int step = 0; step < 200; step++)
    {
        // a box of up to 4 cells a side of a grid from 4 to 128 around a
        // mapmodel, on the grid or (as another player may send it) off it
        const liveentity *e = ents[mapmodels[rng() % mapmodels.size()]];
        const int grid = 4 << (rng() % 6);
        int o[3], n[3];
        const bool ongrid = rng() % 4 != 0;
        for(int k = 0; k < 3; k++)
        {
            n[k] = 1 + int(rng() % 4);
            o[k] = std::max(0, int(e->o[k]) - grid * int(rng() % n[k]));
            if(ongrid)
                o[k] &= ~(grid - 1);
        }
        selection s = editbox(o[0], o[1], o[2], n[0], n[1], n[2], grid, int(rng() % 6));
        const int op = int(rng() % 3);
        SCOPED_TRACE(testing::Message() << "step " << step << ": " << (op ? "turn" : "flip") << " of " << n[0] << "x" << n[1] << "x" << n[2] << " at "
                                        << o[0] << " " << o[1] << " " << o[2] << ", grid " << grid << ", orient " << s.orient);
        faultsduringedit.clear();
        if(op)
            dorotate(op == 1 ? 1 : -1, s, false);
        else
            doflip(s, false);
        ASSERT_EQ(faultsduringedit, "");
        ASSERT_EQ(placefaults(true).out, "");
    }
    editchangetrace = nullptr;
    for(int i : mapmodels)
        EXPECT_TRUE(ents[i]->linked) << i;
    clearentitylist();
    starteditworld();
    homedirectory[0] = '\0';
}

TEST_F(CellEdits, RecentListFollowsCompaction)
{
    for(int i = 0; i < 4; i++)
        appendvslot();
    filltexmru();
    ASSERT_EQ(recenttextures.count, 4);
    recentindex = 3;
    texmrutofront();
    EXPECT_EQ(recenttextures[0], 3);
    EXPECT_EQ(recenttextures[3], 2);
    // renumbering: 3 goes, 0 1 2 become 2 1 0
    const int renumbered[4] = {2, 1, 0, -1};
    for(int i = 0; i < 4; i++)
        vslotlist[i]->index = renumbered[i];
    rememberedtex = 3;
    lasttexapplied = 0;
    recentindex = 0;
    remaptexmru();
    ASSERT_EQ(recenttextures.count, 3);
    EXPECT_EQ(recenttextures[0], 2);
    EXPECT_EQ(recenttextures[1], 1);
    EXPECT_EQ(recenttextures[2], 0);
    EXPECT_EQ(recentindex, -1);
    EXPECT_EQ(rememberedtex, -1);
    EXPECT_EQ(lasttexapplied, 2);
    for(int i = 0; i < 4; i++)
        vslotlist[i]->index = i;
}

} // namespace
