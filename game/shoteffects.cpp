// Shot effects and weapon sounds: the shot's sound and rays, the fist's looping sounds and the muzzle track hooks.
#include "game/shoteffects.h"

#include <cmath>

#include "base/geom.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/shell/shell.h"
#include "engine/shell/sound.h"
#include "game/gameeffects.h"
#include "game/player.h"
#include "game/rules/gametables.h"
#include "game/spectate.h"
#include "game/weapons.h"

// ---- the shot ----------------------------------------------------------------------------

static const float *soundplace(const gameplayer *d)
{
    return d == viewedplayer() ? nullptr : d->origin;
}

void firingeffects(int gun, const float *from, const float *to, gameplayer *shooter, bool local, int, int previousaction)
{
    // guns from the network are checked here whatever the parser did
    const weaponspec *w = weaponrow(gun);
    if(!w || !shooter)
        return;
    int sound = w->sound;
    if(gun == GUN_FIST && shooter->bodytype == bodyplayer && chainsawhudgun)
        sound = 66;
    if(gun == GUN_SHOTGUN && !local)
    {
        // another client's rays are drawn anew here; they are never sent
        const vec3 f = makevec3(from[0], from[1], from[2]), t = makevec3(to[0], to[1], to[2]);
        for(int i = 0; i < MAXSHOTRAYS; i++)
            spreadray(f, t, 400, 1024, shotgunrays[i]);
    }
    // particles, decals, muzzle lights and the launch of missiles and
    // grenades belong to their own subsystems and are not drawn here yet

    if(shooter->attackloopsound >= 0 && shooter->attackloopsound != sound)
    {
        haltsound(shooter->attackloopsound, shooter->attackloopchannel, 250);
        shooter->attackloopsound = shooter->attackloopchannel = -1;
    }
    if(shooter->idleloopsound >= 0)
    {
        haltsound(shooter->idleloopsound, shooter->idleloopchannel, 100);
        shooter->idleloopsound = shooter->idleloopchannel = -1;
    }
    const float *at = soundplace(shooter);
    bool wasset = false;
    if(sound == 66)
    {
        wasset = shooter->attackloopsound >= 0;
        shooter->attackloopsound = 66;
        shooter->attackloopchannel = emitsound(66, at, nullptr, 0, -1, 100, shooter->attackloopchannel, 0, -1);
    }
    else if(sound >= 0)
        emitsound(sound, at, nullptr, 0, 0, 0, -1, 0, -1);
    if(shooter->quadtimeleft && gamemillis - previousaction > 200 && !(sound == 66 && wasset))
        emitsound(12, at, nullptr, 0, 0, 0, -1, 0, -1);
}

// ---- the fist's loops --------------------------------------------------------------------

void updateattackloop(gameplayer *d, bool viewed)
{
    if(d->attackloopsound != 66)
        return;
    if(!chainsawhudgun || d->clientnum < 0 || d->lifestate != lifealive || d->lastshotweapon != GUN_FIST ||
       gamemillis - d->lastshottime >= 300)
    {
        haltsound(d->attackloopsound, d->attackloopchannel, 250);
        d->attackloopsound = d->attackloopchannel = -1;
        return;
    }
    d->attackloopchannel = emitsound(66, viewed ? nullptr : d->origin, nullptr, 0, -1, -1, d->attackloopchannel, 0, -1);
    if(d->attackloopchannel < 0)
        d->attackloopsound = -1;
}

void updateidleloop(gameplayer *d, bool viewed)
{
    const bool wanted = chainsawhudgun && d->clientnum >= 0 && d->lifestate == lifealive && d->activeweapon == GUN_FIST &&
                        d->attackloopsound < 0;
    const float *at = viewed ? nullptr : d->origin;
    if(wanted && d->idleloopsound == 67)
    {
        d->idleloopchannel = emitsound(67, at, nullptr, 0, -1, -1, d->idleloopchannel, 50, -1);
        if(d->idleloopchannel < 0)
            d->idleloopsound = -1;
        return;
    }
    if(wanted)
    {
        if(d->idleloopsound >= 0)
            haltsound(d->idleloopsound, d->idleloopchannel, 100);
        d->idleloopchannel = emitsound(67, at, nullptr, 0, -1, 100, -1, 50, -1);
        d->idleloopsound = d->idleloopchannel >= 0 ? 67 : -1;
        return;
    }
    if(d->idleloopsound >= 0)
        haltsound(d->idleloopsound, d->idleloopchannel, 100);
    d->idleloopsound = d->idleloopchannel = -1;
}

// ---- track hooks -------------------------------------------------------------------------

static bool tracksmuzzle(const gameplayer *d)
{
    return d && (d->bodytype == bodyplayer || d->bodytype == bodymonster) && d->muzzle[0] >= 0 &&
           d->lastshotweapon == d->activeweapon;
}

void particleownertrack(void *owner, vec3 &origin, vec3 &end)
{
    // the game tracks only its players' particles
    muzzletrack(static_cast<gameplayer *>(owner), &origin.x, &end.x);
}

void muzzletrack(gameplayer *owner, float *start, float *end)
{
    if(!tracksmuzzle(owner))
        return;
    const float dx = start[0] - end[0], dy = start[1] - end[1], dz = start[2] - end[2];
    const float len = sqrtf(dx * dx + dy * dy + dz * dz);
    for(int i = 0; i < 3; i++)
        start[i] = owner->muzzle[i];
    if(len <= 0)
    {
        for(int i = 0; i < 3; i++)
            end[i] = owner->muzzle[i];
        return;
    }
    float d[3];
    yawpitchdir(owner->yaw, owner->pitch, 1, 0, d);
    const vec3 dir = makevec3(d[0], d[1], d[2]);
    const vec3 o = makevec3(owner->origin[0], owner->origin[1], owner->origin[2]);
    float hit = raycastworld(o, dir, len, rayentities | raymodels | rayalphatest | raystopglass, 0, nullptr);
    if(hit < 0 || hit > len)
        hit = len;
    end[0] = o.x + dir.x * hit;
    end[1] = o.y + dir.y * hit;
    end[2] = o.z + dir.z * hit;
}

void muzzlelighttrack(gameplayer *owner, float *position, float *hudposition)
{
    if(!tracksmuzzle(owner))
        return;
    for(int i = 0; i < 3; i++)
        position[i] = owner->muzzle[i];
    if(owner == viewedplayer())
    {
        hudposition[0] = owner->origin[0];
        hudposition[1] = owner->origin[1];
        hudposition[2] = owner->origin[2] + 2;
    }
    else
        for(int i = 0; i < 3; i++)
            hudposition[i] = owner->muzzle[i];
}
