// Edit mode, the selection commands and the edit cursor over real ray casts.
#include <gtest/gtest.h>

#include <cstring>

#include <SDL/SDL.h>

#include "engine/core/clock.h"
#include "engine/edit/editops.h"
#include "engine/edit/entedit.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/physics/physics.h"
#include "engine/render/visibility.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/keymap.h"
#include "engine/script/runscript.h"
#include "engine/ui/keyevent.h"
#include "engine/world/world.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "tests/support/consolecapture.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

namespace
{

class Selection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetworld(10);
        runscripttext("gridpower 3");
        cancelsel();
        editmodeon = true;
        entediting = 1;
        memset(&frustum, 0, sizeof(frustum));
        clearconsole();
    }
    void TearDown() override
    {
        cancelsel();
        editmodeon = false;
        entediting = 0;
        gridlookup = 0;
        selectcorners = 0;
        memset(&frustum, 0, sizeof(frustum));
        clearentitylist();
    }
    // One cursor pass from eye along dir.
    static bool pick(float x, float y, float z, float dx, float dy, float dz)
    {
        localplayer->origin[0] = x;
        localplayer->origin[1] = y;
        localplayer->origin[2] = z;
        const float dir[3] = {dx, dy, dz};
        return pickeditcursor(dir);
    }
};

const cube *leafat(int x, int y, int z)
{
    int32_t o[3], s = 0;
    return findcube(x, y, z, 0, o, &s);
}

TEST_F(Selection, RefusalsOutsideEditModeAndOutOfView)
{
    editmodeon = false;
    const char *commands[] = {"editface 1 0", "delcube", "selextend", "pushsel 1", "undo", "redo"};
    for(const char *c : commands)
    {
        clearconsole();
        runscripttext(c);
        EXPECT_EQ(lastconsoleline(), "operation only allowed in edit mode") << c;
    }
    // a frustum plane with the whole world behind it
    editmodeon = true;
    editsel.size[0] = editsel.size[1] = editsel.size[2] = 1;
    frustum.planes[0].n[0] = -1;
    frustum.planes[0].d = -2000;
    clearconsole();
    runscripttext("delcube");
    EXPECT_EQ(lastconsoleline(), "selection not in view");
    EXPECT_TRUE(issolidcube(leafat(0, 0, 0)));
    // moving the box allows pushing out of view: the top face of the
    // floor's cell under the box goes down by one eighth
    editsel = newselection();
    editsel.origin[2] = 504;
    editsel.size[0] = editsel.size[1] = editsel.size[2] = 1;
    editsel.grid = 8;
    editsel.orient = 5;
    editsel.cxs = editsel.cys = 2;
    ASSERT_EQ(leafat(0, 0, 504)->faces[2], 0x80808080u);
    moving = 1;
    clearconsole();
    runscripttext("editface 1 0");
    moving = 0;
    EXPECT_EQ(lastconsoleline(), "");
    int32_t o[3], size = 0;
    const cube *pushed = findcube(0, 0, 504, 8, o, &size);
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(pushed->faces[2], 0x70707070u);
}

TEST_F(Selection, GridPowerIsHalfTheWorldAtMostAndClearsTheSelection)
{
    resetworld(12);
    selactive = true;
    runscripttext("gridpower 12");
    EXPECT_EQ(editgrid, 2048);
    EXPECT_FALSE(selactive);
    runscripttext("gridpower -5");
    EXPECT_EQ(gridpower, 0);
    EXPECT_EQ(editgrid, 1);
}

TEST_F(Selection, PushselMovesTheBoxIntoTheFaceItLooksAt)
{
    editsel.grid = 8;
    editsel.origin[0] = 64;
    cursorface = 1;
    runscripttext("pushsel 1");
    EXPECT_EQ(editsel.origin[0], 56);
    cursorface = 0;
    runscripttext("pushsel 1");
    EXPECT_EQ(editsel.origin[0], 64);
    // a huge count clamps instead of overflowing
    runscripttext("pushsel 2147483647");
    EXPECT_EQ(editsel.origin[0], INT32_MAX);
    cursorface = 1;
    runscripttext("pushsel 2147483647");
    EXPECT_EQ(editsel.origin[0], INT32_MIN);
    // with selectionsurf the player moves along
    editsel.origin[0] = 64;
    cursorface = 0;
    localplayer->origin[0] = 100;
    selectionsurf = 1;
    runscripttext("pushsel 2");
    selectionsurf = 0;
    EXPECT_FLOAT_EQ(localplayer->origin[0], 116);
    EXPECT_FLOAT_EQ(localplayer->stepposition[0], 116);
}

TEST_F(Selection, SelextendHavesel)
{
    editsel.grid = 8;
    editsel.origin[2] = 64;
    editsel.size[0] = editsel.size[1] = editsel.size[2] = 1;
    cursorcell[2] = 40;
    runscripttext("selextend");
    EXPECT_EQ(editsel.origin[2], 40);
    EXPECT_EQ(editsel.size[2], 4);
    cursorcell[2] = 96;
    runscripttext("selextend");
    EXPECT_EQ(editsel.size[2], 8);
    selactive = true;
    selcubecount = 5;
    EXPECT_EQ(runscripttext("havesel").text, "5");
    runscripttext("cancelsel");
    EXPECT_EQ(runscripttext("havesel").text, "0");
}

TEST_F(Selection, TheCursorFollowsTheCellUnderTheView)
{
    // looking down at the solid lower half: the top cell, its top face
    EXPECT_FALSE(pick(100, 200, 700, 0, 0, -1));
    EXPECT_EQ(cursorcell[0], 96);
    EXPECT_EQ(cursorcell[1], 200);
    EXPECT_EQ(cursorcell[2], 504);
    EXPECT_EQ(cursorface, 5);
    EXPECT_EQ(editsel.orient, 5);
    EXPECT_EQ(editsel.size[0], 1);
    EXPECT_EQ(editsel.grid, 8);
    EXPECT_FALSE(selactive);
    // inside one 512 leaf at grid 8
    EXPECT_EQ(selcubecount, -64);

    // with grid lookup a 64-unit leaf makes the grid 64
    resetworld(10);
    int32_t o[3], s = 0;
    findcube(0, 0, 448, 64, o, &s);
    pick(32, 32, 700, 0, 0, -1);
    EXPECT_EQ(selcubecount, -8);
    gridlookup = 1;
    pick(32, 32, 700, 0, 0, -1);
    EXPECT_EQ(editgrid, 64);
    EXPECT_EQ(cursorcell[2], 448);
    EXPECT_EQ(editsel.grid, 64);
}

TEST_F(Selection, InHeightmapModeTheCursorTakesTheBrushFaceWhenTheViewLooksAgainstIt)
{
    // a post of one 64 cell on the ground, its texture on top 7
    int32_t o[3], size = 0;
    cube *post = findcube(256, 256, 512, 64, o, &size);
    solidcube(post);
    post->texture[5] = 7;
    editsel.orient = 5;
    runscripttext("hmapedit 1");
    EXPECT_EQ(hmaporient, 5);
    struct
    {
        float x, z, dx, dz;
        bool ok;
        int face;
    } cases[] = {
        // straight down onto the post's top, and slanting down onto its side
        {288, 700, 0, -1, true, 5},
        {200, 600, 0.8f, -0.6f, true, 5},
        // level onto its side: the view does not look against the top
        {200, 540, 1, 0, false, 0},
    };
    for(const auto &c : cases)
    {
        pick(c.x, 288, c.z, c.dx, 0, c.dz);
        EXPECT_EQ(hmapcursorok, c.ok) << c.x << " " << c.z;
        EXPECT_EQ(cursorface, c.face) << c.x << " " << c.z;
    }
    // a texture the brush leaves alone keeps the cursor off, unless a
    // selection is held
    dynarrayadd(hmapexcluded, uint16_t(7));
    pick(288, 288, 700, 0, 0, -1);
    EXPECT_FALSE(hmapcursorok);
    selactive = true;
    pick(288, 288, 700, 0, 0, -1);
    EXPECT_TRUE(hmapcursorok);
    dynarrayshrink(hmapexcluded, 0);
    selactive = false;
    runscripttext("hmapedit 0");
}

TEST_F(Selection, DraggingSpansTheAnchorAndTheCursor)
{
    // an empty world: the ray leaves it and picks the cell at the border
    resetworld(10, false);
    pick(4, 4, 100, 0, 0, -1);
    EXPECT_EQ(cursorcell[2], 0);
    runscripttext("dragging 1");
    pick(20, 100, 12, 0, -1, 0);
    EXPECT_EQ(cursorcell[0], 16);
    EXPECT_EQ(cursorcell[2], 8);
    EXPECT_TRUE(selactive);
    const int origin[3] = {editsel.origin[0], editsel.origin[1], editsel.origin[2]};
    const int size[3] = {editsel.size[0], editsel.size[1], editsel.size[2]};
    EXPECT_EQ(origin[0], 0);
    EXPECT_EQ(origin[1], 0);
    EXPECT_EQ(origin[2], 0);
    EXPECT_EQ(size[0], 3);
    EXPECT_EQ(size[1], 1);
    EXPECT_EQ(size[2], 2);
    runscripttext("dragging 0");

    // half cells 3 and 6 along the face's first axis
    struct cornercase
    {
        int selectcorners, cx, cxs;
    };
    const cornercase cases[] = {{0, 0, 6}, {1, 1, 4}};
    for(const cornercase &c : cases)
    {
        cancelsel();
        selectcorners = c.selectcorners;
        dragging = 1;
        editsel.orient = 4;
        editsel.grid = 8;
        draganchor[0] = draganchor[1] = draganchor[2] = 8;
        draganchorhalf[0] = 3;
        draganchorhalf[1] = 2;
        draganchorhalf[2] = 0;
        // cursor half cell 6 on x
        pick(25, 8, 100, 0, 0, -1);
        EXPECT_EQ(cursorhalf[0], 6);
        EXPECT_EQ(editsel.cx, c.cx) << c.selectcorners;
        EXPECT_EQ(editsel.cxs, c.cxs) << c.selectcorners;
        dragging = 0;
    }
}

TEST_F(Selection, MovingKeepsTheDepthAndEntitiesEmptyTheSelection)
{
    pick(100, 200, 700, 0, 0, -1);
    runscripttext("moving 1");
    ASSERT_EQ(moving, 1);
    EXPECT_FALSE(selactive);
    pick(100, 200, 700, 0.6f, 0, -0.8f);
    EXPECT_TRUE(selactive);
    EXPECT_EQ(editsel.origin[2], 504);
    pick(100, 200, 700, 0.6f, 0.48f, -0.64f);
    EXPECT_EQ(editsel.origin[2], 504);
    // the grabbed point stays under the cursor, in grid steps
    EXPECT_EQ(editsel.origin[0], 128);
    EXPECT_EQ(editsel.origin[1], 336);
    runscripttext("moving 0");

    // an entity under the cursor with no box active: nothing is selected
    cancelsel();
    const float at[3] = {300, 300, 520};
    int index = 0;
    createentity(false, at, ENT_LIGHT, 0, 0, 0, 0, 0, index);
    ASSERT_GE(index, 0);
    linkallents();
    EXPECT_TRUE(pick(300, 300, 700, 0, 0, -1));
    EXPECT_EQ(hoverent, index);
    EXPECT_EQ(editsel.size[0], 0);
    const int blocks = allocatedblocks;
    runscripttext("delcube");
    EXPECT_EQ(allocatedblocks, blocks);
    EXPECT_TRUE(issolidcube(leafat(300, 300, 504)));
}

// Entering and leaving edit mode as the local player of the local server.
class EditMode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setupgameclient();
        addlocalclient();
        ASSERT_TRUE(clientnet.connected);
        resetworld(10);
        editmodeon = false;
    }
    void TearDown() override
    {
        if(editmodeon)
            toggleeditmode(true);
        removelocalclient(true);
    }
};

TEST_F(EditMode, TogglingSavesTheStateAndPlacesThePlayerOnLeaving)
{
    localplayer->lifestate = lifealive;
    localplayer->origin[0] = localplayer->origin[1] = 300;
    localplayer->origin[2] = 600;
    selactive = true;
    runscripttext("edittoggle");
    ASSERT_TRUE(editmodeon);
    EXPECT_EQ(localplayer->lifestate, lifeediting);
    EXPECT_EQ(localplayer->savedlifestate, lifealive);
    EXPECT_EQ(getivarbyname("editing"), 1);
    EXPECT_FALSE(selactive);
    EXPECT_EQ(entediting, 1);
    int delay = 0, interval = 0;
    SDL_GetKeyRepeat(&delay, &interval);
    EXPECT_EQ(delay, 500);

    // leaving lowers the eye to the feet and places the body standing there
    runscripttext("edittoggle");
    EXPECT_FALSE(editmodeon);
    EXPECT_EQ(getivarbyname("editing"), 0);
    EXPECT_EQ(localplayer->lifestate, lifealive);
    SDL_GetKeyRepeat(&delay, &interval);
    EXPECT_EQ(delay, 0);
    EXPECT_FLOAT_EQ(localplayer->origin[2], 600);
}

TEST_F(EditMode, EveryEditBindReachesItsCommand)
{
    ASSERT_TRUE(runcfgfile(PROJECT_SOURCE_DIR "/data/keymap.cfg", true));
    ASSERT_TRUE(runcfgfile(PROJECT_SOURCE_DIR "/data/stdedit.cfg", true));
    runscripttext("edittoggle");
    ASSERT_TRUE(editmodeon);
    undomegs = 5;
    trimundos(0);
    // each key press (and release), a while after the last
    auto press = [](int key) {
        realmillis += 10;
        keyevent(key, true, 0);
        keyevent(key, false, 0);
    };
    auto selectcell = [] {
        cancelsel();
        editsel = newselection();
        editsel.origin[0] = 64;
        editsel.origin[2] = 504;
        editsel.size[0] = editsel.size[1] = editsel.size[2] = 1;
        editsel.orient = 5;
        editsel.cxs = editsel.cys = 2;
        cursorface = 5;
    };

    selectcell();
    press(-4); // wheel up pushes the face in
    EXPECT_EQ(leafat(64, 0, 504)->faces[2], 0x70707070u);
    press(-5);
    EXPECT_TRUE(issolidcube(leafat(64, 0, 504)));
    keyevent(304, true, 0); // shift held: whole cells
    press(-4);
    keyevent(304, false, 0);
    EXPECT_TRUE(isemptycube(leafat(64, 0, 504)));
    selectcell();
    editsel.origin[0] = 128;
    keyevent(306, true, 0); // control held: the single corner
    press(-4);
    keyevent(306, false, 0);
    EXPECT_EQ(leafat(128, 0, 504)->faces[2], 0x80808070u);
    selectcell();
    editsel.origin[0] = 192;
    press('x');
    EXPECT_TRUE(isemptycube(leafat(192, 0, 504)));
    press('z');
    EXPECT_TRUE(issolidcube(leafat(192, 0, 504)));
    press('u');
    EXPECT_TRUE(isemptycube(leafat(192, 0, 504)));
    press(8);
    EXPECT_EQ(undocount(), 0);

    selectcell();
    press(273);
    EXPECT_EQ(editsel.origin[2], 496);
    press(274);
    EXPECT_EQ(editsel.origin[2], 504);
    cursorcell[2] = 480;
    press(-3);
    EXPECT_EQ(editsel.size[2], 4);
    cursorface = 1;
    press('r');
    EXPECT_EQ(editsel.orient, 1);
    selactive = true;
    press(' ');
    EXPECT_FALSE(selactive);

    const int before = gridpower;
    press('g');
    EXPECT_EQ(gridpower, before + 1);
    press('h');
    EXPECT_EQ(gridpower, before);
    const struct
    {
        int key;
        int32_t *var;
    } toggles[] = {{'t', &passthroughsel}, {'y', &passthroughcube}, {'c', &selectcorners}, {'l', &gridlookup}, {'f', &selectionsurf}};
    for(const auto &t : toggles)
    {
        const int was = *t.var;
        press(t.key);
        EXPECT_EQ(*t.var, 1 - was) << t.key;
        press(t.key);
        EXPECT_EQ(*t.var, was) << t.key;
    }
    // the buttons that hold: dragging and moving last while pressed
    cursorhalf[0] = 0;
    keyevent(-1, true, 0);
    EXPECT_EQ(dragging, 1);
    keyevent(-1, false, 0);
    EXPECT_EQ(dragging, 0);
    selectcell();
    cursorcell[0] = 64;
    cursorcell[1] = 0;
    cursorcell[2] = 504;
    keyevent(-2, true, 0);
    EXPECT_EQ(moving, 1);
    keyevent(-2, false, 0);
    EXPECT_EQ(moving, 0);
    press('e');
    EXPECT_FALSE(editmodeon);
}

} // namespace
