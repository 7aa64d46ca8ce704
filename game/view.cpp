// The game's answers to the camera: spectating, clipping, and death view.
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"

// No other player can be followed yet, so the local player keeps its view.
void spectatorcamera()
{
}

// Spectators follow no one yet, so only a playing, not editing player's
// camera is stopped by the world.
bool cameraclips()
{
    return !editmodeon && !localplayerspectating();
}

bool viewingdead()
{
    return localplayer->lifestate == lifedead;
}
