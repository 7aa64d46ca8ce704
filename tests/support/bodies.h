// Moving bodies for physics and spawn tests.
#pragma once

#include "engine/physics/physics.h"

// A body of the default size with its eye at (x, y, z).
inline dynent bodyat(float x, float y, float z)
{
    dynent d;
    d.origin[0] = x;
    d.origin[1] = y;
    d.origin[2] = z;
    return d;
}
