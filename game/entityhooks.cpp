// The game's entity hooks that the client and the dedicated server share: type names and map-file data.
#include <cstring>

#include "engine/gameseam.h"
#include "engine/world/entities.h"
#include "game/entitytypes.h"

static const char *const entitynames[] = {
    "none?", "light", "mapmodel", "playerstart", "envmap", "particles", "sound", "spotlight",
    "shells", "bullets", "rockets", "riflerounds", "grenades", "cartridges",
    "health", "healthboost", "greenarmour", "yellowarmour", "quaddamage",
    "teleport", "teledest", "monster", "carrot", "jumppad",
    "base", "respawnpoint",
    "box", "barrel", "platform", "elevator",
    "flag",
    "", "", "", ""};
static_assert(sizeof(entitynames) / sizeof(entitynames[0]) == 35, "35 entity type names");

const char *entitytypename(int type)
{
    return type >= 0 && type < 35 ? entitynames[type] : "";
}

int entityextrasize()
{
    return 0;
}

void writeentityextra(const liveentity *, uint8_t *)
{
}

void upgradeentity(mapentity *e, const uint8_t *, int version)
{
    int type = e->type;
    bool faces = type == ENT_TELEDEST || type == ENT_MONSTER || (type >= ENT_RESPAWNPOINT && type <= ENT_FLAG);
    // yaws of these kinds were stored turned around before version 31
    if(version <= 30 && faces)
        e->attr1 = int16_t((e->attr1 + 180) % 360);
    // and unrounded for the movable kinds before version 32
    if(version <= 31 && type >= ENT_BOX && type <= ENT_ELEVATOR)
    {
        int y = ((e->attr1 % 360) + 360) % 360 + 7;
        e->attr1 = int16_t(y - y % 15);
    }
}
