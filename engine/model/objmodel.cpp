// The obj format's factory for the model registry.
#include "engine/model/modelformats.h"
#include "engine/model/modelregistry.h"

model *newobjmodel(const char *name)
{
    return new obj(name);
}
