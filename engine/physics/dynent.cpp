// Moving bodies: their reset, the movement key commands, the movement settings and the phystest report.
#include <cstdio>

#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/script/ident.h"
#include "engine/world/entities.h"

INTVARP(maxroll, 0, 0, 20);
FLOATVAR(straferoll, 0, 0.033f, 90);
FLOATVAR(faderoll, 0, 0.95f, 1);
INTVAR(floatspeed, 1, 100, 10000);
INTVAR(physinterp, 0, 1, 1);

// The view and the controls need a body before the game made its player.
static dynent startbody;
dynent *localplayer = &startbody;
dynent *camerabody = &startbody;

// New entities in the editor face the way the view looks.
static float camerayaw()
{
    return camerabody->yaw;
}
static const bool yawhooked = (newentityyaw = camerayaw, true);

void resetmotion(dynent *d)
{
    d->liquid = 0;
    d->airtime = 0;
    d->forwardmove = 0;
    d->sidemove = 0;
    d->motionstate = motionfall;
    for(int k = 0; k < 3; k++)
    {
        d->velocity[k] = 0;
        d->fallvelocity[k] = 0;
        d->floornormal[k] = k == 2 ? 1.0f : 0.0f;
    }
}

void resetbody(dynent *d)
{
    resetmotion(d);
    d->jumprequest = false;
    d->jumpseen = d->jumpreleased = false;
    d->leftkey = d->rightkey = d->forwardkey = d->backwardkey = false;
    for(animtransition &t : d->animtransitions)
        t.lastswitch = -1;
}

static const char *const motionstatenames[] = {"float", "fall", "slide", "slope", "floor", "step up", "step down", "bounce"};

const char *motionstatename(int state)
{
    const int count = int(sizeof(motionstatenames) / sizeof(motionstatenames[0]));
    return state >= 0 && state < count ? motionstatenames[state] : "";
}

// ---- movement keys --------------------------------------------------------------------
//
// The last key pressed wins; releasing it falls back to the opposite key
// when that one is still held.

static void moveforward(int32_t *down)
{
    dynent *d = localplayer;
    d->forwardkey = *down != 0;
    d->forwardmove = int8_t(*down ? 1 : (d->backwardkey ? -1 : 0));
}
SCRIPTCOMMANDN(forward, moveforward, "D");

static void movebackward(int32_t *down)
{
    dynent *d = localplayer;
    d->backwardkey = *down != 0;
    d->forwardmove = int8_t(*down ? -1 : (d->forwardkey ? 1 : 0));
}
SCRIPTCOMMANDN(backward, movebackward, "D");

static void moveleft(int32_t *down)
{
    dynent *d = localplayer;
    d->leftkey = *down != 0;
    d->sidemove = int8_t(*down ? 1 : (d->rightkey ? -1 : 0));
}
SCRIPTCOMMANDN(left, moveleft, "D");

static void moveright(int32_t *down)
{
    dynent *d = localplayer;
    d->rightkey = *down != 0;
    d->sidemove = int8_t(*down ? -1 : (d->leftkey ? 1 : 0));
}
SCRIPTCOMMANDN(right, moveright, "D");

static void jumpkey(int32_t *down)
{
    dynent *d = localplayer;
    if(!*down)
    {
        // press and release in one frame: the next movement step clears it
        if(d->jumprequest && !d->jumpseen)
            d->jumpreleased = true;
        else
            d->jumprequest = false;
    }
    else if(jumporrespawn())
    {
        d->jumprequest = true;
        d->jumpseen = d->jumpreleased = false;
    }
}
SCRIPTCOMMANDN(jump, jumpkey, "D");

static void attackkey(int32_t *down)
{
    attackorrespawn(*down != 0);
}
SCRIPTCOMMANDN(attack, attackkey, "D");

// ---- diagnostics ----------------------------------------------------------------------

static void printbodystate(const char *label, const dynent *d)
{
    printf("PHYS(%s): %s, air %d, floor: (%f, %f, %f), vel: (%f, %f, %f), g: (%f, %f, %f)\n", label,
           motionstatename(d->motionstate), int(d->airtime), double(d->floornormal[0]), double(d->floornormal[1]),
           double(d->floornormal[2]), double(d->velocity[0]), double(d->velocity[1]), double(d->velocity[2]),
           double(d->fallvelocity[0]), double(d->fallvelocity[1]), double(d->fallvelocity[2]));
}

// Goes to standard output, not the console, so it can be compared across runs.
static void phystest()
{
    printbodystate("pl", localplayer);
    printbodystate("cam", camerabody);
    fflush(stdout);
}
SCRIPTCOMMAND(phystest, "");
