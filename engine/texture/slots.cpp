// Texture slots and vslots: the lists, new vslots and emptying.
#include "engine/texture/slots.h"

#include <cstring>

#include "base/fixedtext.h"

dynarray<vslot *> vslots;
dynarray<slot *> slots;

vslot *appendvslot()
{
    vslot *v = (vslot *)memalloc(sizeof(vslot));
    memset((void *)v, 0, sizeof(vslot));
    v->index = vslots.count;
    v->scale = 1;
    v->alphafront = 0.5f;
    v->colorscale[0] = v->colorscale[1] = v->colorscale[2] = 1;
    v->glowcolor[0] = v->glowcolor[1] = v->glowcolor[2] = 1;
    dynarrayadd(vslots, v);
    return v;
}

void emptyslots()
{
    for(vslot *v : vslots)
    {
        dynarrayfree(v->params);
        memfree(v);
    }
    dynarrayfree(vslots);
    for(slot *s : slots)
    {
        dynarrayfree(s->params);
        dynarrayfree(s->layers);
        memfree(s);
    }
    dynarrayfree(slots);
}

int packvslots()
{
    // compacting drops vslots no slot or face uses; until the slots of a
    // map's configuration exist every vslot read with the map is kept
    return vslots.count;
}

vslot *getvslot(int index, bool)
{
    if(index >= 0 && index < vslots.count && vslots[index])
        return vslots[index];
    // defaults of appendvslot; no slot, so the fallback texture stands for it
    static vslot fallback = [] {
        vslot v;
        memset((void *)&v, 0, sizeof(v));
        v.scale = 1;
        v.alphafront = 0.5f;
        v.colorscale[0] = v.colorscale[1] = v.colorscale[2] = 1;
        v.glowcolor[0] = v.glowcolor[1] = v.glowcolor[2] = 1;
        return v;
    }();
    return &fallback;
}

void collectenvmaps()
{
    // environment maps are not made yet: the list stays empty
}

uint32_t envmapbyindex(int)
{
    // no environment map is rendered yet
    return 0;
}
