// The factories of the three bone formats (md5, smd, iqm) for the model registry.
#include "engine/model/modelformats.h"
#include "engine/model/modelregistry.h"

model *newmd5model(const char *name)
{
    return new md5(name);
}

model *newsmdmodel(const char *name)
{
    return new smd(name);
}

model *newiqmmodel(const char *name)
{
    return new iqm(name);
}
