// Model batches as the map-model pass uses them: queued instances under their queries, with no model drawn yet.
#include <climits>

#include "engine/model/model.h"
#include "engine/render/occlusion.h"

dynarray<modelinstance> modelbatchdraws;

static bool batching = false;
static occlusionquery *currentquery = nullptr;
static int queriedinstances = 0;

mapmodelslot *mapmodelentry(int slot)
{
    return slot >= 0 && slot < mapmodelslots.count ? &mapmodelslots[slot] : nullptr;
}

void drawmodel(const liveentity *, mapmodelslot *slot, int, const float *position, float, float, int, dynent *, void *, int, int, float)
{
    if(!batching)
        return;
    modelinstance *m = dynarrayaddzero(modelbatchdraws);
    m->slot = slot;
    for(int k = 0; k < 3; k++)
        m->position[k] = position[k];
    m->query = currentquery;
    if(currentquery)
        queriedinstances++;
}

void beginmodelbatches()
{
    modelbatchdraws.count = 0;
    batching = true;
}

void beginmodelquery(occlusionquery *q)
{
    currentquery = q;
    queriedinstances = 0;
}

void endmodelquery()
{
    if(currentquery)
    {
        // nothing under it is hidden by nothing; instances that are not
        // drawn yet must not read as hidden either
        currentquery->result = queriedinstances ? INT_MAX : 0;
    }
    currentquery = nullptr;
    queriedinstances = 0;
}

void flushmodelbatches()
{
    batching = false;
}
