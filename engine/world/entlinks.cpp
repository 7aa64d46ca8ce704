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
    // Entities are unlinked one by one through the game's entity list; with
    // no such list in the program nothing can be linked here, so the record
    // simply goes with its lists.
    dynarrayfree(record->mapmodels);
    dynarrayfree(record->others);
    memfree(record);
    cell->ext->entities = nullptr;
}
