// Entity selection and editing through the script commands: refusals, creating and placing, selecting, group edits and their undo steps, pushing, turning, copying and pasting, loops, views, dragging and the edits sent to other editors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/edit/edit.h"
#include "engine/edit/entedit.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/script/assign.h"
#include "engine/script/ident.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"
#include "engine/world/entqueries.h"
#include "engine/world/world.h"
#include "tests/support/boxmodel.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outqueue.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

// A world of 1024 with its floor at z = 512, in edit mode with entity
// editing on; the selection is one cell of 16 on the floor, its top face
// chosen; the player stands at (500, 500, 600).
class EntEdit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editmodeon = true;
        resetmap(10);
        // the relayed edits are read back from the outqueue, which fills only while connected
        clientnet.connected = true;
        octaentsize = 128;
        entselradius = 2;
        runscripttext("entediting 1; entdrop 0; entitysurf 0; entselsnap 0; entmoving 0; undomegs 5");
        hoverent = hoverface = focusent = undohoverent = -1;
        entundodue = true;
        entloopdepth = 0;
        dynarrayfree(entclipboard);
        entclipgrid = 0;
        selectcell(256, 256, 496, 16, 5);
        realmillis = 1000;
        place(localplayer, 500, 500, 600);
        camerabody->yaw = 0;
        worldpos[0] = 500;
        worldpos[1] = 600;
        worldpos[2] = 600;
        clearqueue();
    }
    void TearDown() override
    {
        runscripttext("entediting 0");
        resetmap(10);
        forgetmodels();
        clearqueue();
        editmodeon = false;
    }
    static void place(dynent *d, float x, float y, float z)
    {
        d->origin[0] = x;
        d->origin[1] = y;
        d->origin[2] = z;
    }
    static void selectcell(int x, int y, int z, int grid, int orient)
    {
        editsel = selection();
        editsel.origin[0] = x;
        editsel.origin[1] = y;
        editsel.origin[2] = z;
        editsel.size[0] = editsel.size[1] = editsel.size[2] = 1;
        editsel.grid = grid;
        editsel.orient = orient;
    }
    // An entity at index, linked as after a map load.
    static liveentity *put(int index, float x, float y, float z, int type = ENT_LIGHT, int attr1 = 0, int attr2 = 0)
    {
        const float o[3] = {x, y, z};
        int at = index;
        liveentity *e = createentity(false, o, type, attr1, attr2, 0, 0, 0, at);
        modifyentlink(LINK_ADD, index, e);
        return e;
    }
    static liveentity *ent(int i) { return gameentities()[i]; }
    static std::string run(const char *script) { return runscripttext(script).text; }
    static std::vector<int> selected() { return std::vector<int>(selectedents.begin(), selectedents.end()); }
    // Whether the entity is linked into the cell that holds its position.
    static bool linkedwhereitis(int index)
    {
        const liveentity *e = ent(index);
        int32_t origin[3], size = 0;
        const cube *c = findcube(int(e->o[0]), int(e->o[1]), int(e->o[2]), 0, origin, &size);
        if(!c || !c->ext || !c->ext->entities)
            return false;
        for(int32_t i : c->ext->entities->others)
            if(i == index)
                return true;
        return false;
    }
};

TEST_F(EntEdit, GuardedCommandsRefuseOutsideEditModeAndSilentlyWithoutEntityEditing)
{
    put(0, 100, 100, 600);
    hoverent = 0;
    hoverface = 5;
    const char *guarded[] = {"newent light 5", "delent", "entset sound 1 2 3 4 5", "entpush 1", "entrotate 1", "entflip",
                             "dropent", "attachent", "entcopy", "entpaste", "entselect [1]", "entloop [entattr 0 9]",
                             "nearestent"};
    editmodeon = false;
    for(const char *script : guarded)
    {
        consoleprint("marker");
        run(script);
        EXPECT_EQ(lastconsoleline(), "operation only allowed in edit mode") << script;
    }
    editmodeon = true;
    run("entediting 0");
    hoverent = 0;
    for(const char *script : guarded)
    {
        int lines = consolelines.count;
        run(script);
        EXPECT_EQ(consolelines.count, lines) << script;
    }
    EXPECT_EQ(gameentities().count, 1);
    EXPECT_EQ(ent(0)->type, ENT_LIGHT);
    EXPECT_EQ(ent(0)->o[0], 100);
    EXPECT_EQ(ent(0)->attr1, 0);
    EXPECT_TRUE(selectedents.empty());
    EXPECT_EQ(undocount(), 0);
    EXPECT_EQ(int(queuededitents().size()), 0);
    // queries are not guarded
    focusent = 0;
    EXPECT_EQ(run("enttype"), "light");
    EXPECT_EQ(run("entattr 0"), "0");
    EXPECT_EQ(run("entindex"), "0");
}

TEST_F(EntEdit, TurningEntityEditingOffForgetsTheSelectionAndTheHover)
{
    put(0, 100, 100, 600);
    addselent(0);
    hoverent = focusent = 0;
    run("entediting 0");
    EXPECT_TRUE(selectedents.empty());
    EXPECT_EQ(hoverent, -1);
    EXPECT_EQ(focusent, -1);
    EXPECT_FALSE(setenthover(0, 5));
    EXPECT_EQ(hoverent, -1);
}

TEST_F(EntEdit, HoverFollowsTheCursorAndFocusFallsBackToTheLastSelected)
{
    put(0, 100, 100, 600);
    put(1, 200, 100, 600);
    EXPECT_TRUE(setenthover(1, 3));
    EXPECT_EQ(hoverent, 1);
    EXPECT_EQ(focusent, 1);
    EXPECT_EQ(hoverface, 3);
    EXPECT_FALSE(setenthover(-1, 0));
    EXPECT_EQ(hoverent, -1);
    EXPECT_EQ(focusent, -1);
    addselent(0);
    addselent(1);
    setenthover(-1, 0);
    EXPECT_EQ(focusent, 1);
    EXPECT_TRUE(anyentselected());
    run("entcancel");
    EXPECT_FALSE(anyentselected());
}

TEST_F(EntEdit, NewEntitiesArePlacedSelectedSentAndUndoneAsOneStep)
{
    run("entdrop 1");
    run("newent light 100 255 128 64 7");
    ASSERT_EQ(gameentities().count, 1);
    liveentity *e = ent(0);
    // a light stays where the player stands
    EXPECT_EQ(e->type, ENT_LIGHT);
    EXPECT_EQ(e->o[0], 500);
    EXPECT_EQ(e->o[2], 600);
    EXPECT_EQ(e->attr1, 100);
    EXPECT_EQ(e->attr5, 7);
    EXPECT_EQ(e->linked, 1);
    EXPECT_TRUE(linkedwhereitis(0));
    EXPECT_EQ(selected(), std::vector<int>{0});
    EXPECT_EQ(focusent, 0);
    ASSERT_EQ(int(queuededitents().size()), 1);
    EXPECT_EQ(queuededitents()[0].index, 0);
    EXPECT_EQ(queuededitents()[0].type, ENT_LIGHT);
    EXPECT_EQ(queuededitents()[0].o[0], 500 * 16);
    EXPECT_EQ(queuededitents()[0].attr[1], 255);
    EXPECT_EQ(undocount(), 1);

    // the undo step holds it empty: undoing empties and deselects it
    run("undo");
    EXPECT_EQ(e->type, ENT_EMPTY);
    EXPECT_EQ(e->linked, 0);
    EXPECT_TRUE(selectedents.empty());
    EXPECT_EQ(undocount(), 0);
    EXPECT_EQ(redocount(), 1);
    ASSERT_EQ(int(queuededitents().size()), 2);
    EXPECT_EQ(queuededitents()[1].type, ENT_EMPTY);
    run("redo");
    EXPECT_EQ(e->type, ENT_LIGHT);
    EXPECT_EQ(e->linked, 1);
    EXPECT_EQ(selected(), std::vector<int>{0});
    EXPECT_EQ(undocount(), 1);

    // the emptied slot is reused, and a reused index that was still
    // selected becomes deselected
    run("delent");
    EXPECT_EQ(e->type, ENT_EMPTY);
    addselent(0);
    run("newent sound 0 30");
    EXPECT_EQ(gameentities().count, 1);
    EXPECT_EQ(ent(0)->type, ENT_SOUND);
    EXPECT_TRUE(selectedents.empty());
}

TEST_F(EntEdit, NewEntitiesAreDroppedByTheirTypeAndTheSelectedFace)
{
    // the selected cell's top lies at 512, its centre at (264, 264)
    selectcell(256, 256, 496, 16, 5);
    struct dropcase
    {
        int mode;
        const char *script;
        float x, y, zlow, zhigh;
    };
    const dropcase cases[] = {
        {0, "newent light", 500, 500, 600, 600},
        {1, "newent sound", 500, 500, 516, 517},    // on the floor, 4 above it
        {1, "newent mapmodel", 500, 500, 512, 513}, // mapmodels rest on it
        {2, "newent light", 264, 264, 516, 516},    // 4 in front of the face
        {2, "newent mapmodel", 264, 264, 512, 512}, // exactly on it
        {3, "newent light", 264, 264, 516, 517},    // in front, then down
    };
    for(const dropcase &c : cases)
    {
        resetmap(10);
        // entering the new map put the player at a spawn
        place(localplayer, 500, 500, 600);
        camerabody->yaw = 0;
        // collision takes the exposed faces that the geometry build marks
        classifyleaves(worldleaves());
        setivarbyname("entdrop", c.mode, true, false);
        run(c.script);
        ASSERT_EQ(gameentities().count, 1) << c.script;
        const liveentity *e = ent(0);
        EXPECT_FLOAT_EQ(e->o[0], c.x) << c.mode << " " << c.script;
        EXPECT_FLOAT_EQ(e->o[1], c.y) << c.mode << " " << c.script;
        EXPECT_GE(e->o[2], c.zlow) << c.mode << " " << c.script;
        EXPECT_LE(e->o[2], c.zhigh) << c.mode << " " << c.script;
    }

    // the bottom face puts it below; one selected corner moves it there
    resetmap(10);
    run("entdrop 2");
    selectcell(256, 256, 512, 16, 4);
    editsel.cxs = editsel.cys = 1;
    editsel.cx = 1;
    editsel.cy = 0;
    run("newent light");
    EXPECT_FLOAT_EQ(ent(0)->o[0], 256 + 8 + 8);
    EXPECT_FLOAT_EQ(ent(0)->o[1], 256 + 8 - 8);
    EXPECT_FLOAT_EQ(ent(0)->o[2], 512 - 4);
}

TEST_F(EntEdit, NewMapmodelsFaceTheCameraAndUnknownTypesMakeNothing)
{
    camerabody->yaw = 135.7f;
    run("newent mapmodel 4 1 2");
    ASSERT_EQ(gameentities().count, 1);
    EXPECT_EQ(ent(0)->type, ENT_MAPMODEL);
    EXPECT_EQ(ent(0)->attr1, 135);
    EXPECT_EQ(ent(0)->attr2, 4);
    EXPECT_EQ(ent(0)->attr3, 1);
    run("newent lamp 1");
    EXPECT_EQ(lastconsoleline(), "unknown entity type \"lamp\"");
    run("newent none? 1");
    EXPECT_EQ(gameentities().count, 1);
    EXPECT_EQ(undocount(), 1);
}

TEST_F(EntEdit, NewEntitiesAtTheLimitSelectAndRecordNothing)
{
    for(int i = 0; i < MAXENTS; i++)
        put(i, 10, 10, 600);
    run("newent light 1");
    EXPECT_EQ(lastconsoleline(), "too many entities");
    EXPECT_EQ(gameentities().count, MAXENTS);
    EXPECT_TRUE(selectedents.empty());
    EXPECT_EQ(undocount(), 0);
    EXPECT_EQ(int(queuededitents().size()), 0);
}

TEST_F(EntEdit, SelectingByConditionNearestAndCounting)
{
    put(0, 100, 100, 600, ENT_LIGHT);
    put(1, 450, 500, 600, ENT_SOUND);
    put(2, 300, 100, 600, ENT_LIGHT);
    put(3, 490, 500, 600, ENT_EMPTY);
    put(4, 400, 500, 600, ENT_SOUND);
    run("entselect [=s (enttype) light]");
    EXPECT_EQ(selected(), (std::vector<int>{0, 2}));
    // what is selected already stays once; empty entities are never asked
    run("entselect [1]");
    EXPECT_EQ(selected(), (std::vector<int>{0, 2, 1, 4}));
    EXPECT_EQ(focusent, 4);
    EXPECT_EQ(run("enthavesel"), "4");
    run("entcancel");
    // the nearest non-empty entity, appended even when already selected
    run("nearestent; nearestent");
    EXPECT_EQ(selected(), (std::vector<int>{1, 1}));
    run("entcancel");
    EXPECT_EQ(run("enthavesel"), "0");
    hoverent = 2;
    EXPECT_EQ(run("enthavesel"), "1");
}

TEST_F(EntEdit, QueriesReadTheFocusedEntity)
{
    put(0, 260, 260, 500, ENT_LIGHT, 64);
    put(1, 100, 100, 600, ENT_SOUND, 1, 2);
    focusent = -1;
    struct querycase
    {
        const char *script;
        int type;
        const char *text;
    };
    const querycase none[] = {{"enttype", VAL_NONE, ""}, {"entattr 0", VAL_NONE, ""}, {"entget", VAL_NONE, ""},
                              {"insel", VAL_NONE, ""},   {"entindex", VAL_INT, "-1"}};
    for(const querycase &c : none)
    {
        scriptresult r = runscripttext(c.script);
        EXPECT_EQ(r.type, c.type) << c.script;
        EXPECT_EQ(r.text, c.text) << c.script;
    }
    focusent = 0;
    const scripttextcase light[] = {{"enttype", "light"},   {"entattr 0", "64"},
                                    {"entattr 4", "0"},     {"entattr 5", ""},
                                    {"entget", "light 64 0 0 0 0"}, {"insel", "1"},
                                    {"entindex", "0"}};
    expectresulttexts(light);
    focusent = 1;
    const scripttextcase sound[] = {{"entget", "sound 1 2 0 0 0"}, {"insel", "0"}, {"entattr -1", ""}};
    expectresulttexts(sound);
}

TEST_F(EntEdit, GroupEditsChangeTheSelectionOrTheHoveredEntity)
{
    put(0, 100, 100, 600);
    put(1, 200, 100, 600);
    put(2, 300, 100, 600);
    addselent(0);
    addselent(2);
    run("entset sound 1 2 3 4 5");
    for(int i : {0, 2})
    {
        EXPECT_EQ(ent(i)->type, ENT_SOUND);
        EXPECT_EQ(ent(i)->attr3, 3);
        EXPECT_EQ(ent(i)->linked, 1);
    }
    EXPECT_EQ(ent(1)->type, ENT_LIGHT);
    ASSERT_EQ(int(queuededitents().size()), 2);
    EXPECT_EQ(queuededitents()[0].index, 0);
    EXPECT_EQ(queuededitents()[1].index, 2);
    EXPECT_EQ(queuededitents()[1].attr[4], 5);

    // attributes keep 16 bits; an attribute number outside 0..4 does nothing
    run("entattr 1 70000");
    EXPECT_EQ(ent(0)->attr2, int16_t(70000));
    run("entattr 5 1; entattr -1 1");
    EXPECT_EQ(int(queuededitents().size()), 4);
    run("enttype none?; enttype lamp");
    EXPECT_EQ(ent(0)->type, ENT_SOUND);
    run("enttype particles");
    EXPECT_EQ(ent(2)->type, ENT_PARTICLES);

    // with nothing selected the hovered entity stands in, for that command only
    run("entcancel");
    hoverent = 1;
    run("entattr 0 42");
    EXPECT_EQ(ent(1)->attr1, 42);
    EXPECT_TRUE(selectedents.empty());
    hoverent = -1;
    run("entattr 0 43");
    EXPECT_EQ(ent(1)->attr1, 42);
}

TEST_F(EntEdit, RepeatedEditsOfOneSelectionAreOneUndoStep)
{
    put(0, 100, 100, 600);
    put(1, 200, 100, 600);
    addselent(0);
    addselent(1);
    hoverface = 1;
    editsel.grid = 8;
    run("entpush 1; entpush 1; entpush 1");
    EXPECT_EQ(ent(0)->o[0], 100 - 24);
    EXPECT_EQ(ent(1)->o[0], 200 - 24);
    EXPECT_EQ(undocount(), 1);
    EXPECT_TRUE(linkedwhereitis(0));
    run("undo");
    EXPECT_EQ(ent(0)->o[0], 100);
    EXPECT_EQ(ent(1)->o[0], 200);
    EXPECT_TRUE(linkedwhereitis(1));
    run("undo");
    EXPECT_EQ(lastconsoleline(), "nothing more to undo");
    run("redo");
    EXPECT_EQ(ent(0)->o[0], 100 - 24);
    run("redo");
    EXPECT_EQ(lastconsoleline(), "nothing more to redo");

    // a new selection starts a new step
    realmillis++;
    run("entcancel");
    addselent(1);
    run("entattr 0 9; entattr 1 9");
    EXPECT_EQ(undocount(), 2);
    realmillis++;
    run("undo");
    EXPECT_EQ(ent(1)->attr1, 0);
    EXPECT_EQ(ent(1)->attr2, 0);
    EXPECT_EQ(ent(1)->o[0], 200 - 24);
}

TEST_F(EntEdit, DeletingHoveredEntitiesRecordsAStepForEach)
{
    put(0, 100, 100, 600);
    put(1, 200, 100, 600);
    put(2, 300, 100, 600);
    hoverent = 0;
    run("delent");
    EXPECT_EQ(ent(0)->type, ENT_EMPTY);
    EXPECT_EQ(ent(0)->linked, 0);
    EXPECT_EQ(undocount(), 1);
    hoverent = 1;
    realmillis++;
    run("delent");
    EXPECT_EQ(ent(1)->type, ENT_EMPTY);
    EXPECT_EQ(undocount(), 2);
    EXPECT_EQ(ent(2)->type, ENT_LIGHT);
    EXPECT_EQ(gameentities().count, 3);
    // undoing brings the last one back, selected
    run("undo");
    EXPECT_EQ(ent(1)->type, ENT_LIGHT);
    EXPECT_EQ(ent(1)->linked, 1);
    EXPECT_EQ(ent(0)->type, ENT_EMPTY);
    EXPECT_EQ(selected(), std::vector<int>{1});
    // a selection is emptied by deleting it
    run("delent");
    EXPECT_TRUE(selectedents.empty());
}

TEST_F(EntEdit, UndoStepsOfOneMillisecondGoTogetherAndTheBudgetTrimsThem)
{
    put(0, 100, 100, 600);
    put(1, 200, 100, 600);
    hoverent = 0;
    run("entattr 0 1");
    hoverent = 1;
    run("entattr 0 2");
    EXPECT_EQ(undocount(), 2);
    run("undo");
    EXPECT_EQ(ent(0)->attr1, 0);
    EXPECT_EQ(ent(1)->attr1, 0);
    EXPECT_EQ(redocount(), 2);
    // undoing selected what it restored
    EXPECT_EQ(selected(), std::vector<int>{0});
    run("entcancel");
    // a new step ends every redo
    hoverent = 0;
    run("entattr 0 3");
    EXPECT_EQ(redocount(), 0);
    // with no budget a step is trimmed right after its push
    run("undomegs 0");
    hoverent = 1;
    run("entattr 0 4");
    EXPECT_EQ(undocount(), 0);
    EXPECT_EQ(ent(1)->attr1, 4);
    editmodeon = false;
    run("undo");
    EXPECT_EQ(lastconsoleline(), "operation only allowed in edit mode");
}

TEST_F(EntEdit, PushingFollowsTheHoveredFaceAndCanTakeThePlayerAlong)
{
    put(0, 100, 100, 600);
    addselent(0);
    editsel.grid = 4;
    struct pushcase
    {
        int face, dir, axis;
        float moved;
    };
    const pushcase cases[] = {{0, 1, 0, 4}, {1, 1, 0, -4}, {2, -2, 1, -8}, {3, 1, 1, -4}, {4, 1, 2, 4}, {5, 3, 2, -12}};
    for(const pushcase &c : cases)
    {
        hoverface = c.face;
        float before = ent(0)->o[c.axis];
        std::string script = "entpush " + std::to_string(c.dir);
        run(script.c_str());
        EXPECT_FLOAT_EQ(ent(0)->o[c.axis] - before, c.moved) << c.face;
    }
    // a face that is none moves nothing
    hoverface = 6;
    run("entpush 1");
    hoverface = -1;
    run("entpush 1");
    EXPECT_EQ(int(queuededitents().size()), 6);

    run("entitysurf 1");
    hoverface = 4;
    localplayer->interpoffset[2] = 3;
    run("entpush 2");
    EXPECT_FLOAT_EQ(localplayer->origin[2], 608);
    EXPECT_EQ(localplayer->interpoffset[2], 0);
    EXPECT_FLOAT_EQ(localplayer->stepposition[2], 608);
}

TEST_F(EntEdit, EditsTakeNoEntityFarOutsideAnyWorld)
{
    auto saidlately = [](const std::string &start) {
        for(int i = 0; i < consolelines.count && i < 5; i++)
            if(!strncmp(consolelines[i].text, start.c_str(), start.size()))
                return true;
        return false;
    };
    put(0, 100, 100, 600);
    addselent(0);
    hoverface = 0;
    editsel.grid = 16;
    // far, then beyond any number
    for(const char *push : {"entpush 100000", "entpush 2147483647; entpush 2147483647; entpush 2147483647"})
    {
        SCOPED_TRACE(push);
        clearqueue();
        run(push);
        EXPECT_FLOAT_EQ(ent(0)->o[0], 100);
        EXPECT_TRUE(saidlately("entity 0 cannot move to ("));
        EXPECT_TRUE(linkedwhereitis(0));
    }
    // the last step inside the bound is taken
    run("entpush 8000");
    EXPECT_FLOAT_EQ(ent(0)->o[0], 100 + 8000 * 16);

    // nothing is made where the player stands so far out
    const int before = gameentities().count;
    place(localplayer, 5e6f, 500, 600);
    run("newent light 100");
    EXPECT_EQ(gameentities().count, before);
    EXPECT_TRUE(consolehas("no entity can be made at (5e+06, 500, 600), that far outside the world"));

    // nor in front of a selection moved far past the border (the middle
    // button's drag takes it anywhere): the new entity stays with the player
    place(localplayer, 500, 500, 600);
    run("entdrop 2");
    selectcell(INT32_MIN, 256, 496, 16, 5);
    clearqueue();
    run("newent light 100");
    ASSERT_EQ(gameentities().count, before + 1);
    const liveentity *made = ent(before);
    EXPECT_EQ(made->type, ENT_LIGHT);
    EXPECT_FLOAT_EQ(made->o[0], 500);
    EXPECT_FLOAT_EQ(made->o[2], 600);
    EXPECT_TRUE(saidlately("entity " + std::to_string(before) + " cannot move to ("));
    EXPECT_TRUE(linkedwhereitis(before));

    // turned and mirrored about the middle of a box that selextend brought
    // back from as far as an int goes: the middle is far out, and the
    // entity stays
    dynarrayshrink(selectedents, 0);
    addselent(before);
    selectcell(0, 256, 496, 256, 5);
    editsel.size[0] = editsel.size[1] = editsel.size[2] = 1 << 23;
    for(const char *turn : {"entrotate 1", "entrotate -1", "entflip"})
    {
        SCOPED_TRACE(turn);
        run(turn);
        EXPECT_FLOAT_EQ(made->o[0], 500);
        EXPECT_FLOAT_EQ(made->o[1], 500);
        EXPECT_TRUE(saidlately("entity " + std::to_string(before) + " cannot move to ("));
    }
}

TEST_F(EntEdit, RotatingTurnsPositionsAQuarterAboutTheSelectionAndFlippingMirrors)
{
    put(0, 40, 10, 5);
    put(1, 20, 30, 50);
    addselent(0);
    addselent(1);
    editsel = selection();
    editsel.size[0] = editsel.size[1] = editsel.size[2] = 4;
    editsel.grid = 16;
    editsel.orient = 5;
    // about z through (32, 32): (40, 10) is (8, -22) from it and goes to (22, 8)
    run("entrotate 1");
    EXPECT_FLOAT_EQ(ent(0)->o[0], 54);
    EXPECT_FLOAT_EQ(ent(0)->o[1], 40);
    EXPECT_FLOAT_EQ(ent(0)->o[2], 5);
    run("entrotate -1");
    EXPECT_FLOAT_EQ(ent(0)->o[0], 40);
    EXPECT_FLOAT_EQ(ent(0)->o[1], 10);
    // four quarter turns come back; so does turning the other face's way
    run("entrotate 1; entrotate 1; entrotate 1; entrotate 1");
    EXPECT_FLOAT_EQ(ent(1)->o[0], 20);
    EXPECT_FLOAT_EQ(ent(1)->o[1], 30);
    editsel.orient = 4;
    run("entrotate 1");
    editsel.orient = 5;
    run("entrotate 1");
    EXPECT_FLOAT_EQ(ent(0)->o[0], 40);
    EXPECT_FLOAT_EQ(ent(0)->o[1], 10);
    // about x the in-plane axes are y and z
    editsel.orient = 1;
    run("entrotate 1");
    EXPECT_FLOAT_EQ(ent(0)->o[0], 40);
    EXPECT_FLOAT_EQ(ent(0)->o[1], 59);
    EXPECT_FLOAT_EQ(ent(0)->o[2], 10);
    run("entrotate -1");

    editsel.orient = 1;
    run("entflip");
    EXPECT_FLOAT_EQ(ent(0)->o[0], 24);
    EXPECT_FLOAT_EQ(ent(1)->o[0], 44);
    editsel.orient = 2;
    run("entflip");
    EXPECT_FLOAT_EQ(ent(1)->o[1], 34);
    // one selection, one undo step for all of it
    EXPECT_EQ(undocount(), 1);
    run("undo");
    EXPECT_FLOAT_EQ(ent(0)->o[0], 40);
    EXPECT_FLOAT_EQ(ent(1)->o[1], 30);
    // rotating and flipping do not stand in for the hovered entity
    run("entcancel");
    hoverent = 0;
    run("entflip; entrotate 1");
    EXPECT_FLOAT_EQ(ent(0)->o[0], 40);
}

TEST_F(EntEdit, PastingScalesByTheGridAndKeepsTheCopiedAttributes)
{
    put(0, 256 + 32, 256, 600, ENT_MAPMODEL, 45, 3);
    put(1, 256, 256 + 16, 600 + 8, ENT_SOUND, 1, 2);
    put(2, 5, 5, 600, ENT_LIGHT);
    selectcell(256, 256, 600, 16, 5);
    addselent(0);
    addselent(1);
    run("entcopy");
    ASSERT_EQ(entclipboard.count, 2);
    EXPECT_EQ(entclipgrid, 16);
    EXPECT_FLOAT_EQ(entclipboard[0].o[0], 32);
    EXPECT_EQ(focusent, 1);
    // paste elsewhere at half the grid: half the distances from the origin
    selectcell(512, 512, 640, 8, 5);
    realmillis++;
    run("entpaste");
    ASSERT_EQ(gameentities().count, 5);
    EXPECT_EQ(selected(), (std::vector<int>{3, 4}));
    EXPECT_EQ(ent(3)->type, ENT_MAPMODEL);
    EXPECT_FLOAT_EQ(ent(3)->o[0], 512 + 16);
    EXPECT_FLOAT_EQ(ent(3)->o[2], 640);
    EXPECT_EQ(ent(3)->attr1, 45);
    EXPECT_EQ(ent(3)->attr2, 3);
    EXPECT_EQ(ent(4)->type, ENT_SOUND);
    EXPECT_FLOAT_EQ(ent(4)->o[1], 512 + 8);
    EXPECT_FLOAT_EQ(ent(4)->o[2], 640 + 4);
    EXPECT_EQ(ent(4)->linked, 1);
    EXPECT_EQ(entreusefrom, 0);
    // the originals are left alone and the paste is one step that empties
    // them again
    EXPECT_FLOAT_EQ(ent(0)->o[0], 256 + 32);
    EXPECT_EQ(undocount(), 1);
    run("undo");
    EXPECT_EQ(ent(3)->type, ENT_EMPTY);
    EXPECT_EQ(ent(4)->type, ENT_EMPTY);
    EXPECT_TRUE(selectedents.empty());

    // pasting again reuses the emptied slots; twice the grid, twice the distances
    selectcell(0, 0, 600, 32, 5);
    run("entpaste");
    EXPECT_EQ(gameentities().count, 5);
    EXPECT_FLOAT_EQ(ent(3)->o[0], 64);
    EXPECT_FLOAT_EQ(ent(4)->o[1], 32);
}

TEST_F(EntEdit, PastingAtTheLimitSkipsWhatCannotBeMade)
{
    put(0, 100, 100, 600, ENT_LIGHT);
    put(1, 110, 100, 600, ENT_SOUND);
    addselent(0);
    addselent(1);
    run("entcopy");
    run("entpaste");
    EXPECT_EQ(gameentities().count, 4);
    while(gameentities().count < MAXENTS)
        put(gameentities().count, 10, 10, 10);
    ent(500)->type = ENT_EMPTY;
    run("entpaste");
    EXPECT_EQ(selected(), std::vector<int>{500});
    EXPECT_EQ(ent(500)->type, ENT_LIGHT);
    // a copy with no grid is pasted at its own scale, never at a NaN one
    run("entcancel");
    addselent(0);
    editsel.grid = 0;
    run("entcopy");
    ent(600)->type = ENT_EMPTY;
    editsel.grid = 16;
    run("entpaste");
    EXPECT_TRUE(std::isfinite(ent(600)->o[0]));
}

TEST_F(EntEdit, LoopsRunTheirCodeForEachEntityAndCommandsInsideActOnIt)
{
    put(0, 100, 100, 600);
    put(1, 200, 100, 600);
    put(2, 300, 100, 600);
    addselent(0);
    addselent(2);
    run("entloop [entattr 0 (+ (entindex) 10)]");
    EXPECT_EQ(ent(0)->attr1, 10);
    EXPECT_EQ(ent(1)->attr1, 0);
    EXPECT_EQ(ent(2)->attr1, 12);
    EXPECT_EQ(entloopdepth, 0);
    // the hovered entity when nothing is selected
    run("entcancel");
    hoverent = 1;
    run("entloop [entset sound 5]");
    EXPECT_EQ(ent(1)->type, ENT_SOUND);
    EXPECT_EQ(ent(1)->attr1, 5);
    EXPECT_TRUE(selectedents.empty());
    // code that empties the list while the loop runs ends it
    addselent(0);
    addselent(1);
    run("entloop [newmap 10]");
    EXPECT_EQ(gameentities().count, 0);
    EXPECT_EQ(entloopdepth, 0);
}

TEST_F(EntEdit, AutoviewStepsThroughTheSelectionBackwardsAndForwards)
{
    put(0, 100, 100, 600);
    put(1, 200, 100, 600);
    put(2, 300, 100, 600);
    run("entautoview 1");
    EXPECT_EQ(localplayer->origin[0], 500);
    addselent(0);
    addselent(1);
    addselent(2);
    // the player keeps looking the same way, entautoviewdist away
    worldpos[0] = 500;
    worldpos[1] = 600;
    worldpos[2] = 600;
    run("entautoview -1");
    EXPECT_EQ(focusent, 2);
    EXPECT_FLOAT_EQ(localplayer->origin[0], 300);
    EXPECT_FLOAT_EQ(localplayer->origin[1], 100 - 25);
    run("entautoview -1");
    EXPECT_EQ(focusent, 1);
    run("entautoview -1");
    EXPECT_EQ(focusent, 0);
    run("entautoview 4");
    EXPECT_EQ(focusent, 1);
    run("entautoview -7");
    EXPECT_EQ(focusent, 0);
    // standing where the view ray hit: no direction, no offset
    worldpos[0] = localplayer->origin[0];
    worldpos[1] = localplayer->origin[1];
    worldpos[2] = localplayer->origin[2];
    run("entautoview 1");
    EXPECT_FLOAT_EQ(localplayer->origin[0], 200);
    EXPECT_FLOAT_EQ(localplayer->origin[1], 100);
}

TEST_F(EntEdit, DraggingMovesTheSelectionInTheHoveredFacesPlane)
{
    put(0, 100, 100, 600);
    put(1, 140, 100, 600);
    addselent(1);
    editsel.grid = 16;
    // grabbing entity 0 by the top of its box adds it and begins a drag
    setenthover(0, 5);
    run("entmoving 1");
    EXPECT_EQ(entmoving, 1);
    EXPECT_EQ(selected(), (std::vector<int>{1, 0}));
    EXPECT_TRUE(entdragbegin);
    // the player looks down at the entity's top from above
    place(localplayer, 100, 100, 700);
    float ray[3] = {0, 0, -1};
    moveselents(ray);
    EXPECT_FALSE(entdragbegin);
    EXPECT_FLOAT_EQ(ent(0)->o[0], 100);
    EXPECT_EQ(undocount(), 1);
    // the cursor moves on: both follow by the same amount, no new step
    const float len = sqrtf(0.3f * 0.3f + 0.1f * 0.1f + 1);
    ray[0] = 0.3f / len;
    ray[1] = 0.1f / len;
    ray[2] = -1 / len;
    moveselents(ray);
    // the plane lies at 602, 98 below the eye; connected, a moved entity
    // keeps the sixteenths of a unit its edit message carries
    const float sixteenth = 1.0f / 16;
    EXPECT_NEAR(ent(0)->o[0], 100 + 98 * 0.3f, sixteenth);
    EXPECT_NEAR(ent(0)->o[1], 100 + 98 * 0.1f, sixteenth);
    EXPECT_FLOAT_EQ(ent(0)->o[2], 600);
    EXPECT_NEAR(ent(1)->o[0], 140 + 98 * 0.3f, sixteenth);
    EXPECT_FLOAT_EQ(ent(1)->o[0] - ent(0)->o[0], 40);
    EXPECT_EQ(undocount(), 1);
    EXPECT_TRUE(linkedwhereitis(1));
    // snapping puts the dragged one on the grid
    run("entselsnap 1");
    moveselents(ray);
    EXPECT_FLOAT_EQ(ent(0)->o[0], 128);
    EXPECT_FLOAT_EQ(ent(0)->o[1], 112);
    // pushing while dragging belongs to the drag
    hoverface = 5;
    run("entpush 1");
    EXPECT_FLOAT_EQ(ent(0)->o[2], 600 - 16);
    EXPECT_EQ(undocount(), 1);

    // toggling a selected entity ends the drag; nothing hovered, nothing to drag
    run("entmoving 1");
    EXPECT_EQ(entmoving, 0);
    EXPECT_EQ(selected(), std::vector<int>{1});
    run("entmoving 2");
    EXPECT_EQ(entmoving, 2);
    EXPECT_EQ(selected(), (std::vector<int>{1, 0}));
    run("entmoving 2");
    EXPECT_EQ(selected(), (std::vector<int>{1, 0}));
    hoverent = -1;
    run("entmoving 1");
    EXPECT_EQ(entmoving, 0);
    hoverent = 0;
    editmodeon = false;
    run("entmoving 1");
    EXPECT_EQ(entmoving, 0);
    EXPECT_EQ(lastconsoleline(), "operation only allowed in edit mode");
}

TEST_F(EntEdit, AttachingAndDroppingGoThroughTheEditStep)
{
    put(0, 100, 100, 600, ENT_LIGHT, 64);
    put(1, 150, 100, 600, ENT_SPOTLIGHT, 30);
    put(2, 300, 300, 700, 8);
    EXPECT_EQ(ent(1)->attached, nullptr);
    hoverent = 1;
    run("attachent");
    EXPECT_EQ(ent(1)->attached, ent(0));
    EXPECT_EQ(ent(0)->attached, ent(1));
    // changing the spotlight's type detaches it
    run("enttype sound");
    EXPECT_EQ(ent(1)->attached, nullptr);
    EXPECT_EQ(ent(0)->attached, nullptr);
    run("enttype spotlight");
    EXPECT_EQ(ent(1)->attached, ent(0));

    // dropping an item settles it onto the floor and relinks it there
    classifyleaves(worldleaves());
    run("entdrop 1");
    hoverent = 2;
    run("dropent");
    EXPECT_GE(ent(2)->o[2], 516);
    EXPECT_LT(ent(2)->o[2], 517);
    EXPECT_EQ(ent(2)->linked, 1);
    EXPECT_TRUE(linkedwhereitis(2));
    EXPECT_EQ(queuededitents().back().index, 2);
    EXPECT_EQ(queuededitents().back().o[2], int32_t(ent(2)->o[2] * 16));
}
