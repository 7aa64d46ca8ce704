// The game's own entity types that its hooks treat apart (types 8 and up; the engine's are in engine/world/entities.h).
#pragma once

enum
{
    ENT_TELEPORT = 19,     // attr2 its model: a mapmodel slot above 0, none below
    ENT_TELEDEST = 20,     // attr1 yaw
    ENT_MONSTER = 21,      // attr1 yaw
    ENT_BASE = 24,
    ENT_RESPAWNPOINT = 25, // attr1 yaw
    ENT_BOX = 26,          // box, barrel, platform, elevator: attr1 yaw
    ENT_ELEVATOR = 29,
    ENT_FLAG = 30 // attr1 yaw
};
