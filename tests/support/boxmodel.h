// A model for entity tests whose meshes span a fixed box, and registering models by name or as mapmodel slots.
#pragma once

#include <cstring>

#include "engine/model/model.h"

class boxmodel : public model
{
public:
    float centre[3], radius[3];
    int boundcalls = 0;
    boxmodel(float cx, float cy, float cz, float rx, float ry, float rz)
    {
        centre[0] = cx;
        centre[1] = cy;
        centre[2] = cz;
        radius[0] = rx;
        radius[1] = ry;
        radius[2] = rz;
    }
    void boundbox(int, float *c, float *r) override
    {
        boundcalls++;
        for(int k = 0; k < 3; k++)
        {
            c[k] = centre[k];
            r[k] = radius[k];
        }
    }
};

// Makes the model loadable by that name.
inline void registermodel(boxmodel &m, const char *name)
{
    copytext(m.name, name);
    dynarrayadd(loadedmodels, static_cast<model *>(&m));
}

// Appends a mapmodel slot holding the model, or naming one that cannot load.
inline void addmapmodelslot(const char *name, model *m)
{
    mapmodelslot slot;
    copytext(slot.name, name);
    slot.m = m;
    dynarrayadd(mapmodelslots, slot);
}

// Forgets every registered model and slot.
inline void forgetmodels()
{
    dynarrayfree(loadedmodels);
    dynarrayfree(mapmodelslots);
}
