// The md3 format's factory for the model registry.
#include "engine/model/modelformats.h"
#include "engine/model/modelregistry.h"

model *newmd3model(const char *name)
{
    return new md3(name);
}
