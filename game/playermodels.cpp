// The player model table and the row each player is shown with.
#include "game/playermodels.h"

#include <cmath>
#include <cstdint>

#include "base/geom.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "game/player.h"
#include "game/spectate.h"

// Maps a player to one of five rows of model, weapon and icon names, and works out the point where
// a shot is drawn as starting. An index outside the table gives null, so callers must be ready for
// it. The start of a shot is the muzzle recorded on the body when there is one, else an estimate
// from the body's angles and size, or from the camera when the view is through the player's own
// eyes.
extern int32_t playermodel;
extern int32_t forceplayermodels;

// A row's position is the number playermodel holds, so moving a row changes the model of whoever
// has that number.
const playermodelspec playermodeltable[NUMPLAYERMODELS] = {
    {"varodiv", "varodiv/blue", "varodiv/red", "varodiv/hudguns", "varodiv/horns",
     {"varodiv/armor/blue", "varodiv/armor/green", "varodiv/armor/yellow"},
     "varodiv", "varodiv_blue", "varodiv_red", true},
    {"rizudi10d", "rizudi10d/blue", "rizudi10d/red", "rizudi10d/hudguns", "rizudi10d/wings",
     {"rizudi10d/armor/blue", "rizudi10d/armor/green", "rizudi10d/armor/yellow"},
     "rizudi10d", "rizudi10d_blue", "rizudi10d_red", true},
    // this row borrows the first row's weapons, and its icons drop the digit
    {"dava2", "dava2/blue", "dava2/red", "varodiv/hudguns", "dava2/quad",
     {"dava2/armor/blue", "dava2/armor/green", "dava2/armor/yellow"},
     "dava", "dava_blue", "dava_red", true},
    {"zore", "zore/blue", "zore/red", "zore/hudguns", "zore/quad",
     {"zore/armor/blue", "zore/armor/green", "zore/armor/yellow"},
     "zore", "zore_blue", "zore_red", true},
    {"daziradazuzed", "daziradazuzed/blue", "daziradazuzed/red", "daziradazuzed/hudguns", "daziradazuzed/quad",
     {"daziradazuzed/armor/blue", "daziradazuzed/armor/green", "daziradazuzed/armor/yellow"},
     "daziradazuzed", "daziradazuzed_blue", "daziradazuzed_red", true},
};

static const playermodelspec *modelrow(int32_t index)
{
    return index >= 0 && index < NUMPLAYERMODELS ? &playermodeltable[index] : nullptr;
}

const playermodelspec *playermodelfor(const gameplayer *who)
{
    if(who == player || forceplayermodels)
        return modelrow(playermodel);
    const playermodelspec *own = modelrow(who->playermodel);
    // A number such as 7 has no row and takes the local choice, which may itself give null.
    return own ? own : modelrow(playermodel);
}

// ---- where a shot leaves the gun -------------------------------------------------------

extern int32_t hudgun;

vec3 shotorigin(int, const vec3 &from, const vec3 &to, const gameplayer *body)
{
    // A negative first coordinate marks the muzzle as not recorded.
    if(body->muzzle[0] >= 0)
        return makevec3(body->muzzle[0], body->muzzle[1], body->muzzle[2]);
    if(body != viewedplayer() || playerbodyshown())
    {
        float f[3], r[3];
        yawpitchdir(body->yaw, body->pitch, 1, 0, f);
        const vec3 front = vecscale(makevec3(f[0], f[1], f[2]), body->radius);
        vec3 o = vecadd(from, front);
        if(body->bodytype == bodymonster)
            return o;
        // Goes from eye height to three quarters of the body's full height: with eyelevel 14 and
        // headroom 2, z changes by 16 * 0.75 - 14 = -2.
        o.z += (body->eyelevel + body->headroom) * 0.75f - body->eyelevel;
        yawpitchdir(body->yaw, 0, 0, -1, r);
        // the forward offset counts twice, as the gun is held ahead of the body
        return vecadd(o, vecadd(vecscale(makevec3(r[0], r[1], r[2]), 0.5f * body->radius), front));
    }
    const vec3 d = vecsub(to, from);
    const float len = sqrtf(vecdot(d, d));
    // Two units along the shot; equal end points have no direction and would divide by zero.
    vec3 o = len > 0 ? vecadd(from, vecscale(d, 2 / len)) : from;
    const vec3 right = makevec3(camright[0], camright[1], camright[2]);
    const vec3 up = makevec3(camup[0], camup[1], camup[2]);
    // With a weapon on screen the start lies right of and below the view, otherwise centred below
    // it.
    if(hudgun)
        return vecsub(vecadd(o, vecscale(right, 0.8f)), up);
    return vecsub(o, vecscale(up, 0.8f));
}
