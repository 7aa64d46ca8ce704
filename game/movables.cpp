// The game's reaction to bouncing objects hitting the world.
#include "game/movables.h"

#include "engine/gameseam.h"

// Gibs leave no blood yet, as there are no decals. Weak, so that tests can
// watch the physics call it.
__attribute__((weak)) void gibbounced(dynent *, const vec3 &)
{
}
