// The map editor's global state: edit mode, refusals, the selection and the commands that change it.
#include "engine/edit/blendbrush.h"
#include "engine/edit/edit.h"

#include "engine/core/input.h"
#include "engine/core/multiplayer.h"
#include "engine/edit/entedit.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/visibility.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/sleep.h"
#include "engine/script/value.h"
#include "engine/texture/slots.h"
#include "engine/ui/gui.h"
#include "engine/water/water.h"
#include "engine/world/blendmap.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"

// Holds the editor's shared state and the commands that change it, above all editsel, the box of
// cells that edits work on. Commands and variable hooks read the cursor's cell and face and move,
// extend or turn editsel, while selactive says whether it counts as selected. Edits are meant to
// pass editrefused first, and fitselection and selectionwalkpos turn a selection into positions in
// the world. toggleeditmode switches the player and the editor together. Two static initialisers
// at the end hook the editor into remips and map changes.
static void gridpowerchanged();
static void movingchanged();
static void draggingchanged();
static void edittoggle();
static void reorient();
static void selextend();
static void havesel();
static void pushsel(int32_t *dir);
INTVARR(editing, 0);
INTVARF(gridpower, 0, 3, 12, gridpowerchanged);
INTVARF(dragging, 0, 0, 1, draggingchanged);
INTVARF(moving, 0, 0, 1, movingchanged);
INTVAR(passthroughsel, 0, 0, 1);
INTVAR(selectcorners, 0, 0, 1);
INTVAR(gridlookup, 0, 0, 1);
INTVAR(passthroughcube, 0, 1, 1);
INTVAR(selectionsurf, 0, 0, 1);
INTVARP(nompedit, 0, 1, 1);
SCRIPTCOMMAND(edittoggle, "");
SCRIPTCOMMAND(cancelsel, "");
SCRIPTCOMMAND(cubecancel, "");
SCRIPTCOMMAND(reorient, "");
SCRIPTCOMMAND(selextend, "");
SCRIPTCOMMAND(havesel, "");
SCRIPTCOMMAND(pushsel, "i");
// The entity selection is the world model's; the editor offers the command.
SCRIPTCOMMAND(entcancel, "");

// ---- state for the whole program; the selection is cleared at every map change

selection editsel = newselection();
// An orient of -1 matches no face, which run from 0 to 5, so it marks that there is no last undo
// selection; forgetundosel sets it again.
selection lastundosel = [] {
    selection s = newselection();
    s.orient = -1;
    return s;
}();
bool selactive = false;
int32_t editgrid = 8;
bool hmapcursorok = false;

selection newselection()
{
    selection s = {};
    s.grid = 8;
    return s;
}

int64_t selectioncells(const selection &s)
{
    if(s.size[0] <= 0 || s.size[1] <= 0 || s.size[2] <= 0)
        return 0;
    // The cast on the first factor makes the whole product 64-bit: 2048 cells a side come to 2^33,
    // more than 32 bits hold.
    return int64_t(s.size[0]) * s.size[1] * s.size[2];
}

// A position kept within what an int holds; the look-ups clamp it into the world.
static int clampposition(int64_t p)
{
    return p > INT32_MAX ? INT32_MAX : (p < INT32_MIN ? INT32_MIN : int(p));
}

bool selectionwalkpos(const selection &s, int x, int y, int z, int *pos)
{
    const int d = s.orient >> 1, r = crossr(d), c = crossc(d);
    // An odd orient counts layers from the far end, so z = 0 lies at the selected face in both
    // cases. With 4 layers of grid 8 from 0, orient 5 puts z = 0 at 24 and z = 3 at 0; orient 4
    // puts them at 0 and 24.
    const int64_t layer = (s.orient & 1) ? int64_t(s.size[d]) - 1 - z : z;
    int64_t at[3];
    at[r] = int64_t(s.origin[r]) + int64_t(x) * s.grid;
    at[c] = int64_t(s.origin[c]) + int64_t(y) * s.grid;
    at[d] = int64_t(s.origin[d]) + layer * s.grid;
    bool inside = true;
    for(int k = 0; k < 3; k++)
    {
        pos[k] = clampposition(at[k]);
        // Judged on the 64-bit value, before clamping. pos is filled in full even when the result
        // is false.
        if(at[k] < 0 || at[k] >= mapsize)
            inside = false;
    }
    return inside;
}

bool selectiongridusable(const selection &s)
{
    const int64_t grid = s.grid;
    // The grid must be a power of two smaller than the world: 8 & 7 is 0 and passes, 12 & 11 is 8
    // and fails. Testing for at least 1 first keeps 0 from passing the bit test.
    return grid >= 1 && grid < mapsize && !(grid & (grid - 1)) && s.orient >= 0 && s.orient <= 5;
}

bool fitselection(selection &s)
{
    const int64_t world = mapsize, grid = s.grid;
    // Tested first because the divisions below need a grid that is not zero.
    if(!selectiongridusable(s))
        return false;
    for(int k = 0; k < 3; k++)
    {
        int64_t origin = s.origin[k], size = s.size[k];
        if(origin >= world)
            return false;
        if(origin < 0)
        {
            // Rounded up, so a cell that is only partly below zero is cut as well: origin -20 with
            // grid 8 loses (20 + 7) / 8 = 3 cells, and a size of 5 becomes 2 from origin 0.
            size -= (-origin + grid - 1) / grid;
            origin = 0;
        }
        // Only whole cells count: in a world of 1024, origin 1000 with grid 8 leaves room for 3.
        const int64_t room = (world - origin) / grid;
        if(size > room)
            size = room;
        // On false, the axes handled before this one keep their cut values, so s is then neither
        // the old selection nor a fitted one.
        if(size <= 0)
            return false;
        s.origin[k] = int32_t(origin);
        s.size[k] = int32_t(size);
    }
    return true;
}

bool editcellsrefused(int64_t cells, bool local)
{
    // A player's own edit has no limit outside multiplayer; in multiplayer, and for edits that are
    // not local, more than MAXBLOCKCELLS is refused.
    if(cells <= MAXBLOCKCELLS || (local && !inmultiplayer(false)))
        return false;
    consoleprinttype(CON_ERROR, "edit of %lld cells refused (at most %lld)", (long long)cells, (long long)MAXBLOCKCELLS);
    return true;
}

// ---- edit mode ----------------------------------------------------------------------

void toggleeditmode(bool force)
{
    // force skips these checks and also the message sent at the end, so a forced toggle changes
    // this client only.
    if(!force)
    {
        if(!clientconnected(false, true))
            return;
        const int state = localplayer->lifestate;
        if(state != lifealive && state != lifedead && state != lifeediting)
            return;
        if(!editallowed())
            return;
    }
    editmodeon = !editmodeon;
    dynent *p = localplayer;
    if(editmodeon)
    {
        edittogglereset();
        // Kept so that leaving edit mode can give back the state the player had; saving must come
        // before the overwrite on the next line.
        p->savedlifestate = p->lifestate;
        p->lifestate = lifeediting;
    }
    else
    {
        // The origin is lowered by the eye height before findspawnspot looks for a place for the
        // player from there.
        p->origin[2] -= p->eyelevel;
        p->lifestate = p->savedlifestate;
        findspawnspot(p, false);
    }
    // Runs in both directions, so neither a selection nor held painting carries over a toggle.
    cancelsel();
    stopblendpaint();
    setkeyrepeat(editmodeon);
    entediting = editmodeon ? 1 : 0;
    editing = editmodeon ? 1 : 0;
    if(fullbright)
    {
        setuplighting();
        shadeentities(false);
    }
    if(!force)
        sendedittoggle(editmodeon);
}

static void edittoggle()
{
    toggleeditmode(false);
}

bool selnotinview(bool message)
{
    float radius = 0;
    float centre[3];
    for(int k = 0; k < 3; k++)
    {
        // The radius is the largest half side: 4 by 2 by 2 cells of grid 8 have halves of 16, 8
        // and 8, giving 16.
        const float half = float(editsel.size[k]) * float(editsel.grid) * 0.5f;
        centre[k] = float(editsel.origin[k]) + half;
        if(half > radius)
            radius = half;
    }
    if(spherevisibility(radius, makevec3(centre[0], centre[1], centre[2])) != VFC_OUTSIDE)
        return false;
    if(message)
        consoleprinttype(CON_ERROR, "selection not in view");
    return true;
}

bool editrefused(bool skipview, bool message)
{
    if(!editmodeon)
    {
        if(message)
            consoleprinttype(CON_ERROR, "operation only allowed in edit mode");
        return true;
    }
    // With entities selected, the cell selection is not what the edit works on, so its visibility
    // does not matter.
    if(skipview || anyentselected())
        return false;
    return selnotinview(message);
}

// ---- selection commands ---------------------------------------------------------------

void forgetundosel()
{
    lastundosel.orient = -1;
}

void cubecancel()
{
    // Only the flags are reset. The box in editsel stays as it was, and selactive tells whether it
    // counts.
    selactive = false;
    passthroughsel = 0;
    hmapedit = 0;
    dragging = 0;
    moving = 0;
    forgetundosel();
}

void cancelsel()
{
    cubecancel();
    entcancel();
}

void reorientsel()
{
    editsel.orient = cursorface;
    const int d = editsel.orient >> 1;
    editsel.cx = editsel.cy = 0;
    // The corner range is counted in half cells, hence twice the side: 3 cells give 6. Starting at
    // 0 with the full range covers the whole face. The product is formed in 64 bits because
    // doubling a large side could overflow.
    editsel.cxs = clampposition(2 * int64_t(editsel.size[crossr(d)]));
    editsel.cys = clampposition(2 * int64_t(editsel.size[crossc(d)]));
}

static void reorient()
{
    reorientsel();
}

static void selextend()
{
    if(!editmodeon)
    {
        consoleprinttype(CON_ERROR, "operation only allowed in edit mode");
        return;
    }
    // The divisions below need a grid above zero.
    if(editsel.grid <= 0)
        return;
    // in 64 bits: a box pushed far away still extends without overflow
    for(int k = 0; k < 3; k++)
    {
        const int64_t c = cursorcell[k], origin = editsel.origin[k], grid = editsel.grid;
        // The box grows until it includes the cursor's cell. From 64 with 2 cells of grid 8, a
        // cursor at 40 adds 3 cells and moves the origin to 40, so the far end stays at 80. A
        // cursor at 96 keeps the origin and gives (96 - 64) / 8 + 1 = 5 cells.
        if(c < origin)
        {
            editsel.size[k] = clampposition(int64_t(editsel.size[k]) + (origin - c) / grid);
            editsel.origin[k] = int32_t(c);
        }
        else if(c >= origin + grid * editsel.size[k])
            editsel.size[k] = clampposition((c - origin) / grid + 1);
    }
}

static void havesel()
{
    returnint(selactive ? selcubecount : 0);
}

static void pushsel(int32_t *dir)
{
    if(!editmodeon)
    {
        consoleprinttype(CON_ERROR, "operation only allowed in edit mode");
        return;
    }
    // The view test is skipped while moving or with entities selected; otherwise a selection out
    // of view stays where it is.
    if(!moving && !anyentselected() && selnotinview(true))
        return;
    const int axis = cursorface >> 1;
    // in 64 bits and kept within what an int holds: a huge count clamps
    int64_t step = int64_t(*dir) * editsel.grid;
    // An odd face reverses the direction: with grid 8 and a count of 1, face 4 takes a z origin of
    // 64 to 72 and face 5 takes it to 56.
    if(cursorface & 1)
        step = -step;
    int64_t moved = int64_t(editsel.origin[axis]) + step;
    if(moved > INT32_MAX)
        moved = INT32_MAX;
    if(moved < INT32_MIN)
        moved = INT32_MIN;
    // Worked out again after the clamp, so that the player below is carried exactly as far as the
    // box moved.
    step = moved - editsel.origin[axis];
    editsel.origin[axis] = int32_t(moved);
    if(selectionsurf == 1)
    {
        dynent *p = localplayer;
        p->origin[axis] += float(step);
        for(int k = 0; k < 3; k++)
        {
            // The smoothing state is reset along with the move, so the player is not drawn sliding
            // from the old place.
            p->interpoffset[k] = 0;
            p->stepposition[k] = p->origin[k];
        }
    }
}

// ---- variable hooks ---------------------------------------------------------------------

static void gridpowerchanged()
{
    // During a drag editgrid stays as it is, and the selection is not cancelled under the user's
    // hand.
    if(dragging)
        return;
    const int64_t grid = int64_t(1) << gridpower;
    // The cell must be smaller than the world: gridpower 12 asks for 4096, which in a world of
    // 1024 becomes 512.
    editgrid = grid >= mapsize ? mapsize / 2 : int32_t(grid);
    cancelsel();
}

static void movingchanged()
{
    if(!moving)
        return;
    // One unit in from the cell's lowest corner, so the probe lies within the cell rather than on
    // a boundary shared with its neighbours.
    const float probe[3] = {float(cursorcell[0] + 1), float(cursorcell[1] + 1), float(cursorcell[2] + 1)};
    // A move can only start with the cursor inside the selection; otherwise the variable is set
    // straight back to 0.
    if(!selcontains(editsel, probe))
        moving = 0;
    else
        selactive = false;
}

static void draggingchanged()
{
    // A negative cursorhalf[0] leaves the anchor, grid and face of the last drag untouched, though
    // dragging stays set.
    if(!dragging || cursorhalf[0] < 0)
        return;
    for(int k = 0; k < 3; k++)
    {
        draganchor[k] = cursorcell[k];
        draganchorhalf[k] = cursorhalf[k];
    }
    // Grid and face are fixed at the start of the drag; origin and size are not set here.
    editsel.grid = editgrid;
    editsel.orient = cursorface;
}

static void relayremip()
{
    sendeditop(editsel, EDIT_REMIP, 0, 0, 0);
}

// The comma expression installs relayremip while the program's statics are initialised; the bool
// exists only to carry that assignment.
static const bool remiphooked = (localremipstarted = relayremip, true);

// ---- entities in the editor ------------------------------------------------------------

void entfocuspos(float *pos)
{
    dynarray<liveentity *> &ents = gameentities();
    // The first selected entity wins, then the one under the cursor, then the selection's origin.
    // Both indices are checked against the current list before they are used.
    int index = -1;
    if(selectedents.count && selectedents[0] >= 0 && selectedents[0] < ents.count)
        index = selectedents[0];
    else if(hoverent >= 0 && hoverent < ents.count)
        index = hoverent;
    for(int k = 0; k < 3; k++)
        pos[k] = index >= 0 ? ents[index]->o[k] : float(editsel.origin[k]);
}

void entinfotext(const liveentity *e, char *buffer)
{
    // Each of the two helpers returns true when it has supplied the text; otherwise the type's
    // name and its five attributes are printed.
    if(e->type == ENT_PARTICLES && particleattrinfo(e, buffer))
        return;
    if(e->type >= ENT_GAMESPECIFIC && gameentityinfo(e, buffer))
        return;
    formattext(buffer, "%s %d %d %d %d %d", entitytypename(e->type), e->attr1, e->attr2, e->attr3, e->attr4, e->attr5);
}

// ---- the client's per-map state --------------------------------------------------------

static void dropmapstate()
{
    releasereflections();
    emptyblendmap();
    droplightmaps(true);
    clearpvs();
    emptyslots();
    resetparticles();
    resetdecals();
    dropsleeps(true);
    // Clears the selection flags and the entity selection, which refer to the map that is going
    // away.
    cancelsel();
    trimundos(0);
}

// Registered during static initialisation, so dropmapstate is in place before the first map is
// cleared.
static const bool mapclearedhooked = addmapcleared(dropmapstate);
