// The movement step: planning the frame's physics steps, one step of a body (gravity, input, friction, sub-steps, roll, liquids, death), drawing between steps, and angles.
#include <cmath>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/move.h"
#include "engine/physics/response.h"
#include "engine/physics/shapes.h"
#include "engine/world/world.h"

// The step clock; it moves forward with gamemillis and is never reset.
int32_t stepmillis = 5;
int32_t stepcount = 0;
int32_t simulatedmillis = 0;

static const float gravityaccel = 200;
static const float jumpspeed = 125;
// Velocity kept on entering a liquid, and horizontal velocity on jumping in one.
static const float liquidentry = 0.125f;
// Share of velocity (not fallvelocity) that moves a body in a liquid.
static const float liquidmove = 0.5f;
// Speed bonus of players running straight on the ground, or moving in the air.
static const float runfactor = 1.3f;
// Degrees to radians, the single-precision pi / 180.
static const float angleunit = 0.017453292f;

// ---- angles ------------------------------------------------------------------------------

void yawpitchdir(float yaw, float pitch, int move, int strafe, float *dir)
{
    const float y = yaw * angleunit, p = pitch * angleunit;
    dir[0] = -sinf(y) * float(move) * cosf(p);
    dir[1] = cosf(y) * float(move) * cosf(p);
    dir[2] = float(move) * sinf(p);
    if(strafe)
    {
        dir[0] += cosf(y) * float(strafe);
        dir[1] += sinf(y) * float(strafe);
    }
}

void dirtoyawpitch(const vec3 &dir, float &yaw, float &pitch)
{
    const double x = dir.x, y = dir.y, z = dir.z;
    const double length = sqrt(x * x + y * y + z * z);
    // no direction looks nowhere in particular rather than at NaN
    if(!(length > 0))
    {
        yaw = pitch = 0;
        return;
    }
    yaw = float(-atan2(x, y) / double(angleunit));
    pitch = float(asin(z / length) / double(angleunit));
}

// ---- planning and interpolation ----------------------------------------------------------

void planphysicsstepsfor(int32_t scaledstep)
{
    const int32_t elapsed = gamemillis - simulatedmillis;
    if(elapsed <= 0)
        stepcount = 0;
    else
    {
        int32_t s = scaledstep;
        if(s > 4)
            s = 5;
        else if(s <= 0)
            s = 1;
        stepmillis = s;
        stepcount = (elapsed + s - 1) / s;
        simulatedmillis += s * stepcount;
    }
    clearbodyhash();
}

void planphysicssteps()
{
    planphysicsstepsfor(gamespeedscale(5) / 100);
}

void interpolatebody(dynent *d)
{
    for(int k = 0; k < 3; k++)
        d->origin[k] = d->stepposition[k];
    const int32_t ahead = simulatedmillis - gamemillis;
    if(ahead > 0 && physinterp)
    {
        const float k = float(ahead < stepmillis ? ahead : stepmillis) / float(stepmillis);
        for(int i = 0; i < 3; i++)
            d->origin[i] += d->interpoffset[i] * k;
    }
}

void movebody(dynent *d, int substeps, bool local)
{
    if(stepcount < 1)
    {
        if(local)
            interpolatebody(d);
        return;
    }
    if(local)
        for(int k = 0; k < 3; k++)
            d->origin[k] = d->stepposition[k];
    for(int i = 0; i < stepcount - 1; i++)
        stepbody(d, substeps, local, stepmillis);
    if(!local)
    {
        stepbody(d, substeps, false, stepmillis);
        return;
    }
    for(int k = 0; k < 3; k++)
        d->interpoffset[k] = d->origin[k];
    stepbody(d, substeps, true, stepmillis);
    for(int k = 0; k < 3; k++)
    {
        d->stepposition[k] = d->origin[k];
        d->interpoffset[k] -= d->stepposition[k];
    }
    interpolatebody(d);
}

// ---- velocities ------------------------------------------------------------------------

void acceleratebody(dynent *d, bool local, bool inliquid, bool floating, int millis)
{
    if(floating)
    {
        if(d->jumprequest)
        {
            d->jumprequest = false;
            d->velocity[2] = fmaxf(d->velocity[2], jumpspeed);
        }
    }
    else
    {
        if(d->motionstate >= motionslope || inliquid)
        {
            if(inliquid && !d->liquid)
                for(float &v : d->velocity)
                    v *= liquidentry;
            if(d->jumprequest)
            {
                d->jumprequest = false;
                d->velocity[2] = fmaxf(d->velocity[2], jumpspeed);
                if(inliquid)
                {
                    d->velocity[0] *= liquidentry;
                    d->velocity[1] *= liquidentry;
                }
                motionsound(d, local, 1, 0, 0);
            }
        }
        if(d->motionstate == motionfall)
            d->airtime += millis;
    }
    d->jumpseen = true;
    if(d->jumpreleased)
    {
        d->jumprequest = false;
        d->jumpreleased = false;
    }

    float m[3] = {0, 0, 0};
    const bool moving = maymove(d) && (d->forwardmove || d->sidemove);
    if(moving)
    {
        const bool alongview = floating || inliquid || d->bodytype == bodycamera;
        yawpitchdir(d->yaw, alongview ? d->pitch : 0, d->forwardmove, d->sidemove, m);
        if(!floating && d->motionstate >= motionslope)
        {
            // along the floor; swimming may still rise along the view
            const float along = -(m[0] * d->floornormal[0] + m[1] * d->floornormal[1]) / d->floornormal[2];
            m[2] = inliquid ? fmaxf(along, m[2]) : along;
        }
        const float length = sqrtf(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        if(length > 0)
            for(float &v : m)
                v /= length;
    }
    float scale = d->topspeed;
    if(d->bodytype == bodyplayer)
    {
        if(floating)
        {
            if(d == localplayer)
                scale *= float(floatspeed) / 100.0f;
        }
        else if(!inliquid && maymove(d))
        {
            const bool straight = d->forwardmove && !d->sidemove;
            const bool inair = d->motionstate < motionslope;
            if(straight && inair)
                scale *= runfactor * runfactor;
            else if(straight || inair)
                scale *= runfactor;
        }
    }
    float friction = 30;
    if(inliquid && !floating)
        friction = 20;
    else if(d->motionstate >= motionslope || floating)
        friction = 6;
    const float c = float(pow(double(1 - 1 / friction), double(millis) / 20.0));
    for(int k = 0; k < 3; k++)
    {
        const float wanted = m[k] * scale;
        d->velocity[k] = wanted + c * (d->velocity[k] - wanted);
    }
}

void applygravity(dynent *d, bool inliquid, int millis)
{
    const float secs = float(millis) / 1000.0f;
    vec3 g = makevec3(0, 0, 0);
    const vec3 floor = loadvec(d->floornormal);
    if(d->motionstate == motionfall)
        g.z = -gravityaccel * secs;
    else if(floor.z > 0 && floor.z < floorlimit)
    {
        // pulled down along the slope
        g = vecsub(makevec3(0, 0, -1), vecscale(floor, -floor.z));
        const float length = veclength(g);
        if(length > 0)
            g = vecscale(g, gravityaccel * secs / length);
    }
    if(inliquid)
    {
        if(!(maymove(d) && (d->forwardmove || d->sidemove)))
            storevec(d->fallvelocity, vecadd(loadvec(d->fallvelocity), g));
        const float damp = float(pow(0.5, double(millis) / 20.0));
        for(float &v : d->fallvelocity)
            v *= damp;
        return;
    }
    storevec(d->fallvelocity, vecadd(loadvec(d->fallvelocity), g));
    if(d->motionstate >= motionslope)
    {
        float h = (floor.z - 0.5f) / 0.367f;
        h = h < 0 ? 0 : (h > 1 ? 1 : h);
        const float damp = float(pow(double(1 - h / 6), double(millis) / 20.0));
        for(float &v : d->fallvelocity)
            v *= damp;
    }
}

// ---- one step ----------------------------------------------------------------------------

static bool isliquid(int kind)
{
    return kind == MAT_WATER || kind == MAT_LAVA;
}

bool stepbody(dynent *d, int substeps, bool local, int millis)
{
    const float quarter[3] = {d->origin[0], d->origin[1], d->origin[2] + (3 * d->headroom - d->eyelevel) / 4};
    int material = materialat(quarter);
    int kind = material & MATF_VOLUME;
    const bool inliquid = isliquid(kind);
    const bool floating = d->bodytype == bodyplayer && (d->lifestate == lifeediting || d->lifestate == lifespectator);
    const float secs = float(millis) / 1000.0f;

    if(!floating)
    {
        applygravity(d, inliquid, millis);
        acceleratebody(d, local, inliquid, false, millis);
        vec3 move = loadvec(d->velocity);
        if(inliquid)
            move = vecscale(move, liquidmove);
        move = vecscale(vecadd(move, loadvec(d->fallvelocity)), secs);
        d->obstructed = false;
        move = vecscale(move, 1.0f / float(substeps));
        const int32_t airbefore = d->airtime;
        // a blocked sub-step is retried with the re-aimed move, four times in all
        for(int done = 0, failures = 0; done < substeps;)
        {
            if(trymove(d, move))
                done++;
            else if(++failures > 4)
                done++;
        }
        if(airbefore > 800 && d->airtime == 0 && !inliquid)
            motionsound(d, local, -1, 0, 0);
    }
    else
    {
        acceleratebody(d, local, inliquid, true, millis);
        const vec3 move = vecscale(vecadd(loadvec(d->velocity), loadvec(d->fallvelocity)), secs);
        d->obstructed = false;
        if(d->motionstate != motionfloat)
        {
            d->motionstate = motionfloat;
            d->airtime = 0;
            storevec(d->fallvelocity, makevec3(0, 0, 0));
        }
        storevec(d->origin, vecadd(loadvec(d->origin), move));
    }

    if(d->lifestate == lifealive)
        hashbody(d);

    if(d->sidemove && maxroll)
    {
        float b = d->roll * float(d->sidemove) / float(maxroll) + 1;
        b = b < 0 ? 0 : (b > 1 ? 1 : b);
        d->roll -= float(pow(double(b), double(0.33f))) * float(d->sidemove) * float(millis) * straferoll;
        const float limit = float(maxroll);
        d->roll = d->roll < -limit ? -limit : (d->roll > limit ? limit : d->roll);
    }
    else if(millis == 5)
        d->roll *= faderoll;
    else
        d->roll *= powf(faderoll, float(millis) / 5.0f);

    const int was = d->liquid;
    if(!was)
    {
        if(inliquid)
            motionsound(d, local, 0, -1, kind);
        d->liquid = inliquid ? kind : 0;
    }
    else if(inliquid)
        d->liquid = kind;
    else
    {
        const float half[3] = {d->origin[0], d->origin[1], d->origin[2] + (d->headroom - d->eyelevel) / 2};
        material = materialat(half);
        kind = material & MATF_VOLUME;
        if(isliquid(kind))
            d->liquid = kind;
        else
        {
            motionsound(d, local, 0, 1, was);
            d->liquid = 0;
        }
    }

    if(d->lifestate == lifealive && (d->origin[2] < 0 || (material & MAT_DEATH)))
        killself(d);
    return true;
}
