// The game's own entity types (8 and up; the engine's 0..7 are in engine/world/entities.h) and the trigger kinds of map models.
#pragma once

enum
{
    ENT_SHELLS = 8, // 8..18 the items, rows of itemtable
    ENT_BULLETS,
    ENT_ROCKETS,
    ENT_RIFLEROUNDS,
    ENT_GRENADES,
    ENT_CARTRIDGES,
    ENT_HEALTH,
    ENT_HEALTHBOOST,
    ENT_GREENARMOUR,
    ENT_YELLOWARMOUR,
    ENT_QUADDAMAGE,
    ENT_TELEPORT = 19,     // attr1 tag, attr2 model (slot above 0, none below), attr3 condition, attr4 sound
    ENT_TELEDEST = 20,     // attr1 yaw, attr2 tag, attr3 above 0 keeps the speed
    ENT_MONSTER = 21,      // attr1 yaw
    ENT_CARROT = 22,       // attr2 non-zero spins fast
    ENT_JUMPPAD = 23,      // attr1 push up, attr2 push y, attr3 push x, attr4 sound
    ENT_BASE = 24,
    ENT_RESPAWNPOINT = 25, // attr1 yaw
    ENT_BOX = 26,          // box, barrel, platform, elevator: attr1 yaw
    ENT_BARREL = 27,
    ENT_PLATFORM = 28,
    ENT_ELEVATOR = 29,
    ENT_FLAG = 30, // attr1 yaw
    NUMENTITYTYPES = 35 // 31..34 are unnamed
};

// Bits of a map model's trigger kind value (triggerkindvalue).
enum
{
    TRIG_SOLID = 0x01,     // keeps colliding, radius 20, does not close on a body
    TRIG_TOGGLE = 0x02,    // stays open until touched again
    TRIG_REPEAT = 0x04,    // fires again once the player has left
    TRIG_DISAPPEAR = 0x08, // gone after opening
    TRIG_AUTORESET = 0x10, // an open toggle closes by itself after 6 s
    TRIG_RUMBLE = 0x20,    // sound 31 when it starts moving
    TRIG_LOCKED = 0x40,    // moved only by tags and the trigger command
    TRIG_ENDSP = 0x80      // finishes the single-player map
};
