// Model batches: keeping draws per model in a batching window, drawing them under their queries, ghosts first and translucent ones sorted last.
#include <GL/gl.h>

#include "engine/lighting/lighting.h"
#include "engine/model/modelanim.h"
#include "engine/model/ragdoll.h"
#include "engine/model/modeldraw.h"
#include "engine/physics/physics.h"
#include "engine/core/glfuncs.h"
#include "engine/render/occlusion.h"
#include "engine/render/rendersettings.h"
#include "engine/render/shadowmap.h"
#include "engine/render/worldpasses.h"

// ---- for the program: batch records are reused every frame ---------------------------------------

dynarray<modelbatch *> modelbatches;
// -1 means no window is open and drawmodel draws at once; from 0 up it is the count of slots in
// use. Slots beyond it keep their storage for the next window.
int32_t numbatches = -1;
// Tag lists of the batched calls laid end to end, each closed by its entry with a null tag.
// Records hold an index, since adding may move the array.
dynarray<tagattachment> batchedattachments;
occlusionquery *modelquery = nullptr;

namespace
{
// The mark a call keeps in its flags when only its blob is wanted (the
// cull bits are cleared in batched calls, so the first of them is free).
enum
{
    blobonlymark = drawcullview
};

// b points into a batch's array, so no record may be added to that batch between collecting and
// drawing.
struct transparentmodel
{
    model *m;
    batchedmodel *b;
    float dist;
};

dynarray<transparentmodel> transparent;

void beginquery(occlusionquery *q)
{
    if(q && glBeginQueryARB_)
        glBeginQueryARB_(GL_SAMPLES_PASSED_ARB, q->id);
}

void endquery(occlusionquery *q)
{
    if(!q)
        return;
    if(glEndQueryARB_)
        glEndQueryARB_(GL_SAMPLES_PASSED_ARB);
    if(ati_oq_bug)
        glFlush();
}

modelbatch *modelbatchfor(model *m)
{
    // m->batch may be left from an earlier window, so the slot must be in use and name this model
    // before it is reused.
    if(m->batch >= 0 && m->batch < numbatches && modelbatches[m->batch]->m == m)
        return modelbatches[m->batch];
    if(numbatches >= modelbatches.count)
        dynarrayadd(modelbatches, new modelbatch());
    modelbatch *b = modelbatches[numbatches];
    b->m = m;
    b->flags = 0;
    b->batched.count = 0;
    m->batch = numbatches++;
    return b;
}

bool castsblobs(int flags)
{
    return (flags & (drawshadow | drawdynshadow)) != 0;
}

vec3 bodycentre(const batchedmodel &b)
{
    return b.d && b.d->ragdoll ? b.d->ragdoll->centre : b.pos;
}

void insertionsort(transparentmodel *t, int n)
{
    for(int i = 1; i < n; i++)
    {
        transparentmodel v = t[i];
        int j = i;
        for(; j > 0 && t[j - 1].dist > v.dist; j--)
            t[j] = t[j - 1];
        t[j] = v;
    }
}

void swaprecords(transparentmodel &a, transparentmodel &b)
{
    transparentmodel t = a;
    a = b;
    b = t;
}
} // namespace

// Nearest first: median-of-three quicksort into the smaller part,
// insertion sort for ranges of 10 or fewer.
static void sorttransparentmodels(transparentmodel *t, int n)
{
    while(n > 10)
    {
        // The three swaps leave t[0] <= pivot <= t[n - 1], so both scans below meet a record that
        // stops them before the ends.
        const int mid = n / 2;
        if(t[mid].dist < t[0].dist)
            swaprecords(t[mid], t[0]);
        if(t[n - 1].dist < t[0].dist)
            swaprecords(t[n - 1], t[0]);
        if(t[n - 1].dist < t[mid].dist)
            swaprecords(t[n - 1], t[mid]);
        const float pivot = t[mid].dist;
        int i = 0, j = n - 1;
        while(i <= j)
        {
            while(t[i].dist < pivot)
                i++;
            while(t[j].dist > pivot)
                j--;
            if(i <= j)
                swaprecords(t[i++], t[j--]);
        }
        // j + 1 records on the left, n - i on the right
        if(j + 1 < n - i)
        {
            // Recursing into the smaller part and looping on the larger keeps the depth near log2
            // n. With n 20, j 3 and i 5 the left part has 4 records, the right 15, and the one
            // between is already in place.
            sorttransparentmodels(t, j + 1);
            t += i;
            n -= i;
        }
        else
        {
            sorttransparentmodels(t + i, n - i);
            n = j + 1;
        }
    }
    insertionsort(t, n);
}

void beginmodelbatches()
{
    numbatches = 0;
    batchedattachments.count = 0;
}

void batchmodelcall(model *m, const batchedmodel &call, tagattachment *a, bool blob, bool query, bool blobonly)
{
    modelbatch *b = modelbatchfor(m);
    batchedmodel *bm = dynarrayadd(b->batched, call);
    // Culling is over by now, and clearing these bits frees the one blobonlymark uses.
    bm->flags = call.flags & ~(drawcullview | drawculldistance | drawculloccluded);
    if(!blob || reflecting || refracting > 0)
        bm->flags &= ~(drawshadow | drawdynshadow);
    else if(blobonly)
        bm->flags |= blobonlymark;
    // The union tells the flush whether the batch needs the blob and ghost passes at all.
    b->flags |= bm->flags;
    if(a)
    {
        bm->attached = batchedattachments.count;
        for(tagattachment *t = a;; t++)
        {
            // The closing entry is copied too; without it a reader would run on into the next
            // call's list.
            dynarrayadd(batchedattachments, *t);
            if(!t->tag)
                break;
        }
    }
    else
        bm->attached = -1;
    // A query of the body's own replaces the shared modelquery that came with the call.
    if(query && call.d)
        bm->query = call.d->query = newocclusionquery(call.d);
}

void flushmodelbatches()
{
    occlusionquery *running = nullptr;
    for(int i = 0; i < numbatches; i++)
    {
        modelbatch *b = modelbatches[i];
        // endmodelquery may have taken the records off already.
        if(!b->batched.count)
            continue;
        model *m = b->m;
        if(castsblobs(b->flags))
        {
            if(m->bbradius[0] == 0 && m->bbradius[1] == 0 && m->bbradius[2] == 0)
                m->calcbb(0, m->bbcenter, m->bbradius);
            const float rx = m->bbradius[0] + m->bbextend[0], ry = m->bbradius[1] + m->bbextend[1];
            const float r = rx > ry ? rx : ry;
            for(batchedmodel &bm : b->batched)
                if(castsblobs(bm.flags))
                    castblob(bm.flags & drawdynshadow ? 1 : 0, bodycentre(bm), bm.d ? bm.d->radius : r, bm.transparent);
            endblobs();
        }
        if(b->flags & drawghost)
        {
            bool started = false;
            for(batchedmodel &bm : b->batched)
            {
                if(!(bm.flags & drawghost) || (bm.flags & blobonlymark) || bm.query)
                    continue;
                if(!started)
                {
                    m->startrender();
                    started = true;
                }
                renderbatchedmodel(m, bm);
            }
            if(started)
                m->endrender();
        }
        bool rendered = false;
        occlusionquery *prev = nullptr;
        for(batchedmodel &bm : b->batched)
        {
            if(bm.flags & (drawghost | blobonlymark))
                continue;
            // Neighbours with the same query share one begin and end, as beginning a query again
            // restarts its count.
            if(bm.query != prev)
            {
                endquery(prev);
                beginquery(bm.query);
                prev = bm.query;
            }
            // Translucent records wait for the sorted pass only without a query or with one their
            // own body owns. Under a query shared by several draws, sorting could split the run
            // and the later begin would discard the earlier count.
            if(bm.transparent < 1 && !shadowmapping && (!bm.query || (bm.d && bm.query->owner == bm.d)))
            {
                transparentmodel t = {m, &bm, cameradistance(bodycentre(bm))};
                dynarrayadd(transparent, t);
                continue;
            }
            if(!rendered)
            {
                m->startrender();
                rendered = true;
            }
            renderbatchedmodel(m, bm);
        }
        endquery(prev);
        if(rendered)
            m->endrender();
    }
    if(transparent.count)
    {
        sorttransparentmodels(transparent.buf, transparent.count);
        model *current = nullptr;
        for(transparentmodel &t : transparent)
        {
            // Sorting by distance can interleave models, so startrender and endrender run once per
            // stretch of the same model.
            if(t.m != current)
            {
                if(current)
                    current->endrender();
                current = t.m;
                current->startrender();
            }
            if(t.b->query != running)
            {
                endquery(running);
                running = t.b->query;
                beginquery(running);
            }
            renderbatchedmodel(t.m, *t.b);
        }
        endquery(running);
        if(current)
            current->endrender();
    }
    numbatches = -1;
    transparent.count = 0;
}

// drawmodel copies modelquery into each call until endmodelquery clears it; a second begin before
// that replaces the first query.
void beginmodelquery(occlusionquery *q)
{
    modelquery = q;
}

void endmodelquery()
{
    occlusionquery *q = modelquery;
    modelquery = nullptr;
    if(!q)
        return;
    // Nothing was batched under the query, so its result is set to zero samples by hand.
    if(numbatches <= 0)
    {
        q->result = 0;
        return;
    }
    int carrying = 0;
    for(int i = 0; i < numbatches; i++)
    {
        // Records of this query are looked for at the end of a batch, where the newest ones are.
        modelbatch *b = modelbatches[i];
        if(b->batched.count && b->batched[b->batched.count - 1].query == q)
            carrying++;
    }
    if(!carrying)
    {
        q->result = 0;
        return;
    }
    // one model under the query: the flush draws it in place
    if(carrying == 1)
        return;
    // Several models must be drawn now between one begin and one end, since the flush works per
    // batch and would begin the query once for each.
    beginquery(q);
    int minattached = batchedattachments.count;
    for(int i = 0; i < numbatches; i++)
    {
        modelbatch *b = modelbatches[i];
        if(!b->batched.count || b->batched[b->batched.count - 1].query != q)
            continue;
        b->m->startrender();
        while(b->batched.count && b->batched[b->batched.count - 1].query == q)
        {
            batchedmodel &bm = b->batched[b->batched.count - 1];
            if(bm.attached >= 0 && bm.attached < minattached)
                minattached = bm.attached;
            renderbatchedmodel(b->m, bm);
            // Taking the record off keeps the flush from drawing it again.
            b->batched.count--;
        }
        b->m->endrender();
    }
    endquery(q);
    // Gives back the tag lists of the drawn records: if the lowest started at 12 of 20 entries, 12
    // remain.
    if(minattached < batchedattachments.count)
        batchedattachments.count = minattached;
}
