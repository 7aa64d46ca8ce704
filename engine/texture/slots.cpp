// Texture slots and vslots: the lists, new vslots, emptying and the shared parameter names.
#include "engine/texture/slots.h"

#include <cstring>

#include "base/chainedtable.h"
#include "base/fixedtext.h"

dynarray<vslot *> vslots;
dynarray<slot *> slots;

// Parameter names live for the program's life, so vslots can share them.
struct paramname
{
    char *name = nullptr;
};

static inline const char *chainedtablekey(const paramname &p)
{
    return p.name;
}

static chainedtable<paramname> paramnames;

vslot *appendvslot()
{
    vslot *v = (vslot *)memalloc(sizeof(vslot));
    memset((void *)v, 0, sizeof(vslot));
    v->index = vslots.count;
    v->scale = 1;
    v->alphafront = 0.5f;
    v->colorscale[0] = v->colorscale[1] = v->colorscale[2] = 1;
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
        memfree(s);
    dynarrayfree(slots);
}

int packvslots()
{
    // compacting drops vslots no slot or face uses; until the slots of a
    // map's configuration exist every vslot read with the map is kept
    return vslots.count;
}

const char *internparamname(const char *name)
{
    if(!paramnames.buckets)
        chainedtableinit(paramnames, 256);
    if(paramname *p = chainedtablefind(paramnames, name))
        return p->name;
    paramname fresh;
    fresh.name = dupstring(name);
    return chainedtableaccess(paramnames, fresh.name, fresh)->name;
}
