// One sub-step of a moving body: the free or blocked move, the floor search below it, climbing steps and walking down them.
#include "engine/physics/move.h"

#include <cmath>

#include "engine/gameseam.h"
#include "engine/physics/response.h"
#include "engine/physics/shapes.h"

// How far below the body the floor is looked for.
static const float floorprobe = 0.1f;

static const vec3 nowhere = {0, 0, 0};
static const vec3 downward = {0, 0, -1};
static const vec3 upward = {0, 0, 1};

// A test against world, models and bodies that blocked.
static bool hits(dynent *d, const vec3 &direction, float cutoff)
{
    return !collidebody(d, direction, cutoff, true);
}

static void moveorigin(dynent *d, const vec3 &at)
{
    storevec(d->origin, at);
}

static bool samevec(const vec3 &a, const vec3 &b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The floor a climb ends on, taken when it is new or the body was falling.
static void takestepfloor(dynent *d, vec3 &move, const vec3 &floor)
{
    if(d->motionstate == motionfall || !samevec(loadvec(d->floornormal), floor))
    {
        d->airtime = 0;
        storevec(d->floornormal, floor);
        followfloor(d, move, floor);
    }
}

// Lowered by height with the bottom margin that lets the cell test take a
// floor that deep, tests for something to stand on, and is put back.
static bool groundwithin(dynent *d, float height)
{
    const vec3 at = loadvec(d->origin);
    d->origin[2] -= height;
    d->bottommargin = -height;
    const bool ground = hits(d, downward, 0.5f);
    d->bottommargin = 0;
    moveorigin(d, at);
    return ground;
}

bool climbstep(dynent *d, vec3 &move, const vec3 &obstacle, float maxstep, const vec3 &floor)
{
    const vec3 old = loadvec(d->origin);
    // into a steep obstacle, else along the move
    vec3 u = (obstacle.z >= 0 && obstacle.z < slopelimit) ? makevec3(-obstacle.x, -obstacle.y, 0) : makevec3(move.x, move.y, 0);
    const float ulen = veclength(u);
    if(ulen > 1e-6f)
        u = vecscale(u, 1 / ulen);
    bool smooth = true;
    bool lift = false;
    if(d->motionstate != motionstepup)
    {
        moveorigin(d, vecadd(old, makevec3(0.1f * u.x, 0.1f * u.y, maxstep + 0.1f)));
        if(hits(d, nowhere, 0))
        {
            // no room above: only a straight lift, and only from standing ground
            smooth = false;
            moveorigin(d, old);
            if(!hits(d, downward, 0.5f))
                return false;
            lift = true;
        }
    }
    if(!lift)
    {
        // scale 1 climbs steeply, 2 gently
        const vec3 c = makevec3(u.x * maxstep, u.y * maxstep, maxstep);
        moveorigin(d, vecadd(old, c));
        float scale = 0;
        if(hits(d, c, 0))
        {
            if(!hits(d, downward, 0.5f))
            {
                moveorigin(d, old);
                return false;
            }
            moveorigin(d, vecadd(old, vecscale(c, 2)));
            if(hits(d, downward, 0.5f))
                scale = 1;
        }
        if(scale == 0)
        {
            moveorigin(d, vecsub(old, makevec3(2 * c.x, 2 * c.y, c.z)));
            scale = hits(d, downward, 0.5f) ? 2.0f : 1.0f;
        }
        moveorigin(d, old);
        const vec3 h = makevec3(move.x, move.y, 0);
        const float hlen = veclength(h);
        if(hlen > 1e-9f)
        {
            vec3 s = move;
            if(hlen > scale * move.z)
            {
                s = makevec3(h.x / hlen, h.y / hlen, 1 / scale);
                s = vecscale(s, veclength(move) / veclength(s));
            }
            moveorigin(d, vecadd(old, vecadd(s, makevec3(0, 0, maxstep + 0.1f))));
            if(!hits(d, s, 0))
            {
                d->origin[2] -= maxstep + 0.1f;
                takestepfloor(d, move, floor);
                d->motionstate = motionstepup;
                return true;
            }
        }
    }
    moveorigin(d, vecadd(old, makevec3(0, 0, veclength(move))));
    if(!hits(d, upward, 0))
    {
        takestepfloor(d, move, floor);
        if(smooth)
            d->motionstate = motionstepup;
        return true;
    }
    moveorigin(d, old);
    return false;
}

// Follows the ground down a descent of z in xy along the move, step long.
static bool stepdownalong(dynent *d, vec3 &move, float step, float xy, float z, bool init)
{
    vec3 s = makevec3(move.x, move.y, 0);
    s.z = -veclength(s) * z / xy;
    if(s.z == 0)
        return false;
    s = vecscale(s, 1 / veclength(s));
    const vec3 old = loadvec(d->origin);
    moveorigin(d, vecsub(vecadd(old, vecscale(s, stepheight / fabsf(s.z))), makevec3(0, 0, stepheight)));
    d->bottommargin = -stepheight;
    if(!hits(d, downward, 0.5f))
    {
        moveorigin(d, old);
        d->bottommargin = 0;
        return false;
    }
    moveorigin(d, vecadd(old, vecscale(s, step)));
    d->bottommargin = 0;
    if(hits(d, downward, 0))
    {
        moveorigin(d, old);
        return false;
    }
    vec3 stepfloor = vecadd(vecscale(s, -s.z), upward);
    stepfloor = vecscale(stepfloor, 1 / veclength(stepfloor));
    const vec3 floornormal = loadvec(d->floornormal);
    if(d->motionstate >= motionslope && !samevec(floornormal, stepfloor))
    {
        const vec3 stepped = loadvec(d->origin);
        d->origin[2] -= 0.5f;
        d->bottommargin = -0.5f;
        if(hits(d, s, 0) && samevec(hitwall, floornormal))
        {
            // the body would keep bumping into the floor it stands on: keep that floor
            moveorigin(d, old);
            if(!init)
            {
                d->origin[0] += move.x;
                d->origin[1] += move.y;
                if(move.z <= 0 || hits(d, move, 0))
                    d->origin[2] += move.z;
            }
            d->bottommargin = 0;
            d->motionstate = motionstepdown;
            d->airtime = 0;
            return true;
        }
        moveorigin(d, init ? old : stepped);
        d->bottommargin = 0;
    }
    else if(init)
        moveorigin(d, old);
    followfloor(d, move, stepfloor);
    d->motionstate = motionstepdown;
    d->airtime = 0;
    storevec(d->floornormal, stepfloor);
    return true;
}

static bool stepdownprobe(dynent *d, vec3 &move, bool init)
{
    if(!groundwithin(d, stepheight))
        return false;
    // a descent of 1 in 4
    return stepdownalong(d, move, veclength(move), 4, 1, init);
}

bool maystepdown(dynent *d, vec3 &move, bool init)
{
    if(!maymove(d) || (!d->forwardmove && !d->sidemove))
        return false;
    return stepdownprobe(d, move, init);
}

// Looks for a floor just below the moved body. floor keeps whatever was
// found even when it is no floor; slide says whether to slide along the
// obstacle of a blocked move.
static bool probefloor(dynent *d, bool collided, const vec3 &obstacle, bool &slide, vec3 &floor)
{
    const float z = d->origin[2];
    d->origin[2] -= floorprobe;
    bool found = false;
    const int state = d->motionstate;
    const float cutoff = (state == motionslope || state == motionstepdown) ? 0.5f : floorlimit;
    const vec3 floornormal = loadvec(d->floornormal);
    if(hits(d, downward, cutoff))
    {
        floor = hitwall;
        found = true;
    }
    else if(collided && obstacle.z >= slopelimit)
    {
        floor = obstacle;
        found = true;
        slide = false;
    }
    else if(state == motionslide || state == motionstepup)
    {
        if(hits(d, downward, 0) && hitwall.z > 0)
        {
            floor = hitwall;
            found = floor.z >= slopelimit;
        }
    }
    else if((state == motionslope || state == motionfloor || state == motionstepdown || state == motionbounce) && floornormal.z < 1)
    {
        if(hits(d, vecneg(floornormal), 0.95f) || hits(d, downward, 0))
        {
            floor = hitwall;
            found = floor.z >= slopelimit && floor.z < 1;
        }
    }
    if(collided && (!found || obstacle.z > floor.z))
    {
        floor = obstacle;
        slide = found ? false : (floor.z < walllimit || floor.z >= slopelimit);
    }
    d->origin[2] = z;
    return found;
}

// The body found no floor: it slides on a steep one, keeps to the ground
// down a step, or falls.
static void loseground(dynent *d, vec3 &move, const vec3 &floor)
{
    if(floor.z > 0 && floor.z < slopelimit)
    {
        // below walllimit it slides without taking the surface as a floor
        if(floor.z >= walllimit)
            followfloor(d, move, floor);
        d->motionstate = motionslide;
        d->airtime = 0;
        storevec(d->floornormal, floor);
        return;
    }
    const bool keeps = d->motionstate >= motionslope && vecdot(move, loadvec(d->floornormal)) <= 0.01f * veclength(move) &&
                       (floor.z == 0 || floor.z == 1) && maystepdown(d, move, true);
    if(!keeps)
        d->motionstate = motionfall;
}

static void finishmove(dynent *d, vec3 &move, bool collided, bool found, const vec3 &floor)
{
    if(found)
        landbody(d, move, floor, collided);
    else
        loseground(d, move, floor);
}

bool trymove(dynent *d, vec3 &move)
{
    const vec3 old = loadvec(d->origin);
    moveorigin(d, vecadd(old, move));
    bool free = collidebody(d, move, 0, true);
    // monsters and movables may not end up overlapping anything, whatever the motion
    if(free && (d->bodytype == bodymonster || d->bodytype == bodymovable))
        free = collidebody(d, nowhere, 0, false);
    if(free)
    {
        if(d->motionstate == motionstepup && hits(d, downward, 0.5f))
        {
            const vec3 floor = hitwall;
            moveorigin(d, old);
            if(climbstep(d, move, upward, stepheight, floor))
                return true;
            moveorigin(d, vecadd(old, move));
        }
        else if(d->motionstate == motionstepdown && vecdot(move, loadvec(d->floornormal)) <= 1e-6f)
        {
            const vec3 moved = loadvec(d->origin);
            moveorigin(d, old);
            if(maystepdown(d, move, false))
                return true;
            moveorigin(d, moved);
        }
        vec3 floor = nowhere;
        bool slide = false;
        const bool found = probefloor(d, false, nowhere, slide, floor);
        if(floor.z > 0 && floor.z < walllimit)
        {
            slidealongwall(d, move, floor, found, false);
            d->obstructed = true;
        }
        finishmove(d, move, false, found, floor);
        return true;
    }

    vec3 obstacle = hitwall;
    bool flatten = false;
    // a player running into a floor or ceiling while moving sideways slides along what is in front
    if(d->bodytype == bodyplayer && ((obstacle.z >= 0.5f && move.z < 0) || (obstacle.z <= -0.5f && move.z > 0)) &&
       (move.x != 0 || move.y != 0))
    {
        if(hits(d, makevec3(move.x, move.y, 0), 0))
        {
            obstacle = hitwall;
            flatten = vecdot(hitwall, move) >= 0;
        }
    }
    if(d->motionstate == motionslope || d->motionstate == motionfloor)
    {
        moveorigin(d, old);
        if(climbstep(d, move, obstacle, stepheight, loadvec(d->floornormal)))
            return true;
    }
    else
    {
        moveorigin(d, old);
        const vec3 at = old;
        d->origin[2] -= stepheight;
        d->bottommargin = -stepheight;
        const bool ground = hits(d, downward, 0.5f);
        const vec3 floor = hitwall;
        d->bottommargin = 0;
        moveorigin(d, at);
        if(ground && (d->motionstate == motionstepup || d->motionstate == motionstepdown || floor.z >= floorlimit) &&
           climbstep(d, move, obstacle, stepheight, floor))
            return true;
    }
    vec3 floor = nowhere;
    bool slide = true;
    const bool found = probefloor(d, true, obstacle, slide, floor);
    if(slide)
    {
        slidealongwall(d, move, obstacle, found, flatten);
        d->obstructed = true;
    }
    finishmove(d, move, true, found, floor);
    return false;
}
