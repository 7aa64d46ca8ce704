// Virtual-slot edits: scale, rotation, offset, scroll, layer, alpha, colour and shader parameters of the selected faces.
#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/multiplayer.h"
#include "engine/edit/editops.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/texture/slots.h"
#include "engine/texture/vslots.h"
#include "engine/world/world.h"

// Nearly every command here builds a change record on its own stack with beginchange and hands it
// to runchange, which runs applyvslotedit over the selection. That walk visits the selected cubes,
// and findvariant turns each face's texture number into the vslot that carries the change. While
// it runs, pendingvslotedit and editvariantcache hold the edit's state, so a compaction in the
// middle can renumber the record and drop the cache. vdelta runs a script with usevdelta raised,
// which makes the commands inside it combine their values with what each face already has.
static void vdelta(const char *body);
static void vreset();
static void vshaderparam(const char *name, float *x, float *y, float *z, float *w);
static void vscale(float *s);
static void vrotate(int32_t *n);
static void voffset(int32_t *x, int32_t *y);
static void vscroll(float *x, float *y);
static void vlayer(int32_t *n);
static void valpha(float *front, float *back);
static void vcolor(float *r, float *g, float *b);
// A depth count, not a flag: nested vdelta bodies stay relative until the outermost one ends.
INTVARR(usevdelta, 0);
SCRIPTCOMMAND(vdelta, "s");
SCRIPTCOMMAND(vreset, "");
SCRIPTCOMMAND(vshaderparam, "sffff");
SCRIPTCOMMAND(vscale, "f");
SCRIPTCOMMAND(vrotate, "i");
SCRIPTCOMMAND(voffset, "ii");
SCRIPTCOMMAND(vscroll, "ff");
SCRIPTCOMMAND(vlayer, "i");
SCRIPTCOMMAND(valpha, "ff");
SCRIPTCOMMAND(vcolor, "fff");

// ---- state of the edit that is running; empty between edits

struct variantpair
{
    // The vslot number a face had before the edit.
    int32_t old;
    vslot *variant;
};
// Lets faces with the same texture share one variant instead of deriving it again per face. Its
// numbers and pointers hold for one edit and one numbering.
dynarray<variantpair> editvariantcache;
// Points at the caller's record and doesn't own it.
vslot *pendingvslotedit = nullptr;

void clearvariantcache()
{
    dynarrayshrink(editvariantcache, 0);
}

void remappendingvslotedit()
{
    // The layer is the one value in a change record renumbered here, so other edits have nothing
    // to follow.
    if(!pendingvslotedit || !(pendingvslotedit->changed & VSLOT_LAYER))
        return;
    // Checked before the cast to 16 bits, which would wrap a value outside the range onto some
    // other vslot.
    if(pendingvslotedit->layer < 0 || pendingvslotedit->layer >= MAXVSLOTS)
        return;
    uint16_t layer = uint16_t(pendingvslotedit->layer);
    remapvslotref(layer);
    pendingvslotedit->layer = layer;
}

// ---- variants -----------------------------------------------------------------------

vslot *findvariant(int n, const vslot &change)
{
    for(const variantpair &p : editvariantcache)
        if(p.old == n)
            return p.variant;
    vslot *vs = getvslot(n, false);
    // vslot 0 is never edited
    if(vs->index <= 0 || !vs->slot)
        return nullptr;
    // An empty change selects the first entry of the slot's variant list. This is how vreset, with
    // its mask of 0, undoes earlier edits.
    vslot *variant = nullptr;
    if(usevdelta)
    {
        // The scratch record collects the face's present values combined with the change; its
        // parameter list is freed once derivevslot has used it.
        vslot result;
        initvslot(&result, nullptr, -1);
        addvslotdelta(result, *vs, change);
        variant = result.changed ? derivevslot(*vs, result) : vs->slot->variants;
        dynarrayfree(result.params);
    }
    else
        variant = change.changed ? derivevslot(*vs, change) : vs->slot->variants;
    // Without a variant the face keeps its own vslot. That result is cached too, so the next face
    // with this texture doesn't try again.
    if(!variant)
        variant = vs;
    // a compaction inside derivevslot renumbers vs and empties the cache
    dynarrayadd(editvariantcache, variantpair{vs->index, variant});
    return variant;
}

// Recurses down to leaf cubes. A negative orient edits all six faces, otherwise just one; first
// receives the first variant found, and test says whether rememberedtex is still being set or
// compared.
void remapfacevslots(cube *c, const vslot &change, int orient, bool &test, vslot *&first)
{
    if(c->children)
    {
        for(int i = 0; i < 8; i++)
            remapfacevslots(&c->children[i], change, orient, test, first);
        return;
    }
    if(orient < 0)
    {
        for(int i = 0; i < 6; i++)
        {
            vslot *v = findvariant(c->texture[i], change);
            if(!v)
                continue;
            c->texture[i] = uint16_t(v->index);
            if(!first)
                first = v;
        }
        return;
    }
    // The face can differ from orient, so the reads and the store below must all use i.
    const int i = apparentface(c, orient);
    vslot *v = findvariant(c->texture[i], change);
    if(!v)
        return;
    // Has to come before the store below, because rememberedtex keeps the number from before the
    // edit. The first tested face sets it; a later face with another texture ends the test and
    // leaves it as it is.
    if(test)
    {
        if(rememberedtex < 0)
            rememberedtex = c->texture[i];
        else if(c->texture[i] != rememberedtex)
            test = false;
    }
    c->texture[i] = uint16_t(v->index);
    if(!first)
        first = v;
}

void applyvslotedit(vslot &change, bool allfaces, const selection &s, bool local)
{
    // An orient outside 0 to 5 would give a wrong axis below, and the walk needs a positive grid.
    if(s.orient < 0 || s.orient > 5 || s.grid <= 0 || editcellsrefused(selectioncells(s), local))
        return;
    bool test = false;
    if(local)
    {
        if(!samebox(s, lastundosel))
            texmrutofront();
        // Repeated single-face edits on the same box keep the texture remembered by the first of
        // them. A new box or an all-faces edit forgets it.
        if(!allfaces && samebox(s, rememberedsel))
        {
            rememberedsel = s;
            test = rememberedtex < 0;
        }
        else
        {
            rememberedsel = s;
            rememberedtex = -1;
            test = !allfaces;
        }
        // From here to the end of the walk a compaction can reach the record and renumber its
        // layer.
        pendingvslotedit = &change;
        pushselundo();
    }
    else
        pendingvslotedit = &change;
    vslot *first = nullptr;
    // Orients pair up per axis: 0 and 1 give 0, 4 and 5 give 2. crossr and crossc supply the other
    // two axes.
    const int d = s.orient >> 1;
    for(int z = 0; z < s.size[d]; z++)
        for(int y = 0; y < s.size[crossc(d)]; y++)
            for(int x = 0; x < s.size[crossr(d)]; x++)
            {
                int pos[3];
                selectionwalkpos(s, x, y, z, pos);
                int32_t origin[3], size = 0;
                remapfacevslots(findcube(pos[0], pos[1], pos[2], s.grid, origin, &size), change, allfaces ? -1 : s.orient, test, first);
            }
    markselchanged(s, true);
    // The record lives in the caller's frame, so the pointer must not outlast this call.
    pendingvslotedit = nullptr;
    clearvariantcache();
    // Edits from other players, or ones that found no editable face, leave the recent textures
    // alone.
    if(!local || !first)
        return;
    lasttexapplied = first->index;
    lasttexchange = realmillis;
    recentindex = -1;
    // Avoids duplicates: with a list of 4 and 9, variant 9 selects index 1, while 12 is appended
    // and selects index 2.
    for(int i = 0; i < recenttextures.count; i++)
        if(recenttextures[i] == first->index)
        {
            recentindex = i;
            break;
        }
    if(recentindex < 0)
    {
        dynarrayadd(recenttextures, uint16_t(first->index));
        recentindex = recenttextures.count - 1;
    }
}

// ---- commands -----------------------------------------------------------------------

static bool vsloteditrefused()
{
    return editrefused(false, true) || (nompedit && inmultiplayer(true));
}

// A change record of one property.
static void beginchange(vslot &v, int mask)
{
    initvslot(&v, nullptr, -1);
    v.changed = mask;
}

static void runchange(vslot &v)
{
    applyvslotedit(v, allfaces != 0, editsel, true);
    // Frees the parameter that vshaderparam may have added; for the other commands the list is
    // empty.
    dynarrayfree(v.params);
}

static float clamped(float f, float lo, float hi)
{
    // NaN takes the low end
    return f >= lo ? (f <= hi ? f : hi) : lo;
}

static void vdelta(const char *body)
{
    if(vsloteditrefused())
        return;
    usevdelta++;
    runscript(body);
    usevdelta--;
}

static void vreset()
{
    if(vsloteditrefused())
        return;
    vslot v;
    beginchange(v, 0);
    runchange(v);
}

static void vshaderparam(const char *name, float *x, float *y, float *z, float *w)
{
    if(vsloteditrefused())
        return;
    vslot v;
    beginchange(v, VSLOT_SHPARAM);
    // An empty name still sends the shader parameter mask, but with no parameters in the record.
    if(name[0])
    {
        slotparam p = {internparamname(name), 0, -1, -1, {*x, *y, *z, *w}};
        dynarrayadd(v.params, p);
    }
    runchange(v);
}

static void vscale(float *s)
{
    if(vsloteditrefused())
        return;
    vslot v;
    beginchange(v, VSLOT_SCALE);
    // inside vdelta the factor is passed on; the combination keeps the product in range
    v.scale = !(*s > 0) ? 1.0f : (usevdelta ? (std::isfinite(*s) ? *s : 8.0f) : clamped(*s, 0.125f, 8.0f));
    runchange(v);
}

static void vrotate(int32_t *n)
{
    if(vsloteditrefused())
        return;
    vslot v;
    beginchange(v, VSLOT_ROTATION);
    // Outside vdelta 7 becomes 5 and -2 becomes 0. Inside it the raw number passes, so a negative
    // step can turn back.
    v.rotation = usevdelta ? *n : (*n < 0 ? 0 : (*n > 5 ? 5 : *n));
    runchange(v);
}

static void voffset(int32_t *x, int32_t *y)
{
    if(vsloteditrefused())
        return;
    vslot v;
    beginchange(v, VSLOT_OFFSET);
    // Negative offsets become 0 unless they are relative steps inside vdelta.
    v.xoffset = usevdelta ? *x : (*x > 0 ? *x : 0);
    v.yoffset = usevdelta ? *y : (*y > 0 ? *y : 0);
    runchange(v);
}

static void vscroll(float *x, float *y)
{
    if(vsloteditrefused())
        return;
    vslot v;
    beginchange(v, VSLOT_SCROLL);
    // a scroll that is not a number would poison every frame's texture offset
    v.scrolls = std::isfinite(*x) ? *x / 1000.0f : 0.0f;
    v.scrollt = std::isfinite(*y) ? *y / 1000.0f : 0.0f;
    runchange(v);
}

static void vlayer(int32_t *n)
{
    if(vsloteditrefused())
        return;
    vslot v;
    beginchange(v, VSLOT_LAYER);
    // A number outside the list falls back to layer 0, inside vdelta as well.
    v.layer = *n >= 0 && *n < vslotlist.count ? *n : 0;
    runchange(v);
}

static void valpha(float *front, float *back)
{
    if(vsloteditrefused())
        return;
    vslot v;
    beginchange(v, VSLOT_ALPHA);
    v.alphafront = clamped(*front, 0, 1);
    v.alphaback = clamped(*back, 0, 1);
    runchange(v);
}

static void vcolor(float *r, float *g, float *b)
{
    if(vsloteditrefused())
        return;
    vslot v;
    beginchange(v, VSLOT_COLOR);
    v.colorscale[0] = clamped(*r, 0, 1);
    v.colorscale[1] = clamped(*g, 0, 1);
    v.colorscale[2] = clamped(*b, 0, 1);
    runchange(v);
}
