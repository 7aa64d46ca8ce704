// Entity selection and editing: selection state, the edit step and group edits, entity undo records, placing entities, dragging and the entity commands.
#include "engine/edit/entedit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/fixedtext.h"
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/model/model.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/script/console.h"
#include "engine/script/exec.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"
#include "engine/world/entqueries.h"
#include "engine/world/world.h"

// Sections: state and registration; selection; undo records; the edit step
// and group edits; placing; the commands; hovering and dragging.

// ---- state and registration ---------------------------------------------------------

static void enteditingchanged();
static void entmovingchanged();
INTVARF(entediting, 0, 0, 1, enteditingchanged);
INTVAR(entselsnap, 0, 0, 1);
INTVAR(entitysurf, 0, 0, 1);
INTVARF(entmoving, 0, 0, 2, entmovingchanged);
INTVAR(entautoviewdist, 0, 25, 100);
INTVAR(entdrop, 0, 2, 3);

static void newent(const char *what, int32_t *a1, int32_t *a2, int32_t *a3, int32_t *a4, int32_t *a5);
static void delent();
static void entset(const char *what, int32_t *a1, int32_t *a2, int32_t *a3, int32_t *a4, int32_t *a5);
static void enttype(const char *what, int32_t *numargs);
static void entattr(int32_t *attr, int32_t *value, int32_t *numargs);
static void entpush(int32_t *dir);
static void entrotate(int32_t *cw);
static void entflip();
static void dropent();
static void attachent();
static void entcopy();
static void entpaste();
static void entselect(const uint32_t *cond);
static void entloop(const uint32_t *body);
static void nearestent();
static void enthavesel();
static void insel();
static void entget();
static void entindex();
static void entautoview(int32_t *dir);
SCRIPTCOMMAND(newent, "siiiii");
SCRIPTCOMMAND(delent, "");
SCRIPTCOMMAND(entset, "siiiii");
SCRIPTCOMMAND(enttype, "sN");
SCRIPTCOMMAND(entattr, "iiN");
SCRIPTCOMMAND(entpush, "i");
SCRIPTCOMMAND(entrotate, "i");
SCRIPTCOMMAND(entflip, "");
SCRIPTCOMMAND(dropent, "");
SCRIPTCOMMAND(attachent, "");
SCRIPTCOMMAND(entcopy, "");
SCRIPTCOMMAND(entpaste, "");
SCRIPTCOMMAND(entselect, "e");
SCRIPTCOMMAND(entloop, "e");
SCRIPTCOMMAND(nearestent, "");
SCRIPTCOMMAND(enthavesel, "");
SCRIPTCOMMAND(insel, "");
SCRIPTCOMMAND(entget, "");
SCRIPTCOMMAND(entindex, "");
SCRIPTCOMMAND(entautoview, "i");

// Kept across maps.
int32_t hoverent = -1;
int32_t hoverface = -1;
int32_t focusent = -1;
int32_t undohoverent = -1;
bool entundodue = true;
int32_t entloopdepth = 0;
bool entdragbegin = false;
dynarray<mapentity> entclipboard;
int32_t entclipgrid = 0;
// The position in selectedents that entautoview showed last.
static int32_t autoviewpos = 0;
// Where the last drag grabbed the entity and where the ray met its plane.
static float draggrab[3] = {0, 0, 0};
static float draghit[3] = {0, 0, 0};

static liveentity *entityat(int index)
{
    dynarray<liveentity *> &ents = gameentities();
    return index >= 0 && index < ents.count ? ents[index] : nullptr;
}

// The axis of the selected face, or -1 while the selection has no face.
static int selaxis()
{
    return editsel.orient >= 0 && editsel.orient <= 5 ? editsel.orient / 2 : -1;
}

// ---- selection --------------------------------------------------------------------------

bool refuseentedit()
{
    if(editrefused(true, true))
        return true;
    return !entediting;
}

void addselent(int index)
{
    entundodue = true;
    dynarrayadd(selectedents, int32_t(index));
}

bool toggleselent(int index)
{
    entundodue = true;
    int at = dynarrayfind(selectedents, int32_t(index));
    if(at >= 0)
    {
        dynarrayremove(selectedents, at);
        return false;
    }
    dynarrayadd(selectedents, int32_t(index));
    return true;
}

static void removeallselected(int index)
{
    for(int i = selectedents.count - 1; i >= 0; i--)
        if(selectedents[i] == index)
            dynarrayremove(selectedents, i);
}

bool anyentselected()
{
    return !selectedents.empty();
}

void entcancel()
{
    entundodue = true;
    dynarrayshrink(selectedents, 0);
}

static void enteditingchanged()
{
    if(entediting)
        return;
    entcancel();
    hoverent = focusent = -1;
}

bool selcontains(const selection &s, const float *p)
{
    for(int k = 0; k < 3; k++)
    {
        float lo = float(s.origin[k]), hi = float(int64_t(s.origin[k]) + int64_t(s.size[k]) * s.grid);
        if(!(p[k] >= lo && p[k] <= hi))
            return false;
    }
    return true;
}

int findenttype(const char *name)
{
    for(int type = 0;; type++)
    {
        const char *typename_ = entitytypename(type);
        if(!typename_[0])
            break;
        if(!strcmp(typename_, name))
            return type;
    }
    consoleprinttype(CON_ERROR, "unknown entity type \"%s\"", name);
    return ENT_EMPTY;
}

// ---- undo records -----------------------------------------------------------------------

// The heads of the selected entities in selection order; null when none is
// selected. Indices outside the list have no head to keep.
static undorecord *makeentundo()
{
    int n = 0;
    for(int32_t index : selectedents)
        if(entityat(index))
            n++;
    if(!n)
        return nullptr;
    undorecord *r = newentundo(n);
    undoent *entries = undoentries(r);
    for(int32_t index : selectedents)
        if(const liveentity *e = entityat(index))
        {
            entries->index = index;
            entries->e = *static_cast<const mapentity *>(e);
            entries++;
        }
    return r;
}

static void pushentundo()
{
    if(!entundodue)
        return;
    entundodue = false;
    undohoverent = hoverent;
    if(undorecord *r = makeentundo())
        pushundo(r);
}

// ---- the edit step and group edits -----------------------------------------------------------

// One entity's change between unlinking and linking again; then the game
// refreshes its flags and sends it to the other editors.
template<class F>
static void editent(int index, F change)
{
    liveentity *e = entityat(index);
    if(!e)
        return;
    int oldtype = beginentchange(index, e);
    const float oldo[3] = {e->o[0], e->o[1], e->o[2]};
    change(e);
    // the change may have run script code that replaced the entity list
    if(entityat(index) != e)
        return;
    if(!entitypositionsound(e->o))
    {
        consoleprinttype(CON_ERROR, "entity %d cannot move to (%g, %g, %g), that far outside the world", index, double(e->o[0]),
                         double(e->o[1]), double(e->o[2]));
        for(int k = 0; k < 3; k++)
            e->o[k] = oldo[k];
    }
    endentchange(index, e, oldtype);
    sendentityedit(index, true);
}

enum
{
    GROUP_IMPLICIT = 1, // the hovered entity stands in for an empty selection
    GROUP_UNDO = 2      // record an undo step when one is due
};

// Runs change(entity, position in selectedents) over the selection, or over
// focusent alone (position -1) inside an entity loop.
template<class F>
static void groupedit(int flags, F change)
{
    int implicit = -1;
    if((flags & GROUP_IMPLICIT) && selectedents.empty() && hoverent >= 0)
    {
        implicit = hoverent;
        dynarrayadd(selectedents, int32_t(implicit));
        entundodue = hoverent != undohoverent;
    }
    if(flags & GROUP_UNDO)
        pushentundo();
    if(entloopdepth <= 0)
    {
        entloopdepth++;
        int saved = focusent;
        // the change may select or deselect: the length is read each time
        for(int k = 0; k < selectedents.count; k++)
        {
            focusent = selectedents[k];
            if(focusent >= 0)
                editent(focusent, [&](liveentity *e) { change(e, k); });
        }
        entloopdepth--;
        focusent = saved;
    }
    else if(focusent >= 0)
        editent(focusent, [&](liveentity *e) { change(e, -1); });
    if(implicit >= 0)
    {
        int at = dynarrayfind(selectedents, int32_t(implicit));
        if(at >= 0)
            dynarrayremove(selectedents, at);
    }
}

undorecord *selectundoents(const undorecord *record)
{
    entcancel();
    const undoent *entries = undoentries(record);
    for(int i = 0; i < record->numents; i++)
        if(entityat(entries[i].index))
            addselent(entries[i].index);
    undorecord *opposite = makeentundo();
    // what the record empties again is no longer there to be selected
    for(int i = 0; i < record->numents; i++)
        if(entries[i].e.type == ENT_EMPTY)
            removeallselected(entries[i].index);
    return opposite;
}

void restoreents(const undorecord *record)
{
    const undoent *entries = undoentries(record);
    for(int i = 0; i < record->numents; i++)
    {
        const undoent &entry = entries[i];
        focusent = entry.index;
        if(entry.index >= 0)
            editent(entry.index, [&](liveentity *e) { *static_cast<mapentity *>(e) = entry.e; });
    }
}

// ---- placing -------------------------------------------------------------------------------

bool dropentity(liveentity *e, int mode)
{
    if(mode < 0)
        mode = entdrop;
    float r[3] = {4, 4, 4};
    if(e->type == ENT_MAPMODEL)
    {
        if(model *m = loadmodelorslot(nullptr, e->attr2, 0))
        {
            float c[3];
            m->boundbox(0, c, r);
            rotateboxyaw(c, r, e->attr1);
            r[0] += fabsf(c[0]);
            r[1] += fabsf(c[1]);
        }
        // a mapmodel stands on the face it is dropped at
        r[2] = 0;
    }
    if(mode == 1)
    {
        // lights stay where they are put
        if(e->type != ENT_LIGHT && e->type != ENT_SPOTLIGHT)
            settleentity(e);
    }
    else if(mode == 2 || mode == 3)
    {
        int d = selaxis();
        if(d < 0)
            return true;
        int cx = 0, cy = 0;
        // one corner selected: in front of that corner instead of the centre
        if(editsel.cxs == 1 && editsel.cys == 1)
        {
            cx = (editsel.cx ? 1 : -1) * editsel.grid / 2;
            cy = (editsel.cy ? 1 : -1) * editsel.grid / 2;
        }
        for(int k = 0; k < 3; k++)
            e->o[k] = float(editsel.origin[k]);
        e->o[crossr(d)] += float(editsel.grid / 2 + cx);
        e->o[crossc(d)] += float(editsel.grid / 2 + cy);
        if(editsel.orient & 1)
            e->o[d] += float(editsel.grid) + r[d];
        else
            e->o[d] -= r[d];
        if(mode == 3)
            settleentity(e);
    }
    return true;
}

// Whether a local edit may make an entity there; a console line when not.
static bool newentposition(const float *o)
{
    if(entitypositionsound(o))
        return true;
    consoleprinttype(CON_ERROR, "no entity can be made at (%g, %g, %g), that far outside the world", double(o[0]), double(o[1]), double(o[2]));
    return false;
}

void placenewent(int type, int attr1, int attr2, int attr3, int attr4, int attr5)
{
    if(!newentposition(localplayer->origin))
        return;
    int index = -1;
    liveentity *e = createentity(true, localplayer->origin, type, attr1, attr2, attr3, attr4, attr5, index);
    if(!e)
        return;
    // recorded empty, so that undoing the creation empties the slot again
    e->type = ENT_EMPTY;
    toggleselent(index);
    pushentundo();
    focusent = index;
    // dropped as an edit: a selection moved far past the border keeps it
    // where the player is
    editent(index, [&](liveentity *ent) {
        ent->type = uint8_t(type);
        dropentity(ent, -1);
    });
}

// ---- the commands ------------------------------------------------------------------------------

static int16_t *attribute(liveentity *e, int which)
{
    int16_t *attrs[5] = {&e->attr1, &e->attr2, &e->attr3, &e->attr4, &e->attr5};
    return attrs[which];
}

static void newent(const char *what, int32_t *a1, int32_t *a2, int32_t *a3, int32_t *a4, int32_t *a5)
{
    if(refuseentedit())
        return;
    int type = findenttype(what);
    if(type != ENT_EMPTY)
        placenewent(type, *a1, *a2, *a3, *a4, *a5);
}

static void delent()
{
    if(refuseentedit())
        return;
    groupedit(GROUP_IMPLICIT | GROUP_UNDO, [](liveentity *e, int) { e->type = ENT_EMPTY; });
    entcancel();
}

static void entset(const char *what, int32_t *a1, int32_t *a2, int32_t *a3, int32_t *a4, int32_t *a5)
{
    if(refuseentedit())
        return;
    int type = findenttype(what);
    if(type == ENT_EMPTY)
        return;
    groupedit(GROUP_IMPLICIT | GROUP_UNDO, [&](liveentity *e, int) {
        e->type = uint8_t(type);
        setentityattrs(e, *a1, *a2, *a3, *a4, *a5);
    });
}

static void enttype(const char *what, int32_t *numargs)
{
    if(*numargs <= 0)
    {
        if(const liveentity *e = entityat(focusent))
            returntextcopy(entitytypename(e->type));
        return;
    }
    int type = findenttype(what);
    if(type == ENT_EMPTY)
        return;
    groupedit(GROUP_IMPLICIT | GROUP_UNDO, [&](liveentity *e, int) { e->type = uint8_t(type); });
}

static void entattr(int32_t *attr, int32_t *value, int32_t *numargs)
{
    const bool inrange = uint32_t(*attr) <= 4;
    if(*numargs < 2)
    {
        if(liveentity *e = entityat(focusent))
            if(inrange)
                returnint(*attribute(e, *attr));
        return;
    }
    if(!inrange)
        return;
    groupedit(GROUP_IMPLICIT | GROUP_UNDO, [&](liveentity *e, int) { *attribute(e, *attr) = int16_t(*value); });
}

static void entpush(int32_t *dir)
{
    if(refuseentedit() || hoverface < 0 || hoverface > 5)
        return;
    const int d = hoverface / 2;
    // pushing into a face moves away from the side it faces
    const float amount = ((hoverface & 1) ? -float(*dir) : float(*dir)) * float(editsel.grid);
    // while dragging, the drag owns the undo step and the selection
    groupedit(entmoving ? 0 : GROUP_IMPLICIT | GROUP_UNDO, [&](liveentity *e, int) { e->o[d] += amount; });
    if(entitysurf == 1)
    {
        // moved directly, so drawn where it is rather than between steps
        localplayer->origin[d] += amount;
        for(int k = 0; k < 3; k++)
        {
            localplayer->interpoffset[k] = 0;
            localplayer->stepposition[k] = localplayer->origin[k];
        }
    }
}

// The middle of the selection on an axis, in the editor's integers; in 64
// bits, as selextend lets a box moved far out reach back across any span.
static float selmiddle(int axis)
{
    return float(int64_t(editsel.size[axis]) * editsel.grid / 2 + editsel.origin[axis]);
}

static void entrotate(int32_t *cw)
{
    if(refuseentedit())
        return;
    const int d = selaxis();
    if(d < 0)
        return;
    const int r = crossr(d), c = crossc(d);
    const int dd = ((*cw < 0) == ((editsel.orient & 1) != 0)) ? r : c;
    const float mid = selmiddle(dd);
    const float s[3] = {float(editsel.origin[0]), float(editsel.origin[1]), float(editsel.origin[2])};
    // a mirror on one in-plane axis and a swap of the two: a quarter turn
    // about the axis d through the selection
    groupedit(GROUP_UNDO, [&](liveentity *e, int) {
        e->o[dd] -= (e->o[dd] - mid) * 2;
        for(int k = 0; k < 3; k++)
            e->o[k] -= s[k];
        std::swap(e->o[r], e->o[c]);
        for(int k = 0; k < 3; k++)
            e->o[k] += s[k];
    });
}

static void entflip()
{
    if(refuseentedit())
        return;
    const int d = selaxis();
    if(d < 0)
        return;
    const float mid = selmiddle(d);
    groupedit(GROUP_UNDO, [&](liveentity *e, int) { e->o[d] -= (e->o[d] - mid) * 2; });
}

static void dropent()
{
    if(refuseentedit())
        return;
    groupedit(GROUP_IMPLICIT | GROUP_UNDO, [](liveentity *e, int) { dropentity(e, entdrop); });
}

static void attachent()
{
    if(refuseentedit())
        return;
    groupedit(GROUP_IMPLICIT | GROUP_UNDO, [](liveentity *e, int) { attachentity(e); });
}

static void entcopy()
{
    if(refuseentedit())
        return;
    entclipgrid = editsel.grid;
    dynarrayshrink(entclipboard, 0);
    for(int k = 0; k < selectedents.count; k++)
    {
        focusent = selectedents[k];
        const liveentity *e = entityat(focusent);
        if(!e)
            continue;
        mapentity copy = *static_cast<const mapentity *>(e);
        for(int i = 0; i < 3; i++)
            copy.o[i] -= float(editsel.origin[i]);
        dynarrayadd(entclipboard, copy);
    }
}

static void entpaste()
{
    if(refuseentedit() || entclipboard.empty())
        return;
    // a copy made without a grid is pasted at its own scale
    const float scale = entclipgrid > 0 ? float(editsel.grid) / float(entclipgrid) : 1.0f;
    entcancel();
    // the types the made entities get, in selection order
    dynarray<uint8_t> types;
    for(const mapentity &entry : entclipboard)
    {
        float o[3];
        for(int k = 0; k < 3; k++)
            o[k] = float(editsel.origin[k]) + entry.o[k] * scale;
        if(!newentposition(o))
            continue;
        int index = -1;
        // made empty, so that the undo step records them empty
        if(!createentity(true, o, ENT_EMPTY, entry.attr1, entry.attr2, entry.attr3, entry.attr4, entry.attr5, index))
            continue;
        addselent(index);
        // a later entry must not take this slot while it is still empty
        entreusefrom = std::max(entreusefrom, index + 1);
        dynarrayadd(types, entry.type);
    }
    entreusefrom = 0;
    const uint8_t firsttype = entclipboard[0].type;
    groupedit(GROUP_UNDO, [&](liveentity *e, int k) { e->type = k >= 0 && k < types.count ? types[k] : firsttype; });
    dynarrayfree(types);
}

static void entselect(const uint32_t *cond)
{
    if(refuseentedit())
        return;
    dynarray<liveentity *> &ents = gameentities();
    // the condition may change the list: its length is read each time
    for(int i = 0; i < ents.count; i++)
    {
        focusent = i;
        if(ents[i]->type == ENT_EMPTY || dynarrayfind(selectedents, int32_t(i)) >= 0)
            continue;
        if(runbytecodebool(cond))
            addselent(i);
    }
}

static void entloop(const uint32_t *body)
{
    if(refuseentedit())
        return;
    groupedit(GROUP_IMPLICIT, [&](liveentity *, int) {
        scriptvalue result;
        runbytecode(body, result);
        freevalue(result);
    });
}

static void nearestent()
{
    if(refuseentedit())
        return;
    dynarray<liveentity *> &ents = gameentities();
    const float *p = localplayer->origin;
    int best = -1;
    float bestdist = 1e16f;
    for(int i = 0; i < ents.count; i++)
    {
        const liveentity *e = ents[i];
        if(e->type == ENT_EMPTY)
            continue;
        float dx = e->o[0] - p[0], dy = e->o[1] - p[1], dz = e->o[2] - p[2];
        float dist = sqrtf(dx * dx + dy * dy + dz * dz);
        if(dist < bestdist)
        {
            best = i;
            bestdist = dist;
        }
    }
    if(best >= 0)
        addselent(best);
}

static void enthavesel()
{
    int n = selectedents.count;
    if(!n && hoverent >= 0)
    {
        entundodue = hoverent != undohoverent;
        n = 1;
    }
    returnint(n);
}

static void insel()
{
    if(const liveentity *e = entityat(focusent))
        returnint(selcontains(editsel, e->o) ? 1 : 0);
}

static void entget()
{
    if(const liveentity *e = entityat(focusent))
    {
        fixedtext text;
        entinfotext(e, text);
        returntextcopy(text);
    }
}

static void entindex()
{
    returnint(focusent);
}

static void entautoview(int32_t *dir)
{
    if(selectedents.empty())
        return;
    float v[3], len = 0;
    for(int k = 0; k < 3; k++)
    {
        v[k] = localplayer->origin[k] - worldpos[k];
        len += v[k] * v[k];
    }
    len = sqrtf(len);
    // looking from where the player stands, at entautoviewdist
    for(int k = 0; k < 3; k++)
        v[k] = len > 0 ? v[k] / len * float(entautoviewdist) : 0;
    const int64_t n = selectedents.count, t = int64_t(autoviewpos) + *dir;
    int64_t pos = (t < 0 ? -t : t) % n;
    if(t < 0 && pos > 0)
        pos = n - pos;
    autoviewpos = int32_t(pos);
    focusent = selectedents[autoviewpos];
    if(const liveentity *e = entityat(focusent))
    {
        for(int k = 0; k < 3; k++)
        {
            localplayer->origin[k] = e->o[k] + v[k];
            localplayer->interpoffset[k] = 0;
            localplayer->stepposition[k] = localplayer->origin[k];
        }
    }
}

// ---- hovering and dragging --------------------------------------------------------------------

bool setenthover(int index, int face)
{
    if(refuseentedit())
        return false;
    if(index >= 0)
    {
        hoverface = face;
        hoverent = focusent = index;
        return true;
    }
    focusent = selectedents.empty() ? -1 : selectedents.last();
    hoverent = -1;
    return false;
}

static void entmovingchanged()
{
    if(hoverent < 0 || refuseentedit())
        entmoving = 0;
    else if(entmoving == 1)
        entmoving = toggleselent(hoverent) ? 1 : 0;
    else if(entmoving == 2 && dynarrayfind(selectedents, int32_t(hoverent)) < 0)
        addselent(hoverent);
    if(entmoving > 0)
        entdragbegin = true;
}

void moveselents(const float *ray)
{
    if(refuseentedit() || selectedents.empty() || hoverface < 0 || hoverface > 5)
        return;
    const int d = hoverface / 2, r = crossr(d), c = crossc(d);
    const bool dc = (hoverface & 1) != 0;
    focusent = selectedents.last();
    float dr = 0, dcol = 0;
    if(const liveentity *e = entityat(focusent))
    {
        float eo[3], es[3];
        entbounds(e, eo, es);
        float plane = eo[d] + (dc ? es[d] : 0);
        dragplanehit(e->o, ray, d, plane, draggrab, draghit, entdragbegin);
        const int grid = editsel.grid;
        // the grab point snaps to the nearest grid corner
        float snapped[3];
        for(int k = 0; k < 3; k++)
            snapped[k] = float((truncentposition(draghit[k]) + grid / 2) & ~(grid - 1));
        dr = (entselsnap ? snapped[r] : draghit[r]) - e->o[r];
        dcol = (entselsnap ? snapped[c] : draghit[c]) - e->o[c];
    }
    if(entdragbegin)
        pushentundo();
    groupedit(0, [&](liveentity *e, int) {
        e->o[r] += dr;
        e->o[c] += dcol;
    });
    entdragbegin = false;
}
