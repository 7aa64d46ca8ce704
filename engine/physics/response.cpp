// Collision response: sliding along walls, following floors, landing and leaving another body's box.
#include "engine/physics/response.h"

#include "engine/physics/shapes.h"

static vec3 totalvelocity(const dynent *d)
{
    return vecadd(loadvec(d->velocity), loadvec(d->fallvelocity));
}

// The ratio of new to old speed carries over to the move: with an old speed of 100, a new one of
// 80 and a move 2 long, the move becomes 2 / 100 * 80 = 1.6 long.
void rescalemove(dynent *d, const vec3 &oldvelocity, vec3 &move)
{
    const float oldspeed = veclength(oldvelocity);
    if(oldspeed > 1e-6f)
        move = vecscale(totalvelocity(d), veclength(move) / oldspeed);
}

// Needs a unit normal, and takes out the part along it whichever way it points, so motion away
// from the surface goes too.
static void removealong(float *v, const vec3 &n)
{
    const vec3 u = loadvec(v);
    storevec(v, vecsub(u, vecscale(n, vecdot(u, n))));
}

void slidealongwall(dynent *d, vec3 &move, const vec3 &obstacle, bool onfloor, bool flatten)
{
    vec3 wall = obstacle;
    // On a floor flatten is ignored and only a wall facing up is taken upright. Normalizing again
    // keeps removealong exact: (0.6, 0, 0.8) becomes (1, 0, 0).
    if(onfloor ? wall.z > 0 : flatten)
    {
        wall.z = 0;
        // a wall straight up or down stays zero and changes nothing
        if(wall.x != 0 || wall.y != 0)
            vecnormalize(wall);
    }
    const vec3 oldvelocity = totalvelocity(d);
    removealong(d->velocity, wall);
    removealong(d->fallvelocity, wall);
    rescalemove(d, oldvelocity, move);
}

void followfloor(dynent *d, vec3 &move, const vec3 &floor)
{
    if(floor.z >= floorlimit)
        storevec(d->fallvelocity, makevec3(0, 0, 0));
    // Taken after a flat floor has cleared the fall velocity, so losing the fall does not shorten
    // the move in rescalemove.
    const vec3 oldvelocity = totalvelocity(d);
    vec3 velocity = loadvec(d->velocity);
    if(vecdot(move, floor) >= 0)
    {
        if(d->motionstate <= motionfall)
            return;
        // only a move along the floor the body stood on keeps its speed
        if(fabsf(vecdot(move, loadvec(d->floornormal))) > 0.01f * veclength(move))
            return;
        alongplanecapped(velocity, floor, 0);
    }
    else
        alongplane(velocity, floor);
    storevec(d->velocity, velocity);
    removealong(d->fallvelocity, floor);
    rescalemove(d, oldvelocity, move);
}

void landbody(dynent *d, vec3 &move, const vec3 &floor, bool collided)
{
    // Must run before the state and floor normal below are overwritten, since followfloor reads
    // the previous values of both.
    followfloor(d, move, floor);
    d->airtime = 0;
    const bool stepping = d->motionstate == motionstepup || d->motionstate == motionstepdown;
    if(!stepping || !collided)
        d->motionstate = floor.z >= floorlimit ? motionfloor : motionslope;
    storevec(d->floornormal, floor);
}

void exitbodybox(dynent *d, const vec3 &direction, const dynent *obstacle, float space)
{
    const float across = obstacle->radius + d->radius + space;
    const float lo[3] = {obstacle->origin[0] - across, obstacle->origin[1] - across,
                         obstacle->origin[2] - (obstacle->eyelevel + d->headroom + space)};
    const float hi[3] = {obstacle->origin[0] + across, obstacle->origin[1] + across,
                         obstacle->origin[2] + (obstacle->headroom + d->eyelevel + space)};
    for(int k = 0; k < 3; k++)
        if(!(d->origin[k] > lo[k] && d->origin[k] < hi[k]))
            return;
    // From inside the box each quotient is positive, and the smallest is the first side reached: 3
    // units from the +x side, direction (1, 0, 0) gives t = 3.
    const float dir[3] = {direction.x, direction.y, direction.z};
    float t = 1e16f;
    for(int k = 0; k < 3; k++)
        if(dir[k] != 0)
        {
            const float side = ((dir[k] > 0 ? hi[k] : lo[k]) - d->origin[k]) / dir[k];
            if(side < t)
                t = side;
        }
    if(t >= 0 && t < 1e15f)
        for(int k = 0; k < 3; k++)
            d->origin[k] += dir[k] * t;
}
