// Entities: the entity variables, creating entities for the editor and for edits from other players, and attachments.
#include "engine/world/entities.h"

#include <cmath>

#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"

// octaentsize starts at 1: linking doubles the leaf size from it until the
// entity's box fits, which never ends from 0.
INTVAR(octaentsize, 1, 128, 1024);
INTVAR(entselradius, 0, 2, 10);
INTVAR(attachradius, 1, 100, 1000);

// Per map: emptied by resetmapstate.
dynarray<int32_t> entsoutside;
int32_t entreusefrom = 0;
// Kept across maps; the selection is emptied at every map change.
dynarray<int32_t> selectedents;

// ---- creating ------------------------------------------------------------------

void setentityattrs(mapentity *e, int attr1, int attr2, int attr3, int attr4, int attr5)
{
    e->attr1 = int16_t(attr1);
    e->attr2 = int16_t(attr2);
    e->attr3 = int16_t(attr3);
    e->attr4 = int16_t(attr4);
    e->attr5 = int16_t(attr5);
}

void setentityhead(mapentity *e, const float *o, int type, int attr1, int attr2, int attr3, int attr4, int attr5)
{
    for(int k = 0; k < 3; k++)
        e->o[k] = o[k];
    setentityattrs(e, attr1, attr2, attr3, attr4, attr5);
    e->type = uint8_t(type);
}

static void fillentity(liveentity *e, const float *o, int type, int attr1, int attr2, int attr3, int attr4, int attr5)
{
    setentityhead(e, o, type, attr1, attr2, attr3, attr4, attr5);
    e->reserved = 0;
    e->spawned = 0;
    e->linked = 0;
    e->lightcolour[0] = e->lightcolour[1] = e->lightcolour[2] = 1;
    e->lightdir[0] = e->lightdir[1] = 0;
    e->lightdir[2] = 1;
}

// Puts the entity at index when that lies inside the list (freeing the one
// there), else appends it and sets index.
void (*entityreplacedhook)(const liveentity *e) = nullptr;
float (*newentityyaw)() = nullptr;

static void storeentity(dynarray<liveentity *> &ents, liveentity *e, int &index)
{
    if(index >= 0 && index < ents.count)
    {
        if(entityreplacedhook)
            entityreplacedhook(ents[index]);
        freeentity(ents[index]);
        ents[index] = e;
        return;
    }
    index = ents.count;
    dynarrayadd(ents, e);
}

liveentity *createentity(bool local, const float *o, int type, int attr1, int attr2, int attr3, int attr4, int attr5, int &index)
{
    dynarray<liveentity *> &ents = gameentities();
    if(!local)
    {
        // the index comes from another player: only the map's range is taken
        if(index < 0 || index >= MAXENTS)
            return nullptr;
        while(ents.count < index)
        {
            liveentity *blank = allocentity();
            blank->type = ENT_EMPTY;
            dynarrayadd(ents, blank);
        }
        liveentity *e = allocentity();
        fillentity(e, o, type, attr1, attr2, attr3, attr4, attr5);
        storeentity(ents, e, index);
        return e;
    }
    index = -1;
    for(int i = entreusefrom < 0 ? 0 : entreusefrom; i < ents.count; i++)
        if(ents[i]->type == ENT_EMPTY)
        {
            index = i;
            break;
        }
    if(index < 0 && ents.count >= MAXENTS)
    {
        consoleprint("too many entities");
        return nullptr;
    }
    liveentity *e = allocentity();
    fillentity(e, o, type, attr1, attr2, attr3, attr4, attr5);
    if(type == ENT_MAPMODEL || type == ENT_PLAYERSTART)
    {
        // these face the way the camera looks; attr5 is dropped
        e->attr5 = int16_t(attr4);
        e->attr4 = int16_t(attr3);
        e->attr3 = int16_t(attr2);
        e->attr2 = int16_t(attr1);
        e->attr1 = int16_t(int(newentityyaw ? newentityyaw() : 0.0f));
    }
    orientnewentity(e);
    storeentity(ents, e, index);
    return e;
}

// ---- changing --------------------------------------------------------------------

int beginentchange(int index, liveentity *e)
{
    modifyentlink(LINK_BEFOREEDIT, index, e);
    return e->type;
}

void endentchange(int index, liveentity *e, int oldtype)
{
    bool typechanged = e->type != oldtype;
    if(typechanged)
        detachentity(e);
    if(e->type == ENT_EMPTY)
        return;
    modifyentlink(LINK_AFTEREDIT, index, e);
    if(typechanged)
        attachentity(e);
}


// ---- attachments ------------------------------------------------------------------

void detachentity(liveentity *e)
{
    if(!e->attached)
        return;
    e->attached->attached = nullptr;
    e->attached = nullptr;
}

static float entitydistance(const liveentity *a, const liveentity *b)
{
    float dx = a->o[0] - b->o[0], dy = a->o[1] - b->o[1], dz = a->o[2] - b->o[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

void attachentity(liveentity *e)
{
    bool spotlight = e->type == ENT_SPOTLIGHT;
    if(!spotlight && !(e->type >= ENT_GAMESPECIFIC && entitymayattach(e)))
        return;
    detachentity(e);
    liveentity *best = nullptr;
    float bestdist = 1e10f;
    for(liveentity *candidate : gameentities())
    {
        if(candidate->attached || candidate == e)
            continue;
        if(spotlight ? candidate->type != ENT_LIGHT : !entitycanattach(e, candidate))
            continue;
        float dist = entitydistance(e, candidate);
        if(dist < bestdist)
        {
            best = candidate;
            bestdist = dist;
        }
    }
    if(!best || bestdist > float(attachradius))
        return;
    e->attached = best;
    best->attached = e;
}

void attachallents()
{
    for(liveentity *e : gameentities())
        attachentity(e);
}
