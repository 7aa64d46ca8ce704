// The vslot section of map files: runs of plain vslots and records of variants with their changed properties, read and written for the map file through its hooks.
#include "base/fixedtext.h"
#include "base/memory.h"
#include "engine/texture/slots.h"
#include "engine/world/mapio.h"

// ---- writing ---------------------------------------------------------------------------

static void writevslot(mapoutput &out, const vslot *v, int predecessor)
{
    // The mask and the predecessor open every record, followed only by the properties whose bit is
    // set. The data carries no tags, so readvslot must read the same fields in the same order or
    // everything after a mismatch shifts.
    mapput32(out, v->changed);
    mapput32(out, predecessor);
    if(v->changed & VSLOT_SHPARAM)
    {
        // The count field has 16 bits. A longer list is cut at 65535 entries so that the number
        // written still matches the entries that follow.
        int count = v->params.count < 0xFFFF ? v->params.count : 0xFFFF;
        mapput16(out, count);
        for(int i = 0; i < count; i++)
        {
            const slotparam &p = v->params[i];
            int len = int(strlen(p.name));
            if(len > 0xFFFF)
                len = 0xFFFF;
            mapput16(out, len);
            mapputbytes(out, p.name, len);
            for(int k = 0; k < 4; k++)
                mapputfloat(out, p.val[k]);
        }
    }
    if(v->changed & VSLOT_SCALE)
        mapputfloat(out, v->scale);
    if(v->changed & VSLOT_ROTATION)
        mapput32(out, v->rotation);
    if(v->changed & VSLOT_OFFSET)
    {
        mapput32(out, v->xoffset);
        mapput32(out, v->yoffset);
    }
    if(v->changed & VSLOT_SCROLL)
    {
        mapputfloat(out, v->scrolls);
        mapputfloat(out, v->scrollt);
    }
    if(v->changed & VSLOT_LAYER)
        mapput32(out, v->layer);
    if(v->changed & VSLOT_ALPHA)
    {
        mapputfloat(out, v->alphafront);
        mapputfloat(out, v->alphaback);
    }
    if(v->changed & VSLOT_COLOR)
        for(int k = 0; k < 3; k++)
            mapputfloat(out, v->colorscale[k]);
}

static void writevslots(mapoutput &out, int numvslots)
{
    if(!vslotlist.count)
        return;
    if(numvslots > vslotlist.count)
        numvslots = vslotlist.count;
    int32_t *prev = (int32_t *)memalloc(size_t(numvslots > 0 ? numvslots : 1) * sizeof(int32_t));
    for(int i = 0; i < numvslots; i++)
        prev[i] = -1;
    // Follows the chain of each base to find every variant's predecessor. A variant outside the
    // saved range is passed over and the next one links to the last saved: with 4 vslots saved,
    // the chain 0, 7, 2 gives prev[2] = 0.
    for(int i = 0; i < numvslots; i++)
    {
        const vslot *base = vslotlist[i];
        if(base->changed)
            continue;
        // a chain is never longer than the list; the bound keeps a broken
        // chain from holding the save forever
        int last = i, steps = 0;
        for(const vslot *v = base->next; v && steps < vslotlist.count; v = v->next, steps++)
            if(v->index >= 0 && v->index < numvslots)
            {
                prev[v->index] = last;
                last = v->index;
            }
    }
    int runstart = 0;
    // Unchanged vslots are only counted, and each run is written as one negative number, which the
    // reader tells from a record's mask by its sign. With 6 vslots of which only number 3 is
    // changed, the output is -3, the record, then -2.
    for(int i = 0; i < numvslots; i++)
    {
        const vslot *v = vslotlist[i];
        if(!v->changed)
            continue;
        if(runstart < i)
            mapput32(out, -(i - runstart));
        writevslot(out, v, prev[i]);
        runstart = i + 1;
    }
    if(runstart < numvslots)
        mapput32(out, -(numvslots - runstart));
    memfree(prev);
}

// ---- reading ----------------------------------------------------------------------------

static void readvslot(mapinput &in, vslot *v, int mask)
{
    v->changed = mask;
    if(mask & VSLOT_SHPARAM)
    {
        int count = mapget16(in);
        // Stopping at a short read keeps a large count in a truncated file from adding thousands
        // of empty parameters.
        for(int i = 0; i < count && !in.shortread; i++)
        {
            slotparam *p = dynarrayaddzero(v->params);
            fixedtext name;
            readmaptext(in, mapget16(in), name);
            p->name = internparamname(name);
            // The file holds only name and values; the link to a shader parameter is made later,
            // when linkvslotshader passes this list to linkslotparams.
            p->kind = 0;
            p->index = -1;
            p->link = -1;
            for(int k = 0; k < 4; k++)
                p->val[k] = mapgetfloat(in);
        }
    }
    if(mask & VSLOT_SCALE)
        v->scale = mapgetfloat(in);
    if(mask & VSLOT_ROTATION)
    {
        v->rotation = mapget32(in);
        // rotations index tables of six; others stand for none
        if(v->rotation < 0 || v->rotation > 5)
            v->rotation = 0;
    }
    if(mask & VSLOT_OFFSET)
    {
        v->xoffset = mapget32(in);
        v->yoffset = mapget32(in);
    }
    if(mask & VSLOT_SCROLL)
    {
        v->scrolls = mapgetfloat(in);
        v->scrollt = mapgetfloat(in);
    }
    if(mask & VSLOT_LAYER)
        v->layer = mapget32(in);
    if(mask & VSLOT_ALPHA)
    {
        v->alphafront = mapgetfloat(in);
        v->alphaback = mapgetfloat(in);
    }
    if(mask & VSLOT_COLOR)
        for(int k = 0; k < 3; k++)
            v->colorscale[k] = mapgetfloat(in);
}

// Predecessors come from the file and may describe a loop; chains must end,
// so the link that would close one is dropped.
static void breakvslotcycles()
{
    int n = vslotlist.count;
    int32_t *visit = (int32_t *)memalloc(size_t(n > 0 ? n : 1) * sizeof(int32_t));
    for(int i = 0; i < n; i++)
        visit[i] = -1;
    for(int i = 0; i < n; i++)
    {
        if(visit[i] >= 0)
            continue;
        vslot *v = vslotlist[i];
        // Each vslot is marked with the number of the walk that reached it, so it is walked once
        // however many chains lead to it. The index of a vslot must equal its place in the list.
        visit[i] = i;
        while(v->next)
        {
            int next = v->next->index;
            // Meeting this walk's own mark means the chain has come back on itself. For 0, 1, 2
            // and back to 0, the walk reaches 2, finds 0 marked 0 and ends the chain at 2.
            if(visit[next] == i)
            {
                v->next = nullptr;
                break;
            }
            // An earlier walk has been here and already made sure that the rest of this chain
            // ends.
            if(visit[next] >= 0)
                break;
            visit[next] = i;
            v = v->next;
        }
    }
    memfree(visit);
}

static bool readvslots(mapinput &in, int numvslots, const char *&error)
{
    if(numvslots <= 0)
        return true;
    int32_t *prev = (int32_t *)memalloc(size_t(numvslots) * sizeof(int32_t));
    for(int i = 0; i < numvslots; i++)
        prev[i] = -1;
    // the list is empty here (resetmapstate); indices count from its start
    int base = vslotlist.count;
    bool ok = true;
    int64_t left = numvslots;
    while(left > 0)
    {
        int32_t changed = mapget32(in);
        if(in.shortread)
        {
            ok = false;
            error = "the file ends in its vslots";
            break;
        }
        if(changed < 0)
        {
            // Negated in 64 bits because the lowest 32-bit value has no positive counterpart in 32
            // bits; it becomes 2147483648 and fails the test against left.
            int64_t run = -int64_t(changed);
            if(run > left)
            {
                ok = false;
                error = "a vslot run overflows the vslot count";
                break;
            }
            for(int64_t i = 0; i < run; i++)
                appendvslot();
            left -= run;
        }
        else
        {
            // The predecessor is read before the vslot is appended, so the list's count is still
            // the index the new vslot will get. Having left above 0 keeps that index inside prev.
            prev[vslotlist.count - base] = mapget32(in);
            readvslot(in, appendvslot(), changed);
            left--;
        }
    }
    // Links are set only after reading, since a predecessor may have a higher index than its
    // variant. This also runs after a failed read, for the vslots added so far. When two name the
    // same predecessor, the later one takes the link.
    for(int i = base; i < vslotlist.count; i++)
    {
        int p = prev[i - base];
        if(p >= 0 && p < vslotlist.count && p != i)
            vslotlist[p]->next = vslotlist[i];
    }
    breakvslotcycles();
    memfree(prev);
    // A read that falls short inside the last record ends the loop without another test at its
    // top, so it is caught here.
    if(ok && in.shortread)
    {
        ok = false;
        error = "the file ends in its vslots";
    }
    return ok;
}

// ---- the map file's hooks ------------------------------------------------------------

static int savedvslotcount(bool pack)
{
    return pack ? packvslots() : vslotlist.count;
}

// The comma expression installs the three functions during static initialisation; the bool exists
// only to carry it.
static const bool vslotsectionhooked = (vslotsection = {savedvslotcount, writevslots, readvslots}, true);
