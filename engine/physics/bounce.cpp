// Bouncing bodies: one step under gravity with liquid drag and reflection off the world, and the frame's steps.
#include "engine/physics/bounce.h"

#include <cmath>

#include "engine/gameseam.h"
#include "engine/world/world.h"

enum
{
    BOUNCETRIES = 2
};

const float BOUNCEGRAVITY = 200;

bool bouncebody(dynent *d, float secs, float elasticity, float liquidfriction, float gravity)
{
    // geometry and models only: a bouncer thrown from inside a player is not stuck
    if(d->motionstate != motionbounce && !collidebody(d, makevec3(0, 0, 0), 0, false))
        return true;
    return bouncestep(d, secs, elasticity, liquidfriction, gravity);
}

bool bouncestep(dynent *d, float secs, float elasticity, float liquidfriction, float gravity)
{
    const float middle[3] = {d->origin[0], d->origin[1], d->origin[2] + (d->headroom - d->eyelevel) / 2};
    // the whole value: water or lava with variant, clip or death bits is no liquid here
    const uint16_t mat = materialat(middle);
    if(mat == MAT_WATER || mat == MAT_LAVA)
    {
        d->velocity[2] -= gravity * BOUNCEGRAVITY / 16 * secs;
        const float keep = fmaxf(1 - secs / liquidfriction, 0);
        for(int k = 0; k < 3; k++)
            d->velocity[k] *= keep;
    }
    else
        d->velocity[2] -= gravity * BOUNCEGRAVITY * secs;

    const float old[3] = {d->origin[0], d->origin[1], d->origin[2]};
    for(int tries = 0; tries < BOUNCETRIES; tries++)
    {
        const vec3 move = makevec3(d->velocity[0] * secs, d->velocity[1] * secs, d->velocity[2] * secs);
        d->origin[0] += move.x;
        d->origin[1] += move.y;
        d->origin[2] += move.z;
        if(collidebody(d, move, 0, true))
        {
            if(hitinside)
                for(int k = 0; k < 3; k++)
                {
                    d->origin[k] = old[k];
                    d->velocity[k] *= -elasticity;
                }
            break;
        }
        // the game decides what a bouncer overlapping a body does
        if(hitbody)
            break;
        for(int k = 0; k < 3; k++)
            d->origin[k] = old[k];
        const vec3 normal = hitwall;
        gibbounced(d, normal);
        const float c = normal.x * d->velocity[0] + normal.y * d->velocity[1] + normal.z * d->velocity[2];
        const float speed = sqrtf(d->velocity[0] * d->velocity[0] + d->velocity[1] * d->velocity[1] + d->velocity[2] * d->velocity[2]);
        // a body at rest has nothing to reflect; dividing by its speed would make it NaN
        if(!(speed > 0) || !std::isfinite(speed))
            continue;
        const float k = 1 + (1 - elasticity) * c / speed;
        d->velocity[0] = d->velocity[0] * k - normal.x * (2 * elasticity * c);
        d->velocity[1] = d->velocity[1] * k - normal.y * (2 * elasticity * c);
        d->velocity[2] = d->velocity[2] * k - normal.z * (2 * elasticity * c);
    }

    if(d->motionstate == motionbounce)
        return hitbody != nullptr;
    if(d->origin[0] == old[0] && d->origin[1] == old[1] && d->origin[2] == old[2])
        return hitbody == nullptr;
    d->motionstate = motionbounce;
    return hitbody != nullptr;
}

bool movebouncer(dynent *d, float elasticity, float liquidfriction, float gravity)
{
    if(stepcount < 1)
    {
        interpolatebody(d);
        return false;
    }
    for(int k = 0; k < 3; k++)
        d->origin[k] = d->stepposition[k];
    bool collided = false;
    const float secs = float(stepmillis) / 1000.0f;
    for(int i = 0; i < stepcount - 1; i++)
        if(bouncebody(d, secs, elasticity, liquidfriction, gravity))
            collided = true;
    for(int k = 0; k < 3; k++)
        d->interpoffset[k] = d->origin[k];
    if(bouncebody(d, secs, elasticity, liquidfriction, gravity))
        collided = true;
    for(int k = 0; k < 3; k++)
    {
        d->stepposition[k] = d->origin[k];
        d->interpoffset[k] -= d->stepposition[k];
    }
    interpolatebody(d);
    return collided;
}
