// A model for entity tests whose meshes span a fixed box, and registering models by name or as mapmodel slots.
#pragma once

#include <cstring>

#include "engine/model/model.h"

// The least of a model for tests of the entity and physics code: a name,
// nothing to draw or load, and no format (type -1).
class testmodel : public model
{
public:
    fixedtext label = "";
    void render(int, int, int, const vec3 &, float, float, dynent *, tagattachment *, const vec3 &, const vec3 &, float) override {}
    bool load() override { return true; }
    const char *name() const override { return label; }
    int type() const override { return -1; }
};

class boxmodel : public testmodel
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
    void calcbb(int, float *c, float *r) override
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
    copytext(m.label, name);
    addmodeltoregistry(&m);
}

// Appends a mapmodel slot holding the model, or naming one that cannot load.
inline void addmapmodelslot(const char *name, model *m)
{
    mapmodelslot slot;
    copytext(slot.name, name);
    slot.m = m;
    dynarrayadd(mapmodelslots, slot);
}

// Forgets every registered model (without destroying it) and slot.
inline void forgetmodels()
{
    chainedtabledestroy(modelregistry);
    dynarrayfree(mapmodelslots);
}

// Destroys every registered model, then forgets them and every slot.
inline void destroymodels()
{
    deleteallmodels();
    forgetmodels();
}
