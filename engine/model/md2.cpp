// The md2 format's factory for the model registry.
#include "engine/model/modelformats.h"
#include "engine/model/modelregistry.h"

model *newmd2model(const char *name)
{
    return new md2(name);
}
