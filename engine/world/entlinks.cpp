// Entity links of octree cells.
#include "engine/world/entlinks.h"

#include "base/memory.h"
#include "engine/world/world.h"

void unlinkcubeents(cube *cell)
{
    if(!cell->ext)
        return;
    entlinkrecord *record = cell->ext->entities;
    if(!record)
        return;
    // The game keeps no entity list yet, so no entity can still point here:
    // the record goes with its lists.
    dynarrayfree(record->mapmodels);
    dynarrayfree(record->others);
    memfree(record);
    cell->ext->entities = nullptr;
}
