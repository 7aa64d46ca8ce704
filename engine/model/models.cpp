// The model base, the model registry, mapmodel slots and loading the models of a map.
#include "engine/model/model.h"

#include <cstring>

#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/physics/bih.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/world/entities.h"

INTVARP(matskel, 0, 1, 1);

dynarray<model *> loadedmodels;
dynarray<mapmodelslot> mapmodelslots;

model::~model()
{
    freebihtree(bih);
}

bihtree *model::keepbih(const bihtrilists &lists)
{
    if(bih || bihrefused)
        return bih;
    bih = newbihtree(lists, name());
    bihrefused = !bih;
    return bih;
}

void model::preloadbih()
{
    if(!bih)
        setbih();
}

void model::boundbox(int frame, float *centre, float *radius)
{
    if(frame)
        calcbb(frame, centre, radius);
    else
    {
        if(bbradius[0] == 0 && bbradius[1] == 0 && bbradius[2] == 0)
            calcbb(0, bbcenter, bbradius);
        for(int k = 0; k < 3; k++)
        {
            centre[k] = bbcenter[k];
            radius[k] = bbradius[k];
        }
    }
    for(int k = 0; k < 3; k++)
        radius[k] += bbextend[k];
}

void model::collisionbox(int frame, float *centre, float *radius)
{
    boundbox(frame, centre, radius);
    if(collidexyradius != 0)
    {
        centre[0] = centre[1] = 0;
        radius[0] = radius[1] = collidexyradius;
    }
    if(collideheight != 0)
        centre[2] = radius[2] = collideheight / 2;
}

static model *findloadedmodel(const char *name)
{
    for(model *m : loadedmodels)
        if(!strcmp(m->name(), name))
            return m;
    return nullptr;
}

model *loadmodelorslot(const char *name, int slot, int)
{
    if(!name)
    {
        if(slot < 0 || slot >= mapmodelslots.count)
            return nullptr;
        mapmodelslot &s = mapmodelslots[slot];
        // the lightmap workers read models while they run: nothing loads then
        if(!s.m && s.name[0] && activelightworkers <= 1)
            s.m = loadmodelorslot(s.name, -1, 0);
        return s.m;
    }
    // no model format is read yet, so only models already registered exist
    return findloadedmodel(name);
}

void loadmapmodels(bool complain, bool)
{
    // each failing slot is reported once, however many entities use it
    dynarray<int32_t> reported;
    for(liveentity *e : gameentities())
    {
        if(e->type != ENT_MAPMODEL || e->attr2 < 0 || e->attr2 >= mapmodelslots.count)
            continue;
        if(loadmodelorslot(nullptr, e->attr2, 0) || !complain || dynarrayfind(reported, int32_t(e->attr2)) >= 0)
            continue;
        dynarrayadd(reported, int32_t(e->attr2));
        consoleprinttype(CON_WARN, "could not load model: %s", mapmodelslots[e->attr2].name);
    }
    dynarrayfree(reported);
}

void loadqueuedmodels(bool)
{
    // nothing queues models for preloading yet
}
