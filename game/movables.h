// The game's moving objects that are not players: bouncing objects and movables such as platforms.
#pragma once

#include <cstdint>

#include "engine/physics/physics.h"

// Both records lead with their physics body, so the physics moves them as
// plain dynents. The game owns them; a map change frees them. Main thread
// only.

// A grenade, gib or piece of debris; moved with movebouncer.
struct bounceobject : dynent
{
    int32_t lifetime = 0; // ms of game time left before the game removes it
    bounceobject()
    {
        bodytype = bodybouncer;
    }
};

// A body the game moves along a path; a platform pushes what stands on it
// with pushplatform.
struct movableobject : dynent
{
    bool platform = false; // carries the bodies standing on it
    movableobject()
    {
        bodytype = bodymovable;
        collisionkind = shapebox;
    }
};
