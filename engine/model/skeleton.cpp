// Making and freeing skeletons, and finding their animations by file name.
#include "engine/model/skeleton.h"

#include <cstring>

#include "base/memory.h"

skeleton *newskeleton()
{
    return new skeleton;
}

void freeskeleton(skeleton *s)
{
    if(!s)
        return;
    for(skeletonanim &a : s->anims)
        memfree(a.name);
    dynarrayfree(s->anims);
    memfree(s->framebones);
    delete s;
}

skeletonanim *findskeletonanim(skeleton *s, const char *name)
{
    for(skeletonanim &a : s->anims)
        if(!strcmp(a.name, name))
            return &a;
    return nullptr;
}
