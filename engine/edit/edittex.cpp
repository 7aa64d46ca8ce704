// Texture edits of the selected faces: the recently used list, applying, querying and replacing textures.
#include <cstring>

#include "engine/core/clock.h"
#include "engine/edit/editops.h"
#include "engine/gameseam.h"
#include "engine/render/render.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"
#include "engine/texture/slots.h"
#include "engine/texture/vslots.h"
#include "engine/world/world.h"

// Paints, reads and replaces vslot numbers on the faces of selected cells and keeps the list of
// recently used textures that scripts step through. A local edit ends in doedittex, which relays,
// records undo, writes the faces and marks the box changed. While writing single faces it keeps
// the first old texture in rememberedtex; replace and replacesel later hand that, with
// lasttexapplied, to doreplacetex, so they need such an edit first. Edits from other players enter
// at doedittex and doreplacetex with local false and leave this state alone.
static void edittex(int32_t *step);
static void gettex();
static void getcurtex();
static void getseltex();
static void getreptex();
static void gettexname(int32_t *tex, int32_t *layer);
static void replace();
static void replacesel();
// doedittex has a parameter of the same name that hides this variable, so a relayed edit follows
// the sender's setting and not the receiver's.
INTVAR(allfaces, 0, 0, 1);
SCRIPTCOMMAND(edittex, "i");
SCRIPTCOMMAND(gettex, "");
SCRIPTCOMMAND(getcurtex, "");
SCRIPTCOMMAND(getseltex, "");
SCRIPTCOMMAND(getreptex, "");
SCRIPTCOMMAND(gettexname, "ii");
SCRIPTCOMMAND(replace, "");
SCRIPTCOMMAND(replacesel, "");

// ---- texture state for the whole program; changed by local texture edits and compaction

int32_t recentindex = -1;
int32_t lasttexapplied = 0;
int32_t lasttexchange = -1;
int32_t texstriptimer = 0;
int32_t rememberedtex = -1;
selection rememberedsel = newselection();

bool samebox(const selection &a, const selection &b)
{
    if(a.grid != b.grid || a.orient != b.orient)
        return false;
    for(int k = 0; k < 3; k++)
        if(a.origin[k] != b.origin[k] || a.size[k] != b.size[k])
            return false;
    return true;
}

// ---- the recently used list ---------------------------------------------------------

// Removes entry i, keeping recentindex on the entry it named.
static void removerecent(int i)
{
    // The tail moves down one place so the order of use is kept. With recentindex 5, removing
    // entry 2 makes it 4, and removing entry 5 itself makes it -1.
    for(int k = i + 1; k < recenttextures.count; k++)
        recenttextures[k - 1] = recenttextures[k];
    dynarrayshrink(recenttextures, recenttextures.count - 1);
    if(recentindex == i)
        recentindex = -1;
    else if(recentindex > i)
        recentindex--;
}

void filltexmru()
{
    const int count = vslotlist.count;
    // Entries are distinct, so an equal count is taken as a complete list and the scan is skipped.
    if(recenttextures.count == count)
        return;
    // Walks backwards because a removal shifts only the later entries, which have been checked
    // already. It must come before the marking below, where each entry indexes held.
    for(int i = recenttextures.count - 1; i >= 0; i--)
        if(recenttextures[i] >= count)
            removerecent(i);
    bool *held = (bool *)memalloc(size_t(count > 0 ? count : 1));
    memset(held, 0, size_t(count > 0 ? count : 1));
    for(int i = 0; i < recenttextures.count; i++)
        held[recenttextures[i]] = true;
    for(int n = 0; n < count; n++)
        if(!held[n])
            dynarrayadd(recenttextures, uint16_t(n));
    memfree(held);
}

void texmrutofront()
{
    if(recentindex < 0 || recentindex >= recenttextures.count)
        return;
    // Saved first, since the shift overwrites its place: 7 3 9 4 with recentindex 2 becomes 9 7 3
    // 4.
    const uint16_t moved = recenttextures[recentindex];
    for(int k = recentindex; k > 0; k--)
        recenttextures[k] = recenttextures[k - 1];
    recenttextures[0] = moved;
    recentindex = -1;
}

static int recentposition(int tex)
{
    for(int i = 0; i < recenttextures.count; i++)
        if(recenttextures[i] == tex)
            return i;
    return -1;
}

// ---- applying -----------------------------------------------------------------------

void settextree(cube *c, int tex, int orient, bool &test)
{
    if(orient < 0)
        for(int i = 0; i < 6; i++)
            c->texture[i] = uint16_t(tex);
    else
    {
        const int i = apparentface(c, orient);
        if(test)
        {
            // Only the first old texture is kept, also when the selection shows several; from the
            // first different one on, no more comparing is done.
            if(rememberedtex < 0)
                rememberedtex = c->texture[i];
            else if(c->texture[i] != rememberedtex)
                test = false;
        }
        c->texture[i] = uint16_t(tex);
    }
    if(c->children)
        for(int i = 0; i < 8; i++)
            settextree(&c->children[i], tex, orient, test);
}

static bool selusable(const selection &s)
{
    return s.orient >= 0 && s.orient <= 5 && s.grid > 0;
}

// The world cell at walk coordinates (x, y, z), split down to the grid.
static cube *selcell(const selection &s, int x, int y, int z)
{
    int pos[3];
    selectionwalkpos(s, x, y, z, pos);
    int32_t origin[3], size = 0;
    return findcube(pos[0], pos[1], pos[2], s.grid, origin, &size);
}

// A weak symbol: a normal definition of the same function elsewhere in the link takes its place.
// Undo is recorded before the first write, so the step holds the old faces.
__attribute__((weak)) void doedittex(int tex, bool allfaces, const selection &box, bool local)
{
    // only the part of the box inside the world, as every receiver takes it
    selection s = box;
    if(!selusable(s) || !fitselection(s))
        return;
    // faces hold 16-bit vslot numbers; a received number past them is refused
    if(tex < 0 || tex >= MAXVSLOTS || editcellsrefused(selectioncells(s), local))
        return;
    bool test = false;
    if(local)
    {
        sendeditop(s, EDIT_TEX, tex, allfaces ? 1 : 0, 0);
        // Stepping through textures edits one box repeatedly. The box still matches then, so
        // rememberedtex keeps what was there before the first step instead of the texture tried
        // last.
        if(!allfaces && samebox(s, rememberedsel))
        {
            rememberedsel = s;
            test = rememberedtex < 0;
        }
        else
        {
            rememberedsel = s;
            rememberedtex = -1;
            // An edit of all faces leaves rememberedtex at -1, and replace refuses until a
            // single-face edit follows.
            test = !allfaces;
        }
        pushselundo();
    }
    const int d = s.orient >> 1;
    for(int z = 0; z < s.size[d]; z++)
        for(int y = 0; y < s.size[crossc(d)]; y++)
            for(int x = 0; x < s.size[crossr(d)]; x++)
                settextree(selcell(s, x, y, z), tex, allfaces ? -1 : s.orient, test);
    markselchanged(s, true);
}

void applytexture(int tex, bool point)
{
    lasttexchange = realmillis;
    lasttexapplied = tex;
    if(point)
        recentindex = recentposition(tex);
    doedittex(tex, allfaces != 0, editsel, true);
}

// ---- replacing ----------------------------------------------------------------------

void replacetextree(cube *c, int oldtex, int newtex)
{
    for(int i = 0; i < 6; i++)
        if(c->texture[i] == oldtex)
            c->texture[i] = uint16_t(newtex);
    if(c->children)
        for(int i = 0; i < 8; i++)
            replacetextree(&c->children[i], oldtex, newtex);
}

__attribute__((weak)) void doreplacetex(int oldtex, int newtex, bool insel, const selection &box, bool local)
{
    if(oldtex < 0 || oldtex >= MAXVSLOTS || newtex < 0 || newtex >= MAXVSLOTS)
        return;
    // only the box's part inside the world, as every receiver takes it: a
    // receiver drops the message of a box with none, also for the whole map
    selection s = box;
    if(!selusable(s) || !fitselection(s) || (insel && editcellsrefused(selectioncells(s), local)))
        return;
    if(local)
        sendeditop(s, EDIT_REPLACE, oldtex, newtex, insel ? 1 : 0);
    // Only the selection branch records undo; the whole-map branch walks the eight root cells and
    // records none.
    if(insel)
    {
        if(local)
            pushselundo();
        const int d = s.orient >> 1;
        for(int z = 0; z < s.size[d]; z++)
            for(int y = 0; y < s.size[crossc(d)]; y++)
                for(int x = 0; x < s.size[crossr(d)]; x++)
                    replacetextree(selcell(s, x, y, z), oldtex, newtex);
        markselchanged(s, true);
    }
    else if(octreeroot)
        for(int i = 0; i < 8; i++)
            replacetextree(&octreeroot[i], oldtex, newtex);
    rebuildgeometry(false);
}

static void replacecommand(bool insel)
{
    if(editrefused(false, true))
        return;
    if(rememberedtex < 0)
    {
        consoleprinttype(CON_ERROR, "can only replace after a texture edit");
        return;
    }
    doreplacetex(rememberedtex, lasttexapplied, insel, editsel, true);
}

static void replace()
{
    replacecommand(false);
}

static void replacesel()
{
    replacecommand(true);
}

// ---- commands -----------------------------------------------------------------------

static void edittex(int32_t *step)
{
    if(editrefused(false, true))
        return;
    filltexmru();
    // the recent-texture strip shows for five seconds
    texstriptimer = 5000;
    // no vslot at all: there is nothing to apply
    if(!recenttextures.count)
        return;
    // On a new box the current entry goes to the front and recentindex to -1, so i becomes 0 and
    // the first call applies the front entry whatever step says; only further calls on that box
    // move through the list.
    if(!samebox(editsel, lastundosel))
        texmrutofront();
    // Added in 64 bits because step comes from a script and could overflow the sum. With 10
    // entries and recentindex 8, a step of 5 gives 13 and ends at 9; a step of -20 ends at 0.
    int64_t i = recentindex < 0 ? 0 : int64_t(recentindex) + *step;
    if(i > recenttextures.count - 1)
        i = recenttextures.count - 1;
    if(i < 0)
        i = 0;
    recentindex = int32_t(i);
    const int tex = recenttextures[recentindex];
    lasttexchange = realmillis;
    lasttexapplied = tex;
    doedittex(tex, allfaces != 0, editsel, true);
}

static void gettex()
{
    if(editrefused(true, true))
        return;
    filltexmru();
    const selection &s = editsel;
    if(!selusable(s) || selectioncells(s) <= 0 || editcellsrefused(selectioncells(s), true))
        return;
    // Each cell overwrites tex, so the last one in walk order decides for a larger selection.
    int tex = -1;
    const int d = s.orient >> 1;
    for(int z = 0; z < s.size[d]; z++)
        for(int y = 0; y < s.size[crossc(d)]; y++)
            for(int x = 0; x < s.size[crossr(d)]; x++)
                tex = selcell(s, x, y, z)->texture[s.orient];
    const int at = recentposition(tex);
    if(at < 0)
        return;
    // texmrutofront works on recentindex, so it is set just for the move and is -1 afterwards; the
    // next edittex then starts from this texture.
    recentindex = at;
    texmrutofront();
}

static void getcurtex()
{
    if(editrefused(true, true))
        return;
    filltexmru();
    const int i = recentindex > 0 ? recentindex : 0;
    if(i < recenttextures.count)
        returnint(recenttextures[i]);
}

static void getseltex()
{
    if(editrefused(true, true))
        return;
    if(!selusable(editsel))
        return;
    int32_t origin[3], size = 0;
    // The lookup may return a divided cell, which has no single texture to report; that and an
    // empty cell return nothing.
    const cube *c = findcube(editsel.origin[0], editsel.origin[1], editsel.origin[2], -editsel.grid, origin, &size);
    if(!c->children && !isemptycube(c))
        returnint(c->texture[editsel.orient]);
}

static void getreptex()
{
    if(editrefused(false, true))
        return;
    // The remembered number can lie past the end once the vslot list has become shorter; it then
    // counts as none.
    returnint(rememberedtex >= 0 && rememberedtex < vslotlist.count ? rememberedtex : -1);
}

static void gettexname(int32_t *tex, int32_t *layer)
{
    if(editrefused(true, true) || *tex < 0)
        return;
    const vslot *v = getvslot(*tex, false);
    const slot *s = v->slot;
    if(!s || *layer < 0 || *layer >= s->layers.count)
        return;
    returntextcopy(s->layers[*layer].name);
}
