// Virtual slots: lookup, properties, derived variants, the vslot commands and compaction with renumbering.
#include "engine/texture/vslots.h"

#include <cstring>

#include "base/memory.h"
#include "base/paths.h"
#include "engine/core/loading.h"
#include "engine/core/multiplayer.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/world/world.h"

// Keeps the numbered records that give a texture slot its visual variants. A record sits in
// vslotlist at the position equal to its number and, once it has a slot, in that slot's next
// chain, so creating, dropping and renumbering must keep both in step. Edits go through
// derivevslot, which reuses a matching variant or appends one, sometimes after a compaction. The
// script commands change the last slot's base and hand the value to variants that do not set it
// themselves. Compaction numbers what is still named, rewrites the references and then rebuilds
// the list, with its progress held in the shared compaction state.
static void texscroll(float *s, float *t);
static void texoffset(int32_t *x, int32_t *y);
static void texrotate(int32_t *r);
static void texscale(float *s);
static void texlayer(int32_t *layer, const char *name, int32_t *mode, float *scale);
static void texalpha(float *front, float *back);
static void texcolor(float *r, float *g, float *b);

INTVARP(autocompactvslots, 0, 256, 65536);
SCRIPTCOMMAND(texscroll, "ff");
SCRIPTCOMMAND(texoffset, "ii");
SCRIPTCOMMAND(texrotate, "i");
SCRIPTCOMMAND(texscale, "f");
SCRIPTCOMMAND(texlayer, "isif");
SCRIPTCOMMAND(texalpha, "ff");
SCRIPTCOMMAND(texcolor, "fff");

// ---- globals (until emptyslots; numbers change only in packvslots) ----

dynarray<vslot *> vslotlist;
// Initialised with a null slot first, so that initvslot does not append it to a chain; the owner
// is set by hand afterwards. The zero fill must come before initvslot, which shrinks params and so
// needs a valid empty array.
vslot dummyvslot = [] {
    vslot v;
    memset((void *)&v, 0, sizeof(v));
    initvslot(&v, nullptr, -1);
    v.slot = &dummyslot;
    return v;
}();

// The running compaction; derived counts since the last one.
static struct
{
    // Advances only while autocompactvslots is above 0; packvslots and freevslots set it back to
    // 0.
    int32_t derived;
    // The next number to hand out, and so also the count of vslots numbered so far.
    int32_t nextindex;
    // While set, the walk numbers vslots but leaves the references alone, because those numbers
    // are provisional.
    bool markonly;
    int32_t visits;
} compaction;

int derivedvslotcount()
{
    return compaction.derived;
}

// ---- records ---------------------------------------------------------------------------------

void resetvslotvalues(vslot *v)
{
    dynarrayshrink(v->params, 0);
    v->linked = false;
    v->scale = 1;
    v->rotation = 0;
    v->xoffset = v->yoffset = 0;
    v->scrolls = v->scrollt = 0;
    v->layer = 0;
    v->alphafront = 0.5f;
    v->alphaback = 0;
    for(int i = 0; i < 3; i++)
    {
        v->colorscale[i] = 1;
        v->glowcolor[i] = 1;
        v->pulseglowcolor[i] = 0;
        v->envscale[i] = 0;
    }
    v->pulseglowspeed = 0;
}

// With a null slot the record stays outside every chain. The number is stored as given, so keeping
// it equal to the list position is up to the caller.
void initvslot(vslot *v, slot *s, int number)
{
    resetvslotvalues(v);
    v->slot = s;
    v->next = nullptr;
    v->index = number;
    v->changed = 0;
    if(!s)
        return;
    if(!s->variants)
        s->variants = v;
    else
    {
        vslot *last = s->variants;
        while(last->next)
            last = last->next;
        last->next = v;
    }
}

static vslot *newvslot(slot *s)
{
    vslot *v = (vslot *)memalloc(sizeof(vslot));
    memset((void *)v, 0, sizeof(vslot));
    // The number is read before the append, which makes it the position the record is about to
    // take.
    initvslot(v, s, vslotlist.count);
    dynarrayadd(vslotlist, v);
    return v;
}

vslot *appendvslot()
{
    return newvslot(nullptr);
}

static void deletevslot(vslot *v)
{
    dynarrayfree(v->params);
    memfree(v);
}

// Slot chains are not unlinked here, so a slot's variants pointer must not be followed once this
// has run.
void freevslots()
{
    while(vslotlist.count)
    {
        deletevslot(vslotlist.last());
        vslotlist.count--;
    }
    dynarrayfree(vslotlist);
    compaction.derived = 0;
}

// ---- lookup ----------------------------------------------------------------------------------

vslot *getvslot(int number, bool load)
{
    vslot *v = nullptr;
    // A number in range whose vslot has no slot yet is treated like an unknown one, so the result
    // has a slot to load from.
    if(number >= 0 && number < vslotlist.count && vslotlist[number]->slot)
        v = vslotlist[number];
    else if(slotlist.count >= 2 && slotlist[1]->variants)
        v = slotlist[1]->variants;
    else
        v = &dummyvslot;
    // The slot is loaded before the parameters are linked to its shader. The flag makes this
    // happen once, until resetvslotvalues clears it.
    if(load && !v->linked)
    {
        if(!v->slot->loaded)
            loadslot(*v->slot, false);
        linkvslotshader(v, true);
        v->linked = true;
    }
    return v;
}

// ---- properties -------------------------------------------------------------------------------

void copyvslotprops(vslot &target, const vslot &source, int mask)
{
    // Since parameters are appended, a target that already holds some would end up with both sets.
    // The changed mask is not copied either; callers set it themselves.
    if(mask & VSLOT_SHPARAM)
        dynarrayput(target.params, source.params.buf, source.params.count);
    if(mask & VSLOT_SCALE)
        target.scale = source.scale;
    if(mask & VSLOT_ROTATION)
        target.rotation = source.rotation;
    if(mask & VSLOT_OFFSET)
    {
        target.xoffset = source.xoffset;
        target.yoffset = source.yoffset;
    }
    if(mask & VSLOT_SCROLL)
    {
        target.scrolls = source.scrolls;
        target.scrollt = source.scrollt;
    }
    if(mask & VSLOT_LAYER)
        target.layer = source.layer;
    if(mask & VSLOT_ALPHA)
    {
        target.alphafront = source.alphafront;
        target.alphaback = source.alphaback;
    }
    if(mask & VSLOT_COLOR)
        memcpy(target.colorscale, source.colorscale, sizeof(target.colorscale));
}

bool samevslotprops(const vslot &a, const vslot &b, int mask)
{
    // written as "not equal" tests so that a NaN differs from everything
    if((mask & VSLOT_SCALE) && !(a.scale == b.scale))
        return false;
    if((mask & VSLOT_ROTATION) && a.rotation != b.rotation)
        return false;
    if((mask & VSLOT_OFFSET) && (a.xoffset != b.xoffset || a.yoffset != b.yoffset))
        return false;
    if((mask & VSLOT_SCROLL) && !(a.scrolls == b.scrolls && a.scrollt == b.scrollt))
        return false;
    if((mask & VSLOT_LAYER) && a.layer != b.layer)
        return false;
    if((mask & VSLOT_ALPHA) && !(a.alphafront == b.alphafront && a.alphaback == b.alphaback))
        return false;
    if(mask & VSLOT_COLOR)
        for(int i = 0; i < 3; i++)
            if(!(a.colorscale[i] == b.colorscale[i]))
                return false;
    return true;
}

// Order counts: the same parameters in another order compare as different. Values are compared
// byte by byte, so 0 and -0 differ here although == would call them equal.
static bool samevslotparams(const vslot &a, const vslot &b)
{
    if(a.params.count != b.params.count)
        return false;
    for(int i = 0; i < a.params.count; i++)
        if(a.params[i].name != b.params[i].name || memcmp(a.params[i].val, b.params[i].val, sizeof(a.params[i].val)))
            return false;
    return true;
}

static bool samevariant(const vslot &a, const vslot &b, int mask)
{
    return (!(mask & VSLOT_SHPARAM) || samevslotparams(a, b)) && samevslotprops(a, b, mask);
}

static void wrapoffset(int32_t &offset, int size)
{
    // a texture without a size only loses negative offsets (no division by zero)
    if(size <= 0)
    {
        if(offset < 0)
            offset = 0;
        return;
    }
    // The remainder keeps the sign of the offset, hence the correction below: with size 128, -130
    // gives -2 and then 126. The result lies in 0..size-1.
    offset %= size;
    if(offset < 0)
        offset += size;
}

void wrapvslotoffset(vslot &v, slot *s)
{
    if(!s)
        s = v.slot;
    int xs = 0, ys = 0;
    if(s && s->layers.count)
    {
        if(!s->loaded)
            loadslot(*s, false);
        const textureentry *t = s->layers[0].tex;
        if(t)
        {
            xs = t->xs;
            ys = t->ys;
        }
        // True for rotations 1 and 3 only (3 & 5 is 1, while 4 and 5 keep bit 4). Those exchange
        // the axes, so the offsets wrap at the exchanged sizes; the rotation must therefore be
        // final before this runs.
        if((v.rotation & 5) == 1)
        {
            int swap = xs;
            xs = ys;
            ys = swap;
        }
    }
    wrapoffset(v.xoffset, xs);
    wrapoffset(v.yoffset, ys);
}

// ---- variants ---------------------------------------------------------------------------------

static vslot *findmatchingvariant(const vslot &source, const vslot &delta)
{
    if(!source.slot)
        return nullptr;
    int s = source.changed, d = delta.changed;
    // Bits that delta sets are compared with delta, and the other bits of source's mask with
    // source. If source sets scale (2) and delta rotation (4), a variant with mask 6 qualifies
    // when its scale is source's and its rotation delta's. The base qualifies too when its own
    // values already agree. Bits outside both masks are not compared, since they follow the base.
    for(vslot *v = source.slot->variants; v; v = v->next)
        if((!v->changed || v->changed == (s | d)) && samevariant(*v, source, s & ~d) && samevariant(*v, delta, d))
            return v;
    return nullptr;
}

void (*vslotscompactedhook)() = nullptr;
void (*vslotcompactionwalkhook)() = nullptr;
void (*vslotsrenumberedhook)() = nullptr;

static void compactandrebuild()
{
    packvslots();
    if(vslotscompactedhook)
        vslotscompactedhook();
}

// A match is returned before anything is counted or compacted. Otherwise delta is still read after
// a possible compaction, so it must not be a listed vslot that the compaction could free.
vslot *derivevslot(const vslot &source, const vslot &delta)
{
    vslot *found = findmatchingvariant(source, delta);
    if(found)
        return found;
    if(!source.slot)
        return nullptr;
    // a compaction may drop the source when nothing names it: work from a copy
    vslot from;
    // The zero fill gives the copy an empty params array to append to; every exit below has to
    // free it.
    memset((void *)&from, 0, sizeof(from));
    from.slot = source.slot;
    from.changed = source.changed;
    copyvslotprops(from, source, VSLOT_ALL);
    if(vslotlist.count >= MAXVSLOTS)
    {
        compactandrebuild();
        if(vslotlist.count >= MAXVSLOTS)
        {
            dynarrayfree(from.params);
            return nullptr;
        }
    }
    // The count is tested before the new vslot exists: with a limit of 256, the 256th derivation
    // compacts first, which resets the count, and then appends its vslot uncounted.
    if(autocompactvslots > 0 && ++compaction.derived >= autocompactvslots)
        compactandrebuild();
    int d = delta.changed;
    vslot *v = newvslot(from.slot);
    v->changed = from.changed | d;
    // Takes every property delta does not set, including those source merely inherits from its
    // base, so the new record is complete in itself.
    copyvslotprops(*v, from, ~d & VSLOT_ALL);
    dynarrayfree(from.params);
    if(d & VSLOT_SHPARAM)
        dynarrayput(v->params, delta.params.buf, delta.params.count);
    if(d & VSLOT_SCALE)
        v->scale = delta.scale;
    // Rotation is applied before the offset because wrapping depends on it. An offset taken from
    // source is wrapped again here, as the new rotation may exchange the axes.
    if(d & VSLOT_ROTATION)
    {
        v->rotation = delta.rotation;
        if(v->xoffset || v->yoffset)
            wrapvslotoffset(*v, nullptr);
    }
    if(d & VSLOT_OFFSET)
    {
        v->xoffset = delta.xoffset;
        v->yoffset = delta.yoffset;
        wrapvslotoffset(*v, nullptr);
    }
    if(d & VSLOT_SCROLL)
    {
        v->scrolls = delta.scrolls;
        v->scrollt = delta.scrollt;
    }
    if(d & VSLOT_LAYER)
        v->layer = delta.layer;
    if(d & VSLOT_ALPHA)
    {
        v->alphafront = delta.alphafront;
        v->alphaback = delta.alphaback;
    }
    if(d & VSLOT_COLOR)
        memcpy(v->colorscale, delta.colorscale, sizeof(v->colorscale));
    return v;
}

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

void addvslotdelta(vslot &target, const vslot &source, const vslot &delta)
{
    int d = delta.changed;
    target.changed = source.changed | d;
    copyvslotprops(target, source, VSLOT_ALL);
    // A parameter already present under that name gets the new value in place; others are
    // appended, so no name is doubled by the merge.
    if(d & VSLOT_SHPARAM)
        for(const slotparam &p : delta.params)
        {
            slotparam *same = nullptr;
            for(slotparam &q : target.params)
                if(q.name == p.name)
                {
                    same = &q;
                    break;
                }
            if(same)
                memcpy(same->val, p.val, sizeof(same->val));
            else
                dynarrayadd(target.params, p);
        }
    // For example, 4 times 4 gives 16, which is held at 8.
    if(d & VSLOT_SCALE)
        target.scale = clampf(target.scale * delta.scale, 0.125f, 8.0f);
    if(d & VSLOT_ROTATION)
    {
        // The sum is clamped, not wrapped round: 4 + 3 ends at 5, not at 1.
        int r = target.rotation + delta.rotation;
        target.rotation = r < 0 ? 0 : r > 5 ? 5 : r;
        if(target.xoffset || target.yoffset)
            wrapvslotoffset(target, source.slot);
    }
    if(d & VSLOT_OFFSET)
    {
        // With a texture 128 wide, 100 + 60 becomes 160 and wraps to 32. The slot is passed
        // explicitly because target's own slot is not set in this method.
        target.xoffset += delta.xoffset;
        target.yoffset += delta.yoffset;
        wrapvslotoffset(target, source.slot);
    }
    if(d & VSLOT_SCROLL)
    {
        target.scrolls += delta.scrolls;
        target.scrollt += delta.scrollt;
    }
    if(d & VSLOT_LAYER)
        target.layer = delta.layer;
    if(d & VSLOT_ALPHA)
    {
        target.alphafront = delta.alphafront;
        target.alphaback = delta.alphaback;
    }
    if(d & VSLOT_COLOR)
        for(int i = 0; i < 3; i++)
            target.colorscale[i] *= delta.colorscale[i];
}

// ---- the vslot commands -----------------------------------------------------------------------

// The base vslot of the last world slot, or null without slots.
static vslot *lastbasevslot()
{
    return slotlist.count ? slotlist.last()->variants : nullptr;
}

// Copies what the base just got to the variants that follow it there.
static void propagatevslot(vslot *base, int bit)
{
    // A variant with the bit in its changed mask keeps its own value; the rest take the base's.
    for(vslot *v = base->next; v; v = v->next)
        if(!(v->changed & bit))
            copyvslotprops(*v, *base, bit);
}

static void texscroll(float *s, float *t)
{
    vslot *v = lastbasevslot();
    if(!v)
        return;
    // The arguments are in thousandths: 500 is stored as 0.5.
    v->scrolls = *s / 1000.0f;
    v->scrollt = *t / 1000.0f;
    propagatevslot(v, VSLOT_SCROLL);
}

static void texoffset(int32_t *x, int32_t *y)
{
    vslot *v = lastbasevslot();
    if(!v)
        return;
    // Only negative values are cut off here. The offset is not reduced to the texture size, which
    // in wrapvslotoffset can load the slot.
    v->xoffset = *x > 0 ? *x : 0;
    v->yoffset = *y > 0 ? *y : 0;
    propagatevslot(v, VSLOT_OFFSET);
}

static void texrotate(int32_t *r)
{
    vslot *v = lastbasevslot();
    if(!v)
        return;
    v->rotation = *r < 0 ? 0 : *r > 5 ? 5 : *r;
    propagatevslot(v, VSLOT_ROTATION);
}

static void texscale(float *s)
{
    vslot *v = lastbasevslot();
    if(!v)
        return;
    // Zero, negative and NaN scales all fail the test and become 1.
    v->scale = *s > 0 ? *s : 1;
    propagatevslot(v, VSLOT_SCALE);
}

static void texlayer(int32_t *layer, const char *name, int32_t *mode, float *scale)
{
    vslot *v = lastbasevslot();
    if(!v)
        return;
    slot *s = slotlist.last();
    // A negative layer counts back from the slot being defined: with 10 slots, -2 gives 9 - 2 = 7,
    // and anything reaching below 1 means no layer. The result is stored as a vslot number, so it
    // relies on a slot and its base having the same number.
    int relative = slotlist.count - 1 + *layer;
    v->layer = *layer >= 0 ? *layer : relative > 0 ? relative : 0;
    // The mask belongs to the slot, not the vslot, so all its variants share it. Clearing the
    // pointer after the free leaves an empty name meaning no mask.
    memfree(s->layermaskname);
    s->layermaskname = nullptr;
    if(name[0])
    {
        fixedtext path;
        copytext(path, joinrelpath("packages", name, nullptr, nullptr));
        s->layermaskname = dupstring(normalisepath(path));
    }
    s->layermaskmode = *mode;
    s->layermaskscale = *scale > 0 ? *scale : 1;
    propagatevslot(v, VSLOT_LAYER);
}

static void texalpha(float *front, float *back)
{
    vslot *v = lastbasevslot();
    if(!v)
        return;
    v->alphafront = clampf(*front, 0, 1);
    v->alphaback = clampf(*back, 0, 1);
    propagatevslot(v, VSLOT_ALPHA);
}

static void texcolor(float *r, float *g, float *b)
{
    vslot *v = lastbasevslot();
    if(!v)
        return;
    v->colorscale[0] = clampf(*r, 0, 1);
    v->colorscale[1] = clampf(*g, 0, 1);
    v->colorscale[2] = clampf(*b, 0, 1);
    propagatevslot(v, VSLOT_COLOR);
}

// ---- compaction -------------------------------------------------------------------------------

static void numbervslot(vslot *v)
{
    v->index = compaction.nextindex++;
}

// Numbers the vslots under v's bottom-layer chain that have no number yet.
static void numbervslotlayer(vslot *v)
{
    // Layers are looked up by their old numbers, so they must stay unchanged until all walks are
    // done. Stopping at a vslot that already has a number also ends a chain that loops back on
    // itself.
    while(v->layer >= 1 && v->layer < vslotlist.count)
    {
        vslot *l = vslotlist[v->layer];
        if(l->index >= 0)
            break;
        numbervslot(l);
        v = l;
    }
}

static void markvslot(vslot *v)
{
    if(v->index >= 0)
        return;
    numbervslot(v);
    numbervslotlayer(v);
}

void markvslotsused(cube *cells, int count)
{
    // Progress is drawn on the first call and then every 4096th, since this runs once per group of
    // cells.
    if(compaction.visits++ % 4096 == 0)
    {
        float done = allocatedblocks > 0 ? float(compaction.visits) / float(allocatedblocks) : 1.0f;
        drawprogress(done < 1 ? done : 1, compaction.markonly ? "marking slots..." : "compacting slots...", 0, false);
    }
    for(int i = 0; i < count; i++)
    {
        cube &c = cells[i];
        // A cell with children passes the walk on to them; only leaf faces have their numbers
        // remapped.
        if(c.children)
        {
            markvslotsused(c.children, 8);
            continue;
        }
        for(int orient = 0; orient < 6; orient++)
            remapvslotref(c.texture[orient]);
    }
}

void remapvslotref(uint16_t &number)
{
    if(number >= vslotlist.count)
        return;
    vslot *v = vslotlist[number];
    markvslot(v);
    // After this the reference holds a new number, while lookups still use the old order. Each
    // reference must therefore be passed only once in a rewriting walk.
    if(!compaction.markonly)
        number = uint16_t(v->index);
}

// Walks the world and the editor's copies; the count numbered by the walk.
static int markworld()
{
    if(octreeroot)
        markvslotsused(octreeroot, 8);
    // Read before the hook runs, so vslots named only by the editor's copies are numbered after
    // these and left out of the count.
    int used = compaction.nextindex;
    if(vslotcompactionwalkhook)
        vslotcompactionwalkhook();
    return used;
}

// Works in strict order: number, walk, rewrite layers, relink chains, free, rebuild. Until the
// rebuild the list keeps its old order, so an old number finds the record and index gives its new
// number.
int packvslots()
{
    compaction.derived = 0;
    compaction.markonly = false;
    compaction.nextindex = 0;
    compaction.visits = 0;
    // -1 stands for not reached yet; whatever still has it at the end is freed.
    for(vslot *v : vslotlist)
        v->index = -1;
    // Bases come first and in slot order, so base i gets number i as long as each slot has a base
    // of its own. Their layers wait for the next loop, or a layer variant could take a number
    // meant for a base.
    for(slot *s : slotlist)
        if(s->variants && s->variants->index < 0)
            numbervslot(s->variants);
    for(slot *s : slotlist)
        if(s->variants)
            numbervslotlayer(s->variants);
    // A base that no slot or slot layer reached means the numbers given so far cannot be final.
    // The first walk then only marks, and a second one renumbers.
    for(vslot *v : vslotlist)
        if(!v->changed && v->index < 0)
        {
            compaction.markonly = true;
            break;
        }
    int used = markworld();
    for(vslot *v : vslotlist)
    {
        if(v->changed)
            continue;
        // Unused variants leave the chain now, so that a remaining next link shows that some
        // variant of this base is in use.
        vslot *prev = v;
        for(vslot *w = v->next; w; w = w->next)
        {
            if(w->index < 0)
                prev->next = w->next;
            else
                prev = w;
        }
    }
    if(compaction.markonly)
    {
        // base vslots keep their relative order up to the last one in use;
        // those after it that nothing uses go
        compaction.markonly = false;
        compaction.nextindex = 0;
        compaction.visits = 0;
        int n = vslotlist.count;
        bool *keep = (bool *)memalloc(size_t(n > 0 ? n : 1));
        for(int i = 0; i < n; i++)
        {
            vslot *v = vslotlist[i];
            // A base stays if it is used itself or still has a used variant. This is read before
            // index is cleared for the second numbering.
            keep[i] = !v->changed && (v->index >= 0 || v->next);
            v->index = -1;
        }
        int p = 0;
        for(int i = 0; i < n; i++)
        {
            if(!keep[i])
                continue;
            // Earlier bases are numbered even when unused, to hold their places: if only base 2 of
            // 0..3 is kept, 0 and 1 get numbers as well and 3 goes. p never moves back, so no base
            // is passed twice.
            for(; p < i; p++)
                if(!vslotlist[p]->changed && vslotlist[p]->index < 0)
                    numbervslot(vslotlist[p]);
            markvslot(vslotlist[i]);
        }
        memfree(keep);
        used = markworld();
    }
    if(vslotsrenumberedhook)
        vslotsrenumberedhook();
    // Done only now because the walks followed the old layer numbers.
    for(vslot *v : vslotlist)
        if(v->index >= 0 && v->layer >= 1 && v->layer < vslotlist.count)
        {
            // only an unused base can name a vslot that was not numbered
            int renumbered = vslotlist[v->layer]->index;
            v->layer = renumbered >= 0 ? renumbered : 0;
        }
    int kept = compaction.nextindex;
    vslot **order = (vslot **)memalloc(sizeof(vslot *) * size_t(kept > 0 ? kept : 1));
    for(vslot *v : vslotlist)
        if(v->index >= 0)
        {
            // chains skip what goes, so no link dangles
            while(v->next && v->next->index < 0)
                v->next = v->next->next;
            order[v->index] = v;
        }
    // Freed in a separate loop, since the relinking above still reads the records being dropped.
    for(vslot *v : vslotlist)
        if(v->index < 0)
            deletevslot(v);
    dynarrayshrink(vslotlist, 0);
    // Puts each record back at the position equal to its index, which lookups and newvslot depend
    // on.
    dynarrayput(vslotlist, order, kept);
    memfree(order);
    return used;
}
