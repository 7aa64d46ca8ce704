// Directions from view angles.
#include <cmath>

#include "engine/physics/physics.h"

// Turns yaw and pitch in degrees into a vector: yaw 0 with move 1 gives +y, strafe 1 adds level
// +x, and the sum is not normalized.
void yawpitchdir(float yaw, float pitch, int move, int strafe, float *dir)
{
    const float torad = 0.017453292f;
    const float y = yaw * torad, p = pitch * torad;
    dir[0] = -sinf(y) * float(move) * cosf(p);
    dir[1] = cosf(y) * float(move) * cosf(p);
    dir[2] = float(move) * sinf(p);
    if(strafe)
    {
        dir[0] += cosf(y) * float(strafe);
        dir[1] += sinf(y) * float(strafe);
    }
}
